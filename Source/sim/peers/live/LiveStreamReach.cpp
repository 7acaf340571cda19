#include "vorlen/sim/peers/live/LiveStreamReach.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace vorlen::peers {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using Done = std::function<void(std::optional<std::string>)>;

namespace {

constexpr std::size_t rtmpChunk = 1536;
constexpr std::uint8_t rtmpVersion = 3;
constexpr auto rtmpBound = std::chrono::seconds(10);
constexpr auto srtBound = std::chrono::seconds(3);
constexpr auto srtResend = std::chrono::milliseconds(250);

std::uint32_t randomWord()
{
    static std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint32_t>(generator());
}

void putWord(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint32_t wordAt(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

// One try, ended once: by its bound, by the server's answer or by a socket's failure.
template <class Socket> struct Attempt {
    explicit Attempt(asio::io_context& io) : socket(io), deadline(io), resend(io) {}
    Socket socket;
    Timer deadline;
    Timer resend;
    Done done;
    // A reached server's connection stays open when `keepOpen` says so.
    void finish(std::optional<std::string> failure, bool keepOpen = false)
    {
        if (!done)
            return;
        auto callback = std::move(done);
        done = nullptr;
        deadline.cancel();
        resend.cancel();
        if (!keepOpen) {
            boost::system::error_code ignored;
            socket.close(ignored);
        }
        callback(std::move(failure));
    }
};

struct RtmpAttempt : Attempt<tcp::socket> {
    explicit RtmpAttempt(asio::io_context& io) : Attempt(io), resolver(io) {}
    tcp::resolver resolver;
    bool connected = false;
    int stepsDone = 0;
    std::vector<std::uint8_t> sent;
    std::vector<std::uint8_t> echo;
    std::vector<std::uint8_t> answer = std::vector<std::uint8_t>(1 + 2 * rtmpChunk);
    std::function<void(std::string)> lost;
    // Ends the try or the held connection without a word to either callback.
    void drop()
    {
        done = nullptr;
        lost = nullptr;
        deadline.cancel();
        resolver.cancel();
        boost::system::error_code ignored;
        socket.close(ignored);
    }
};

// The glasses' hold on the connection: dropped, it closes.
struct RtmpLink {
    std::shared_ptr<RtmpAttempt> attempt;
    ~RtmpLink() { attempt->drop(); }
};

// What the server sends once it is reached is read and dropped, as a publisher reads what it has no use for; the
// server's close ends the connection and is told.
void holdRtmpConnection(const std::shared_ptr<RtmpAttempt>& attempt)
{
    attempt->socket.async_read_some(asio::buffer(attempt->answer),
                                    [attempt](const boost::system::error_code& ec, std::size_t) {
                                        if (!ec)
                                            return holdRtmpConnection(attempt);
                                        if (!attempt->lost || ec == asio::error::operation_aborted)
                                            return;
                                        auto lost = std::move(attempt->lost);
                                        attempt->lost = nullptr;
                                        boost::system::error_code ignored;
                                        attempt->socket.close(ignored);
                                        lost(ec == asio::error::eof || ec == asio::error::connection_reset
                                                 ? "The RTMP server closed the connection"
                                                 : "The RTMP connection failed: " + ec.message());
                                    });
}

std::string handshakeFailure(const boost::system::error_code& ec)
{
    if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe)
        return "The server closed the connection during the RTMP handshake";
    return "The RTMP handshake failed: " + ec.message();
}

// S0 alone first: a server of another protocol is told by its first byte, whatever it sends after it.
void readRtmpAnswer(const std::shared_ptr<RtmpAttempt>& attempt)
{
    asio::async_read(
        attempt->socket, asio::buffer(attempt->answer.data(), 1),
        [attempt](const boost::system::error_code& ec, std::size_t) {
            if (ec)
                return attempt->finish(handshakeFailure(ec));
            if (attempt->answer[0] != rtmpVersion)
                return attempt->finish("The server answered the RTMP handshake with version " +
                                       std::to_string(attempt->answer[0]) + ", not 3");
            // Then S1, which C2 echoes.
            asio::async_read(
                attempt->socket, asio::buffer(attempt->answer.data() + 1, rtmpChunk),
                [attempt](const boost::system::error_code& ec, std::size_t) {
                    if (ec)
                        return attempt->finish(handshakeFailure(ec));
                    attempt->echo.assign(attempt->answer.begin() + 1, attempt->answer.begin() + 1 + rtmpChunk);
                    // Reached once C2 is out and S2 is in, in whichever order they end.
                    const auto step = [attempt](const boost::system::error_code& ec, std::size_t) {
                        if (ec)
                            return attempt->finish(handshakeFailure(ec));
                        if (++attempt->stepsDone != 2)
                            return;
                        attempt->finish(std::nullopt, true);
                        holdRtmpConnection(attempt);
                    };
                    asio::async_write(attempt->socket, asio::buffer(attempt->echo), step);
                    asio::async_read(attempt->socket, asio::buffer(attempt->answer.data() + 1 + rtmpChunk, rtmpChunk),
                                     step);
                });
        });
}

// C0 and C1 of the RTMP handshake: version 3, then 1536 bytes of a time stamp, four zero bytes and random bytes.
std::vector<std::uint8_t> rtmpOpening(std::uint32_t timestamp)
{
    std::vector<std::uint8_t> out(1 + rtmpChunk);
    out[0] = rtmpVersion;
    putWord(out.data() + 1, timestamp);
    for (std::size_t i = 9; i < out.size(); i += 4) {
        std::uint8_t word[4];
        putWord(word, randomWord());
        for (std::size_t j = 0; j < 4 && i + j < out.size(); ++j)
            out[i + j] = word[j];
    }
    return out;
}

} // namespace

ServerLink reachRtmpServer(std::string host, std::uint16_t port, Done done, std::function<void(std::string)> lost)
{
    auto& io = Runtime::shared().io();
    auto attempt = std::make_shared<RtmpAttempt>(io);
    attempt->done = std::move(done);
    attempt->lost = std::move(lost);
    attempt->deadline.expires_after(rtmpBound);
    attempt->deadline.async_wait([attempt](const boost::system::error_code& ec) {
        if (ec)
            return;
        attempt->resolver.cancel();
        attempt->finish(attempt->connected ? "The server did not answer the RTMP handshake within 10 s"
                                           : "Connection timed out");
    });
    attempt->resolver.async_resolve(
        host, std::to_string(port), [attempt](const boost::system::error_code& ec, tcp::resolver::results_type found) {
            if (ec)
                return attempt->finish(ec == asio::error::operation_aborted ? "Connection timed out" : ec.message());
            asio::async_connect(attempt->socket, found, [attempt](const boost::system::error_code& ec, const auto&) {
                if (ec)
                    return attempt->finish(ec == asio::error::operation_aborted ? "Connection timed out"
                                                                                : ec.message());
                attempt->connected = true;
                attempt->sent = rtmpOpening(0);
                asio::async_write(attempt->socket, asio::buffer(attempt->sent),
                                  [attempt](const boost::system::error_code& ec, std::size_t) {
                                      if (ec)
                                          attempt->finish(handshakeFailure(ec));
                                  });
                readRtmpAnswer(attempt);
            });
        });
    auto link = std::make_shared<RtmpLink>();
    link->attempt = attempt;
    return link;
}

namespace {

// SRT handshake types; a listener's rejection puts its reason code (1000 on) in their place.
constexpr std::uint32_t srtInduction = 1;
constexpr std::uint32_t srtConclusion = 0xFFFFFFFF;
// The extension field of an HSv5 listener's induction response.
constexpr std::uint32_t srtMagic = 0x4A17;

// An SRT caller's induction request (HSv4, handshake type 1) from socket `socketId` to an IPv4 peer.
std::vector<std::uint8_t> srtInductionRequest(std::uint32_t socketId, std::uint32_t initialSequence,
                                              std::array<std::uint8_t, 4> peerIpv4)
{
    std::vector<std::uint8_t> out(64);
    // Header: a control packet (F bit) of type handshake; no destination socket yet.
    out[0] = 0x80;
    // The handshake: version 4, no encryption, extension field 2 (a datagram socket), as a caller's induction is.
    putWord(&out[16], 4);
    putWord(&out[20], 2);
    putWord(&out[24], initialSequence);
    putWord(&out[28], 1500);
    putWord(&out[32], 8192);
    putWord(&out[36], srtInduction);
    putWord(&out[40], socketId);
    for (int i = 0; i < 4; ++i)
        out[48 + i] = peerIpv4[i];
    return out;
}

// The conclusion request that follows an induction response: the same request with the listener's cookie, of the
// handshake version the listener answered in. An HSv5 caller asks for version 5 with its SRT options (the
// handshake request extension): a live sender, 120 ms of latency each way, no encryption.
std::vector<std::uint8_t> srtConclusionRequest(std::vector<std::uint8_t> induction, std::uint32_t version,
                                               std::uint32_t cookie)
{
    auto out = std::move(induction);
    putWord(&out[36], srtConclusion);
    putWord(&out[44], cookie);
    if (version != 5)
        return out;
    putWord(&out[16], 5);
    putWord(&out[20], 1); // no encryption; the extension flags: a handshake request follows
    out.resize(64 + 16);
    putWord(&out[64], 1 << 16 | 3); // extension type 1 (handshake request), three words
    putWord(&out[68], 0x00010500);  // SRT version 1.5.0
    // TSBPD both ways, crypt, too-late packet drop, periodic NAK and the retransmission flag, as a live sender offers.
    putWord(&out[72], 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20);
    putWord(&out[76], 120 << 16 | 120); // receiver and sender TSBPD delays, in ms
    return out;
}

bool isSrtHandshake(const std::uint8_t* data, std::size_t size)
{
    return size >= 64 && data[0] == 0x80 && data[1] == 0x00;
}

std::string srtRejection(const std::uint8_t* data)
{
    return "The listener rejected the SRT handshake (code " + std::to_string(wordAt(data + 36)) + ")";
}

struct SrtAttempt : Attempt<udp::socket> {
    using Attempt::Attempt;
    std::vector<std::uint8_t> request;
    std::array<std::uint8_t, 1500> answer{};
    // Set once the listener answered the induction: the conclusion request goes out instead.
    bool concluding = false;
    std::optional<std::string> lastFault;
};

// The request of the step the caller is at, every 250 ms until an answer ends it, as a caller's is.
void sendHandshake(const std::shared_ptr<SrtAttempt>& attempt)
{
    attempt->socket.async_send(asio::buffer(attempt->request), [](const boost::system::error_code&, std::size_t) {});
    attempt->resend.expires_after(srtResend);
    attempt->resend.async_wait([attempt](const boost::system::error_code& ec) {
        if (!ec && attempt->done)
            sendHandshake(attempt);
    });
}

// What the listener's answer does at the caller's step: a rejection ends the try, the induction response moves it
// on to the conclusion, the conclusion response reaches the listener. Anything else is dropped, as a caller drops
// what it cannot read (a late second induction response among it); the time-out names it.
void readHandshakeAnswer(const std::shared_ptr<SrtAttempt>& attempt, std::size_t size)
{
    const auto* data = attempt->answer.data();
    if (!isSrtHandshake(data, size)) {
        attempt->lastFault = "The listener answered with something that is not an SRT handshake";
        return;
    }
    const auto type = wordAt(data + 36);
    const auto version = wordAt(data + 16);
    if (type >= 1000 && type < srtConclusion - 2)
        return attempt->finish(srtRejection(data));
    if (!attempt->concluding && type == srtInduction &&
        (version == 4 || (version == 5 && wordAt(data + 20) == srtMagic))) {
        attempt->concluding = true;
        attempt->lastFault.reset();
        attempt->request = srtConclusionRequest(std::move(attempt->request), version, wordAt(data + 44));
        attempt->resend.cancel();
        return sendHandshake(attempt);
    }
    if (attempt->concluding && type == srtConclusion)
        return attempt->finish(std::nullopt);
    if (!attempt->concluding)
        attempt->lastFault = "The listener answered with another SRT handshake than an induction response";
}

void receiveHandshakeAnswer(const std::shared_ptr<SrtAttempt>& attempt)
{
    attempt->socket.async_receive(asio::buffer(attempt->answer),
                                  [attempt](const boost::system::error_code& ec, std::size_t size) {
                                      if (ec == asio::error::operation_aborted)
                                          return;
                                      // A closed port: the ICMP refusal comes back on the connected socket.
                                      if (ec)
                                          return attempt->finish(ec.message());
                                      readHandshakeAnswer(attempt, size);
                                      if (attempt->done)
                                          receiveHandshakeAnswer(attempt);
                                  });
}

} // namespace

ServerLink reachSrtListener(std::string host, std::uint16_t port, Done done, std::function<void(std::string)>)
{
    auto& io = Runtime::shared().io();
    auto attempt = std::make_shared<SrtAttempt>(io);
    auto resolver = std::make_shared<udp::resolver>(io);
    attempt->done = std::move(done);
    attempt->deadline.expires_after(srtBound);
    attempt->deadline.async_wait([attempt, resolver](const boost::system::error_code& ec) {
        if (ec)
            return;
        resolver->cancel();
        std::string failure = attempt->concluding
                                  ? "The listener answered the SRT induction but not the conclusion within 3 s"
                                  : "No answer to the SRT handshake within 3 s";
        if (attempt->lastFault)
            failure += " (" + *attempt->lastFault + ")";
        attempt->finish(std::move(failure));
    });
    resolver->async_resolve(
        udp::v4(), host, std::to_string(port),
        [attempt, resolver](const boost::system::error_code& ec, udp::resolver::results_type found) {
            if (ec || found.empty())
                return attempt->finish(ec == asio::error::operation_aborted ? "Connection timed out"
                                       : ec                                 ? ec.message()
                                                                            : "Host not found");
            const auto peer = found.begin()->endpoint();
            boost::system::error_code failed;
            attempt->socket.open(udp::v4(), failed);
            if (!failed)
                attempt->socket.connect(peer, failed);
            if (failed)
                return attempt->finish(failed.message());
            attempt->request = srtInductionRequest(randomWord() & 0x3fffffff, randomWord() & 0x7fffffff,
                                                   peer.address().to_v4().to_bytes());
            sendHandshake(attempt);
            receiveHandshakeAnswer(attempt);
        });
    return nullptr;
}

} // namespace vorlen::peers
