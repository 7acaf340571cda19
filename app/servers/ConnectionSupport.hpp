#pragma once

#include "servers/TcpServer.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Pieces shared by the connection layers of the local servers. They are templates over the stream so that
// the fuzz targets can run the same code over an in-memory stream.
namespace vorlen::example::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Milliseconds = std::chrono::milliseconds;

template <class Stream> constexpr bool isSocket = std::is_same_v<Stream, tcp::socket>;

// Ends the pending operations of a stream without closing it, so an answer can still be written.
template <class Stream> void cancelStream(Stream& stream)
{
    boost::system::error_code ec;
    if constexpr (isSocket<Stream>)
        stream.cancel(ec);
    else
        stream.close(); // the in-memory stream has no cancel; it never waits in the fuzz targets anyway
}

// Where the connection reached the server; none for the in-memory stream.
template <class Stream> std::optional<tcp::endpoint> localEndpoint(Stream& stream)
{
    if constexpr (isSocket<Stream>) {
        boost::system::error_code ec;
        auto local = stream.local_endpoint(ec);
        if (!ec)
            return local;
    }
    return std::nullopt;
}

template <class Stream> void shutdownSend(Stream& stream)
{
    if constexpr (isSocket<Stream>) {
        boost::system::error_code ec;
        stream.shutdown(tcp::socket::shutdown_send, ec);
    }
}

template <class Stream> void closeStream(Stream& stream)
{
    if constexpr (isSocket<Stream>) {
        boost::system::error_code ec;
        stream.close(ec);
    } else {
        stream.close();
    }
}

// The servers face real sockets, so their deadlines are in real time.
using ConnectionClock = std::chrono::steady_clock;

// By when a body of `length` bytes must have arrived, counted from now: the stall time-out plus its length at the
// minimum rate, so a body dribbled slowly enough to dodge the stall time-out still ends.
inline ConnectionClock::time_point bodyDeadline(Milliseconds stallTimeout, std::size_t minBytesPerSecond,
                                                std::uint64_t length)
{
    auto allowance = Milliseconds(length * 1000 / std::max<std::size_t>(minBytesPerSecond, 1));
    return ConnectionClock::now() + stallTimeout + allowance;
}

// The time-out of the next body read: the stall time-out, but never past the deadline.
inline Milliseconds nextBodyReadTimeout(Milliseconds stallTimeout, ConnectionClock::time_point deadline)
{
    auto left = std::chrono::duration_cast<Milliseconds>(deadline - ConnectionClock::now());
    return std::max(Milliseconds(0), std::min(stallTimeout, left));
}

// One deadline per connection, moved on as the connection makes progress. When it passes, `onExpire` runs
// (on the connection's executor) and `fired()` stays true; `finish()` must be called before the stream that
// `onExpire` touches goes away.
class Watchdog : public std::enable_shared_from_this<Watchdog> {
public:
    Watchdog(asio::any_io_executor executor, std::function<void()> onExpire)
        : timer_(std::move(executor)), onExpire_(std::move(onExpire))
    {
    }

    void start() { asio::co_spawn(timer_.get_executor(), watch(shared_from_this()), asio::detached); }

    void arm(Milliseconds timeout)
    {
        deadline_ = Clock::now() + timeout;
        // A later deadline is picked up when the timer wakes; an earlier one needs it woken now.
        if (deadline_ < timer_.expiry())
            timer_.cancel();
    }

    void finish()
    {
        done_ = true;
        timer_.cancel();
    }

    bool fired() const { return fired_; }

private:
    using Clock = ConnectionClock;

    static asio::awaitable<void> watch(std::shared_ptr<Watchdog> self)
    {
        while (!self->done_) {
            self->timer_.expires_at(self->deadline_);
            boost::system::error_code ec;
            co_await self->timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (self->done_)
                break;
            if (Clock::now() >= self->deadline_) {
                self->fired_ = true;
                self->deadline_ = Clock::time_point::max();
                self->onExpire_();
            }
        }
    }

    asio::steady_timer timer_;
    std::function<void()> onExpire_;
    Clock::time_point deadline_ = Clock::time_point::max();
    bool done_ = false;
    bool fired_ = false;
};

// The deadline of a connection on `stream`, running from now on `firstTimeout`; when it passes, the stream's
// pending operations end. Keep a FinishWatchdog next to it.
template <class Stream> std::shared_ptr<Watchdog> startWatchdog(Stream& stream, Milliseconds firstTimeout)
{
    auto watchdog = std::make_shared<Watchdog>(stream.get_executor(), [&stream] { cancelStream(stream); });
    watchdog->arm(firstTimeout);
    watchdog->start();
    return watchdog;
}

// Finishes the watchdog however the connection's coroutine ends, before the stream it touches goes away.
struct FinishWatchdog {
    Watchdog& watchdog;
    ~FinishWatchdog() { watchdog.finish(); }
};

// Closes a connection after its answer: the sending side first, then whatever the peer still sends is read
// and dropped for a short while, so that closing with unread bytes does not reset the connection before the
// peer has read the answer.
template <class Stream>
asio::awaitable<void> lingerAndClose(Stream& stream, Watchdog& watchdog, Milliseconds linger, std::size_t maxBytes)
{
    shutdownSend(stream);
    watchdog.arm(linger);
    char scratch[16 * 1024];
    std::size_t drained = 0;
    while (drained < maxBytes) {
        boost::system::error_code ec;
        std::size_t n =
            co_await stream.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            break;
        drained += n;
    }
    closeStream(stream);
}

