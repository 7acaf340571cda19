#include "core/StreamRequests.hpp"

#include <cmath>
#include <cstdint>

namespace vorlen::example {

std::string streamIdentifier(std::string_view prefix, double secondsSince1970)
{
    auto milliseconds = static_cast<std::int64_t>(std::trunc(secondsSince1970 * 1000.0));
    return std::string(prefix) + std::to_string(milliseconds);
}

StreamRequest makeStreamRequest(const std::string& streamUrl, const std::string& streamId, int fps)
{
    StreamRequest request;
    request.streamUrl = streamUrl;
    request.streamId = streamId;
    StreamVideoConfig video;
    video.fps = fps;
    request.video = video;
    return request;
}

} // namespace vorlen::example
