#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlen::test {

// A blocking TCP client on 127.0.0.1 that sends exactly the bytes it is given, in the pieces it is given
// (Nagle off, so each piece leaves as its own segment), and reads what comes back. For tests of servers
// against peers that send odd, partial or slow requests. Reads wait for data or the peer's close, up to the
// given limit, so a broken server fails the test instead of hanging it.
class RawSocketClient {
public:
    explicit RawSocketClient(std::uint16_t port); // connects; throws std::runtime_error on failure
    // The same from another local address (all of 127.0.0.0/8 is loopback on Linux), as another host would.
    RawSocketClient(std::uint16_t port, const char* fromAddress);
    ~RawSocketClient();
    RawSocketClient(const RawSocketClient&) = delete;
    RawSocketClient& operator=(const RawSocketClient&) = delete;

    // False when the peer has closed or reset the connection.
    bool send(std::string_view bytes);
    // Sends `bytes` in pieces of `pieceSize`, waiting `pause` (real time) between pieces.
    bool sendInPieces(std::string_view bytes, std::size_t pieceSize,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(0));
    void shutdownSending();

    // Exactly `n` bytes, or fewer when the peer closes or `limit` passes.
    std::string readExactly(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Everything until the peer closes (or `limit` passes).
    std::string readUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // True when the peer closed (or reset) within `limit` and nothing more arrived.
    bool closedByPeer(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Bytes that have arrived and not been read yet (callable from any thread).
    std::size_t available() const;
    // Waits up to `limit` for the peer to send something or close; true when it did.
    bool answersWithin(std::chrono::milliseconds limit) const;

    void close();

private:
    // One read of at most `max` bytes; empty on close, error or time-out (`timedOut` tells which).
    std::string readSome(std::size_t max, std::chrono::milliseconds limit, bool& timedOut);

    int fd_ = -1;
};

} // namespace vorlen::test
