#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vorlen::peers {

// What one server takes from its clients at most.
struct LoopbackHttpLimits {
    std::size_t maxConnections = 8;
    std::size_t maxHeadBytes = 8 * 1024;
    std::chrono::milliseconds headTimeout{5000};
    std::chrono::milliseconds writeTimeout{30000};
};

// A plain HTTP/1.1 server on 127.0.0.1 for what the simulated world serves in place of outside hosts (a firmware
// host, the glasses' gallery). It answers GET and HEAD only, one request per connection, and treats every client as a
// stranger: a cap on connections at once (those past it are answered 503 and closed), a cap on the request head, and
// deadlines for reading the head and for writing the answer. It runs on a thread of its own, so a test driving the
// kit's loop by hand never blocks it; `serve` runs on that thread and must be safe to call from it.
class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
    };
    // The request's method and target (path and query as sent).
    using Serve = std::function<Answer(const std::string& method, const std::string& target)>;

    // Listens before it returns, on `port` (0: any free one); throws boost::system::system_error when it cannot.
    explicit LoopbackHttpServer(Serve serve, std::uint16_t port = 0, LoopbackHttpLimits limits = {});
    ~LoopbackHttpServer(); // closes every connection and joins the thread
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT", without a trailing slash.
    std::string baseUrl() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace vorlen::peers
