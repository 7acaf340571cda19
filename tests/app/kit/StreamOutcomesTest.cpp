#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "core/DirectStream.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include <gtest/gtest.h>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;

std::string upperName(ExampleStreamProtocol protocol)
{
    return protocol == ExampleStreamProtocol::rtmp ? "RTMP" : "SRT";
}

// Stands in for the phone's media pipeline: the test tells of pictures and session ends as the receiver's threads do.
struct ScriptedWhipReceiver : DirectWhipReceiver {
    void start(const std::string&, std::uint16_t) override {}
    void stop() override {}
};

class StreamOutcomesTest : public SimulatedGlassesAppTest {
protected:
    void SetUp() override
    {
        auto options = quietOptions();
        options.whipReceiver = receiver;
        options.directStreamPortPairs = {{0, 0}};
        options.streamProbes = probes;
        ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", std::move(options)));
        vm().sendWifiCredentials("Home", "secret-1", true);
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesWifiConnected(); }, 30s)) << vm().lastAction.get();
    }
    peers::LiveCameraGlasses& camera()
    {
        return dynamic_cast<peers::LiveCameraGlasses&>(*app->phoneBluetooth().glasses());
    }
    // The glasses' reach of the server ends with `failure` (nothing: reached) on a later turn of the loop, as a
    // socket's does.
    void serverAnswers(std::optional<std::string> failure)
    {
        const auto scripted = [this, failure](std::string host, std::uint16_t port,
                                              std::function<void(std::optional<std::string>)> done,
                                              std::function<void(std::string)> lost) -> peers::ServerLink {
            reached.emplace_back(host, port);
            Runtime::shared().post([done = std::move(done), failure] { done(failure); });
            serverLost = std::move(lost);
            auto link = std::make_shared<int>(0);
            heldLink = link;
            return link;
        };
        camera().rtmpReach = scripted;
        camera().srtReach = scripted;
    }
    void startServerStream(ExampleStreamProtocol protocol, const std::string& url)
    {
        vm().setStreamCloudServerEnabled(true);
        loop.poll();
        vm().selectStreamProtocol(protocol);
        loop.poll();
        vm().setStreamUrl(url);
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().streamUrl.get() == url; }, 5s));
        vm().toggleStream();
    }
    void startRtmpStream(const std::string& url) { startServerStream(ExampleStreamProtocol::rtmp, url); }
    void picture()
    {
        receiver->onFrameRendered();
        loop.poll();
    }

    int stops() { return received("stop_stream"); }
    int received(const std::string& type)
    {
        int n = 0;
        for (const auto& message : camera().peer().received())
            n += message.body.value("type", "") == type;
        return n;
    }
    // The glasses go: by the Device card's Disconnect, or out of range; either way the kit has let them go.
    void loseGlasses(bool tapped)
    {
        if (tapped)
            vm().disconnect();
        else
            camera().peer().dropLink();
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().glassesConnected() && !vm().activeAction.get(); }, 30s));
    }
    void reconnect()
    {
        if (!loop.advanceUntil([&] { return vm().glassesConnected(); }, 5s))
            vm().connect();
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, 60s)) << vm().lastAction.get();
    }

    std::shared_ptr<ScriptedWhipReceiver> receiver = std::make_shared<ScriptedWhipReceiver>();
    std::shared_ptr<StandInStreamProbes> probes = std::make_shared<StandInStreamProbes>();
    std::vector<std::pair<std::string, std::uint16_t>> reached;
    // The server's side of the connection the glasses reached: its close, and whether the glasses still hold it.
    std::function<void(std::string)> serverLost;
    std::weak_ptr<void> heldLink;
};

