/*
 * Serves scripted HTTP/1.1 answers over loopback, so that a test can watch a client meet normal,
 * slow, cut-off or endless responses. The test's thread calls the public methods while one server
 * thread runs an io_context holding an accept coroutine and a session coroutine per connection. A
 * session parses a request, has record() store it and choose the answer, and lets answer() write
 * it, until the connection is to end. Scripts, recorded requests and counters are shared between
 * the threads under one mutex. start() must come before baseUrl(), and stop() joins the thread
 * before it takes anything apart.
 */
#include "support/HttpFixture.hpp"
#include "vorlen/platform/OffLoopWork.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <variant>

namespace vorlen::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The size check must come first, because this form of std::equal reads as many characters of
    // b as a has. The casts keep negative chars away from std::tolower, where they would be
    // undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Lower-case hexadecimal without leading zeros, as chunk sizes need it: 26 gives 'a', then 1 goes
// in front, so "1a". The do-while makes 0 come out as "0" rather than as an empty string.
std::string hex(std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[n % 16]);
        n /= 16;
    } while (n);
    return s;
}

} // namespace

// Repeated headers stay separate entries in `headers`, so look there for the later ones. A header
// sent with an empty value gives an empty string, an absent one nullopt.
std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

ScriptedResponse ScriptedResponse::text(int status, std::string body, std::string contentType)
{
    ScriptedResponse r;
    r.status = status;
    r.headers = {{"Content-Type", std::move(contentType)}};
    r.body = std::move(body);
    return r;
}

// The body is sent exactly as given; nothing here parses it or checks that it is JSON.
ScriptedResponse ScriptedResponse::json(int status, std::string body)
{
    return text(status, std::move(body), "application/json");
}

// The body stays empty, so answer() adds "Content-Length: 0" and the connection can be reused for
// the next request.
ScriptedResponse ScriptedResponse::redirect(int status, std::string location)
{
    ScriptedResponse r;
    r.status = status;
    r.headers = {{"Location", std::move(location)}};
    return r;
}

struct HttpFixture::Impl {
    using Route = std::variant<ScriptedResponse, Handler>;
    using Key = std::pair<std::string, std::string>;

    // Server thread only.
    std::optional<asio::io_context> io;
    std::optional<tcp::acceptor> acceptor;
    // Open connections, kept so that stop() can close them from outside their sessions. Each
    // session holds its own reference too and takes its entry out when it ends.
    std::set<std::shared_ptr<tcp::socket>> sockets;
    std::thread thread;

    unsigned short port = 0;
    bool running = false;

    // Guards the scripts, the recorded requests and the three counters below. No coroutine may
    // hold it across a co_await, or the test's thread could block for as long as the peer is slow.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<Key, Route> routes;
    // An emptied queue stays in the map, so finding a key here does not mean that an answer is
    // left.
    std::map<Key, std::deque<ScriptedResponse>> onceRoutes;
    std::vector<RecordedRequest> recorded;
    std::size_t closed = 0;
    // Responses cut short by their script, or by a failing write, are not counted.
    std::size_t completed = 0;
    std::size_t written = 0;

    // Stores the request and picks its answer: first the oldest one-time answer, then the standing
    // one, then 404. With two one-time answers scripted for a key, the third request is the first
    // to reach the standing route.
    ScriptedResponse record(RecordedRequest request)
    {
        std::unique_lock lock(mutex);
        Key key{request.method, request.path};
        // A copy, because a handler may still need the request further down. The waiters are woken
        // before any answer is chosen or written, so waitForRequests() can return while the client
        // is still waiting.
        recorded.push_back(request);
        changed.notify_all();
        if (auto it = onceRoutes.find(key); it != onceRoutes.end() && !it->second.empty()) {
            auto r = std::move(it->second.front());
            it->second.pop_front();
            return r;
        }
        auto it = routes.find(key);
        if (it == routes.end())
            return ScriptedResponse::text(404, "not found");
        if (auto* fixed = std::get_if<ScriptedResponse>(&it->second))
            return *fixed;
        // Copied out of the map, so that the test may replace or clear the route while the handler
        // runs without the lock. The handler blocks the server's only thread, and with it all
        // other connections, until it returns.
        auto handler = std::get<Handler>(it->second);
        lock.unlock(); // the handler may look at the recorded requests
        return handler(request);
    }

