// Camera-glasses file packets cut from the input fed to one transfer session. Header: file size (8 bytes,
// big-endian, any 64-bit value), announced count (2 bytes), flags (2 bytes); then records of a 2-byte index and a
// 2-byte length followed by that many data bytes. Stored packets stay in range, the missing list and completion
// agree, and the assembled file is exactly the sum of the packets.
#include "support/FuzzSupport.hpp"
#include "vorlen/live/media/VorlenLiveFileTransferSession.hpp"
#include "vorlen/platform/Clock.hpp"

using namespace vorlen::live;
using vorlen::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorlen::fuzz::quietLogs();
    vorlen::Clock::useVirtualTime(true);
    if (size < 12)
        return 0;
    std::uint64_t rawSize = 0;
    for (int i = 0; i < 8; ++i)
        rawSize = rawSize << 8 | data[i];
    const auto announced = static_cast<std::int64_t>(data[8] << 8 | data[9]);
    const auto flags = static_cast<std::uint16_t>(data[10] << 8 | data[11]);
    VorlenLiveFileTransferSession session("f.bin", static_cast<std::int64_t>(rawSize),
                                          announced == 0 ? std::nullopt : std::optional(announced), flags);
    std::size_t at = 12;
    std::size_t accepted = 0;
    while (at + 4 <= size) {
        const std::int64_t index = data[at] << 8 | data[at + 1];
        const std::size_t length = std::min<std::size_t>(data[at + 2] << 8 | data[at + 3], size - at - 4);
        const Bytes packet(data + at + 4, data + at + 4 + length);
        at += 4 + length;
        if (session.addPacket(index, packet)) {
            accepted += packet.size();
            vorlen::fuzz::check(index < session.totalPackets, "stored past the end");
        }
    }
    vorlen::fuzz::check(session.heldBytes() == accepted, "held bytes");
    const auto missing = session.missingPacketIndices();
    vorlen::fuzz::check(missing.size() <= 65536, "missing list unbounded");
    if (const auto file = session.assembleFile()) {
        vorlen::fuzz::check(session.isComplete && missing.empty(), "assembled while incomplete");
        vorlen::fuzz::check(file->size() == accepted, "file is not the sum of the packets");
    }
    return 0;
}
