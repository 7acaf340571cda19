/*
 * Fetches the preview page of a local media server to learn whether the server answers and whether
 * a stream can already be watched. A publish address is first mapped to its preview address; get
 * then resolves, connects, does a TLS handshake for https, and leaves request and answer to
 * exchange. A timer bound to shared state closes the socket when time runs out, which surfaces as
 * an error in the operation then pending. Failures travel as exceptions: the start checks wrap
 * their text in a setup message, the readiness probes turn them into false.
 */
#include "core/StreamProbes.hpp"

#include "core/ExampleEvent.hpp"
#include "core/StreamAddressRules.hpp"
#include "vorlen/platform/Clock.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <stdexcept>

namespace vorlen::example {
namespace {

namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// A playlist or player page is small; a larger answer is cut off and counts as a failed read.
constexpr std::size_t maxProbeBodyBytes = 1024 * 1024;

// Walks the text one character at a time: the lead byte tells how many continuation bytes must
// follow. An empty text passes.
bool isUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the count: 0xC3 >> 5 is 0x6, so one more byte follows. A
        // stray continuation byte such as 0x80 matches no pattern and gets 4, the mark for
        // invalid.
        std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        // A sequence cut off by the end of the text fails here, which also keeps text[i + k] below
        // within bounds.
        if (extra == 4 || i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += extra + 1;
    }
    return true;
}

struct ProbeAnswer {
    unsigned status;
    std::string body;
};

// A deadline that closes the socket makes the pending operation fail with a cancellation error;
// the flag replaces that text with the real cause.
std::runtime_error probeFailure(const boost::system::error_code& ec, bool timedOut)
{
    return std::runtime_error(timedOut ? "The request timed out." : ec.message());
}

// Works on the bare socket and on the TLS stream alike. timedOut is a reference because the
// deadline may set it while this coroutine is suspended; the caller's frame keeps it alive by
// awaiting the result.
template <typename Stream>
awaitable<ProbeAnswer> exchange(Stream& stream, const http::request<http::empty_body>& request, const bool& timedOut)
{
    boost::system::error_code ec;
    co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        throw probeFailure(ec, timedOut);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(maxProbeBodyBytes);
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    // These errors mean that something answered but not in HTTP, so they get one plain text
    // instead of the parser's own.
    if (ec == http::error::bad_version || ec == http::error::bad_status || ec == http::error::bad_line_ending)
        throw std::runtime_error("invalid response");
    if (ec)
        throw probeFailure(ec, timedOut);
    co_return ProbeAnswer{parser.get().result_int(), parser.get().body()};
}

// One GET that bypasses every cache. Throws a runtime_error whose text describes the failure.
awaitable<ProbeAnswer> get(const std::string& url, Clock::duration timeout)
{
    auto components = UrlComponents::parse(url);
    if (!components || !components->scheme || !components->host)
        throw std::runtime_error("invalid address");
    bool secure = *components->scheme == "https";
    auto host = *components->host;
    // An IPv6 literal is written in brackets in an address, but the resolver takes it bare:
    // "[::1]" becomes "::1". The Host header below keeps the brackets.
    if (host.size() > 2 && host.front() == '[')
        host = host.substr(1, host.size() - 2);
    auto port = std::to_string(components->port.value_or(secure ? 443 : 80));
    std::string target = components->encodedPath.empty() ? "/" : components->encodedPath;

    auto executor = co_await asio::this_coro::executor;
    tcp::socket socket(executor);
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_default_verify_paths();
    // Holds the socket by reference, so closing the socket ends a pending operation on either
    // path, plain or TLS.
    asio::ssl::stream<tcp::socket&> secureStream(socket, tls);
    // The deadline may have fired, its handler queued, as the request ends: a cancel then comes too late, and the
    // handler finds the request gone instead of this frame's socket.
    struct DeadlineState {
        bool timedOut = false;
        tcp::socket* socket = nullptr;
    };
    auto state = std::make_shared<DeadlineState>();
    state->socket = &socket;
    const bool& timedOut = state->timedOut;
    auto deadline = std::make_shared<Timer>(executor);
    deadline->expires_after(timeout);
    deadline->async_wait([state](const boost::system::error_code& ec) {
        // An error means the timer was cancelled because the request ended first.
        if (ec || !state->socket)
            return;
        state->timedOut = true;
        boost::system::error_code ignored;
        state->socket->close(ignored);
    });
    // Declared after the socket so that it is destroyed before it, on return and on throw alike:
    // the handler's pointer is cleared while the socket still exists.
    struct CancelDeadline {
        std::shared_ptr<Timer> timer;
        std::shared_ptr<DeadlineState> state;
        ~CancelDeadline()
        {
            state->socket = nullptr;
            timer->cancel();
        }
    } cancelDeadline{deadline, state};

    boost::system::error_code ec;
    tcp::resolver resolver(executor);
    auto endpoints = co_await resolver.async_resolve(host, port, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        throw probeFailure(ec, timedOut);
    co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        throw probeFailure(ec, timedOut);

    http::request<http::empty_body> request{http::verb::get, target, 11};
    // The port is named only when the address names one: "host:8888" stays so, while a defaulted
    // 80 or 443 is left out.
    request.set(http::field::host, *components->host + (components->port ? ":" + port : ""));
    request.set(http::field::cache_control, "no-cache");
    request.set(http::field::pragma, "no-cache");
    request.set(http::field::connection, "close");
    if (!secure)
        co_return co_await exchange(socket, request, timedOut);

    secureStream.set_verify_mode(asio::ssl::verify_peer);
    // Verifying the peer checks the certificate chain; this callback also requires the certificate
    // to match the host.
    secureStream.set_verify_callback(asio::ssl::host_name_verification(host));
    // The server name goes out in the first handshake message, so it must be set before the
    // handshake starts.
    SSL_set_tlsext_host_name(secureStream.native_handle(), host.c_str());
    co_await secureStream.async_handshake(asio::ssl::stream_base::client,
                                          asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        throw probeFailure(ec, timedOut);
    co_return co_await exchange(secureStream, request, timedOut);
}

// Holds no state: each call derives its preview address anew and opens its own connection, so
// calls do not affect one another.
class HttpStreamProbes : public StreamProbes {
public:
    awaitable<void> checkLocalRtmpServer(std::string rtmpUrl) override
    {
        if (!isValidRtmpUrl(rtmpUrl))
            throw ExampleActionError("Enter a valid rtmp:// or rtmps:// publish URL.");
        // A valid address without a preview address passes with no request made; only one that has
        // a preview is probed.
        if (auto preview = rtmpHlsPreviewUrl(rtmpUrl))
            co_await checkHttpPreviewServer(*preview, localRtmpSetupMessage);
    }
    awaitable<void> checkLocalSrtServer(std::string srtUrl) override
    {
        if (!isValidSrtUrl(srtUrl))
            throw ExampleActionError("Enter a valid srt:// publish URL.");
        if (auto preview = srtHlsPreviewUrl(srtUrl))
            co_await checkHttpPreviewServer(*preview, localSrtSetupMessage);
    }
    awaitable<void> checkLocalWebrtcServer(std::string whipUrl) override
    {
        // Here the mapping doubles as the validity check, so an address without a preview is
        // refused, unlike in the two checks above.
        auto preview = webrtcPreviewUrl(whipUrl);
        if (!preview)
            throw ExampleActionError("Enter a valid http:// or https:// WHIP URL.");
        co_await checkHttpPreviewServer(*preview, localWebrtcSetupMessage);
    }
    awaitable<bool> streamPreviewIsReady(std::string streamUrl, ExampleStreamProtocol protocol) override
    {
        switch (protocol) {
        case ExampleStreamProtocol::rtmp:
            co_return co_await hlsPreviewIsReady(rtmpHlsPreviewUrl(streamUrl));
        case ExampleStreamProtocol::srt:
            co_return co_await hlsPreviewIsReady(srtHlsPreviewUrl(streamUrl));
        case ExampleStreamProtocol::webrtc:
            co_return co_await webPreviewIsReady(webrtcPreviewUrl(streamUrl));
        }
        // Reached only by a value that none of the cases names.
        co_return false;
    }
};

} // namespace

// The answer is dropped, status included, so a 404 passes too: it shows that a server is
// listening. Only an exception from get counts as a failure.
awaitable<void> checkHttpPreviewServer(std::string url, std::string (*setupMessage)(const std::string&))
{
    std::optional<std::string> failure;
    try {
        (void)co_await get(url, std::chrono::seconds(3));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure)
        throw ExampleActionError(setupMessage(*failure));
}

awaitable<bool> hlsPreviewIsReady(std::optional<std::string> url)
{
    if (!url)
        co_return false;
    try {
        auto answer = co_await get(*url, std::chrono::seconds(2));
        // The marker may stand anywhere in the body. A 404 for a playlist that does not exist yet
        // gives false, so the caller can simply ask again.
        co_return answer.status == 200 && isUtf8(answer.body) && answer.body.find("#EXTM3U") != std::string::npos;
    } catch (const std::exception&) {
        co_return false;
    }
}

awaitable<bool> webPreviewIsReady(std::optional<std::string> url)
{
    if (!url)
        co_return false;
    try {
        auto answer = co_await get(*url, std::chrono::seconds(2));
        // get follows no redirects, so a 302 counts as not ready while a 204 counts as ready.
        co_return answer.status >= 200 && answer.status <= 299;
    } catch (const std::exception&) {
        co_return false;
    }
}

std::shared_ptr<StreamProbes> makeHttpStreamProbes()
{
    return std::make_shared<HttpStreamProbes>();
}

} // namespace vorlen::example
