#pragma once

#include "servers/ConnectionSupport.hpp"
#include "servers/PhotoUploadHandler.hpp"
#include "servers/RequestHead.hpp"
#include "servers/ServedConnection.hpp"
#include "servers/TcpServer.hpp"
#include "servers/TextRules.hpp"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/empty_body.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::example::photoupload {

// What the receiver does with a request, beside what every connection needs from its server (`limits`, and `log`
// for the lines about the requests that showed a valid credential, the glasses' own).
struct RequestHandling {
    // Looks at a request before its body is read: an answer ends the request there (a stranger's upload, a
    // route that takes no body); none lets the body be read, and the connection counts as the glasses'.
    std::function<std::optional<JsonResponse>(const HTTPRequest&)> screen;
    // Takes the body of a request that passed `screen` as it arrives, and answers once it is whole.
    std::function<std::unique_ptr<RequestBody>(const HTTPRequest&)> receive;
    // Lines about any other connection, with the client's address (empty when unknown): the handler counts them per
    // address. Without it they go to `log`.
    std::function<void(const std::string& peer, const std::string& line)> strangerLog;
};

using ConnectionContext = detail::ConnectionContext<RequestHandling>;

// The answer to a connection that is not served now: it may come back in a moment (RFC 9110 section 15.6.4).
inline JsonResponse busyResponse()
{
    JsonResponse response = errorResponse(503, "busy");
    response.headers.emplace_back("Retry-After", detail::busyRetryAfterSeconds);
    return response;
}

inline constexpr const char* continueResponse = requesthead::continueLine.data();

// The methods the receiver implements for some path; any other is answered 501.
inline const std::vector<std::string_view> receiverMethods = {"GET", "HEAD", "POST"};

// Only the head goes through the parser; the connection reads the body itself, into its one buffer.
using RequestParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;

using detail::applyLimits;

// Only a Content-Length gives a request a body; a chunked one counts as empty.
inline bool hasBody(const RequestParser& parser)
{
    return !parser.chunked() && parser.content_length().value_or(0) > 0;
}

// The request the handler gets, from a parser that has read the header and the target the head's check gave.
inline HTTPRequest requestFrom(const RequestParser& parser, const std::string& target)
{
    HTTPRequest request;
    const auto& head = parser.get();
    request.method = asciiUpper(std::string(head.method_string()));
    request.path = requestPath(target);
    request.query = requestQuery(target);
    for (const auto& field : head) {
        auto name = asciiLower(field.name_string());
        if (name == "authorization")
            request.authorizations.emplace_back(field.value());
        request.headers[name] = std::string(trimHeaderText(field.value()));
    }
    if (hasBody(parser))
        request.contentLength = *parser.content_length();
    return request;
}

