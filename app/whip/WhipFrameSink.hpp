#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlen::example {

// One decoded picture of the phone's WHIP receiver: BGRA bytes, `stride` bytes per row.
struct WhipVideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> bgra;
};

// Copies the first stride x height bytes of a mapped picture; none when a size is not positive or the mapping
// holds less, so a short buffer is dropped rather than read past its end.
std::optional<WhipVideoFrame> copyVideoFrame(int width, int height, int stride, const std::uint8_t* data,
                                             std::size_t size);

// Where the receiver puts its pictures (the Stream tab's video item, a recording sink in tests). Called on a
// streaming thread of the media pipeline; an implementation hands the frame to its own thread.
class WhipFrameSink {
public:
    virtual ~WhipFrameSink() = default;
    virtual void showFrame(WhipVideoFrame frame) = 0;
    // The receiver stopped: show black again.
    virtual void clear() = 0;
};

} // namespace vorlen::example