// Glasses that cannot reach the RTMP server report it; the Stream tab leaves its start with their reason, which names
// the server but not the stream key of its address.
TEST_F(StreamOutcomesTest, AnRtmpServerThatIsNotThereEndsTheStartWithTheGlassesReason)
{
    serverAnswers("Connection refused");
    ASSERT_NO_FATAL_FAILURE(startRtmpStream("rtmp://127.0.0.1:19350/live/key-5ec7e7"));
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().streamStartPending.get(); }, 40s)) << vm().streamStatus.get();
    EXPECT_EQ(reached, (std::vector<std::pair<std::string, std::uint16_t>>{{"127.0.0.1", 19350}}));
    EXPECT_FALSE(vm().streamRequested.get());
    EXPECT_EQ(vm().streamStatus.get(),
              "Stream failed: Could not connect to RTMP server 127.0.0.1:19350: Connection refused");
    EXPECT_EQ(vm().streamStatus.get().find("key-5ec7e7"), std::string::npos);
    // The glasses' answers that follow (none for a start they gave up) do not put the tab back into a start.
    loop.advance(2s);
    EXPECT_FALSE(vm().streamStartPending.get());
    EXPECT_FALSE(vm().streamRequested.get());
    EXPECT_EQ(vm().streamStatus.get(),
              "Stream failed: Could not connect to RTMP server 127.0.0.1:19350: Connection refused");
}

// An SRT listener the glasses cannot reach, or an address that names none: the start ends with their reason, as for
// RTMP.
TEST_F(StreamOutcomesTest, AnSrtListenerThatIsNotThereEndsTheStartWithTheGlassesReason)
{
    struct Case {
        const char* url;
        std::vector<std::pair<std::string, std::uint16_t>> reached;
        const char* status;
    };
    const Case cases[] = {
        {"srt://127.0.0.1:19352?streamid=publish:cam",
         {{"127.0.0.1", 19352}},
         "Stream failed: Could not connect to SRT listener 127.0.0.1:19352: No answer to the SRT handshake within 3 s"},
        // SRT has no default port.
        {"srt://127.0.0.1?streamid=publish:cam",
         {},
         "Stream failed: Could not connect to SRT listener 127.0.0.1: The address names no port"},
    };
    serverAnswers("No answer to the SRT handshake within 3 s");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        reached.clear();
        ASSERT_NO_FATAL_FAILURE(startServerStream(ExampleStreamProtocol::srt, c.url));
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().streamStartPending.get(); }, 40s)) << vm().streamStatus.get();
        EXPECT_EQ(reached, c.reached);
        EXPECT_FALSE(vm().streamRequested.get());
        EXPECT_EQ(vm().streamStatus.get(), c.status);
    }
}

// A server the glasses reach but the app has no preview of: the tab says so at once instead of waiting for one, and
// says why: 127.0.0.1 is this computer, though no local network address.
TEST_F(StreamOutcomesTest, AStreamToAServerWithoutAPreviewSaysWhyAtOnce)
{
    struct Case {
        ExampleStreamProtocol protocol;
        const char* url;
        std::pair<std::string, std::uint16_t> server;
        const char* reason;
    };
    const Case cases[] = {
        {ExampleStreamProtocol::rtmp,
         "rtmp://media.example.net/live/test",
         {"media.example.net", 1935},
         "the app previews only servers on this computer's network"},
        {ExampleStreamProtocol::rtmp,
         "rtmp://127.0.0.1:19350/live/test",
         {"127.0.0.1", 19350},
         "the app previews only servers at a local network address, not at the loopback address 127.0.0.1"},
        {ExampleStreamProtocol::srt,
         "srt://127.0.0.1:19352?streamid=publish:cam",
         {"127.0.0.1", 19352},
         "the app previews only servers at a local network address, not at the loopback address 127.0.0.1"},
        {ExampleStreamProtocol::srt,
         "srt://192.168.1.20:8890",
         {"192.168.1.20", 8890},
         "the app previews an SRT stream only when its address names a streamid"},
    };
    serverAnswers(std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        reached.clear();
        ASSERT_NO_FATAL_FAILURE(startServerStream(c.protocol, c.url));
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().streamStartPending.get(); }, 40s)) << vm().streamStatus.get();
        EXPECT_EQ(reached, (std::vector<std::pair<std::string, std::uint16_t>>{c.server}));
        EXPECT_TRUE(vm().streamRequested.get());
        EXPECT_EQ(vm().streamPreviewUnavailable.get(), std::optional<std::string>(c.reason));
        EXPECT_EQ(vm().streamStatus.get(), upperName(c.protocol) + " stream running; " + c.reason);
        vm().toggleStream();
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().streamRequested.get() && !vm().activeAction.get(); }, 30s))
            << vm().streamStatus.get();
    }
}