    void noteClosed()
    {
        std::lock_guard lock(mutex);
        ++closed;
        changed.notify_all();
    }

    // Suspends just the calling coroutine; other connections are served in the meantime. Zero or a
    // negative duration returns at once without a timer.
    asio::awaitable<void> pauseFor(std::chrono::milliseconds d)
    {
        if (d.count() <= 0)
            co_return;
        // A server taking its time is the outside world: the client's virtual time-outs run meanwhile.
        OffLoopWork::PeerSilence silent;
        asio::steady_timer timer(co_await asio::this_coro::executor, d);
        co_await timer.async_wait(asio::use_awaitable);
    }

    // Writes all the bytes or throws, which ends the session through its catch. Bytes of a failed
    // write are not added to `written`. The string is referred to, not copied, so it must live
    // until the write is awaited.
    asio::awaitable<void> write(tcp::socket& socket, const std::string& bytes)
    {
        co_await asio::async_write(socket, asio::buffer(bytes), asio::use_awaitable);
        std::lock_guard lock(mutex);
        written += bytes.size();
    }

    // Answers one request; false when the connection is to be closed.
    asio::awaitable<bool> answer(tcp::socket& socket, const ScriptedResponse& r, bool headOnly, bool keepAlive)
    {
        using Mode = ScriptedResponse::Mode;
        co_await pauseFor(r.delay);
        if (r.mode == Mode::closeWithoutAnswer)
            co_return false;
        if (r.mode == Mode::neverAnswer) {
            // Silent until the client gives up.
            OffLoopWork::PeerSilence silent;
            // Reading is how the client's leaving is noticed: whatever it still sends is thrown
            // away, and its close turns up as an error that ends the loop.
            char sink[512];
            boost::system::error_code ec;
            while (!ec)
                co_await socket.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
            co_return false;
        }
        if (r.mode == Mode::endlessBody) {
            // A body without end is never the kit's work to wait for.
            OffLoopWork::PeerSilence silent;
            co_await write(socket,
                           "HTTP/1.1 " + std::to_string(r.status) + " OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            std::string block = r.body.empty() ? std::string(64 * 1024, 'x') : r.body;
            // One ready-made chunk, sent over and over; the default block of 65536 bytes is framed
            // with the size "10000".
            std::string chunk = hex(block.size()) + "\r\n" + block + "\r\n";
            boost::system::error_code ec;
            while (!ec) {
                // Once the client stops reading and the socket buffers are full, this stays
                // suspended, so `written` stops growing. The error goes to ec, because the
                // client's leaving is the expected end here.
                co_await asio::async_write(socket, asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
                if (!ec) {
                    std::lock_guard lock(mutex);
                    written += chunk.size();
                }
            }
            co_return false;
        }
        std::vector<std::string> pieces = r.chunks;
        if (pieces.empty() && !r.body.empty())
            pieces.push_back(r.body);
        // Summed before dropMidBody shortens the pieces, so the head still promises the full body.
        std::size_t length = 0;
        for (const auto& p : pieces)
            length += p.size();

        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " +
                           std::string(beast::http::obsolete_reason(beast::http::int_to_status(r.status))) + "\r\n";
        // These statuses never carry a body; sending one would spoil a kept-alive connection.
        bool noBody = r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200);
        headOnly = headOnly || noBody;
        // Starting from true keeps Content-Length off these statuses. A HEAD request does not set
        // it, so its answer still states the length the body would have had.
        bool hasLength = noBody;
        if (r.mode == Mode::trickleHeaders) {
            co_await write(socket, head);
            // The status line is already out and must not be sent again; from here `head` gathers
            // only what goes out in the last write, with the blank line.
            head.clear();
        }
        for (const auto& [name, value] : r.headers) {
            hasLength = hasLength || equalsIgnoringCase(name, "Content-Length");
            if (r.mode == Mode::trickleHeaders) {
                co_await pauseFor(r.pause);
                co_await write(socket, name + ": " + value + "\r\n");
            } else {
                head += name + ": " + value + "\r\n";
            }
        }
        if (r.declaredLength) {
            head += "Content-Length: " + std::to_string(*r.declaredLength) + "\r\n";
            hasLength = true;
            // When the declared length differs from the body, the client could not tell where the
            // next response starts, so the connection cannot be kept. With 10 declared and 5 bytes
            // sent, it sees the connection close 5 bytes short.
            keepAlive = false;
        }
        if (r.chunkedEncoding && !noBody)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!hasLength)
            head += "Content-Length: " + std::to_string(length) + "\r\n";
        if (!keepAlive)
            head += "Connection: close\r\n";
        head += "\r\n";
        co_await write(socket, head);
        // HEAD and bodiless statuses end here as completed, before the body-related script
        // settings, dropMidBody among them, have any effect.
        if (headOnly) {
            std::lock_guard lock(mutex);
            ++completed;
            co_return keepAlive;
        }

        bool drop = r.mode == Mode::dropMidBody;
        if (drop) {
            // For chunks "ab", "cd", "ef" the head says 6 and "ab", "cd" are sent; for the single
            // body "abcdef" it says 6 and "abc" is sent.
            if (pieces.size() > 1) {
                pieces.pop_back();
            } else if (!pieces.empty()) {
                pieces[0].resize(pieces[0].size() / 2);
            }
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                co_await pauseFor(r.pause);
            if (r.chunkedEncoding)
                co_await write(socket, hex(pieces[i].size()) + "\r\n" + pieces[i] + "\r\n");
            else
                co_await write(socket, pieces[i]);
        }
        // Leaves before the closing chunk and before the count, so the client sees a truncated
        // body and completedResponses() does not change.
        if (drop)
            co_return false;
        if (r.chunkedEncoding)
            co_await write(socket, "0\r\n\r\n");
        {
            std::lock_guard lock(mutex);
            ++completed;
        }
        co_return keepAlive;
    }

