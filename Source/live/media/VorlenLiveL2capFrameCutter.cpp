#include "vorlen/live/media/VorlenLiveL2capFrameCutter.hpp"

#include <algorithm>

namespace vorlen::live::l2cap {
namespace {

constexpr std::uint8_t kStart = 0x23;
constexpr std::uint8_t kEnd = 0x24;

} // namespace

void appendAndDispatch(Bytes& buffer, std::span<const std::uint8_t> bytes,
                       const std::function<void(Bytes frame)>& onFileFrame)
{
    if (buffer.size() + bytes.size() > maxBufferSize)
        buffer.clear();
    if (bytes.size() > maxBufferSize)
        return;
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());

    // Consumed bytes are counted and erased once at the end, so a read holding many frames is not shifted per frame.
    std::size_t pos = 0;
    for (;;) {
        const auto rest = std::span<const std::uint8_t>(buffer).subspan(pos);
        const std::uint8_t marker[] = {kStart, kStart};
        const auto found = std::search(rest.begin(), rest.end(), std::begin(marker), std::end(marker));
        if (found == rest.end()) {
            // A marker may be split over two reads.
            const bool keepLast = !rest.empty() && rest.back() == kStart;
            buffer.erase(buffer.begin(), keepLast ? buffer.end() - 1 : buffer.end());
            return;
        }
        pos += static_cast<std::size_t>(found - rest.begin());
        const auto available = buffer.size() - pos;
        if (available < frameHeaderSize)
            break;
        const std::size_t length = std::size_t{buffer[pos + 3]} << 8 | buffer[pos + 4];
        if (length > maxFilePayloadSize) {
            ++pos;
            continue;
        }
        const auto frameLength = length + frameOverhead;
        if (available < frameLength)
            break;
        if (buffer[pos + frameLength - 2] != kEnd || buffer[pos + frameLength - 1] != kEnd) {
            ++pos;
            continue;
        }
        const auto first = buffer.begin() + static_cast<std::ptrdiff_t>(pos);
        onFileFrame(Bytes(first, first + static_cast<std::ptrdiff_t>(frameLength)));
        pos += frameLength;
    }
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
}

} // namespace vorlen::live::l2cap
