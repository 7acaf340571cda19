// Chunk and fragment records cut from the input fed to the camera glasses' reassembler. Records: a kind byte
// (even: chunk message, odd: binary fragment), a time step, id, index and count bytes, a length byte and that
// many bytes of data. A completed message is never longer than the data fed for it, and what is held stays within the
// bounds on sessions and bytes.
#include "support/FuzzSupport.hpp"
#include "vorlen/live/channel/MessageChunkReassembler.hpp"
#include "vorlen/platform/Clock.hpp"

using namespace vorlen::live;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorlen::fuzz::quietLogs();
    vorlen::Clock::useVirtualTime(true);
    vorlen::Clock::setWallMillis(1'700'000'000'000);
    MessageChunkReassembler reassembler;
    std::size_t fed = 0;
    std::size_t at = 0;
    while (at + 6 <= size) {
        const std::uint8_t kind = data[at];
        vorlen::Clock::setWallMillis(vorlen::Clock::wallMillis() + data[at + 1] * 250);
        const std::uint8_t id = data[at + 2];
        const auto index = static_cast<std::int64_t>(static_cast<std::int8_t>(data[at + 3]));
        const auto count = static_cast<std::int64_t>(static_cast<std::int8_t>(data[at + 4]));
        const std::size_t length = std::min<std::size_t>(data[at + 5], size - at - 6);
        const auto piece = std::span<const std::uint8_t>(data + at + 6, length);
        at += 6 + length;
        fed += length;
        if (kind % 2 == 0) {
            const ChunkInfo chunk{"c" + std::to_string(id % 16), index, count,
                                  std::string(vorlen::fuzz::text(piece.data(), piece.size())), -1};
            if (const auto text = reassembler.addChunk(chunk))
                vorlen::fuzz::check(text->size() <= fed, "text longer than its pieces");
        } else if (const auto bytes =
                       reassembler.addBinaryFragment(id % 16, index, count, Bytes(piece.begin(), piece.end()))) {
            vorlen::fuzz::check(bytes->size() <= fed, "payload longer than its fragments");
        }
        vorlen::fuzz::check(reassembler.textSessionCount() <= MessageChunkReassembler::maxConcurrentSessions &&
                                reassembler.binarySessionCount() <= MessageChunkReassembler::maxConcurrentSessions,
                            "session bound");
        vorlen::fuzz::check(reassembler.pendingBytes() <= 2 * MessageChunkReassembler::maxConcurrentSessions *
                                                              MessageChunkReassembler::maxMessageBytes,
                            "byte bound");
    }
    reassembler.clear();
    return 0;
}
