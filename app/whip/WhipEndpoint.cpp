#include "whip/WhipEndpoint.hpp"

#include "servers/ConnectionSupport.hpp"
#include "servers/RequestHead.hpp"
#include "servers/TcpServer.hpp"
#include "servers/TextRules.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <iterator>
#include <sstream>
#include <vector>

namespace vorlen::example::whip {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t maxHeaderBytes = 16 * 1024;
constexpr auto lingerTimeout = std::chrono::seconds(2);
// The proxy's connections are trusted once their head shows its secret; the others make room for them.
constexpr std::size_t maxConnections = 16;

// The reply as written; the answer to a HEAD request keeps its length and loses its body.
std::string replyBytes(const Reply& reply, bool head)
{
    http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
    for (const auto& [name, value] : reply.headers)
        response.set(name, value);
    response.set(http::field::connection, "close");
    response.body() = reply.body;
    response.prepare_payload();
    if (head)
        response.body().clear();
    std::ostringstream out;
    out << response;
    return out.str();
}

// Writes the one answer, gives up the connection's slot and closes after a short linger.
asio::awaitable<void> writeReply(tcp::socket& socket, detail::Watchdog& watchdog, const Reply& reply, bool head,
                                 detail::ConnectionSlot* slot, detail::Milliseconds writeTimeout)
{
    const std::string bytes = replyBytes(reply, head);
    co_await detail::answerAndClose(socket, watchdog, bytes, writeTimeout, lingerTimeout,
                                    maxHeaderBytes + maxRequestBodyBytes, {}, "", slot);
}

// The answer to a connection that is not served now: it may come back in a moment (RFC 9110 section 15.6.4).
Reply busyReply()
{
    Reply reply = Reply::text(503, "Too many connections");
    reply.headers.emplace_back("Retry-After", detail::busyRetryAfterSeconds);
    return reply;
}

bool carriesProxySecret(const http::request_header<>& message, const std::string& proxySecret)
{
    auto secrets = message.equal_range(proxySecretHeader);
    return std::distance(secrets.first, secrets.second) == 1 && credentialMatches(secrets.first->value(), proxySecret);
}

// The publisher's address: the one the proxy names beside its secret, else the peer of the connection.
std::string clientAddressOf(const http::request<http::string_body>& message, const std::string& peer,
                            const std::string& proxySecret)
{
    auto forwarded = message.equal_range("X-Forwarded-For");
    if (!carriesProxySecret(message, proxySecret) || std::distance(forwarded.first, forwarded.second) != 1)
        return peer;
    return std::string(forwarded.first->value());
}

bool carriesCredential(const http::request_header<>& message, std::string_view target, const std::string& credential)
{
    std::vector<std::string_view> authorizations;
    for (auto [at, end] = message.equal_range(http::field::authorization); at != end; ++at)
        authorizations.push_back(at->value());
    auto presented = presentedCredentials(target, authorizations);
    return presented.size() == 1 && credentialMatches(presented[0], credential);
}

asio::awaitable<Reply> negotiate(Sessions& sessions, std::shared_ptr<const Request> request)
{
    co_return route(*request, sessions);
}

} // namespace