// What the glasses stream ends when their Wi-Fi goes, or the server closes the connection: they report it, the tab
// shows it ended with their reason, and they hold no connection on.
TEST_F(StreamOutcomesTest, AStreamEndsWhenTheGlassesLeaveWiFiOrTheServerClosesTheConnection)
{
    struct Case {
        const char* name;
        std::optional<const char*> rtmpUrl; // none: the direct stream to the phone
        bool serverCloses;                  // else the glasses forget their network
        const char* reason;
    };
    const Case cases[] = {
        {"directOffWiFi", std::nullopt, false, "The glasses left Wi-Fi"},
        {"rtmpOffWiFi", "rtmp://192.168.1.20/live/cam", false, "The glasses left Wi-Fi"},
        {"rtmpServerCloses", "rtmp://192.168.1.20/live/cam", true, "The RTMP server closed the connection"},
    };
    serverAnswers(std::nullopt);
    int started = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!vm().glassesWifiConnected()) {
            vm().sendWifiCredentials("Home", "secret-1", true);
            ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesWifiConnected(); }, 30s)) << vm().lastAction.get();
        }
        if (c.rtmpUrl)
            ASSERT_NO_FATAL_FAILURE(startRtmpStream(*c.rtmpUrl));
        else
            vm().toggleStream();
        // The glasses have the start, and the tab their answer.
        ASSERT_TRUE(loop.advanceUntil(
            [&] {
                return received("start_stream") == started + 1 && vm().streamRequested.get() &&
                       !vm().streamStartPending.get();
            },
            40s))
            << vm().streamStatus.get();
        ++started;
        EXPECT_EQ(c.rtmpUrl.has_value(), !heldLink.expired());
        if (c.serverCloses)
            serverLost("The RTMP server closed the connection");
        else
            vm().forgetCurrentWifiNetwork();
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().streamRequested.get() && !vm().activeAction.get(); }, 30s))
            << vm().streamStatus.get();
        EXPECT_NE(vm().streamStatus.get().find(c.reason), std::string::npos) << vm().streamStatus.get();
        EXPECT_TRUE(heldLink.expired()) << "the glasses hold the connection of a stream that ended";
        loop.advance(25s);
        EXPECT_FALSE(vm().streamRequested.get()) << vm().streamStatus.get();
    }
    // Each start to the server checked it first; the direct stream has none to check.
    EXPECT_EQ(probes->checked, std::vector<std::string>(2, "rtmp rtmp://192.168.1.20/live/cam"));
}

// The stop of an RTMP stream closes the connection the glasses held for it.
TEST_F(StreamOutcomesTest, TheStopOfAnRtmpStreamClosesItsConnection)
{
    serverAnswers(std::nullopt);
    ASSERT_NO_FATAL_FAILURE(startRtmpStream("rtmp://192.168.1.20/live/cam"));
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().streamStartPending.get(); }, 40s)) << vm().streamStatus.get();
    ASSERT_TRUE(vm().streamRequested.get()) << vm().streamStatus.get();
    ASSERT_FALSE(heldLink.expired());
    vm().toggleStream();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().streamRequested.get() && !vm().activeAction.get(); }, 30s))
        << vm().streamStatus.get();
    EXPECT_TRUE(heldLink.expired());
}

