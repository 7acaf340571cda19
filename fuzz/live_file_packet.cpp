// A camera-glasses file packet as received: the record stays inside the frame, its sum flag agrees with its data,
// and a packet written back from the record reads the same.
#include "support/FuzzSupport.hpp"
#include "vorlen/live/wire/FilePacketInfo.hpp"

using namespace vorlen::live;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorlen::fuzz::quietLogs();
    const std::span<const std::uint8_t> input(data, size);
    const auto packet = Q417ProtocolUtils::extractFilePacket(input);
    if (!packet)
        return 0;
    vorlen::fuzz::check(packet->data.size() == packet->packSize && packet->packSize + 32u <= size, "data size");
    unsigned sum = 0;
    for (const auto b : packet->data)
        sum += b;
    vorlen::fuzz::check(packet->isValid == ((sum & 0xFF) == packet->verifyCode), "sum flag");
    (void)Q417ProtocolUtils::shouldLogFilePacket(*packet);
    if (packet->fileName.find('\0') == std::string::npos) {
        const auto again = Q417ProtocolUtils::extractFilePacket(Q417ProtocolUtils::packFilePacket(*packet));
        vorlen::fuzz::check(again && again->data == packet->data && again->packIndex == packet->packIndex &&
                                again->fileSize == packet->fileSize && again->flags == packet->flags && again->isValid,
                            "packet written back reads differently");
    }
    return 0;
}
