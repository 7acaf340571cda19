// A live stream of the simulated camera glasses in a --simulate live run, where the glasses reach real loopback
// sockets: a server that never answers the RTMP handshake, an SRT listener that refuses the conclusion, and the restart
// into a completed update (from the simulated firmware host). The kit and the glasses run on virtual time.
#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "support/FakeSrtListener.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <thread>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Stands in for the phone's media pipeline: no picture comes.
struct IdleWhipReceiver : DirectWhipReceiver {
    void start(const std::string&, std::uint16_t) override {}
    void stop() override {}
};

// A TCP server on 127.0.0.1 that takes the connection and reads it, and never answers.
struct SilentTcpServer {
    asio::io_context io;
    tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
    tcp::socket socket{io};
    std::array<char, 4096> buffer{};
    std::atomic<std::size_t> received{0};
    std::thread thread;
    SilentTcpServer()
    {
        acceptor.async_accept(socket, [this](const boost::system::error_code& ec) {
            if (!ec)
                read();
        });
        thread = std::thread([this] { io.run(); });
    }
    ~SilentTcpServer()
    {
        io.stop();
        thread.join();
    }
    void read()
    {
        socket.async_read_some(asio::buffer(buffer), [this](const boost::system::error_code& ec, std::size_t n) {
            received += n;
            if (!ec)
                read();
        });
    }
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

class LiveStreamKitTest : public SimulatedGlassesAppTest {
protected:
    void SetUp() override
    {
        auto options = quietOptions();
        options.whipReceiver = std::make_shared<IdleWhipReceiver>();
        options.directStreamPortPairs = {{0, 0}};
        ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", std::move(options)));
        vm().sendWifiCredentials("Home", "secret-1", true);
        ASSERT_TRUE(drive([&] { return vm().glassesWifiConnected() && !vm().activeAction.get(); }));
    }
    bool drive(const std::function<bool()>& done, Clock::duration limit = 60s) { return driveUntil(loop, done, limit); }
    peers::LiveCameraGlasses& camera()
    {
        return dynamic_cast<peers::LiveCameraGlasses&>(*app->phoneBluetooth().glasses());
    }
    void startRtmpStream(const std::string& url) { startServerStream(ExampleStreamProtocol::rtmp, url); }
    void startServerStream(ExampleStreamProtocol protocol, const std::string& url)
    {
        vm().setStreamCloudServerEnabled(true);
        loop.poll();
        vm().selectStreamProtocol(protocol);
        loop.poll();
        vm().setStreamUrl(url);
        ASSERT_TRUE(drive([&] { return vm().streamUrl.get() == url; }));
        vm().toggleStream();
    }
};

// A server that takes the glasses' connection but never answers the RTMP handshake: the start ends within the
// glasses' 10 s with their reason, not with a stream that runs for good.
TEST_F(LiveStreamKitTest, AServerThatNeverAnswersTheRtmpHandshakeEndsTheStartWithTheReason)
{
    SilentTcpServer server;
    const auto address = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_NO_FATAL_FAILURE(startRtmpStream("rtmp://" + address + "/live/key-5ec7e7"));
    const auto started = Clock::now();
    ASSERT_TRUE(drive([&] { return !vm().streamStartPending.get(); }, 40s)) << vm().streamStatus.get();
    EXPECT_LE(Clock::now() - started, 11s);
    EXPECT_EQ(server.received, 1537u) << "C0 and C1";
    EXPECT_FALSE(vm().streamRequested.get());
    EXPECT_EQ(vm().streamStatus.get(), "Stream failed: Could not connect to RTMP server " + address +
                                           ": The server did not answer the RTMP handshake within 10 s");
}

// An SRT listener that answers the induction but refuses the conclusion takes no stream: the start ends with the
// glasses' reason, not with a stream that runs.
TEST_F(LiveStreamKitTest, AnSrtListenerThatRejectsTheConclusionEndsTheStartWithTheGlassesReason)
{
    // 1003: the listener is out of resources.
    testing::FakeSrtListener listener(testing::FakeSrtListener::induction, 1003);
    const auto address = "127.0.0.1:" + std::to_string(listener.port());
    ASSERT_NO_FATAL_FAILURE(
        startServerStream(ExampleStreamProtocol::srt, "srt://" + address + "?streamid=publish:cam"));
    ASSERT_TRUE(drive([&] { return !vm().streamStartPending.get(); }, 40s)) << vm().streamStatus.get();
    EXPECT_TRUE(listener.firstOfType(testing::FakeSrtListener::conclusion)) << "no conclusion request";
    EXPECT_FALSE(vm().streamRequested.get());
    EXPECT_EQ(vm().streamStatus.get(), "Stream failed: Could not connect to SRT listener " + address +
                                           ": The listener rejected the SRT handshake (code 1003)");
}

// The glasses' restart into a completed update ends what they stream, and the tab shows it ended.
TEST_F(LiveStreamKitTest, TheRestartIntoACompletedUpdateEndsTheStream)
{
    // The stream's server is reached wherever the test runs.
    camera().rtmpReach = [](std::string, std::uint16_t, std::function<void(std::optional<std::string>)> done,
                            std::function<void(std::string)>) -> peers::ServerLink {
        Runtime::shared().post([done = std::move(done)] { done(std::nullopt); });
        return nullptr;
    };
    ASSERT_NO_FATAL_FAILURE(startRtmpStream("rtmp://media.example.net/live/cam"));
    ASSERT_TRUE(drive([&] { return !vm().streamStartPending.get(); })) << vm().streamStatus.get();
    ASSERT_TRUE(vm().streamRequested.get()) << vm().streamStatus.get();

    vm().checkForOtaUpdate();
    ASSERT_TRUE(drive([&] { return !vm().activeAction.get() && vm().otaUpdateAvailable.get(); }))
        << vm().otaStatusMessage.get().value_or("") << " / " << vm().lastAction.get();
    vm().startOtaUpdate();
    ASSERT_TRUE(drive([&] { return logged("LIVE", "OTA complete 100%"); }, 120s)) << vm().lastAction.get();
    ASSERT_TRUE(drive([&] { return !vm().streamRequested.get(); }, 2s)) << vm().streamStatus.get();
    EXPECT_EQ(vm().streamStartedAt.get(), std::nullopt);
    EXPECT_NE(vm().streamStatus.get().find("The glasses restarted to install a system update"), std::string::npos)
        << vm().streamStatus.get();
    // Nothing runs on after the restart.
    ASSERT_TRUE(drive(
        [&] {
            const auto version = DeviceStore::shared().get("glasses", "mtkFirmwareVersion");
            return version && *version == "MTK_20250301";
        },
        30s));
    EXPECT_FALSE(vm().streamRequested.get());
}

} // namespace
} // namespace vorlen::example
