#include "vorlen/sim/peers/LoopbackHttpServer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <optional>
#include <string_view>
#include <thread>

namespace vorlen::peers {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

struct LoopbackHttpServer::State {
    State(Serve s, LoopbackHttpLimits l) : serve(std::move(s)), limits(l), acceptor(io) {}
    Serve serve;
    LoopbackHttpLimits limits;
    asio::io_context io;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;
    std::size_t open = 0; // touched on the server's thread only
    std::thread thread;
};

namespace {

using State = LoopbackHttpServer::State;

constexpr auto lingerTimeout = std::chrono::seconds(1);
constexpr std::size_t maxLingerBytes = 64 * 1024;
using Answer = LoopbackHttpServer::Answer;

bhttp::response<bhttp::string_body> responseOf(const Answer& answer, bool head)
{
    bhttp::response<bhttp::string_body> response{static_cast<bhttp::status>(answer.status), 11};
    response.set(bhttp::field::server, "vorlen-sim");
    response.set(bhttp::field::content_type, answer.contentType);
    response.set(bhttp::field::cache_control, "no-store");
    response.keep_alive(false);
    response.body() = answer.body;
    response.prepare_payload();
    if (head)
        response.body().clear();
    return response;
}

Answer plain(int status, std::string text)
{
    return Answer{status, "text/plain; charset=utf-8", std::move(text)};
}

// Whether a Host value names this server as only a local client would: 127.0.0.1, localhost or [::1], with no port
// or this server's. A page of another name rebound to 127.0.0.1 sends its own name and is not served.
bool namesLoopback(std::string_view host, std::uint16_t port)
{
    std::string_view name = host;
    const auto colon = host.rfind(':');
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        if (host.substr(colon + 1) != std::to_string(port))
            return false;
        name = host.substr(0, colon);
    }
    const auto lower = [](std::string_view text) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
        return out;
    };
    return name == "127.0.0.1" || name == "[::1]" || lower(name) == "localhost";
}

// RFC 9112 section 3.2: exactly one Host in an HTTP/1.1 request (400 otherwise); an HTTP/1.0 client may send none.
// A Host naming another server is answered 421 (RFC 9110 section 15.5.20). Nothing when the Host lets it through.
std::optional<Answer> refusedHost(const bhttp::request_header<>& head, std::uint16_t port)
{
    const auto [at, end] = head.equal_range(bhttp::field::host);
    const auto hosts = std::distance(at, end);
    if (hosts > 1 || (hosts == 0 && head.version() >= 11))
        return plain(400, "one Host header is needed\n");
    if (hosts == 1 && !namesLoopback(at->value(), port))
        return plain(421, "this server answers only for 127.0.0.1, localhost or [::1]\n");
    return std::nullopt;
}

asio::awaitable<void> write(beast::tcp_stream& stream, const State& state, bhttp::response<bhttp::string_body> response)
{
    stream.expires_after(state.limits.writeTimeout);
    if (response.body().empty() && response.has_content_length()) {
        // A HEAD answer keeps the length of the body it leaves out.
        bhttp::response_serializer<bhttp::string_body> serializer(response);
        serializer.split(true);
        co_await bhttp::async_write_header(stream, serializer, asio::use_awaitable);
    } else {
        co_await bhttp::async_write(stream, response, asio::use_awaitable);
    }
}

// The state outlives every connection: its io_context destroys what is still suspended when it goes.
asio::awaitable<void> serveOne(State* state, tcp::socket socket)
{
    beast::tcp_stream stream(std::move(socket));
    try {
        if (state->open > state->limits.maxConnections) {
            co_await write(stream, *state, responseOf(plain(503, "busy\n"), false));
        } else {
            beast::flat_buffer buffer(state->limits.maxHeadBytes);
            bhttp::request_parser<bhttp::empty_body> parser;
            parser.header_limit(static_cast<std::uint32_t>(state->limits.maxHeadBytes));
            parser.body_limit(0);
            stream.expires_after(state->limits.headTimeout);
            beast::error_code ec;
            co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            Answer answer;
            bool head = false;
            if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
                answer = plain(431, "request head too large\n");
            else if (ec == bhttp::error::body_limit)
                answer = plain(413, "no body is taken\n");
            else if (ec)
                answer = plain(400, "bad request\n");
            else {
                const auto& request = parser.get();
                const auto method = std::string(request.method_string());
                head = request.method() == bhttp::verb::head;
                if (auto refused = refusedHost(request, state->port))
                    answer = std::move(*refused);
                else if (request.method() != bhttp::verb::get && !head)
                    answer = plain(405, "only GET is served\n");
                else {
                    try {
                        answer = state->serve(method, std::string(request.target()));
                    } catch (const std::exception&) {
                        answer = plain(500, "server error\n");
                    }
                }
            }
            // A stalled or vanished client gets nothing more; anything else gets its answer.
            if (ec != beast::error::timeout && ec != bhttp::error::end_of_stream && ec != asio::error::eof)
                co_await write(stream, *state, responseOf(answer, head));
        }
    } catch (const std::exception&) {
        // The client went away or stalled past the deadline: its connection ends here.
    }
    // A lingering close (RFC 9112 section 9.6): what the client still sends is read and dropped for a moment, so that
    // closing with unread bytes does not reset the connection before the answer is read.
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (!ec) {
        stream.expires_after(lingerTimeout);
        std::array<char, 4096> scratch{};
        std::size_t dropped = 0;
        while (!ec && dropped < maxLingerBytes) {
            dropped +=
                co_await stream.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
        }
    }
    stream.close();
    --state->open;
}

asio::awaitable<void> acceptLoop(State* state)
{
    for (;;) {
        beast::error_code ec;
        auto socket = co_await state->acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted || !state->acceptor.is_open())
            co_return;
        if (ec)
            continue;
        ++state->open;
        asio::co_spawn(state->io, serveOne(state, std::move(socket)), asio::detached);
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Serve serve, std::uint16_t port, LoopbackHttpLimits limits)
    : state_(std::make_unique<State>(std::move(serve), limits))
{
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    state_->port = state_->acceptor.local_endpoint().port();
    asio::co_spawn(state_->io, acceptLoop(state_.get()), asio::detached);
    state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    asio::post(state_->io, [state = state_.get()] {
        beast::error_code ignored;
        state->acceptor.close(ignored);
        state->io.stop();
    });
    state_->thread.join();
}

std::uint16_t LoopbackHttpServer::port() const
{
    return state_->port;
}

std::string LoopbackHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

} // namespace vorlen::peers
