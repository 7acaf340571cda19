#pragma once

#include "servers/Credential.hpp"
#include "whip/WhipRoutes.hpp"

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vorlen::example::detail {
class TcpServer;
}

namespace vorlen::example::whip {

// The receiver's HTTP side on a thread of its own: one request per connection, routed to `sessions`, which
// must outlive the endpoint. Offers are answered on a second thread, one at a time, the other requests at once. Only
// the loopback address is bound, but any local program reaches it: every request must carry the stream's
// credential once (401 otherwise), and a forwarded client address counts only beside the proxy's secret.
class Endpoint {
public:
    // `requestTimeout` bounds the reading of a request (answered 408 when it passes) and the writing of its answer.
    Endpoint(Sessions& sessions, StreamAccess access,
             std::chrono::milliseconds requestTimeout = std::chrono::seconds(10));
    ~Endpoint(); // closes every connection and joins the thread
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // Binds 127.0.0.1 at `port` (0: any free port) and returns the bound port; throws
    // boost::system::system_error when the port cannot be bound.
    std::uint16_t listen(std::uint16_t port);

private:
    Sessions& sessions_;
    StreamAccess access_;
    std::chrono::milliseconds requestTimeout_;
    std::unique_ptr<boost::asio::thread_pool> negotiation_;
    std::atomic<bool> negotiating_{false};
    std::unique_ptr<detail::TcpServer> server_;
};

} // namespace vorlen::example::whip