    // Serves one connection, request after request. The socket is taken by value, so the coroutine
    // keeps it alive even after its entry has left `sockets`.
    asio::awaitable<void> session(std::shared_ptr<tcp::socket> socket)
    {
        // Lives across requests: bytes read beyond the end of one request are the start of the
        // next. The parser, in contrast, serves a single message and is made anew each time.
        beast::flat_buffer buffer;
        try {
            for (;;) {
                beast::http::request_parser<beast::http::string_body> parser;
                // Raises Beast's much lower default for requests to 256 MiB, so that large uploads
                // are read instead of being refused.
                parser.body_limit(256 * 1024 * 1024);
                co_await beast::http::async_read(*socket, buffer, parser, asio::use_awaitable);
                auto& req = parser.get();
                RecordedRequest rec;
                rec.method = std::string(req.method_string());
                rec.target = std::string(req.target());
                rec.path = rec.target.substr(0, rec.target.find('?'));
                for (const auto& field : req)
                    rec.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
                rec.body = req.body();
                bool keepAlive = req.keep_alive();
                // Has to be worked out before `rec` is moved into record() below.
                bool headOnly = rec.method == "HEAD";
                // Kept in a local because answer() takes it by reference and uses it across its
                // suspensions.
                auto response = record(std::move(rec));
                if (!co_await answer(*socket, response, headOnly, keepAlive))
                    break;
            }
        } catch (const std::exception&) {
            // The client went away or sent something unreadable; either way the connection ends.
        }
        // Reached after a break and after an exception alike. Errors are ignored, since the client
        // may have closed first; the connection is counted only once the socket is closed.
        boost::system::error_code ignored;
        socket->shutdown(tcp::socket::shutdown_both, ignored);
        socket->close(ignored);
        sockets.erase(socket);
        noteClosed();
    }

    // Accepts until an error, then ends quietly. Sessions are spawned detached, so a slow answer
    // on one connection does not hold up the next accept.
    asio::awaitable<void> acceptLoop()
    {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(*io);
            boost::system::error_code ec;
            co_await acceptor->async_accept(*socket, asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                co_return;
            // Small writes (chunks, heads) go out at once rather than waiting for the client's ACK.
            socket->set_option(tcp::no_delay(true), ec);
            sockets.insert(socket);
            asio::co_spawn(*io, session(socket), asio::detached);
        }
    }
};

