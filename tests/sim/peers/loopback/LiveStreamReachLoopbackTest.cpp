// How the simulated camera glasses reach an RTMP server or an SRT listener before they stream: real loopback sockets
// against small fakes of the servers, the glasses' bounds on virtual time.
#include "vorlen/sim/peers/live/LiveStreamReach.hpp"

#include "CameraGlassesLink.hpp"
#include "support/FakeSrtListener.hpp"
#include "support/KitTestEnvironment.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <mutex>
#include <thread>

namespace vorlen::peers {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t wordAt(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void putWord(Bytes& b, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A server of the test, on its own thread: what it received is read once the reach has ended.
struct FakeServer {
    asio::io_context io;
    std::thread thread;
    std::mutex lock;
    Bytes received;
    std::atomic<std::size_t> receivedCount{0};
    void run()
    {
        thread = std::thread([this] { io.run(); });
    }
    void note(const std::uint8_t* data, std::size_t size)
    {
        std::lock_guard guard(lock);
        received.insert(received.end(), data, data + size);
        receivedCount = received.size();
    }
    // Called first by each fake's destructor, before its sockets go.
    void stop()
    {
        io.stop();
        if (thread.joinable())
            thread.join();
    }
};

// A TCP server on 127.0.0.1 that, once it has a connection, reads the client and answers as `mode` says.
enum class TcpMode { silent, closes, answersHttp, answersRtmp };

struct FakeTcpServer : FakeServer {
    explicit FakeTcpServer(TcpMode mode) : mode(mode) {}
    ~FakeTcpServer() { stop(); }
    TcpMode mode;
    tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
    tcp::socket socket{io};
    std::array<std::uint8_t, 4096> buffer{};
    Bytes answer;
    // The client closed its side.
    std::atomic<bool> clientClosed{false};
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }
    // Closes the connection from the server's side.
    void hangUp()
    {
        asio::post(io, [this] { socket.close(); });
    }
    void start()
    {
        acceptor.async_accept(socket, [this](const boost::system::error_code& ec) {
            if (ec)
                return;
            if (mode == TcpMode::closes)
                return socket.close();
            read();
        });
        run();
    }
    void read()
    {
        socket.async_read_some(asio::buffer(buffer), [this](const boost::system::error_code& ec, std::size_t n) {
            if (ec == asio::error::eof)
                clientClosed = true;
            if (ec)
                return;
            note(buffer.data(), n);
            if (receivedCount == 1537 && mode != TcpMode::silent)
                reply();
            read();
        });
    }
    void reply()
    {
        if (mode == TcpMode::answersHttp) {
            const std::string page = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            answer.assign(page.begin(), page.end());
        } else {
            // S0 (version 3), S1 (time, zero, random) and S2, the echo of C1, as the RTMP handshake lays them down.
            answer.assign(1 + 2 * 1536, 0);
            answer[0] = 3;
            putWord(answer, 1, 1000);
            for (std::size_t i = 9; i < 1 + 1536; ++i)
                answer[i] = static_cast<std::uint8_t>(i * 7);
            std::lock_guard guard(lock);
            std::copy(received.begin() + 1, received.begin() + 1537, answer.begin() + 1537);
        }
        asio::async_write(socket, asio::buffer(answer), [this](const boost::system::error_code&, std::size_t) {
            if (mode == TcpMode::answersHttp)
                socket.close();
        });
    }
};

struct Outcome {
    bool done = false;
    std::optional<std::string> failure;
    // What the server's close of a reached connection was told as.
    std::optional<std::string> lost;
    ServerLink link;
};

std::shared_ptr<Outcome> reach(ServerLink (*how)(std::string, std::uint16_t,
                                                 std::function<void(std::optional<std::string>)>,
                                                 std::function<void(std::string)>),
                               std::uint16_t port)
{
    auto out = std::make_shared<Outcome>();
    std::weak_ptr<Outcome> held = out;
    out->link = how(
        "127.0.0.1", port,
        [held](std::optional<std::string> failure) {
            if (auto out = held.lock()) {
                out->done = true;
                out->failure = std::move(failure);
            }
        },
        [held](std::string reason) {
            if (auto out = held.lock())
                out->lost = std::move(reason);
        });
    return out;
}

class StreamReachLoopback : public ::testing::Test {
protected:
    testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
};

// An RTMP server that answers the handshake is reached: C0 and C1 went out as the handshake lays them down, and C2
// echoes S1.
TEST_F(StreamReachLoopback, AnRtmpServerThatAnswersTheHandshakeIsReached)
{
    FakeTcpServer server(TcpMode::answersRtmp);
    server.start();
    auto out = reach(reachRtmpServer, server.port());
    ASSERT_TRUE(loop.runUntil([&] { return out->done; }));
    EXPECT_EQ(out->failure, std::nullopt);
    ASSERT_TRUE(loop.runUntil([&] { return server.receivedCount == 1 + 2 * 1536; }));
    std::lock_guard guard(server.lock);
    const auto& sent = server.received;
    EXPECT_EQ(sent[0], 3);
    EXPECT_EQ(wordAt(sent, 5), 0u); // C1's four zero bytes
    EXPECT_TRUE(std::equal(sent.begin() + 1537, sent.end(), server.answer.begin() + 1));
}

// A publisher goes on over the connection it reached: the glasses hold it until they drop the link at the stop, and
// tell nothing of a close that was theirs.
TEST_F(StreamReachLoopback, AReachedRtmpConnectionIsHeldUntilTheLinkIsDropped)
{
    FakeTcpServer server(TcpMode::answersRtmp);
    server.start();
    auto out = reach(reachRtmpServer, server.port());
    ASSERT_TRUE(loop.runUntil([&] { return out->done && server.receivedCount == 1 + 2 * 1536; }));
    ASSERT_EQ(out->failure, std::nullopt);
    // A close right after C2 reaches the server at once on loopback.
    EXPECT_FALSE(loop.runUntil([&] { return server.clientClosed.load(); }, 300ms)) << "closed after the handshake";
    out->link.reset();
    EXPECT_TRUE(loop.runUntil([&] { return server.clientClosed.load(); }));
    loop.poll();
    EXPECT_EQ(out->lost, std::nullopt);
}

// The server ends the connection it took: the glasses are told, in words.
TEST_F(StreamReachLoopback, AnRtmpServerThatClosesAReachedConnectionIsTold)
{
    FakeTcpServer server(TcpMode::answersRtmp);
    server.start();
    auto out = reach(reachRtmpServer, server.port());
    ASSERT_TRUE(loop.runUntil([&] { return out->done && server.receivedCount == 1 + 2 * 1536; }));
    ASSERT_EQ(out->failure, std::nullopt);
    server.hangUp();
    ASSERT_TRUE(loop.runUntil([&] { return out->lost.has_value(); }));
    EXPECT_EQ(out->lost, std::optional<std::string>("The RTMP server closed the connection"));
}

// Servers that are not RTMP servers, or not there: the reach fails with the reason, within the glasses' 10 s.
struct RtmpFailure {
    const char* name;
    std::optional<TcpMode> server; // none: nothing listens
    bool needsTheBound;
    const char* reason;
};

class RtmpReachFailure : public StreamReachLoopback, public ::testing::WithParamInterface<RtmpFailure> {};

TEST_P(RtmpReachFailure, TheReachFailsInWords)
{
    const auto& c = GetParam();
    std::optional<FakeTcpServer> server;
    std::uint16_t port = 0;
    if (c.server) {
        server.emplace(*c.server);
        server->start();
        port = server->port();
    } else {
        port = closedPort();
    }
    auto out = reach(reachRtmpServer, port);
    if (c.needsTheBound) {
        // The silent server has the glasses' opening, and the bound runs.
        ASSERT_TRUE(loop.runUntil([&] { return server->receivedCount == 1537; }));
        loop.advance(9900ms);
        EXPECT_FALSE(out->done);
        loop.advance(100ms);
    }
    ASSERT_TRUE(loop.runUntil([&] { return out->done; }));
    EXPECT_EQ(out->failure, std::optional<std::string>(c.reason));
}

INSTANTIATE_TEST_SUITE_P(Servers, RtmpReachFailure,
                         ::testing::Values(RtmpFailure{"nothingListens", std::nullopt, false, "Connection refused"},
                                           RtmpFailure{"silent", TcpMode::silent, true,
                                                       "The server did not answer the RTMP handshake within 10 s"},
                                           RtmpFailure{"closes", TcpMode::closes, false,
                                                       "The server closed the connection during the RTMP handshake"},
                                           // "H" of "HTTP/1.1" read as S0's version byte.
                                           RtmpFailure{
                                               "httpServer", TcpMode::answersHttp, false,
                                               "The server answered the RTMP handshake with version 72, not 3"}),
                         [](const auto& info) { return std::string(info.param.name); });

using testing::FakeSrtListener;

// The caller's two requests, byte for byte where the SRT handshake fixes them: the induction, then the conclusion
// with the listener's cookie, in version 5 with the handshake request extension, as an HSv5 caller sends it.
TEST_F(StreamReachLoopback, AnSrtListenerThatConcludesTheHandshakeIsReached)
{
    FakeSrtListener listener(FakeSrtListener::induction, FakeSrtListener::conclusion);
    auto out = reach(reachSrtListener, listener.port());
    ASSERT_TRUE(loop.runUntil([&] { return out->done; }));
    EXPECT_EQ(out->failure, std::nullopt);
    const auto request = listener.firstOfType(FakeSrtListener::induction);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->size(), 64u);
    EXPECT_EQ(wordAt(*request, 0), 0x80000000u); // control packet, type handshake
    EXPECT_EQ(wordAt(*request, 12), 0u);         // no destination socket yet
    EXPECT_EQ(wordAt(*request, 16), 4u);         // version 4
    EXPECT_EQ(wordAt(*request, 20), 2u);         // no encryption; extension field 2
    EXPECT_EQ(wordAt(*request, 28), 1500u);
    EXPECT_NE(wordAt(*request, 40), 0u);
    EXPECT_EQ(wordAt(*request, 44), 0u); // no cookie yet
    EXPECT_EQ(wordAt(*request, 48), 0x7F000001u);

    const auto conclusion = listener.firstOfType(FakeSrtListener::conclusion);
    ASSERT_TRUE(conclusion) << "no conclusion request";
    ASSERT_EQ(conclusion->size(), 64u + 16u);
    EXPECT_EQ(wordAt(*conclusion, 0), 0x80000000u);
    EXPECT_EQ(wordAt(*conclusion, 12), 0u);
    EXPECT_EQ(wordAt(*conclusion, 16), 5u);
    EXPECT_EQ(wordAt(*conclusion, 20), 1u); // no encryption; a handshake request extension follows
    EXPECT_EQ(wordAt(*conclusion, 24), wordAt(*request, 24));
    EXPECT_EQ(wordAt(*conclusion, 40), wordAt(*request, 40));    // the same caller socket
    EXPECT_EQ(wordAt(*conclusion, 44), FakeSrtListener::cookie); // the listener's cookie back
    EXPECT_EQ(wordAt(*conclusion, 48), 0x7F000001u);
    EXPECT_EQ(wordAt(*conclusion, 64), 0x00010003u);  // extension 1, three words
    EXPECT_EQ(wordAt(*conclusion, 72) & 0x01, 0x01u); // a sender on timestamp-based delivery
}

struct SrtFailure {
    const char* name;
    enum { closed, listens } listener;
    std::optional<std::uint32_t> inductionAnswer;
    std::optional<std::uint32_t> conclusionAnswer;
    bool needsTheBound;
    const char* reason;
};

class SrtReachFailure : public StreamReachLoopback, public ::testing::WithParamInterface<SrtFailure> {};

TEST_P(SrtReachFailure, TheReachFailsInWords)
{
    const auto& c = GetParam();
    std::optional<FakeSrtListener> listener;
    std::uint16_t port = 0;
    if (c.listener == SrtFailure::closed) {
        // A port just given up: the refusal comes back as ICMP.
        asio::io_context io;
        udp::socket socket(io, {asio::ip::address_v4::loopback(), 0});
        port = socket.local_endpoint().port();
    } else {
        listener.emplace(c.inductionAnswer, c.conclusionAnswer);
        port = listener->port();
    }
    auto out = reach(reachSrtListener, port);
    if (c.needsTheBound) {
        if (c.inductionAnswer) {
            ASSERT_TRUE(loop.runUntil([&] { return listener->firstOfType(FakeSrtListener::conclusion).has_value(); }));
        }
        loop.advance(2900ms);
        EXPECT_FALSE(out->done);
        loop.advance(100ms);
    }
    ASSERT_TRUE(loop.runUntil([&] { return out->done; }));
    EXPECT_EQ(out->failure, std::optional<std::string>(c.reason));
}

// 1003: the listener is out of resources (SRT_REJ_RESOURCE); 1002: the peer refused (SRT_REJ_PEER).
INSTANTIATE_TEST_SUITE_P(
    Listeners, SrtReachFailure,
    ::testing::Values(SrtFailure{"closedPort", SrtFailure::closed, {}, {}, false, "Connection refused"},
                      SrtFailure{
                          "silent", SrtFailure::listens, {}, {}, true, "No answer to the SRT handshake within 3 s"},
                      SrtFailure{"rejectsTheInduction",
                                 SrtFailure::listens,
                                 1003,
                                 {},
                                 false,
                                 "The listener rejected the SRT handshake (code 1003)"},
                      SrtFailure{"rejectsTheConclusion", SrtFailure::listens, FakeSrtListener::induction, 1002, false,
                                 "The listener rejected the SRT handshake (code 1002)"},
                      SrtFailure{"silentAtTheConclusion",
                                 SrtFailure::listens,
                                 FakeSrtListener::induction,
                                 {},
                                 true,
                                 "The listener answered the SRT induction but not the conclusion within 3 s"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorlen::peers