// Reads a request's head into `parser`, at most `maxBytes` of it (else http::error::header_limit). The parser's own
// limit counts only what one read brought: a head of many short fields, read so that each read ends in a field's
// first bytes, would pass it at any length. Reading stops once the server's `slot` (none in the fuzz targets) has
// given way to another connection; from then on the slot counts as serving, whatever the reading came to.
template <class Stream, class Parser>
asio::awaitable<boost::system::error_code> readHeader(Stream& stream, boost::beast::flat_buffer& buffer, Parser& parser,
                                                      std::size_t maxBytes, ConnectionSlot* slot = nullptr)
{
    namespace http = boost::beast::http;
    std::size_t parsed = 0;
    boost::system::error_code ec;
    // An eviction cancels the read under way only: after one that had completed, or before the first, no read waits.
    while (!parser.is_header_done() && !(slot && slot->evicted())) {
        parsed += co_await http::async_read_some(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            break;
        if (parsed > maxBytes) {
            ec = http::error::header_limit;
            break;
        }
    }
    if (slot && slot->evicted())
        ec = asio::error::operation_aborted;
    if (slot)
        slot->serving();
    co_return ec;
}

// The Retry-After of a 503 answer (RFC 9110 sections 10.2.3 and 15.6.4): the connections that were in the way are
// answered within moments.
inline constexpr const char* busyRetryAfterSeconds = "1";

// Writes the whole of `bytes`; the watchdog bounds a peer that stops reading.
template <class Stream>
asio::awaitable<boost::system::error_code> writeAll(Stream& stream, Watchdog& watchdog, Milliseconds timeout,
                                                    const std::string& bytes)
{
    watchdog.arm(timeout);
    boost::system::error_code ec;
    co_await asio::async_write(stream, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
}

// Writes the one answer of a connection, logs a failed write as `failurePrefix` and the error, then lingers
// and closes the stream. The server's slot (none in the fuzz targets) is given up once the answer is written:
// a connection that only lingers holds no place another one needs, and only so many linger at once.
template <class Stream>
asio::awaitable<void> answerAndClose(Stream& stream, Watchdog& watchdog, const std::string& bytes,
                                     Milliseconds writeTimeout, Milliseconds linger, std::size_t maxLingerBytes,
                                     const std::function<void(const std::string&)>& log, const char* failurePrefix,
                                     ConnectionSlot* slot = nullptr)
{
    auto ec = co_await writeAll(stream, watchdog, writeTimeout, bytes);
    if (slot)
        slot->release();
    if (ec && log)
        log(failurePrefix + ec.message());
    // Past the bound, a peer that sends on after its answer may meet a reset: answered connections cannot pile up.
    if (slot && !slot->mayLinger()) {
        shutdownSend(stream);
        closeStream(stream);
        co_return;
    }
    co_await lingerAndClose(stream, watchdog, linger, maxLingerBytes);
}

// Answers a connection that is not served: the request is read first (its head up to `maxHeaderBytes`, then
// up to `maxBodyBytes` of the body its Content-Length names, within `readTimeout`), so that a client still
// sending does not meet a reset before it can read `bytes`; then the answer is written and the stream closed.
// A client that waits for "100 Continue" sends no body before an answer: its refusal is written once its head is in
// (RFC 9110 section 10.1.1).
inline asio::awaitable<void> refuseAfterReading(tcp::socket& socket, const std::string& bytes,
                                                std::size_t maxHeaderBytes, std::size_t maxBodyBytes,
                                                Milliseconds readTimeout, Milliseconds linger)
{
    auto watchdog = std::make_shared<Watchdog>(socket.get_executor(), [&socket] { cancelStream(socket); });
    watchdog->arm(readTimeout);
    watchdog->start();
    FinishWatchdog finish{*watchdog};
    std::string head;
    char scratch[16 * 1024];
    std::size_t bodyLeft = 0;
    boost::system::error_code ec;
    while (true) {
        std::size_t n =
            co_await socket.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            break;
        head.append(scratch, n);
        auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (head.size() > maxHeaderBytes)
                break;
            continue;
        }
        std::string lower;
        for (char c : std::string_view(head).substr(0, end))
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
            std::size_t value = 0;
            for (std::size_t i = at + 17; i < lower.size() && (lower[i] == ' ' || std::isdigit(lower[i])); ++i)
                if (lower[i] != ' ')
                    value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(lower[i] - '0'), maxBodyBytes);
            bodyLeft = std::min(value, maxBodyBytes);
        }
        const auto requestLineEnd = lower.find("\r\n");
        const bool http11 = lower.substr(0, requestLineEnd).ends_with(" http/1.1");
        for (auto at = lower.find("\r\nexpect:"); http11 && at != std::string::npos;
             at = lower.find("\r\nexpect:", at + 2))
            if (lower.substr(at, lower.find("\r\n", at + 2) - at).find("100-continue") != std::string::npos)
                bodyLeft = 0;
        std::size_t got = head.size() - end - 4;
        bodyLeft = got >= bodyLeft ? 0 : bodyLeft - got;
        break;
    }
    while (!ec && bodyLeft > 0) {
        std::size_t n = co_await socket.async_read_some(asio::buffer(scratch, std::min(bodyLeft, sizeof scratch)),
                                                        asio::redirect_error(asio::use_awaitable, ec));
        bodyLeft -= std::min(n, bodyLeft);
    }
    co_await writeAll(socket, *watchdog, readTimeout, bytes);
    co_await lingerAndClose(socket, *watchdog, linger, maxHeaderBytes);
}

} // namespace vorlen::example::detail
