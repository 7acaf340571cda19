#pragma once

#include "servers/Credential.hpp"
#include "servers/ServerStartError.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vorlen::example {

namespace detail {
class TcpServer;
}

// The ways the WHIP proxy's start fails, in its own words.
struct WhipProxyStartFailures {
    enum class Kind { invalidPort, listenerFailed, startupTimedOut };
    static std::string describe(Kind kind, std::uint16_t port, const std::string& message);
};

// Why the WHIP proxy did not start.
using WhipHeaderProxyError = detail::ServerStartError<WhipProxyStartFailures>;

struct WhipHeaderProxyOptions {
    // The app listens on every interface, since the glasses reach the phone over the network.
    std::string bindAddress = "0.0.0.0";
    std::size_t maxHeaderBytes = 65'536;
    std::size_t maxRequestBodyBytes = 1'048'576;
    std::size_t maxBackendBodyBytes = 1'048'576;
    // Connections served at once, in all and from one address: a device past its share only replaces its own
    // connections whose request has not been read yet, and those are answered 503 with Retry-After.
    std::size_t maxConnections = 16;
    std::size_t maxConnectionsPerAddress = 4;
    std::chrono::milliseconds headerTimeout{10'000};
    std::chrono::milliseconds bodyStallTimeout{30'000};
    std::chrono::milliseconds lingerTimeout{2'000};
    // The body must arrive within the stall time-out plus its length at this rate.
    std::size_t minBodyBytesPerSecond = 32'768;
    std::chrono::milliseconds backendTimeout{15'000};
    // Receives the proxy's log lines; default: the process's standard output.
    std::function<void(const std::string&)> log{};
};

// A small HTTP/1.1 server in front of the receiver's WHIP server: it reads one request per connection,
// forwards it to 127.0.0.1 at the backend port with the Content-Type WHIP asks for (none of the glasses'
// headers is passed on) and writes the server's answer back. Runs on a thread of its own.
class WhipHeaderProxy {
public:
    explicit WhipHeaderProxy(WhipHeaderProxyOptions options = {});
    ~WhipHeaderProxy();
    WhipHeaderProxy(const WhipHeaderProxy&) = delete;
    WhipHeaderProxy& operator=(const WhipHeaderProxy&) = delete;

    // Stops an earlier listener and listens on `listenPort` (0: any free port); returns the bound port.
    // Throws WhipHeaderProxyError.
    std::uint16_t start(std::uint16_t listenPort, std::uint16_t backendPort);
    // The same with the credential and secret the receiver behind it was given; the other form makes fresh ones.
    std::uint16_t start(std::uint16_t listenPort, std::uint16_t backendPort, StreamAccess access);
    // Stops listening; requests already accepted run to their end. Harmless when nothing runs.
    void stop();

    bool running() const;
    std::uint16_t backendPort() const;
    // The credential of the current start: every request must carry it once, as the query parameter "token" or as
    // "Authorization: Bearer"; others get 401 and reach nothing. The receiver asks for it too: the proxy passes it
    // on as a Bearer token, with its secret beside the client's address.
    std::string credential() const;
    // The path and query the glasses are given: "/whip/endpoint?token=<credential>".
    std::string endpointPath() const;
    std::size_t connectionCount() const;
    // Of those, the ones that have shown this start's credential.
    std::size_t trustedConnectionCount() const;
    // The most connections served at once since the proxy was made.
    std::size_t mostConnections() const;

private:
    struct Shared;

    WhipHeaderProxyOptions options_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<detail::TcpServer> server_;
};

} // namespace vorlen::example
