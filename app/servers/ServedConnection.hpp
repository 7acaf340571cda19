#pragma once

#include "servers/ConnectionSupport.hpp"
#include "servers/RequestHead.hpp"
#include "servers/TcpServer.hpp"
#include "servers/TextRules.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// What the connections of the photo receiver and the WHIP proxy have in common: their limits, what they need from
// their server and what they count, and the reading and checking of a request's head with the answers that end a
// connection there. Each server words its own answers and serves what comes after the head.
namespace vorlen::example::detail {

struct ConnectionLimits {
    std::size_t maxHeaderBytes = 65'536;
    std::size_t maxBodyBytes = 26'214'400; // the receiver's largest upload; the proxy sets its own
    Milliseconds headerTimeout{10'000};    // the whole header block
    Milliseconds bodyStallTimeout{30'000}; // between two reads of the body, and for each write
    Milliseconds lingerTimeout{2'000};     // reading what the peer still sends after the answer
    // The whole body must arrive within the stall time-out plus its length at this rate.
    std::size_t minBodyBytesPerSecond = 32'768;
};

// What one connection needs from its server: its limits, where its lines go, and `Handling`, what the server does
// with a request.
template <class Handling> struct ConnectionContext : Handling {
    ConnectionLimits limits;
    std::function<void(const std::string&)> log;
};

// What the connections wrote and passed on, so that a fuzz target can check that none is answered twice.
struct ConnectionCounts {
    int responses = 0;
    int interimResponses = 0; // "100 Continue"
    int forwarded = 0;        // requests the WHIP proxy passed on to the WHIP server
};

template <class Parser> void applyLimits(Parser& parser, const ConnectionLimits& limits)
{
    parser.header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
    parser.body_limit(limits.maxBodyBytes);
}

// One connection that carries one request and one answer: its deadline (the head's time-out from the start), its one
// buffer, its request parser within the limits, and its answer, written once before the stream is closed. `slot` is
// the server's record of the connection, none in the fuzz targets. `Answers` words the server's answers:
// `Reply`; `bytes(reply, head)`, the reply as written, without a body for a HEAD request; `busy()`, to a connection
// that gave way to another; `refused(refusal)`, to a head that cannot be served; `readFailed(ec, timedOut, log)`, to
// a request that did not arrive whole; and `sendFailed`, the start of the line that logs a failed write.
template <class Stream, class Parser, class Answers> class ServedConnection {
public:
    using Reply = typename Answers::Reply;
    using Log = std::function<void(const std::string&)>;

    ServedConnection(Stream& stream, const ConnectionLimits& limits, Log log, ConnectionCounts* counts,
                     ConnectionSlot* slot)
        : buffer(limits.maxHeaderBytes + 65'536), stream_(stream), limits_(limits), log_(std::move(log)),
          counts_(counts), slot_(slot), watchdog_(startWatchdog(stream, limits.headerTimeout))
    {
        applyLimits(parser, limits);
    }
    // However the connection's coroutine ends, the watchdog is done before the stream it touches goes away.
    ~ServedConnection() { watchdog_->finish(); }
    ServedConnection(const ServedConnection&) = delete;
    ServedConnection& operator=(const ServedConnection&) = delete;

    // Reads the request's head and checks it against the rules every server applies (`methods`: those the server
    // implements). A connection that gave way to another meanwhile, a head that did not arrive whole in time or
    // within the limit, and a head that cannot be served are answered here, and give none.
    boost::asio::awaitable<std::optional<requesthead::Head>> readHead(const std::vector<std::string_view>& methods)
    {
        auto ec = co_await readHeader(stream_, buffer, parser, limits_.maxHeaderBytes, slot_);
        if (slot_ && slot_->evicted()) {
            // It gave way to another connection before its request was read: told so, it can send it again.
            const Reply busy = Answers::busy();
            co_await answer(busy);
            co_return std::nullopt;
        }
        if (ec) {
            const Reply refusal = Answers::readFailed(ec, watchdog_->fired(), log_);
            co_await answer(refusal);
            co_return std::nullopt;
        }
        // Every answer to a HEAD request goes without its body, a refusal of its head too (RFC 9110 section 9.3.2).
        headRequest_ = asciiUpper(parser.get().method_string()) == "HEAD";
        auto checked = requesthead::check(parser.get(), methods, localEndpoint(stream_));
        if (const auto* refused = std::get_if<requesthead::Refusal>(&checked)) {
            const Reply refusal = Answers::refused(*refused);
            co_await answer(refusal);
            co_return std::nullopt;
        }
        co_return std::get<requesthead::Head>(std::move(checked));
    }

    // Writes the connection's one answer, then lingers and closes the stream.
    boost::asio::awaitable<void> answer(const Reply& reply)
    {
        if (counts_)
            ++counts_->responses;
        // Arguments are named, not temporaries: g++ 12 mishandles temporaries that live across a co_await.
        const std::string bytes = Answers::bytes(reply, headRequest_);
        co_await answerAndClose(stream_, *watchdog_, bytes, limits_.bodyStallTimeout, limits_.lingerTimeout,
                                limits_.maxHeaderBytes + limits_.maxBodyBytes, log_, Answers::sendFailed, slot_);
    }

    Watchdog& watchdog() { return *watchdog_; }

    // What the head's reads brought past the head stays here for the body.
    boost::beast::flat_buffer buffer;
    Parser parser;

private:
    Stream& stream_;
    const ConnectionLimits& limits_;
    Log log_;
    ConnectionCounts* counts_;
    ConnectionSlot* slot_;
    std::shared_ptr<Watchdog> watchdog_;
    bool headRequest_ = false;
};

} // namespace vorlen::example::detail
