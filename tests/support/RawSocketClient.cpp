/*
 * A blocking TCP client for loopback servers that gives a test control over the exact bytes, their
 * splitting and the moment of closing. Connecting happens in the constructor, which throws on
 * failure. The reading methods share readSome(), which tells a time-out from a closed connection;
 * the longer reads call it repeatedly against one overall deadline.
 */
#include "support/RawSocketClient.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vorlen::test {

RawSocketClient::RawSocketClient(std::uint16_t port) : RawSocketClient(port, nullptr) {}

RawSocketClient::RawSocketClient(std::uint16_t port, const char* fromAddress)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::runtime_error("socket failed");
    // Chooses the address the server sees as the peer; the port stays 0, so the system picks one.
    if (fromAddress) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, fromAddress, &local.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd_);
            fd_ = -1;
            throw std::runtime_error("bind failed");
        }
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error("connect failed");
    }
}

RawSocketClient::~RawSocketClient()
{
    close();
}

// May be called repeatedly; the -1 keeps a later call, or the destructor, from closing a
// descriptor number that has since been reused.
void RawSocketClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// The kernel may take only part, say 4 of 10 bytes, and the loop then sends the other 6. True
// means handed to the kernel, not read by the peer. MSG_NOSIGNAL turns a closed peer into false
// instead of a SIGPIPE that would end the process.
bool RawSocketClient::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Ten bytes in pieces of 4 go out as 4, 4 and 2 with two pauses. pieceSize is the loop's step and
// must be at least 1.
bool RawSocketClient::sendInPieces(std::string_view bytes, std::size_t pieceSize, std::chrono::milliseconds pause)
{
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
        if (at > 0 && pause.count() > 0)
            std::this_thread::sleep_for(pause);
        if (!send(bytes.substr(at, pieceSize)))
            return false;
    }
    return true;
}

// Leaves the bytes in the socket; an ioctl failure also reads as 0.
std::size_t RawSocketClient::available() const
{
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0)
        return 0;
    return static_cast<std::size_t>(n);
}

// Consumes nothing. The peer's close makes the socket readable as well, so true does not promise
// data.
bool RawSocketClient::answersWithin(std::chrono::milliseconds limit) const
{
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

void RawSocketClient::shutdownSending()
{
    ::shutdown(fd_, SHUT_WR);
}

// An empty result has two meanings: with timedOut set nothing came in time, without it the peer
// closed or the read failed. max must be above 0, or data would look like a close.
std::string RawSocketClient::readSome(std::size_t max, std::chrono::milliseconds limit, bool& timedOut)
{
    timedOut = false;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    if (ready == 0) {
        timedOut = true;
        return {};
    }
    if (ready < 0)
        return {};
    std::string out(max, '\0');
    ssize_t n = ::recv(fd_, out.data(), max, 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// May return fewer than n bytes, on time-out, close or error, so callers need to check the size.
std::string RawSocketClient::readExactly(std::size_t n, std::chrono::milliseconds limit)
{
    auto until = std::chrono::steady_clock::now() + limit;
    std::string out;
    while (out.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        bool timedOut = false;
        // Asks only for what is missing, so bytes beyond n stay in the socket for the next read.
        std::string piece = readSome(n - out.size(), left, timedOut);
        if (piece.empty())
            break;
        out += piece;
    }
    return out;
}

// Returns what has arrived whether the peer closed or the time ran out; the result alone does not
// tell which.
std::string RawSocketClient::readUntilClosed(std::chrono::milliseconds limit)
{
    auto until = std::chrono::steady_clock::now() + limit;
    std::string out;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        bool timedOut = false;
        std::string piece = readSome(64 * 1024, left, timedOut);
        if (piece.empty())
            break;
        out += piece;
    }
    return out;
}

// Takes one byte if there is one and then returns false, so read the pending data first. A reset
// connection counts as closed too.
bool RawSocketClient::closedByPeer(std::chrono::milliseconds limit)
{
    bool timedOut = false;
    std::string piece = readSome(1, limit, timedOut);
    return !timedOut && piece.empty();
}

} // namespace vorlen::test
