/*
 * Copies a mapped picture into a frame that owns its bytes, so the mapping may end once the call
 * returns.
 */
#include "whip/WhipFrameSink.hpp"

namespace vorlen::example {

std::optional<WhipVideoFrame> copyVideoFrame(int width, int height, int stride, const std::uint8_t* data,
                                             std::size_t size)
{
    if (width <= 0 || height <= 0 || stride <= 0 || !data)
        return std::nullopt;
    // Widened before multiplying, so the product is not computed in int.
    auto bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (size < bytes)
        return std::nullopt;
    return WhipVideoFrame{width, height, stride, std::vector<std::uint8_t>(data, data + bytes)};
}

} // namespace vorlen::example
