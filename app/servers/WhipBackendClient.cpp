/*
 * Makes one HTTP/1.1 exchange with a server on the loopback address over a fresh TCP connection
 * and returns the outcome as a ProxyReply. Connecting, writing and reading run in sequence in one
 * coroutine, and their errors become 502 replies instead of exceptions. The watchdog and the
 * glasses' hang-up can both cut in by closing the socket, which makes the pending step fail. The
 * error code alone does not tell why the socket was closed, so the watchdog is asked whether it
 * fired.
 */
#include "servers/WhipBackendClient.hpp"

#include <boost/asio/connect.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>

namespace vorlen::example::whipproxy {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Worded as the kit's HTTP client words its failures.
std::string describeFailure(const boost::system::error_code& ec, bool timedOut)
{
    // Tested first because the error after a time-out is only the result of the watchdog closing
    // the socket.
    if (timedOut)
        return "The request timed out.";
    if (ec == asio::error::connection_refused)
        return "Could not connect to the server.";
    if (ec == asio::error::eof || ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == asio::error::connection_reset || ec == asio::error::broken_pipe)
        return "The network connection was lost.";
    return ec.message();
}

} // namespace

asio::awaitable<ProxyReply> forwardToBackend(BackendRequest request, std::uint16_t port,
                                             std::chrono::milliseconds timeout, std::size_t maxBodyBytes)
{
    auto executor = co_await asio::this_coro::executor;
    tcp::socket socket(executor);
    // Closed rather than cancelled: a cancellation that meets a read whose completion is already queued is lost.
    auto close = [&socket] {
        boost::system::error_code ignored;
        socket.close(ignored);
    };
    auto watchdog = std::make_shared<detail::Watchdog>(executor, close);
    // Declared after the socket and `close`, so it is destroyed before them on every way out,
    // exceptions included. The hang-up object may live longer than this coroutine, and its
    // callback refers to the local socket, so it has to be dropped here.
    struct Finish {
        detail::Watchdog& watchdog;
        BackendHangUp* hangUp;
        ~Finish()
        {
            watchdog.finish();
            if (hangUp)
                hangUp->release();
        }
    } finish{*watchdog, request.hangUp.get()};
    // If the glasses have already gone, this calls `close` at once, on a socket not opened yet;
    // hence the hungUp() checks before and after the connect.
    if (request.hangUp)
        request.hangUp->onHangUp(close);
    // Armed once, so the time-out covers connecting, writing and reading together, not each step.
    watchdog->arm(timeout);
    watchdog->start();

    auto failed = [&](const boost::system::error_code& ec) {
        return ProxyReply::text(502, "Backend WHIP request failed: " + describeFailure(ec, watchdog->fired()));
    };

    boost::system::error_code ec;
    tcp::endpoint backend(asio::ip::address_v4::loopback(), port);
    if (request.hangUp && request.hangUp->hungUp())
        co_return failed(asio::error::operation_aborted);
    co_await socket.async_connect(backend, asio::redirect_error(asio::use_awaitable, ec));
    // A connect opens a socket closed before it.
    if (!ec && request.hangUp && request.hangUp->hungUp())
        ec = asio::error::operation_aborted;
    if (ec)
        co_return failed(ec);

    http::request<http::string_body> out;
    // Set as text, so the method goes out as the glasses sent it, even one Beast has no verb for.
    out.method_string(request.method);
    out.target(request.target);
    out.version(11);
    out.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (request.contentType)
        out.set(http::field::content_type, *request.contentType);
    if (!request.ifMatch.empty())
        out.set(http::field::if_match, request.ifMatch);
    // Passed on in one form only: the target keeps the query parameter when the glasses used it.
    if (!request.access.credential.empty() && presentedCredentials(request.target, {}).empty())
        out.set(http::field::authorization, "Bearer " + request.access.credential);
    // The receiver takes ICE candidates only of the publisher's own address, which only the proxy sees; the secret
    // tells it the address comes from the proxy.
    if (!request.clientAddress.empty() && !request.access.proxySecret.empty()) {
        out.set("X-Forwarded-For", request.clientAddress);
        out.set(proxySecretHeader, request.access.proxySecret);
    }
    // A request without a body gets no Content-Length from here. Otherwise the length is taken
    // from `out`, since request.body has been moved from by then.
    if (!request.body.empty()) {
        out.body() = std::move(request.body);
        out.content_length(out.body().size());
    }
    out.keep_alive(false);
    co_await http::async_write(socket, out, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return failed(ec);

    // The buffer may grow to 131,072 bytes, twice the header limit, which leaves room for body
    // bytes that arrive along with a large header.
    beast::flat_buffer buffer(65'536 + 65'536);
    http::response_parser<http::string_body> parser;
    parser.header_limit(65'536);
    parser.body_limit(maxBodyBytes);
    // A HEAD answer may give a Content-Length though no body follows; without skip the parser
    // would wait for those bytes.
    if (asciiUpper(request.method) == "HEAD")
        parser.skip(true);
    co_await http::async_read(socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::body_limit || ec == http::error::header_limit || ec == http::error::buffer_overflow)
        co_return ProxyReply::text(502, "Backend WHIP response too large");
    // Compares categories, so any other parser error counts as an answer that was not HTTP. A
    // connection that ended early has its codes in the same category and is excluded, to be
    // reported as a lost connection below.
    if (ec && !watchdog->fired() && ec.category() == http::make_error_code(http::error::bad_version).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
        co_return ProxyReply::text(502, "Backend WHIP response was not HTTP");
    if (ec)
        co_return failed(ec);

    auto& response = parser.get();
    ProxyReply reply;
    reply.status = static_cast<int>(response.result_int());
    // Repeated fields stay separate entries. Framing fields are copied too, although the parser
    // has already removed any chunking from the body; replyBytes leaves them out.
    for (const auto& field : response)
        reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    reply.body = std::move(response.body());
    boost::system::error_code ignored;
    socket.close(ignored);
    co_return reply;
}

} // namespace vorlen::example::whipproxy
