/*
 * Runs the proxy's listener and holds the rules for its replies, media types and credentials. Each
 * start builds a new connection context with limits, access and a forwarding function, publishes
 * it under a mutex and only then listens. The server's callbacks take the current context when a
 * connection begins and keep it to the end, so a restart does not change a connection already
 * being served. The whipproxy functions keep no state; the connection code calls them to check
 * requests and to word answers.
 */
#include "servers/WhipHeaderProxy.hpp"

#include "servers/TcpServer.hpp"
#include "servers/WhipBackendClient.hpp"
#include "servers/WhipProxyConnection.hpp"
#include "vorlen/platform/HttpStatusText.hpp"

#include <boost/system/system_error.hpp>

#include <iostream>
#include <mutex>

namespace vorlen::example {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string WhipProxyStartFailures::describe(Kind kind, std::uint16_t port, const std::string& message)
{
    switch (kind) {
    case Kind::invalidPort:
        return "Invalid WHIP proxy port " + std::to_string(port);
    case Kind::listenerFailed:
        return "WHIP proxy failed to listen on port " + std::to_string(port) + ": " + message;
    case Kind::startupTimedOut:
        return "WHIP proxy did not become ready on port " + std::to_string(port);
    }
    // Reached only by a value outside the enumeration, as each kind returns above.
    return {};
}

namespace whipproxy {

std::string replyBytes(const ProxyReply& reply, bool head)
{
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + http::reasonPhrase(reply.status) + "\r\n";
    std::optional<std::string> givenLength;
    for (const auto& [name, value] : reply.headers) {
        // Field names are case-insensitive, so "content-length" and "Content-Length" must both be
        // caught.
        std::string lower = asciiLower(name);
        if (lower == "content-length")
            givenLength = value;
        // The body here is complete and unchunked and the connection closes after it, so the
        // server's own framing fields would contradict what is sent. A 401 with the body
        // "Unauthorized" gets "Content-Length: 12" whatever length the headers gave.
        if (lower == "content-length" || lower == "transfer-encoding" || lower == "connection")
            continue;
        out += name + ": " + value + "\r\n";
    }
    // A HEAD answer's length is the one its GET would have had (RFC 9110 section 8.6), which only the server knows.
    if (!head)
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    else if (givenLength || !reply.body.empty())
        out += "Content-Length: " + givenLength.value_or(std::to_string(reply.body.size())) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!head)
        out += reply.body;
    return out;
}

// The case is folded only for this choice; "post" gets the SDP type, while the method itself is
// forwarded as sent. With no value, forwardToBackend sets no Content-Type.
std::optional<std::string> backendContentType(const std::string& method)
{
    std::string upper = asciiUpper(method);
    if (upper == "POST")
        return "application/sdp";
    if (upper == "PATCH")
        return "application/trickle-ice-sdpfrag";
    return std::nullopt;
}

std::optional<ProxyReply> refuseMediaType(const std::string& method, const std::vector<std::string_view>& contentTypes)
{
    auto type = backendContentType(method);
    // No value means the request may go on. A method without a required type, such as DELETE,
    // passes whatever it carries; a POST needs exactly one Content-Type field, so none is refused,
    // and so are two alike.
    if (!type || (contentTypes.size() == 1 && mediaTypeIs(contentTypes.front(), *type)))
        return std::nullopt;
    // RFC 9110 section 15.5.16 and RFC 5789 section 2.2: the answer names the type that would have been taken.
    const bool offer = asciiUpper(method) == "POST";
    return ProxyReply{415, {{offer ? "Accept-Post" : "Accept-Patch", *type}}, "Unsupported Media Type"};
}

bool carriesCredential(std::string_view target, const std::vector<std::string_view>& authorizations,
                       const std::string& credential)
{
    // Given twice, even alike, it is refused: which copy counts would be a guess that a later hop may make otherwise.
    auto presented = presentedCredentials(target, authorizations);
    // The size test also guards the index, since a request may present no credential at all.
    return presented.size() == 1 && credentialMatches(presented[0], credential);
}

ProxyReply unauthorizedReply()
{
    return {401, {{"WWW-Authenticate", "Bearer"}}, "Unauthorized"};
}

ProxyReply answerForReadError(const boost::system::error_code& ec, bool timedOut,
                              const std::function<void(const std::string&)>& log)
{
    namespace http = boost::beast::http;
    // A read that timed out also comes with an error code, so the flag has to be looked at first.
    if (timedOut)
        return ProxyReply::text(408, "Request timed out");
    // These codes share a category with the test below, which would turn them into 400 if it came
    // first.
    if (ec == http::error::body_limit || ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return ProxyReply::text(413, "Request too large");
    // Matches by category, so malformed HTTP gets this answer too, not just a request that broke
    // off. Neither is logged.
    if (ec.category() == http::make_error_code(http::error::end_of_stream).category() || ec == boost::asio::error::eof)
        return ProxyReply::text(400, "Incomplete HTTP request");
    if (log)
        log("[WHIP-PROXY] connection failed: " + ec.message());
    return ProxyReply::text(400, "Proxy receive failed: " + ec.message());
}

} // namespace whipproxy

// What the connections share with the proxy; each start puts a new context in place.
struct WhipHeaderProxy::Shared {
    std::function<void(const std::string&)> log;
    // Guards the pointer only. The context is const once published, so connections read it without
    // the lock.
    mutable std::mutex mutex;
    std::shared_ptr<const whipproxy::ConnectionContext> context;