// A direct stream whose pictures stop, whose session the receiver ends, and whose pictures come back.
TEST_F(StreamOutcomesTest, ADirectStreamSaysWhenItsPictureStopsAndWhenItIsBack)
{
    vm().toggleStream();
    ASSERT_TRUE(loop.advanceUntil(
        [&] { return vm().streamStatus.get() == "WebRTC stream requested; waiting for phone preview"; }, 30s))
        << vm().streamStatus.get();
    // No word of a stop before the first picture.
    loop.advance(10s);
    EXPECT_EQ(vm().directStreamPictureLost.get(), std::nullopt);

    for (int i = 0; i < 4; ++i) {
        picture();
        loop.advance(1s);
    }
    EXPECT_TRUE(vm().streamPreviewReady.get());
    EXPECT_EQ(vm().streamStatus.get(), "WebRTC direct phone live");
    // The last picture came 1 s ago; within 5 s of it the tab says the picture stopped.
    loop.advance(3900ms);
    EXPECT_TRUE(vm().streamPreviewReady.get());
    loop.advance(200ms);
    EXPECT_FALSE(vm().streamPreviewReady.get());
    EXPECT_EQ(vm().directStreamPictureLost.get(), std::optional<std::string>("No picture from the glasses for 5 s"));
    EXPECT_EQ(vm().streamStatus.get(), "WebRTC direct phone stopped: No picture from the glasses for 5 s");
    EXPECT_TRUE(vm().streamRequested.get());

    picture();
    EXPECT_TRUE(vm().streamPreviewReady.get());
    EXPECT_EQ(vm().directStreamPictureLost.get(), std::nullopt);
    EXPECT_EQ(vm().streamStatus.get(), "WebRTC direct phone live");

    const std::string ended = "WHIP session ended: nothing heard from the publisher for 10000 ms";
    receiver->onStateChanged(ended);
    loop.poll();
    EXPECT_FALSE(vm().streamPreviewReady.get());
    EXPECT_EQ(vm().directStreamPictureLost.get(), std::optional(ended));
    EXPECT_EQ(vm().streamStatus.get(), "WebRTC direct phone stopped: " + ended);
    // Other receiver lines leave the reason in place.
    receiver->onStateChanged("Listening at http://127.0.0.1:1/whip");
    loop.advance(6s);
    EXPECT_EQ(vm().streamStatus.get(), "WebRTC direct phone stopped: " + ended);

    picture();
    EXPECT_TRUE(vm().streamPreviewReady.get());
    EXPECT_EQ(vm().streamStatus.get(), "WebRTC direct phone live");
}

// The phone receiver reports its frame count every 30 frames, each second of a direct stream: half a minute of them
// takes one line of the Console, the newest count, and leaves it the lines of the stream's start.
TEST_F(StreamOutcomesTest, ADirectStreamsFrameReportsTakeOneLineOfTheConsole)
{
    vm().toggleStream();
    ASSERT_TRUE(loop.advanceUntil(
        [&] { return vm().streamStatus.get() == "WebRTC stream requested; waiting for phone preview"; }, 30s))
        << vm().streamStatus.get();
    picture();
    receiver->onStateChanged("Rendered 1 frames (480x270)");
    ASSERT_TRUE(logged("LIVE", "first WebRTC frame received on phone"));
    for (int second = 1; second <= 30; ++second) {
        loop.advance(1s);
        picture();
        receiver->onStateChanged("Rendered " + std::to_string(30 * second) + " frames (480x270)");
        loop.poll();
    }
    const auto& events = vm().events.get();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return e.tag == "GST" && e.text.rfind("Rendered ", 0) == 0; }),
              1);
    EXPECT_TRUE(logged("GST", "Rendered 900 frames (480x270)"));
    EXPECT_TRUE(logged("LIVE", "first WebRTC frame received on phone"));
}