// The answer to a read that ended without a complete request.
inline JsonResponse answerForReadError(const boost::system::error_code& ec, bool timedOut,
                                       const std::function<void(const std::string&)>& log)
{
    namespace http = boost::beast::http;
    if (timedOut)
        return errorResponse(408, "request_timeout");
    if (ec == http::error::body_limit || ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return errorResponse(413, "upload_too_large");
    // The peer finished early, or sent what no request can become (a bare LF, a one-word request line).
    if (ec.category() == http::make_error_code(http::error::end_of_stream).category() || ec == boost::asio::error::eof)
        return errorResponse(400, "incomplete_http_request");
    if (log)
        log("connection failed: " + ec.message());
    return errorResponse(400, "receive failed: " + ec.message());
}

// How the receiver words the answers of the connection code it shares with the WHIP proxy.
struct ReceiverAnswers {
    using Reply = JsonResponse;
    static std::string bytes(const JsonResponse& response, bool head) { return responseBytes(response, head); }
    static JsonResponse busy() { return busyResponse(); }
    static JsonResponse refused(const requesthead::Refusal& refusal)
    {
        return errorResponse(refusal.status, refusal.code);
    }
    static JsonResponse readFailed(const boost::system::error_code& ec, bool timedOut,
                                   const std::function<void(const std::string&)>& log)
    {
        return answerForReadError(ec, timedOut, log);
    }
    static constexpr const char* sendFailed = "response failed: ";
};

// Reads one request from `stream`, answers it once and closes the stream.
// `slot` is the server's record of the connection, none in the fuzz target.
template <class Stream>
boost::asio::awaitable<void> serveConnection(Stream& stream, std::shared_ptr<const ConnectionContext> context,
                                             detail::ConnectionCounts* counts = nullptr,
                                             detail::ConnectionSlot* slot = nullptr)
{
    namespace asio = boost::asio;
    const detail::ConnectionLimits& limits = context->limits;
    // Until a request has shown a valid credential, what its connection causes is a stranger's line.
    bool glasses = false;
    const std::string peer = slot ? slot->peer.to_string() : std::string();
    const std::function<void(const std::string&)> log = [&](const std::string& line) {
        if (!glasses && context->strangerLog)
            context->strangerLog(peer, line);
        else if (context->log)
            context->log(line);
    };

    detail::ServedConnection<Stream, RequestParser, ReceiverAnswers> connection(stream, limits, log, counts, slot);
    const auto head = co_await connection.readHead(receiverMethods);
    if (!head)
        co_return;
    auto& buffer = connection.buffer;
    auto& watchdog = connection.watchdog();
    HTTPRequest request = requestFrom(connection.parser, head->target);
    request.peer = peer;
    if (context->screen) {
        if (auto early = context->screen(request)) {
            const JsonResponse refusal = *early;
            co_await connection.answer(refusal);
            co_return;
        }
    }
    glasses = true;
    if (slot)
        slot->trust();
    // Taken at once, before anything else can run: an upload holds its credential from the moment its head is
    // accepted, so no other request can use it meanwhile.
    std::unique_ptr<RequestBody> body;
    JsonResponse response;
    try {
        body = context->receive(request);
    } catch (const std::exception& e) {
        response = errorResponse(500, e.what());
    }
    if (head->expectsContinue) {
        if (counts)
            ++counts->interimResponses;
        const std::string interim = continueResponse;
        auto writeError = co_await detail::writeAll(stream, watchdog, limits.bodyStallTimeout, interim);
        if (writeError)
            log("100-continue failed: " + writeError.message());
    }

    // The body goes to the handler as it arrives, through the one buffer, whose bytes past the body are left.
    const auto deadline = detail::bodyDeadline(limits.bodyStallTimeout, limits.minBodyBytesPerSecond,
                                               request.contentLength);
    boost::system::error_code ec;
    for (std::uint64_t left = request.contentLength; body && left > 0;) {
        if (buffer.size() == 0) {
            watchdog.arm(detail::nextBodyReadTimeout(limits.bodyStallTimeout, deadline));
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, 65'536));
            const auto space = buffer.prepare(want);
            const std::size_t got =
                co_await stream.async_read_some(space, asio::redirect_error(asio::use_awaitable, ec));
            buffer.commit(got);
            if (ec) {
                body.reset(); // an upload cut short leaves nothing behind
                const JsonResponse refusal = answerForReadError(ec, watchdog.fired(), log);
                co_await connection.answer(refusal);
                co_return;
            }
        }
        const auto data = buffer.data();
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, data.size()));
        try {
            body->received({static_cast<const std::uint8_t*>(data.data()), take});
        } catch (const std::exception& e) {
            body.reset();
            response = errorResponse(500, e.what());
        }
        buffer.consume(take);
        left -= take;
    }
    if (body) {
        try {
            response = body->finish();
        } catch (const std::exception& e) {
            response = errorResponse(500, e.what());
        }
        body.reset();
    }
    co_await connection.answer(response);
}

} // namespace vorlen::example::photoupload
