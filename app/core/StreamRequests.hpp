#pragma once

#include "vorlen/types/StreamRequest.hpp"

#include <string>
#include <string_view>

namespace vorlen::example {

inline constexpr const char* serverStreamIdPrefix = "ios-";
inline constexpr const char* directStreamIdPrefix = "ios-gst-";

// `prefix` and the whole milliseconds since 1970 of `secondsSince1970`, truncated toward zero.
std::string streamIdentifier(std::string_view prefix, double secondsSince1970);

// The request of every stream start: only the frame rate is asked of the video, the rest keeps its defaults.
StreamRequest makeStreamRequest(const std::string& streamUrl, const std::string& streamId, int fps);

} // namespace vorlen::example