// The glasses stream over Wi-Fi, not over the link: a stream the tab ends while they are away (End stream on a direct
// stream that runs on, or the disconnection itself for a stream to a server) is not "Stopped" while they go on
// publishing. The tab says the stop waits for them, and once they are back the stop reaches them and the tab says the
// stream ended.
TEST_F(StreamOutcomesTest, AStreamEndedWhileTheGlassesAreAwayIsStoppedAtThemWhenTheyAreBack)
{
    struct Case {
        const char* name;
        std::optional<ExampleStreamProtocol> server; // none: direct to the phone
        bool tapped;
        const char* endedText;
    };
    const std::string owed = "The glasses may still be streaming: the stop is sent when they reconnect.";
    const Case cases[] = {
        {"direct, Disconnect tapped", std::nullopt, true, "Ended on this phone; the glasses are disconnected. "},
        {"direct, link lost", std::nullopt, false, "Ended on this phone; the glasses are disconnected. "},
        {"RTMP, Disconnect tapped", ExampleStreamProtocol::rtmp, true, "Disconnected. "},
        {"SRT, link lost", ExampleStreamProtocol::srt, false, "Disconnected. "},
    };
    serverAnswers(std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.server) {
            ASSERT_NO_FATAL_FAILURE(startServerStream(*c.server, *c.server == ExampleStreamProtocol::rtmp
                                                                     ? "rtmp://127.0.0.1:19350/live/test"
                                                                     : "srt://127.0.0.1:19352?streamid=publish:cam"));
            ASSERT_TRUE(loop.advanceUntil([&] { return !vm().streamStartPending.get(); }, 40s));
            ASSERT_TRUE(vm().streamRequested.get()) << vm().streamStatus.get();
        } else {
            vm().toggleStream();
            ASSERT_TRUE(loop.advanceUntil(
                [&] { return vm().streamStatus.get() == "WebRTC stream requested; waiting for phone preview"; }, 30s))
                << vm().streamStatus.get();
            picture();
            ASSERT_TRUE(vm().streamPreviewReady.get());
        }
        const auto stopsBefore = stops();

        ASSERT_NO_FATAL_FAILURE(loseGlasses(c.tapped));
        if (!c.server) {
            // The pictures go on over Wi-Fi: End stream can only end the stream on the phone.
            ASSERT_TRUE(vm().streamRequested.get());
            vm().toggleStream();
            ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 5s));
            EXPECT_FALSE(vm().directStreamReceiverRunning.get());
        }
        EXPECT_FALSE(vm().streamRequested.get());
        EXPECT_EQ(vm().streamStatus.get(), c.endedText + owed);
        EXPECT_TRUE(vm().streamStopOwed.get());
        EXPECT_EQ(stops(), stopsBefore);

        ASSERT_NO_FATAL_FAILURE(reconnect());
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().streamStopOwed.get(); }, 20s)) << vm().streamStatus.get();
        EXPECT_EQ(stops(), stopsBefore + 1);
        EXPECT_EQ(vm().streamStatus.get(), "Stream ended: the glasses stopped it after they reconnected");
        EXPECT_FALSE(vm().streamRequested.get());
        // Nothing more is owed: the next reconnection sends no second stop.
        ASSERT_NO_FATAL_FAILURE(loseGlasses(true));
        ASSERT_NO_FATAL_FAILURE(reconnect());
        loop.advance(5s);
        EXPECT_EQ(stops(), stopsBefore + 1);
        EXPECT_TRUE(vm().glassesWifiConnected()) << "the next case starts a stream";
    }
}

