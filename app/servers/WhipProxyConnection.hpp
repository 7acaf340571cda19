#pragma once

#include "servers/ConnectionSupport.hpp"
#include "servers/Credential.hpp"
#include "servers/RequestHead.hpp"
#include "servers/ServedConnection.hpp"
#include "servers/TcpServer.hpp"
#include "servers/TextRules.hpp"

#include "vorlen/platform/Log.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlen::example::whipproxy {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One complete request as the glasses sent it; none of its headers is kept.
struct HTTPRequest {
    std::string method; // as sent
    std::string target; // as sent, query included
    std::string body;
};

// Ends a backend exchange from the glasses' side at whatever step it is. A cancellation alone can be lost: one that
// comes while a read's completion is already queued leaves a composed read going on; a closed socket fails every
// operation after it. One thread, the connection's.
class BackendHangUp {
public:
    void hangUp()
    {
        hungUp_ = true;
        if (close_)
            close_();
    }
    // `close` runs at the hang-up, at once when it has come already; `release` before what it closes goes.
    void onHangUp(std::function<void()> close)
    {
        close_ = std::move(close);
        if (hungUp_)
            close_();
    }
    void release() { close_ = nullptr; }
    bool hungUp() const { return hungUp_; }

private:
    std::function<void()> close_;
    bool hungUp_ = false;
};

// What goes to the WHIP server: the method and target as sent, the Content-Type the method calls for.
struct BackendRequest {
    std::string method;
    std::string target;
    std::optional<std::string> contentType;
    std::string body;
    std::string clientAddress; // the glasses' address as the proxy saw it, for the receiver's candidate check
    // The stream's credential and the proxy's secret, which the receiver asks for in turn.
    StreamAccess access;
    // The glasses' If-Match fields, joined with commas: the receiver matches them against its session's entity tag.
    std::string ifMatch{};
    // Set when the glasses can hang up while the exchange runs.
    std::shared_ptr<BackendHangUp> hangUp{};
};

// What goes back to the glasses.
struct ProxyReply {
    int status = 200;
    Headers headers;
    std::string body;

    static ProxyReply text(int status, std::string body) { return {status, {}, std::move(body)}; }
};

using Forwarder = std::function<boost::asio::awaitable<ProxyReply>(BackendRequest)>;

// What the proxy does with a request, beside what every connection needs from its server (`limits`, and `log` for
// the proxy's lines).
struct RequestHandling {
    std::uint16_t backendPort = 0;
    // The stream's credential (a request must carry it once, in the target's query or as a Bearer token; empty:
    // no check, as in the fuzz target) and the secret the proxy shows the receiver.
    StreamAccess access;
    Forwarder forward;
};

using ConnectionContext = detail::ConnectionContext<RequestHandling>;

// The reply as written: the given headers except Content-Length, Transfer-Encoding and Connection, then a
// recomputed Content-Length and "Connection: close". The answer to a HEAD request has no body; its length is the
// one the WHIP server gave, when it gave one.
std::string replyBytes(const ProxyReply& reply, bool head = false);

// The Content-Type a method gets on its way to the WHIP server, compared in upper case.
std::optional<std::string> backendContentType(const std::string& method);

// RFC 9725: a POST of another type than "application/sdp", or a PATCH of another than
// "application/trickle-ice-sdpfrag", gets 415; `contentTypes` are the request's Content-Type fields.
std::optional<ProxyReply> refuseMediaType(const std::string& method, const std::vector<std::string_view>& contentTypes);

// Whether a request carries `credential` exactly once: the query parameter of the target, or "Authorization: Bearer".
bool carriesCredential(std::string_view target, const std::vector<std::string_view>& authorizations,
                       const std::string& credential);

// The peer's address of a socket, empty for the fuzz target's in-memory stream.
template <class Stream> std::string peerAddress(Stream& stream)
{
    if constexpr (detail::isSocket<Stream>) {
        boost::system::error_code ec;
        auto endpoint = stream.remote_endpoint(ec);
        return ec ? std::string() : endpoint.address().to_string();
    } else {
        return {};
    }
}

// The answer to a request without the stream's credential.
ProxyReply unauthorizedReply();

// The answer to a connection that is not served now: it may come back in a moment (RFC 9110 section 15.6.4).
inline ProxyReply busyReply()
{
    return {503, {{"Retry-After", detail::busyRetryAfterSeconds}}, "Proxy busy"};
}

// The answer to a read that ended without a complete request.
ProxyReply answerForReadError(const boost::system::error_code& ec, bool timedOut,
                              const std::function<void(const std::string&)>& log);

// How the proxy words the answers of the connection code it shares with the photo receiver.
struct ProxyAnswers {
    using Reply = ProxyReply;
    static std::string bytes(const ProxyReply& reply, bool head) { return replyBytes(reply, head); }
    static ProxyReply busy() { return busyReply(); }
    static ProxyReply refused(const requesthead::Refusal& refusal)
    {
        return ProxyReply::text(refusal.status, refusal.message);
    }
    static ProxyReply readFailed(const boost::system::error_code& ec, bool timedOut,
                                 const std::function<void(const std::string&)>& log)
    {
        return answerForReadError(ec, timedOut, log);
    }
    static constexpr const char* sendFailed = "[WHIP-PROXY] send failed: ";
};

// Ends when the glasses close their side of the connection (or it fails). Whatever they send after their one request
// is no second request and is dropped.
inline boost::asio::awaitable<void> untilPeerCloses(boost::asio::ip::tcp::socket& socket)
{
    namespace asio = boost::asio;
    char sink[512];
    boost::system::error_code ec;
    while (!ec)
        co_await socket.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
}

