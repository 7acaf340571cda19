#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vorlen::peers {

// How the glasses reach a stream server before they report streaming: `done` gets nothing when the server answered,
// else the reason in words; it runs on the main loop, never inside the call.
using ServerReach =
    std::function<void(std::string host, std::uint16_t port, std::function<void(std::optional<std::string>)> done)>;

// An RTMP server is reached when it answers the handshake's opening: C0 (version 3) and C1 go out, S0, S1 and S2 come
// back, and C2 (the echo of S1) is sent, all within 10 s of the first try to connect.
void reachRtmpServer(std::string host, std::uint16_t port, std::function<void(std::optional<std::string>)> done);

// An SRT listener is reached when it answers a caller's induction handshake within 3 s, SRT's own connect time-out;
// the request goes again every 250 ms meanwhile, as a caller's does.
void reachSrtListener(std::string host, std::uint16_t port, std::function<void(std::optional<std::string>)> done);

} // namespace vorlen::peers