// Unpairing during a direct stream ends it at the glasses first, and the tab shows it ended: pictures still on their
// way do not bring it back.
TEST_F(StreamOutcomesTest, UnpairingDuringAStreamEndsItAtTheGlasses)
{
    vm().toggleStream();
    ASSERT_TRUE(loop.advanceUntil(
        [&] { return vm().streamStatus.get() == "WebRTC stream requested; waiting for phone preview"; }, 30s))
        << vm().streamStatus.get();
    picture();
    ASSERT_TRUE(vm().streamPreviewReady.get());
    const auto stops = [&] {
        int n = 0;
        for (const auto& message : camera().peer().received())
            n += message.body.value("type", "") == "stop_stream";
        return n;
    };
    EXPECT_EQ(stops(), 0);

    vm().unpair();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 30s)) << vm().lastAction.get();
    EXPECT_EQ(stops(), 1);
    EXPECT_FALSE(vm().directStreamReceiverRunning.get());
    EXPECT_FALSE(vm().streamRequested.get());
    EXPECT_EQ(vm().streamStatus.get(), "Stream ended before unpair");
    picture();
    EXPECT_FALSE(vm().streamPreviewReady.get());
    EXPECT_EQ(vm().streamStartedAt.get(), std::nullopt);
    // The kit's later reports of the glasses gone leave the tab's word on the stream it stopped.
    loop.advance(5s);
    EXPECT_EQ(vm().streamStatus.get(), "Stream ended before unpair");
}

// A stream to a server ended by an unpair is told the same way, through the kit's later reports.
TEST_F(StreamOutcomesTest, UnpairingDuringAServerStreamSaysItWasEndedFirst)
{
    serverAnswers(std::nullopt);
    ASSERT_NO_FATAL_FAILURE(startRtmpStream("rtmp://127.0.0.1:19350/live/test"));
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().streamStartPending.get(); }, 40s));
    ASSERT_TRUE(vm().streamRequested.get()) << vm().streamStatus.get();
    vm().unpair();
    ASSERT_TRUE(loop.advanceUntil([&] { return !vm().activeAction.get(); }, 30s)) << vm().lastAction.get();
    EXPECT_EQ(stops(), 1);
    loop.advance(5s);
    EXPECT_FALSE(vm().glassesConnected());
    EXPECT_EQ(vm().streamStatus.get(), "Stream ended before unpair");
}

// Quitting during a direct stream ends it at the glasses before the kit lets them go, and says so on the Console and in
// the process log; glasses that do not answer hold the quit no longer than its bound.
TEST_F(StreamOutcomesTest, QuittingDuringAStreamEndsItAtTheGlassesWithinItsBound)
{
    struct Case {
        const char* name;
        bool glassesAnswer;
        const char* logged;
    };
    const Case cases[] = {
        {"answering", true, "Stream ended before quit"},
        {"silent", false, "The glasses did not confirm the stop within 3 s; quitting all the same"},
    };
    const auto stops = [&] {
        int n = 0;
        for (const auto& message : camera().peer().received())
            n += message.body.value("type", "") == "stop_stream";
        return n;
    };
    const auto answer = camera().peer().responders.at("stop_stream");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera().peer().responders["stop_stream"] = answer;
        vm().toggleStream();
        ASSERT_TRUE(loop.advanceUntil(
            [&] { return vm().streamStatus.get() == "WebRTC stream requested; waiting for phone preview"; }, 30s))
            << vm().streamStatus.get();
        picture();
        ASSERT_TRUE(vm().streamPreviewReady.get());
        if (!c.glassesAnswer)
            camera().peer().responders.erase("stop_stream");
        const auto stopsBefore = stops();
        LogCapture log;

        const auto took = endSessionsAsAtQuit();
        ASSERT_TRUE(took);
        EXPECT_LE(*took, 3s + 100ms);
        EXPECT_EQ(stops(), stopsBefore + 1);
        EXPECT_TRUE(log.contains("Ending what runs on the glasses before quit"));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_GT(count("LIVE", c.logged) + count("TX", c.logged), 0);
        if (c.glassesAnswer) {
            EXPECT_FALSE(vm().streamRequested.get());
            EXPECT_FALSE(vm().directStreamReceiverRunning.get());
            EXPECT_EQ(vm().streamStatus.get(), "Stream ended before quit");
            // Nothing runs any more: a second quit asks the glasses nothing.
            ASSERT_TRUE(endSessionsAsAtQuit());
            EXPECT_EQ(stops(), stopsBefore + 1);
        }
    }
}

} // namespace
} // namespace vorlen::example