// Reads one request from `stream`, forwards it once, writes the answer and closes the stream.
// `slot` is the server's record of the connection, none in the fuzz target.
template <class Stream>
boost::asio::awaitable<void> serveConnection(Stream& stream, std::shared_ptr<const ConnectionContext> context,
                                             detail::ConnectionCounts* counts = nullptr,
                                             detail::ConnectionSlot* slot = nullptr)
{
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    const detail::ConnectionLimits& limits = context->limits;
    auto log = [&](const std::string& line) {
        if (context->log)
            context->log(line);
    };

    detail::ServedConnection<Stream, http::request_parser<http::string_body>, ProxyAnswers> connection(
        stream, limits, context->log, counts, slot);
    const auto head = co_await connection.readHead(whipMethods);
    if (!head)
        co_return;
    auto& buffer = connection.buffer;
    auto& parser = connection.parser;
    auto& watchdog = connection.watchdog();
    const std::string& target = head->target;
    const std::string& credential = context->access.credential;
    // A stranger's request is refused before its body is read, and nothing of it reaches the receiver.
    if (!credential.empty()) {
        std::vector<std::string_view> authorizations;
        for (auto [at, end] = parser.get().equal_range(http::field::authorization); at != end; ++at)
            authorizations.push_back(at->value());
        if (!carriesCredential(target, authorizations, credential)) {
            const ProxyReply refusal = unauthorizedReply();
            co_await connection.answer(refusal);
            co_return;
        }
    }
    if (slot && !credential.empty())
        slot->trust();
    // A Content-Length or chunked framing gives a request a body; a chunked one may be as long as the limit.
    const bool hasBody = parser.chunked() || parser.content_length().value_or(0) > 0;
    if (hasBody && head->expectsContinue && !parser.is_done()) {
        if (counts)
            ++counts->interimResponses;
        const std::string interim(requesthead::continueLine);
        auto writeError = co_await detail::writeAll(stream, watchdog, limits.bodyStallTimeout, interim);
        if (writeError)
            log("[WHIP-PROXY] 100-continue failed: " + writeError.message());
    }
    const auto length = !hasBody ? 0 : parser.chunked() ? limits.maxBodyBytes : *parser.content_length();
    const auto deadline = detail::bodyDeadline(limits.bodyStallTimeout, limits.minBodyBytesPerSecond, length);
    boost::system::error_code ec;
    while (!ec && hasBody && !parser.is_done()) {
        watchdog.arm(detail::nextBodyReadTimeout(limits.bodyStallTimeout, deadline));
        co_await http::async_read_some(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    }
    if (ec) {
        const ProxyReply refusal = answerForReadError(ec, watchdog.fired(), context->log);
        co_await connection.answer(refusal);
        co_return;
    }

    HTTPRequest request{std::string(parser.get().method_string()), target,
                        hasBody ? std::move(parser.get().body()) : std::string()};
    if (!request.target.starts_with('/')) {
        const ProxyReply refusal = ProxyReply::text(400, "Invalid backend URL");
        co_await connection.answer(refusal);
        co_return;
    }
    {
        std::vector<std::string_view> contentTypes;
        for (auto [at, end] = parser.get().equal_range(http::field::content_type); at != end; ++at)
            contentTypes.push_back(at->value());
        if (auto refusal = refuseMediaType(request.method, contentTypes)) {
            const ProxyReply reply = *refusal;
            co_await connection.answer(reply);
            co_return;
        }
    }
    // The target carries the glasses' credential, which stays out of the log.
    const std::string shownTarget = escapeControlCharacters(withoutCredential(request.target));
    log("[WHIP-PROXY] " + escapeControlCharacters(request.method) + " " + shownTarget +
        " -> http://127.0.0.1:" + std::to_string(context->backendPort) + shownTarget);

    if (counts)
        ++counts->forwarded;
    // The backend exchange has its own time-out; the connection's deadline waits meanwhile.
    watchdog.arm(std::chrono::hours(24));
    ProxyReply reply;
    try {
        BackendRequest backendRequest{request.method,          request.target,      backendContentType(request.method),
                                      std::move(request.body), peerAddress(stream), context->access};
        for (auto [at, end] = parser.get().equal_range(http::field::if_match); at != end; ++at)
            backendRequest.ifMatch += (backendRequest.ifMatch.empty() ? "" : ", ") + std::string(at->value());
        auto hangUp = std::make_shared<BackendHangUp>();
        if constexpr (detail::isSocket<Stream>)
            backendRequest.hangUp = hangUp;
        auto exchange = context->forward(std::move(backendRequest));
        if constexpr (detail::isSocket<Stream>) {
            // Glasses that hang up wait for no answer: the backend request ends with them.
            using namespace boost::asio::experimental::awaitable_operators;
            auto watchPeer = [](Stream& glasses, std::shared_ptr<BackendHangUp> hangUp) -> asio::awaitable<void> {
                co_await untilPeerCloses(glasses);
                hangUp->hangUp();
            };
            auto outcome = co_await (std::move(exchange) || watchPeer(stream, hangUp));
            if (outcome.index() == 1)
                co_return;
            reply = std::move(std::get<0>(outcome));
        } else {
            reply = co_await std::move(exchange);
        }
    } catch (const std::exception& e) {
        reply = ProxyReply::text(502, std::string("Backend WHIP request failed: ") + e.what());
    }
    co_await connection.answer(reply);
}

} // namespace vorlen::example::whipproxy