HttpFixture::HttpFixture() : impl_(std::make_unique<Impl>()) {}

HttpFixture::~HttpFixture()
{
    stop();
}

void HttpFixture::start()
{
    if (impl_->running)
        return;
    // A proxy from the environment would carry loopback requests off the machine. Set once, before the
    // first server, since curl reads the environment on its worker threads.
    static std::once_flag noProxy;
    std::call_once(noProxy, [] {
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    });
    auto& d = *impl_;
    d.io.emplace();
    d.acceptor.emplace(*d.io);
    // Port 0 lets the system pick a free port, which is read back after the bind; a restart may
    // therefore get a different one.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    d.acceptor->open(endpoint.protocol());
    d.acceptor->set_option(tcp::acceptor::reuse_address(true));
    d.acceptor->bind(endpoint);
    d.acceptor->listen();
    d.port = d.acceptor->local_endpoint().port();
    // Spawned before the thread starts, so that run() finds work and does not return at once. The
    // socket is already listening, so a client may connect as soon as start() returns.
    asio::co_spawn(*d.io, d.acceptLoop(), asio::detached);
    d.running = true;
    d.thread = std::thread([&d] { d.io->run(); });
}

// Does nothing when not running, so the destructor may follow an explicit stop. Must not be called
// from a handler, since the server's thread cannot join itself. Scripts, recorded requests and
// counters survive a stop and a new start.
void HttpFixture::stop()
{
    auto& d = *impl_;
    if (!d.running)
        return;
    // Posted because asio sockets must not be used from two threads at once. The io_context stops
    // in the same step, so the sessions cut off here do not resume and are not counted by
    // noteClosed().
    asio::post(*d.io, [&d] {
        boost::system::error_code ignored;
        d.acceptor->close(ignored);
        for (const auto& s : d.sockets) {
            s->shutdown(tcp::socket::shutdown_both, ignored);
            s->close(ignored);
        }
        d.io->stop();
    });
    d.thread.join();
    // With the thread gone, this one may touch the server's objects. The sockets and the acceptor
    // go before the io_context they were made from.
    d.sockets.clear();
    d.acceptor.reset();
    d.io.reset(); // destroys the sessions still parked in it
    d.running = false;
}

bool HttpFixture::running() const
{
    return impl_->running;
}

unsigned short HttpFixture::port() const
{
    return impl_->port;
}

std::string HttpFixture::baseUrl() const
{
    if (!impl_->running)
        throw std::logic_error("HttpFixture not started");
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void HttpFixture::on(std::string method, std::string path, ScriptedResponse response)
{
    std::lock_guard lock(impl_->mutex);
    impl_->routes[{std::move(method), std::move(path)}] = std::move(response);
}

void HttpFixture::on(std::string method, std::string path, Handler handler)
{
    std::lock_guard lock(impl_->mutex);
    impl_->routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void HttpFixture::once(std::string method, std::string path, ScriptedResponse response)
{
    std::lock_guard lock(impl_->mutex);
    impl_->onceRoutes[{std::move(method), std::move(path)}].push_back(std::move(response));
}

// Recorded requests and counters stay as they are; a request that has already picked its answer
// still gets it.
void HttpFixture::clearScripts()
{
    std::lock_guard lock(impl_->mutex);
    impl_->routes.clear();
    impl_->onceRoutes.clear();
}

std::vector<RecordedRequest> HttpFixture::requests() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::size_t HttpFixture::requestCount() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

// Counts from the fixture's construction, not from this call: after 3 requests, waiting for one
// more takes n = 4. Returns false if the limit passes first.
bool HttpFixture::waitForRequests(std::size_t n, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->recorded.size() >= n; });
}

std::size_t HttpFixture::closedConnections() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->closed;
}

std::size_t HttpFixture::completedResponses() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->completed;
}

std::size_t HttpFixture::bytesWritten() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->written;
}

} // namespace vorlen::test
