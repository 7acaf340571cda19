#pragma once

#include "vorlen/types/StreamRequest.hpp"
#include "vorlen/types/StreamStatus.hpp"

#include <string>
#include <string_view>

namespace vorlen::example {

inline constexpr const char* serverStreamIdPrefix = "ios-";
inline constexpr const char* directStreamIdPrefix = "ios-gst-";

// `prefix` and the whole milliseconds since 1970 of `secondsSince1970`, truncated toward zero.
std::string streamIdentifier(std::string_view prefix, double secondsSince1970);

// The request of every stream start: only the frame rate is asked of the video, the rest keeps its defaults.
StreamRequest makeStreamRequest(const std::string& streamUrl, const std::string& streamId, int fps);

// A status report of a stream to a server in words, for the Stream tab's status line, e.g. "RTMP stream reconnecting:
// attempt 2 of 5 (network lost)". `protocolName` is the protocol as the tab names it ("RTMP", "SRT", "WEBRTC"). The
// Console keeps the report's own summary.
std::string serverStreamStatusWords(const StreamStatus& status, const std::string& protocolName);

// The reason the glasses gave for a stream error, for the tab; "no reason given" when they gave none.
std::string streamErrorReason(const StreamStatus& status);

} // namespace vorlen::example