Endpoint::Endpoint(Sessions& sessions, StreamAccess access, std::chrono::milliseconds requestTimeout)
    : sessions_(sessions), access_(std::move(access)), requestTimeout_(requestTimeout),
      negotiation_(std::make_unique<asio::thread_pool>(1))
{
    auto serve = [this](detail::ConnectionSlot& slot) -> asio::awaitable<void> {
        // The socket stays the slot's, so that making room for the proxy's connections can close it.
        tcp::socket& socket = slot.socket;
        auto watchdog = detail::startWatchdog(socket, requestTimeout_);
        detail::FinishWatchdog finish{*watchdog};
        bool head = false;
        auto answer = [&](const Reply& reply) {
            return writeReply(socket, *watchdog, reply, head, &slot, requestTimeout_);
        };
        beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        parser.header_limit(maxHeaderBytes);
        parser.body_limit(maxRequestBodyBytes);
        beast::error_code ec;
        ec = co_await detail::readHeader(socket, buffer, parser, maxHeaderBytes, &slot);
        if (slot.evicted()) {
            // It gave way to the proxy's connections before its request was read: told so, it can send it again.
            const Reply busy = busyReply();
            co_await answer(busy);
            co_return;
        }
        std::string target;
        if (!ec) {
            // Every answer to a HEAD request goes without its body, a refusal of its head too (RFC 9110 section 9.3.2).
            head = asciiUpper(parser.get().method_string()) == "HEAD";
            auto checked = requesthead::check(parser.get(), whipMethods, detail::localEndpoint(socket));
            if (const auto* refused = std::get_if<requesthead::Refusal>(&checked)) {
                const Reply refusal = Reply::text(refused->status, refused->message);
                co_await answer(refusal);
                co_return;
            }
            const auto& checkedHead = std::get<requesthead::Head>(checked);
            target = checkedHead.target;
            if (carriesProxySecret(parser.get(), access_.proxySecret))
                slot.trust();
            // A stranger is refused before its body is read.
            if (!carriesCredential(parser.get(), target, access_.credential)) {
                const Reply refusal{401,
                                    {{"WWW-Authenticate", "Bearer"}, {"Content-Type", "text/plain; charset=utf-8"}},
                                    "Unauthorized"};
                co_await answer(refusal);
                co_return;
            }
            const bool hasBody = parser.chunked() || parser.content_length().value_or(0) > 0;
            if (hasBody && checkedHead.expectsContinue && !parser.is_done()) {
                const std::string interim(requesthead::continueLine);
                co_await detail::writeAll(socket, *watchdog, requestTimeout_, interim);
            }
            if (!parser.is_done())
                co_await http::async_read(socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        }
        if (ec == http::error::body_limit) {
            const Reply refusal = Reply::text(413, "The request body is larger than 64 KiB.");
            co_await answer(refusal);
            co_return;
        }
        // A request that did not arrive in time is told so (RFC 9110 section 15.5.9) rather than dropped.
        if (ec && watchdog->fired()) {
            const Reply refusal = Reply::text(408, "Request timed out");
            co_await answer(refusal);
            co_return;
        }
        if (ec) {
            const Reply refusal = Reply::text(400, "Malformed HTTP request");
            if (ec != http::error::end_of_stream)
                co_await answer(refusal);
            co_return;
        }
        auto& message = parser.get();
        // The proxy names the glasses' address; a local client is its own publisher.
        boost::system::error_code peerError;
        const auto peer = socket.remote_endpoint(peerError);
        std::string client =
            clientAddressOf(message, peerError ? std::string() : peer.address().to_string(), access_.proxySecret);
        auto request =
            std::make_shared<Request>(Request{std::string(message.method_string()), target, message.body(), client});
        for (auto [at, end] = message.equal_range(http::field::if_match); at != end; ++at)
            request->ifMatch += (request->ifMatch.empty() ? "" : ", ") + std::string(at->value());
        std::vector<std::string_view> contentTypes;
        for (auto [at, end] = message.equal_range(http::field::content_type); at != end; ++at)
            contentTypes.push_back(at->value());
        if (auto refusal = refuseMediaType(*request, contentTypes)) {
            const Reply reply = *refusal;
            co_await answer(reply);
            co_return;
        }
        if (request->method != "POST") {
            // Named, not a temporary: g++ 12 mishandles temporaries that live across a co_await.
            const Reply reply = route(*request, sessions_);
            co_await answer(reply);
            co_return;
        }
        // An offer is negotiated on a thread of its own, within its deadline, so the endpoint's other requests
        // (a DELETE of the running session among them) are answered meanwhile. One offer at a time.
        if (negotiating_.exchange(true)) {
            // RFC 9110 section 15.6.4: the glasses may send it again once the offer under way is answered.
            Reply busy = Reply::text(503, "Another offer is being answered.");
            busy.headers.emplace_back("Retry-After", detail::busyRetryAfterSeconds);
            co_await answer(busy);
            co_return;
        }
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = false; }
        } done{negotiating_};
        // The offer's deadline bounds the wait; the connection's own waits meanwhile.
        watchdog->arm(std::chrono::hours(24));
        auto work = negotiate(sessions_, request);
        auto negotiation = asio::co_spawn(negotiation_->get_executor(), std::move(work), asio::use_awaitable);
        const Reply reply = co_await std::move(negotiation);
        co_await answer(reply);
    };
    const std::string busy = replyBytes(busyReply(), false);
    auto refuse = [busy, timeout = requestTimeout_](tcp::socket socket) -> asio::awaitable<void> {
        const std::string refusal = busy;
        co_await detail::refuseAfterReading(socket, refusal, maxHeaderBytes, maxRequestBodyBytes, timeout,
                                            lingerTimeout);
    };
    // Only the proxy and local programs reach the loopback address, all from one address: no share per address,
    // and a connection past the cap takes the place of the oldest one without the proxy's secret.
    server_ = std::make_unique<detail::TcpServer>("whip-endpoint", maxConnections, 0, serve, refuse, busy);
}

Endpoint::~Endpoint()
{
    // A negotiation in flight completes on the server's loop, so it ends first, while that loop still runs.
    negotiation_->join();
    server_.reset();
}

std::uint16_t Endpoint::listen(std::uint16_t port)
{
    return server_->listen("127.0.0.1", port);
}

} // namespace vorlen::example::whip