    std::shared_ptr<const whipproxy::ConnectionContext> current() const
    {
        // Hands out a copy of the pointer, which keeps a context alive for its connections after a
        // later start has replaced it.
        std::lock_guard lock(mutex);
        return context;
    }
};

WhipHeaderProxy::WhipHeaderProxy(WhipHeaderProxyOptions options) : options_(std::move(options))
{
    auto shared = std::make_shared<Shared>();
    shared->log = options_.log ? options_.log : [](const std::string& line) { std::cout << line << std::endl; };
    // A context with default values, so that current() is never null and backendPort() gives 0
    // before the first start.
    auto context = std::make_shared<whipproxy::ConnectionContext>();
    context->log = shared->log;
    shared->context = context;
    shared_ = shared;

    // Both callbacks capture `shared` and not `this`, so they do not depend on the proxy object
    // itself.
    auto serve = [shared](detail::ConnectionSlot& slot) -> asio::awaitable<void> {
        auto context = shared->current();
        co_await whipproxy::serveConnection(slot.socket, context, nullptr, &slot);
    };
    const std::string busy = whipproxy::replyBytes(whipproxy::busyReply());
    auto refuse = [shared, busy](tcp::socket socket) -> asio::awaitable<void> {
        auto context = shared->current();
        const auto& limits = context->limits;
        // A lambda's captures live in the lambda object, not in the coroutine's frame; this local
        // copy stays valid while the coroutine is suspended.
        const std::string refusal = busy;
        co_await detail::refuseAfterReading(socket, refusal, limits.maxHeaderBytes, limits.maxBodyBytes,
                                            limits.headerTimeout, limits.lingerTimeout);
    };
    server_ = std::make_unique<detail::TcpServer>("whip-proxy", options_.maxConnections,
                                                  options_.maxConnectionsPerAddress, serve, refuse, busy);
}

// Defined here because the header only declares TcpServer, and unique_ptr needs the complete type
// to delete it.
WhipHeaderProxy::~WhipHeaderProxy() = default;

std::uint16_t WhipHeaderProxy::start(std::uint16_t listenPort, std::uint16_t backendPort)
{
    return start(listenPort, backendPort, StreamAccess::fresh());
}

std::uint16_t WhipHeaderProxy::start(std::uint16_t listenPort, std::uint16_t backendPort, StreamAccess access)
{
    stop();
    auto context = std::make_shared<whipproxy::ConnectionContext>();
    // Filled by position, so the order must follow the members of the limits type; several
    // neighbours have the same type and could be swapped without a compile error.
    context->limits = {options_.maxHeaderBytes,   options_.maxRequestBodyBytes, options_.headerTimeout,
                       options_.bodyStallTimeout, options_.lingerTimeout,       options_.minBodyBytesPerSecond};
    context->backendPort = backendPort;
    context->access = std::move(access);
    context->log = shared_->log;
    // Captures copies of the port, time-out and limit, so a request still running is untouched by
    // a later start.
    context->forward = [backendPort, timeout = options_.backendTimeout,
                        limit = options_.maxBackendBodyBytes](whipproxy::BackendRequest request) {
        return whipproxy::forwardToBackend(std::move(request), backendPort, timeout, limit);
    };
    {
        // Published before listen(), since the first connection may come at once and must find
        // this start's credential and port. The lock ends with the block and is not held while
        // listening.
        std::lock_guard lock(shared_->mutex);
        shared_->context = context;
    }
    auto log = shared_->log;
    try {
        // Returns the port actually bound, which differs from `listenPort` when that is 0.
        return server_->listen(options_.bindAddress, listenPort,
                               [log](std::uint16_t) { log("[WHIP-PROXY] state=ready"); });
    } catch (const boost::system::system_error& e) {
        log("[WHIP-PROXY] state=failed(" + e.code().message() + ")");
        throw WhipHeaderProxyError::listenerFailed(listenPort, e.code().message());
    }
}

void WhipHeaderProxy::stop()
{
    // Read before close(), after which it could no longer tell whether a listener had run. The
    // stop() inside a first start therefore logs nothing.
    bool wasListening = server_->listening();
    server_->close();
    if (wasListening)
        shared_->log("[WHIP-PROXY] state=cancelled");
}

bool WhipHeaderProxy::running() const
{
    return server_->listening();
}

std::uint16_t WhipHeaderProxy::backendPort() const
{
    // Still gives the last start's port after stop(), which leaves the context in place; the same
    // holds for credential().
    return shared_->current()->backendPort;
}

std::string WhipHeaderProxy::credential() const
{
    return shared_->current()->access.credential;
}

std::string WhipHeaderProxy::endpointPath() const
{
    // The credential goes in without percent-encoding, so one passed to start() must consist of
    // characters a query value may hold.
    return "/whip/endpoint?" + std::string(credentialParameter) + "=" + credential();
}

std::size_t WhipHeaderProxy::connectionCount() const
{
    return server_->connectionCount();
}

std::size_t WhipHeaderProxy::mostConnections() const
{
    return server_->mostConnections();
}

std::size_t WhipHeaderProxy::trustedConnectionCount() const
{
    // serveConnection marks a connection as trusted after its credential check; with an empty
    // credential it marks none.
    return server_->trustedConnectionCount();
}

} // namespace vorlen::example
