#include "whip/WhipEndpoint.hpp"

#include "servers/TcpServer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <iterator>
#include <vector>

namespace vorlen::example::whip {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t maxHeaderBytes = 16 * 1024;
constexpr auto requestTimeout = std::chrono::seconds(10);

asio::awaitable<void> writeReply(beast::tcp_stream& stream, const Reply& reply)
{
    http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
    for (const auto& [name, value] : reply.headers)
        response.set(name, value);
    response.set(http::field::connection, "close");
    response.body() = reply.body;
    response.prepare_payload();
    beast::error_code ec;
    stream.expires_after(requestTimeout);
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

// The publisher's address: the one the proxy names beside its secret, else the peer of the connection.
std::string clientAddressOf(const http::request<http::string_body>& message, const std::string& peer,
                            const std::string& proxySecret)
{
    auto secrets = message.equal_range(proxySecretHeader);
    auto forwarded = message.equal_range("X-Forwarded-For");
    if (std::distance(secrets.first, secrets.second) != 1 || std::distance(forwarded.first, forwarded.second) != 1 ||
        !credentialMatches(secrets.first->value(), proxySecret))
        return peer;
    return std::string(forwarded.first->value());
}

bool carriesCredential(const http::request<http::string_body>& message, const std::string& credential)
{
    std::vector<std::string_view> authorizations;
    for (auto [at, end] = message.equal_range(http::field::authorization); at != end; ++at)
        authorizations.push_back(at->value());
    auto presented = presentedCredentials(message.target(), authorizations);
    return presented.size() == 1 && credentialMatches(presented[0], credential);
}

asio::awaitable<Reply> negotiate(Sessions& sessions, std::shared_ptr<const Request> request)
{
    co_return route(*request, sessions);
}

} // namespace

Endpoint::Endpoint(Sessions& sessions, StreamAccess access)
    : sessions_(sessions), access_(std::move(access)), negotiation_(std::make_unique<asio::thread_pool>(1))
{
    auto serve = [this](detail::ConnectionSlot& slot) -> asio::awaitable<void> {
        beast::tcp_stream stream(std::move(slot.socket));
        beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        parser.header_limit(maxHeaderBytes);
        parser.body_limit(maxRequestBodyBytes);
        beast::error_code ec;
        stream.expires_after(requestTimeout);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == http::error::body_limit) {
            co_await writeReply(stream, Reply::text(413, "The request body is larger than 64 KiB."));
            co_return;
        }
        if (ec) {
            if (ec != beast::error::timeout && ec != http::error::end_of_stream)
                co_await writeReply(stream, Reply::text(400, "Malformed HTTP request"));
            co_return;
        }
        auto& message = parser.get();
        if (!carriesCredential(message, access_.credential)) {
            const Reply refusal{
                401, {{"WWW-Authenticate", "Bearer"}, {"Content-Type", "text/plain; charset=utf-8"}}, "Unauthorized"};
            co_await writeReply(stream, refusal);
            co_return;
        }
        // The proxy names the glasses' address; a local client is its own publisher.
        boost::system::error_code peerError;
        const auto peer = stream.socket().remote_endpoint(peerError);
        std::string client =
            clientAddressOf(message, peerError ? std::string() : peer.address().to_string(), access_.proxySecret);
        auto request = std::make_shared<Request>(
            Request{std::string(message.method_string()), std::string(message.target()), message.body(), client});
        for (auto [at, end] = message.equal_range(http::field::if_match); at != end; ++at)
            request->ifMatch += (request->ifMatch.empty() ? "" : ", ") + std::string(at->value());
        std::vector<std::string_view> contentTypes;
        for (auto [at, end] = message.equal_range(http::field::content_type); at != end; ++at)
            contentTypes.push_back(at->value());
        if (auto refusal = refuseMediaType(*request, contentTypes)) {
            const Reply reply = *refusal;
            co_await writeReply(stream, reply);
            co_return;
        }
        if (request->method != "POST") {
            // Named, not a temporary: g++ 12 mishandles temporaries that live across a co_await.
            const Reply reply = route(*request, sessions_);
            co_await writeReply(stream, reply);
            co_return;
        }
        // An offer is negotiated on a thread of its own, within its deadline, so the endpoint's other requests
        // (a DELETE of the running session among them) are answered meanwhile. One offer at a time.
        if (negotiating_.exchange(true)) {
            co_await writeReply(stream, Reply::text(503, "Another offer is being answered."));
            co_return;
        }
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = false; }
        } done{negotiating_};
        auto work = negotiate(sessions_, request);
        auto negotiation = asio::co_spawn(negotiation_->get_executor(), std::move(work), asio::use_awaitable);
        const Reply reply = co_await std::move(negotiation);
        co_await writeReply(stream, reply);
    };
    auto refuse = [](tcp::socket socket) -> asio::awaitable<void> {
        beast::tcp_stream stream(std::move(socket));
        co_await writeReply(stream, Reply::text(503, "Too many connections"));
    };
    // Only the proxy and local programs reach the loopback address: no share per address.
    server_ = std::make_unique<detail::TcpServer>("whip-endpoint", 4, 0, serve, refuse);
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
