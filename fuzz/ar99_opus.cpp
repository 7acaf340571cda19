// AR99 microphone notifications, each prefixed by one byte giving its length (a second byte of high bits lets a
// notification run past 255 bytes). A stand-in decoder fails packets that begin with 0xFF. Between notifications
// less than one frame waits, and every block comes from a frame.
#include "support/FuzzSupport.hpp"
#include "vorlen/ar99/Ar99OpusFraming.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace vorlen::ar99;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    std::int64_t frames = 0;
    Ar99OpusFramer framer(
        [&frames](std::span<const std::uint8_t> packet) -> std::optional<Bytes> {
            ++frames;
            vorlen::fuzz::check(packet.size() == 40, "packet is not 40 bytes");
            if (packet[0] == 0xFF)
                return std::nullopt;
            return Bytes(640, packet[0]);
        },
        [](const std::string&) {});
    std::size_t blocks = 0;
    for (std::size_t at = 0; at + 2 <= input.size();) {
        const std::size_t length = input[at] | (static_cast<std::size_t>(input[at + 1] & 0x3F) << 8);
        at += 2;
        const auto chunk = input.subspan(at, std::min(length, input.size() - at));
        at += chunk.size();
        blocks += framer.handleChunk(chunk).size();
        vorlen::fuzz::check(framer.buffer().size() < Ar99OpusFramer::frameBytes, "a whole frame left waiting");
        vorlen::fuzz::check(framer.totalFrameCount == frames, "frame count differs from packets decoded");
        vorlen::fuzz::check(static_cast<std::int64_t>(blocks) + framer.totalDecodeFailCount == frames,
                            "a frame neither decoded nor failed");
    }
    return 0;
}
