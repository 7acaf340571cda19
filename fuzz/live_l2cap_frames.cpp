// Bytes of the camera glasses' file channel cut into frames. The first byte seeds the sizes of the reads the input
// is split into; the frames found must not depend on the split, each is one well-formed frame, and the buffer
// never outgrows its cap.
#include "support/FuzzSupport.hpp"
#include "vorlen/live/media/VorlenLiveL2capFrameCutter.hpp"

using namespace vorlen::live;
using vorlen::Bytes;

namespace {

std::vector<Bytes> cut(std::span<const std::uint8_t> input, std::uint32_t seed)
{
    std::vector<Bytes> frames;
    Bytes buffer;
    std::size_t at = 0;
    while (at < input.size()) {
        seed = seed * 1103515245u + 12345u;
        const auto n = std::min<std::size_t>(1 + (seed >> 16) % l2cap::readChunkSize, input.size() - at);
        l2cap::appendAndDispatch(buffer, input.subspan(at, n), [&](Bytes f) { frames.push_back(std::move(f)); });
        vorlen::fuzz::check(buffer.size() <= l2cap::maxBufferSize, "buffer over its cap");
        at += n;
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const auto whole = cut(input, 0);
    for (const auto& f : whole) {
        vorlen::fuzz::check(f.size() >= l2cap::frameOverhead && f[0] == 0x23 && f[1] == 0x23, "frame start");
        vorlen::fuzz::check(f.size() == ((std::size_t{f[3]} << 8 | f[4]) + l2cap::frameOverhead), "frame length");
        vorlen::fuzz::check(f[f.size() - 1] == 0x24 && f[f.size() - 2] == 0x24, "frame end");
    }
    // Inputs below the cap are cut alike however the reads fall.
    if (input.size() <= l2cap::maxBufferSize) {
        Bytes buffer;
        std::vector<Bytes> once;
        l2cap::appendAndDispatch(buffer, input, [&](Bytes f) { once.push_back(std::move(f)); });
        vorlen::fuzz::check(cut(input, data[0]) == once, "frames depend on the read sizes");
    }
    return 0;
}
