#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen::peers {

// What the glasses hold of a server they stream to: dropping it closes the connection (none for a reach that keeps
// none).
using ServerLink = std::shared_ptr<void>;

// How the glasses reach a stream server before they report streaming: `done` gets nothing when the server answered,
// else the reason in words; `lost` gets the reason when the server ends a connection it took. Both run on the main
// loop, never inside the call, and neither once the link is dropped.
using ServerReach =
    std::function<ServerLink(std::string host, std::uint16_t port, std::function<void(std::optional<std::string>)> done,
                             std::function<void(std::string)> lost)>;

// An RTMP server is reached when it answers the handshake's opening: C0 (version 3) and C1 go out, S0, S1 and S2 come
// back, and C2 (the echo of S1) is sent, all within 10 s of the first try to connect. The connection then stays open,
// what the server sends read and dropped, until the link is dropped or the server closes it.
ServerLink reachRtmpServer(std::string host, std::uint16_t port, std::function<void(std::optional<std::string>)> done,
                           std::function<void(std::string)> lost);

// An SRT listener is reached when it completes a caller's handshake within 3 s, SRT's own connect time-out: it answers
// the induction request with its cookie, then the conclusion request that carries the cookie back with a conclusion
// of its own; a rejection at either step ends the try with its code. Each request goes again every 250 ms until its
// answer, as a caller's does. It keeps no connection.
ServerLink reachSrtListener(std::string host, std::uint16_t port, std::function<void(std::optional<std::string>)> done,
                            std::function<void(std::string)> lost);

} // namespace vorlen::peers
