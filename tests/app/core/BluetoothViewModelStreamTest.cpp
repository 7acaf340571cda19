#include "FakeExampleSdk.hpp"
#include "app/AppTestSupport.hpp"
#include "core/BluetoothViewModel.hpp"
#include "core/ExampleEvent.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace vorlen::example {
namespace {

using testing::FakeExampleSdk;
using testing::Scripted;

GlassesRuntimeState connectedForStream(bool wifi = true)
{
    return connectedGlassesState(DeviceModel::g1, HotspotStatus::disabled(), homeWifi(wifi));
}

struct FakeProbes : StreamProbes {
    std::vector<std::string> checks;
    Scripted<std::monostate> checkScript{std::monostate{}};
    std::optional<std::string> checkFailure;
    Scripted<bool> readyScript{false};
    std::vector<std::string> readyUrls;

    awaitable<void> check(std::string what)
    {
        checks.push_back(std::move(what));
        (void)co_await checkScript.run();
        if (checkFailure)
            throw ExampleActionError(*checkFailure);
    }
    awaitable<void> checkLocalRtmpServer(std::string url) override { return check("rtmp " + url); }
    awaitable<void> checkLocalSrtServer(std::string url) override { return check("srt " + url); }
    awaitable<void> checkLocalWebrtcServer(std::string url) override { return check("webrtc " + url); }
    // A probe that takes this long before it answers, as one to a server that accepts and then says nothing does.
    std::optional<Clock::duration> readyAfter;
    awaitable<bool> streamPreviewIsReady(std::string url, ExampleStreamProtocol) override
    {
        readyUrls.push_back(url);
        return readyAfter ? slowly(*readyAfter) : readyScript.run();
    }
    awaitable<bool> slowly(Clock::duration delay)
    {
        co_await sleepFor(delay);
        co_return co_await readyScript.run();
    }
};

// Records starts and stops in one shared list; a start on a taken port fails.
struct Recorder {
    std::vector<std::string> calls;
};

struct FakeReceiver : DirectWhipReceiver {
    std::shared_ptr<Recorder> recorder;
    std::set<std::uint16_t> taken;
    void start(const std::string& host, std::uint16_t port) override
    {
        recorder->calls.push_back("receiver start " + host + ":" + std::to_string(port));
        if (taken.count(port))
            throw std::runtime_error("port " + std::to_string(port) + " is taken");
    }
    void stop() override { recorder->calls.push_back("receiver stop"); }
};

struct FakeProxy : DirectWhipProxy {
    std::shared_ptr<Recorder> recorder;
    std::set<std::uint16_t> taken;
    std::uint16_t start(std::uint16_t listenPort, std::uint16_t backendPort) override
    {
        recorder->calls.push_back("proxy start " + std::to_string(listenPort) + "->" + std::to_string(backendPort));
        if (taken.count(listenPort))
            throw std::runtime_error("Could not listen on port " + std::to_string(listenPort) + ".");
        return listenPort;
    }
    void stop() override { recorder->calls.push_back("proxy stop"); }
};

class StreamViewModelTest : public ::testing::Test {
protected:
    vorlen::testing::KitTestEnvironment kit;
    TestLoop& loop = kit.loop();
    vorlen::test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<FakeExampleSdk> sdk = std::make_shared<FakeExampleSdk>();
    std::shared_ptr<FakeProbes> probes = std::make_shared<FakeProbes>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<FakeReceiver> receiver = std::make_shared<FakeReceiver>();
    std::shared_ptr<FakeProxy> proxy = std::make_shared<FakeProxy>();
    std::map<std::string, std::string> environment;
    std::optional<std::string> lanAddress = "192.168.1.50";
    std::shared_ptr<BluetoothViewModel> vm;

    void create()
    {
        receiver->recorder = recorder;
        proxy->recorder = recorder;
        BluetoothViewModelEnvironment env;
        env.sdk = sdk;
        env.defaults = &defaults;
        env.environment = environmentFrom(environment);
        env.temporaryFolder = dir.path() / "tmp";
        env.streamProbes = probes;
        env.whipReceiver = receiver;
        env.whipProxy = proxy;
        env.localAddress = [this] { return lanAddress; };
        vm = BluetoothViewModel::create(std::move(env));
        loop.poll();
    }
    void connectGlasses(bool wifi = true)
    {
        vm->didUpdateGlasses(connectedForStream(wifi));
        loop.poll();
    }
    int count(const std::string& tag, const std::string& text) const { return eventCount(vm->events.get(), tag, text); }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& e : vm->events.get())
            out.push_back(e.tag + " " + e.text);
        return out;
    }
    // Server mode with a WHIP address and a started stream whose preview is not yet ready.
    void startServerStream(const std::string& url = "http://192.168.1.20:8889/cam/whip")
    {
        create();
        connectGlasses();
        vm->setStreamCloudServerEnabled(true);
        loop.poll();
        vm->setStreamUrl(url);
        loop.poll();
        vm->toggleStream();
        loop.poll();
        ASSERT_EQ(sdk->streamRequests.size(), 1u);
        ASSERT_TRUE(vm->streamRequested.get());
    }
    void report(const MessageDictionary& values)
    {
        vm->didReceive(BluetoothEvent(StreamStatusEvent(StreamStatus::fromValues(values))));
        loop.poll();
    }
};

// ---- state and settings

TEST_F(StreamViewModelTest, FreshStartAndSavedRecords)
{
    create();
    EXPECT_EQ(vm->streamProtocol.get(), ExampleStreamProtocol::webrtc);
    EXPECT_EQ(vm->streamUrl.get(), "http://<computer-ip>:8889/vorlen-live/whip");
    EXPECT_EQ(vm->streamFps.get(), 15);
    EXPECT_FALSE(vm->streamCloudServerEnabled.get());
    EXPECT_EQ(vm->streamStatus.get(), "Ready to start stream");
    EXPECT_EQ(vm->directStreamWhipUrl.get(), "Phone receiver not started");
    EXPECT_FALSE(defaults.contains(CloudUrlStorage::versionKey));
    EXPECT_TRUE(recorder->calls.empty()); // no server listens after start-up

    vm.reset();
    defaults.setInteger(CloudUrlStorage::versionKey, 1);
    defaults.setString(CloudUrlStorage::streamProtocolKey, "srt");
    create();
    EXPECT_EQ(vm->streamProtocol.get(), ExampleStreamProtocol::srt);
    EXPECT_EQ(vm->streamUrl.get(), "srt://<computer-ip>:8890?streamid=publish:vorlen-live");
}

TEST_F(StreamViewModelTest, FrameRateIsClampedAndFrozenWhileAStreamRuns)
{
    create();
    for (auto [asked, kept] : {std::pair{0, 1}, {30, 24}, {-5, 1}, {10, 10}}) {
        vm->setStreamFps(asked);
        EXPECT_EQ(vm->streamFps.get(), kept) << asked;
    }
    report({{"status", "streaming"}, {"streamId", "s1"}});
    vm->setStreamFps(20);
    EXPECT_EQ(vm->streamFps.get(), 10);
}

TEST_F(StreamViewModelTest, ProtocolChangeWithNothingRunningFollowsTheDefaultAddress)
{
    create();
    vm->selectStreamProtocol(ExampleStreamProtocol::webrtc); // already selected
    loop.poll();
    EXPECT_FALSE(defaults.contains(CloudUrlStorage::versionKey));
    EXPECT_EQ(vm->streamStatus.get(), "Ready to start stream");

    vm->selectStreamProtocol(ExampleStreamProtocol::rtmp);
    loop.poll();
    EXPECT_EQ(vm->streamProtocol.get(), ExampleStreamProtocol::rtmp);
    EXPECT_EQ(vm->streamUrl.get(), "rtmp://<computer-ip>:1935/live/vorlen-live");
    EXPECT_EQ(vm->streamStatus.get(), "Ready to start stream"); // the change has ended
    auto saved = loadPersistedCloudUrls(defaults);
    EXPECT_EQ(saved.streamProtocol, ExampleStreamProtocol::rtmp);
    EXPECT_EQ(saved.streamUrl, "rtmp://<computer-ip>:1935/live/vorlen-live");
    EXPECT_TRUE(sdk->calls.empty());

    vm->setStreamUrl("   ");
    loop.poll();
    vm->selectStreamProtocol(ExampleStreamProtocol::srt);
    loop.poll();
    EXPECT_EQ(vm->streamUrl.get(), "srt://<computer-ip>:8890?streamid=publish:vorlen-live");

    vm->setStreamUrl("srt://10.0.0.5:8890?streamid=publish:cam");
    loop.poll();
    vm->selectStreamProtocol(ExampleStreamProtocol::webrtc);
    loop.poll();
    // An SRT address is no WHIP address: the WHIP box shows its own.
    EXPECT_EQ(vm->streamUrl.get(), "http://<computer-ip>:8889/vorlen-live/whip");

    vm->setStreamCloudServerEnabled(true);
    loop.poll();
    vm->setStreamCloudServerEnabled(false);
    loop.poll();
    EXPECT_EQ(vm->streamProtocol.get(), ExampleStreamProtocol::webrtc);
    EXPECT_EQ(vm->streamStatus.get(), "Ready to stream WebRTC to this phone");
}

// A change that stops nothing ends within its turn of the loop, and its "Updating" line goes with it: left behind,
// it tells of a wait that runs no more beside a tab ready to start.
TEST_F(StreamViewModelTest, ChangesThatStopNothingEndWithTheReadyLine)
{
    struct Case {
        const char* what;
        std::function<void(BluetoothViewModel&)> change;
        const char* status;
    } cases[] = {
        {"server on", [](auto& m) { m.setStreamCloudServerEnabled(true); }, "Ready to start stream"},
        {"protocol to RTMP", [](auto& m) { m.selectStreamProtocol(ExampleStreamProtocol::rtmp); },
         "Ready to start stream"},
        // The second run starts from the first's saved address: a new one is a change in both.
        {"address", [](auto& m) { m.setStreamUrl(m.streamUrl.get() + "-next"); }, "Ready to start stream"},
        {"protocol to SRT", [](auto& m) { m.selectStreamProtocol(ExampleStreamProtocol::srt); },
         "Ready to start stream"},
        {"server off", [](auto& m) { m.setStreamCloudServerEnabled(false); }, "Ready to stream WebRTC to this phone"},
    };
    for (bool connected : {false, true}) {
        create();
        if (connected)
            connectGlasses();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (connected ? ", connected" : ", no glasses"));
            c.change(*vm);
            EXPECT_EQ(vm->streamStatus.get(), "Updating stream configuration");
            loop.poll();
            EXPECT_EQ(vm->streamStatus.get(), c.status);
            EXPECT_EQ(vm->streamEndedForChange(), std::nullopt) << "no stream was ended";
            loop.advance(std::chrono::seconds(15));
            EXPECT_EQ(vm->streamStatus.get(), c.status);
        }
        EXPECT_TRUE(sdk->streamRequests.empty());
        vm.reset();
    }
}

TEST_F(StreamViewModelTest, ChangeWhileStreamingStopsFirstAndLogsTheAnswer)
{
    startServerStream();
    vm->selectStreamProtocol(ExampleStreamProtocol::rtmp);
    loop.poll();
    EXPECT_EQ(sdk->stopStreamScript.calls, 1);
    auto log = texts();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1].rfind("LIVE stream ", 0), 0u); // newest first
    EXPECT_EQ(log[0], "TX stopStream before stream configuration change");
    EXPECT_FALSE(vm->streamRequested.get());
    EXPECT_EQ(vm->streamProtocol.get(), ExampleStreamProtocol::rtmp);
    EXPECT_EQ(vm->streamUrl.get(), "rtmp://<computer-ip>:1935/live/vorlen-live");
    EXPECT_EQ(vm->streamStatus.get(), "Ready to start stream");
}

// Each protocol's box shows an address of its own kind: an address typed for one protocol is not carried into another's
// box, and comes back when its protocol is chosen again; an address of no known kind stays.
TEST_F(StreamViewModelTest, EachProtocolsBoxShowsAnAddressOfItsOwnKind)
{
    using P = ExampleStreamProtocol;
    struct Step {
        std::optional<std::string> typed;
        P protocol;
        const char* shown;
    };
    const Step steps[] = {
        {"rtmp://192.168.1.20:1935/live/cam", P::rtmp, "rtmp://192.168.1.20:1935/live/cam"},
        {std::nullopt, P::srt, "srt://<computer-ip>:8890?streamid=publish:vorlen-live"},
        {"srt://192.168.1.20:8890?streamid=publish:cam", P::srt, "srt://192.168.1.20:8890?streamid=publish:cam"},
        {std::nullopt, P::rtmp, "rtmp://192.168.1.20:1935/live/cam"},
        {std::nullopt, P::webrtc, "http://<computer-ip>:8889/vorlen-live/whip"},
        {std::nullopt, P::srt, "srt://192.168.1.20:8890?streamid=publish:cam"},
        // Scheme case does not hide the kind (RFC 3986: schemes are case-insensitive).
        {"RTMPS://media.example.net/live/cam", P::webrtc, "http://<computer-ip>:8889/vorlen-live/whip"},
        {std::nullopt, P::rtmp, "RTMPS://media.example.net/live/cam"},
        {"https://media.example.net/cam/whip", P::webrtc, "https://media.example.net/cam/whip"},
        // No scheme: no other protocol's address, so it stays for the user to finish.
        {"192.168.1.20:8890", P::srt, "192.168.1.20:8890"},
    };
    create();
    vm->setStreamCloudServerEnabled(true);
    loop.poll();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.shown);
        if (step.typed) {
            vm->setStreamUrl(*step.typed);
            loop.poll();
        }
        vm->selectStreamProtocol(step.protocol);
        loop.poll();
        EXPECT_EQ(vm->streamProtocol.get(), step.protocol);
        EXPECT_EQ(vm->streamUrl.get(), step.shown);
        EXPECT_EQ(loadPersistedCloudUrls(defaults).streamUrl, step.shown);
    }
}

TEST_F(StreamViewModelTest, FailedStopIsLoggedAndTheChangeStillApplies)
{
    startServerStream();
    sdk->stopStreamScript.error = BluetoothSdkError("request_timeout", "Stop timed out.", std::nullopt);
    vm->setStreamUrl("http://192.168.1.21:8889/cam/whip");
    loop.poll();
    auto log = texts();
    EXPECT_EQ(log[1], "TX stopStream before configuration change failed: Stop timed out.");
    EXPECT_EQ(log[0], "TX stopStream before stream configuration change");
    EXPECT_EQ(vm->streamUrl.get(), "http://192.168.1.21:8889/cam/whip");
    EXPECT_FALSE(vm->streamRequested.get());
    EXPECT_EQ(vm->streamStatus.get(), "Ready to start stream");
}

TEST_F(StreamViewModelTest, EditsDuringARunningChangeWaitAndTheNewestOneWins)
{
    startServerStream();
    sdk->stopStreamScript.silent = true;
    vm->setStreamUrl("http://192.168.1.21:8889/a/whip");
    loop.poll();
    EXPECT_EQ(vm->streamStatus.get(), "Updating stream configuration");
    vm->setStreamUrl("http://192.168.1.21:8889/ab/whip");
    EXPECT_EQ(vm->streamStatus.get(), "Waiting for stream configuration update");
    vm->setStreamUrl("http://192.168.1.21:8889/abc/whip");
    vm->toggleStream();
    EXPECT_EQ(count("TX", "stream action ignored while configuration update is running"), 1);
    EXPECT_EQ(vm->streamStatus.get(), "Waiting for stream configuration update");

    sdk->stopStreamScript.releaseOldest();
    loop.poll();
    EXPECT_EQ(sdk->stopStreamScript.calls, 1);
    EXPECT_EQ(vm->streamUrl.get(), "http://192.168.1.21:8889/abc/whip");
    EXPECT_EQ(vm->streamStatus.get(), "Ready to start stream");
    EXPECT_EQ(loadPersistedCloudUrls(defaults).streamUrl, "http://192.168.1.21:8889/abc/whip");
    // The waiting edit stopped nothing; the stream the first one ended is still told of.
    EXPECT_EQ(vm->streamEndedForChange(), std::optional<std::string>("Stream ended to change its address."));
}

TEST_F(StreamViewModelTest, WaitingEditThatUndoesTheRunningOneRestoresTheValue)
{
    startServerStream("http://192.168.1.20:8889/cam/whip");
    sdk->stopStreamScript.silent = true;
    vm->setStreamUrl("http://192.168.1.20:8889/typo/whip");
    loop.poll();
    vm->setStreamUrl("http://192.168.1.20:8889/cam/whip"); // the value in force while the first change runs
    sdk->stopStreamScript.releaseOldest();
    loop.poll();
    EXPECT_EQ(vm->streamUrl.get(), "http://192.168.1.20:8889/cam/whip");
    EXPECT_EQ(vm->streamStatus.get(), "Ready to start stream");
}

// ---- status reports

TEST_F(StreamViewModelTest, StatusReportsInServerMode)
{
    create();
    vm->setStreamCloudServerEnabled(true);
    loop.poll();
    Clock::setWallMillis(1'700'000'000'000);
    report({{"status", "streaming"}, {"streamId", "s1"}});
    EXPECT_TRUE(vm->streamRequested.get());
    EXPECT_EQ(vm->streamStartedAt.get(), 1'700'000'000'000);
    // The Console has the report's summary; the tab says it in words.
    EXPECT_EQ(count("LIVE", "stream kind: lifecycle, status: streaming, streamId: s1"), 1);
    EXPECT_EQ(vm->streamStatus.get(), "WEBRTC stream running");

    Clock::setWallMillis(1'700'000'060'000);
    report({{"status", "reconnecting"}, {"attempt", 1}, {"maxAttempts", 3}, {"reason", "x"}});
    EXPECT_EQ(vm->streamStartedAt.get(), 1'700'000'000'000);

    report({{"status", "stopped"}, {"resolvedConfig", MessageDictionary::object()}});
    EXPECT_FALSE(vm->streamRequested.get());
    EXPECT_FALSE(vm->streamStartedAt.get());
    EXPECT_TRUE(vm->streamResolvedConfig.get().has_value());

    report({{"status", "streaming"}, {"streaming", false}, {"reconnecting", false}});
    EXPECT_TRUE(vm->streamRequested.get()); // a snapshot with state streaming is active
    report({{"status", "stopped"}, {"streaming", false}});
    EXPECT_FALSE(vm->streamRequested.get());
}

// A server stream is reported only every few seconds; its elapsed time moves each second all the same.
TEST_F(StreamViewModelTest, TheElapsedTimeOfARunningStreamMovesEachSecond)
{
    create();
    vm->setStreamCloudServerEnabled(true);
    loop.poll();
    report({{"status", "streaming"}, {"streamId", "s1"}});
    ASSERT_TRUE(vm->streamStartedAt.get());
    EXPECT_EQ(vm->streamElapsedSeconds.get(), 0);
    for (std::int64_t second = 1; second <= 12; ++second) {
        loop.advance(std::chrono::seconds(1));
        EXPECT_EQ(vm->streamElapsedSeconds.get(), second);
    }
    report({{"status", "stopped"}});
    loop.advance(std::chrono::seconds(3));
    EXPECT_EQ(vm->streamElapsedSeconds.get(), 12) << "it counted on after the stream ended";
}

// The glasses' word that they set a stream up is no stream yet: the time counts from their word that it is live.
TEST_F(StreamViewModelTest, AServerStreamCountsFromTheGlassesLiveReportNotFromItsSetUp)
{
    create();
    vm->setStreamCloudServerEnabled(true);
    loop.poll();
    report({{"status", "initializing"}, {"streamId", "s1"}});
    EXPECT_TRUE(vm->streamRequested.get());
    loop.advance(std::chrono::seconds(4));
    EXPECT_FALSE(vm->streamStartedAt.get());
    EXPECT_EQ(vm->streamElapsedSeconds.get(), 0);

    const auto live = Clock::wallMillis();
    report({{"status", "streaming"}, {"streamId", "s1"}});
    EXPECT_EQ(vm->streamStartedAt.get(), live);
    loop.advance(std::chrono::seconds(3));
    EXPECT_EQ(vm->streamElapsedSeconds.get(), 3);
}

// This computer's own address outside the local ranges gets no preview, and the reason names it for what it is.
TEST_F(StreamViewModelTest, AServerAtThisComputersOwnAddressIsToldWhyItHasNoPreview)
{
    lanAddress = "192.0.2.2";
    create();
    connectGlasses();
    vm->setStreamCloudServerEnabled(true);
    vm->selectStreamProtocol(ExampleStreamProtocol::rtmp);
    loop.poll();
    vm->setStreamUrl("rtmp://192.0.2.2:19356/live/test");
    loop.poll();
    vm->toggleStream();
    loop.advance(std::chrono::seconds(1));
    ASSERT_EQ(sdk->streamRequests.size(), 1u);
    EXPECT_EQ(
        vm->streamPreviewUnavailable.get(),
        std::optional<std::string>(
            "the app previews only servers at a local network address, not at this computer's address 192.0.2.2"));
}

// A setting changed under a stream ends it, with the Console's line; the card is told why in words as well, while the
// line the change left stays, and a new start takes the word away. Each protocol and the direct-to-phone mode.
TEST_F(StreamViewModelTest, ASettingChangeThatEndsAStreamSaysWhy)
{
    using P = ExampleStreamProtocol;
    const std::string ready = "Ready to start stream";
    struct Case {
        const char* what;
        std::optional<P> server; // none: the direct-to-phone mode
        std::string url;
        std::function<void(BluetoothViewModel&)> change;
        std::string words, status;
    } cases[] = {
        {"RTMP, protocol chip", P::rtmp, "rtmp://192.168.1.20:1935/live/cam",
         [](auto& m) { m.selectStreamProtocol(P::srt); }, "Stream ended to change its protocol.", ready},
        {"SRT, address", P::srt, "srt://192.168.1.20:8890?streamid=publish:cam",
         [](auto& m) { m.setStreamUrl("srt://192.168.1.21:8890?streamid=publish:cam"); },
         "Stream ended to change its address.", ready},
        {"WHIP, protocol chip", P::webrtc, "http://192.168.1.20:8889/cam/whip",
         [](auto& m) { m.selectStreamProtocol(P::rtmp); }, "Stream ended to change its protocol.", ready},
        {"WHIP, server off", P::webrtc, "http://192.168.1.20:8889/cam/whip",
         [](auto& m) { m.setStreamCloudServerEnabled(false); }, "Stream ended to change its destination.",
         "Ready to stream WebRTC to this phone"},
        {"direct, server on", std::nullopt, "", [](auto& m) { m.setStreamCloudServerEnabled(true); },
         "Stream ended to change its destination.", ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        create();
        connectGlasses();
        if (c.server) {
            vm->setStreamCloudServerEnabled(true);
            loop.poll();
            vm->selectStreamProtocol(*c.server);
            loop.poll();
            vm->setStreamUrl(c.url);
            loop.poll();
        }
        vm->toggleStream();
        loop.advance(std::chrono::seconds(1));
        ASSERT_EQ(sdk->streamRequests.size(), 1u);
        ASSERT_TRUE(vm->streamRequested.get());
        EXPECT_EQ(vm->streamEndedForChange(), std::nullopt);

        c.change(*vm);
        loop.poll();
        EXPECT_EQ(count("TX", "stopStream before stream configuration change"), 1);
        EXPECT_FALSE(vm->streamRequested.get());
        EXPECT_FALSE(vm->directStreamReceiverRunning.get());
        EXPECT_EQ(vm->streamStatus.get(), c.status);
        EXPECT_EQ(vm->streamEndedForChange(), std::optional(c.words));
        loop.advance(std::chrono::seconds(10));
        EXPECT_EQ(vm->streamEndedForChange(), std::optional(c.words)) << "the word went on its own";

        vm->toggleStream();
        EXPECT_EQ(vm->streamEndedForChange(), std::nullopt) << "a new start still says the last one ended";
        loop.advance(std::chrono::seconds(1));
        vm.reset();
        sdk = std::make_shared<FakeExampleSdk>();
    }
}

// A direct stream's error says the glasses' reason in words, as a server stream's does; the Console keeps the report.
TEST_F(StreamViewModelTest, ADirectStreamErrorSaysItsReasonInWords)
{
    const std::pair<MessageDictionary, const char*> cases[] = {
        {{{"status", "error"}, {"errorDetails", "The glasses left Wi-Fi"}},
         "WebRTC direct phone error: The glasses left Wi-Fi"},
        // The kit names an error the glasses gave no reason for.
        {{{"status", "error"}}, "WebRTC direct phone error: Unknown stream error"},
    };
    create();
    connectGlasses();
    for (const auto& [values, status] : cases) {
        SCOPED_TRACE(status);
        vm->toggleStream();
        loop.advance(std::chrono::seconds(1));
        ASSERT_TRUE(vm->directStreamReceiverRunning.get());
        report(values);
        EXPECT_EQ(vm->streamStatus.get(), status);
        EXPECT_FALSE(vm->streamRequested.get());
        EXPECT_FALSE(vm->directStreamReceiverRunning.get());
    }
    EXPECT_EQ(count("LIVE", "stream errorDetails: The glasses left Wi-Fi, kind: error, status: error"), 1);
}

TEST_F(StreamViewModelTest, StatusReportsInDirectMode)
{
    create();
    report({{"status", "initializing"}});
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC stream requested; waiting for phone preview");
    report({{"status", "error"}, {"streamId", "s1"}});
    EXPECT_EQ(vm->streamStatus.get().rfind("WebRTC direct phone error: ", 0), 0u);
    EXPECT_FALSE(vm->streamRequested.get());
    report({{"status", "reconnect_failed"}});
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC direct phone stopped");
}

TEST_F(StreamViewModelTest, FinalReportStopsTheRunningPhoneReceiver)
{
    create();
    connectGlasses();
    vm->toggleStream();
    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(vm->directStreamReceiverRunning.get());
    recorder->calls.clear();
    report({{"status", "reconnect_failed"}, {"maxAttempts", 3}});
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"proxy stop", "receiver stop"}));
    EXPECT_FALSE(vm->directStreamReceiverRunning.get());
    EXPECT_FALSE(vm->streamRequested.get());
    EXPECT_EQ(vm->directStreamWhipUrl.get(), "Phone receiver not started");
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC direct phone stopped");
}

// ---- server-mode start

TEST_F(StreamViewModelTest, StartValidatesProbesAndSendsTheTrimmedAddress)
{
    create();
    connectGlasses();
    vm->setStreamCloudServerEnabled(true);
    loop.poll();
    vm->toggleStream(); // the untouched default address
    loop.poll();
    EXPECT_EQ(vm->streamStatus.get(),
              "Replace <computer-ip> with the matching publish URL printed by local demo cloud.");
    EXPECT_TRUE(probes->checks.empty());
    EXPECT_FALSE(vm->streamStartPending.get());

    vm->setStreamUrl(" \n http://192.168.1.20:8889/cam/whip\t");
    loop.poll();
    probes->checkScript.silent = true;
    vm->toggleStream();
    loop.poll();
    EXPECT_EQ(vm->streamStatus.get(), "Checking local WEBRTC server");
    vm->toggleStream();
    EXPECT_EQ(vm->streamStatus.get(), "Stream start already in progress");
    EXPECT_EQ(count("TX", "duplicate stream start ignored"), 1);
    probes->checkScript.releaseOldest();
    loop.poll();
    ASSERT_EQ(probes->checks, std::vector<std::string>{"webrtc http://192.168.1.20:8889/cam/whip"});
    ASSERT_EQ(sdk->streamRequests.size(), 1u);
    EXPECT_EQ(sdk->streamRequests[0].streamUrl, "http://192.168.1.20:8889/cam/whip");
    EXPECT_EQ(sdk->streamRequests[0].streamId.rfind("ios-", 0), 0u);
    EXPECT_EQ(sdk->streamRequests[0].video->fps, 15);
    EXPECT_EQ(vm->streamStatus.get(), "Starting WEBRTC stream; waiting for preview");
    EXPECT_EQ(vm->lastAction.get(), "Requested: Start stream");
    EXPECT_FALSE(vm->streamStartPending.get());
}

// A scheme is case-insensitive (RFC 3986 3.1): an address typed with one in capitals is probed, sent and previewed
// with it in lower case, the form the server checks and the glasses' parser take, while the field keeps what was typed.
TEST_F(StreamViewModelTest, AnAddressWithItsSchemeInCapitalsIsSentWithItInLowerCase)
{
    const struct {
        ExampleStreamProtocol protocol;
        const char* typed;
        const char* probed;
        const char* sent;
    } cases[] = {
        {ExampleStreamProtocol::rtmp, "RTMP://192.168.1.20:1935/live/cam", "rtmp rtmp://192.168.1.20:1935/live/cam",
         "rtmp://192.168.1.20:1935/live/cam"},
        {ExampleStreamProtocol::srt, " Srt://192.168.1.20:8890?streamid=publish:cam",
         "srt srt://192.168.1.20:8890?streamid=publish:cam", "srt://192.168.1.20:8890?streamid=publish:cam"},
        {ExampleStreamProtocol::webrtc, "HTTP://192.168.1.20:8889/cam/whip",
         "webrtc http://192.168.1.20:8889/cam/whip", "http://192.168.1.20:8889/cam/whip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        create();
        connectGlasses();
        vm->setStreamCloudServerEnabled(true);
        loop.poll();
        vm->selectStreamProtocol(c.protocol);
        loop.poll();
        vm->setStreamUrl(c.typed);
        loop.poll();
        vm->toggleStream();
        loop.poll();
        EXPECT_EQ(probes->checks, std::vector<std::string>{c.probed});
        ASSERT_EQ(sdk->streamRequests.size(), 1u);
        EXPECT_EQ(sdk->streamRequests[0].streamUrl, c.sent);
        loop.advance(std::chrono::seconds(1));
        EXPECT_EQ(probes->readyUrls, std::vector<std::string>{c.sent});
        EXPECT_EQ(vm->streamUrl.get(), c.typed);
        vm.reset();
        loop.poll();
        probes->checks.clear();
        probes->readyUrls.clear();
        sdk->streamRequests.clear();
    }
}

TEST_F(StreamViewModelTest, FailedProbeShowsItsMessage)
{
    create();
    connectGlasses();
    vm->setStreamCloudServerEnabled(true);
    loop.poll();
    vm->setStreamUrl("http://192.168.1.20:8889/cam/whip");
    loop.poll();
    probes->checkFailure = "Local WebRTC server not reachable (refused). Run it.";
    vm->toggleStream();
    loop.poll();
    EXPECT_EQ(vm->streamStatus.get(), "Local WebRTC server not reachable (refused). Run it.");
    EXPECT_EQ(vm->lastAction.get(), "Failed: Start stream - Local WebRTC server not reachable (refused). Run it.");
    EXPECT_TRUE(sdk->streamRequests.empty());
    EXPECT_FALSE(vm->streamStartPending.get());
}

TEST_F(StreamViewModelTest, SettingsChangedDuringTheProbeEndTheStartAsAFailure)
{
    create();
    connectGlasses();
    vm->setStreamCloudServerEnabled(true);
    loop.poll();
    vm->setStreamUrl("http://192.168.1.20:8889/cam/whip");
    loop.poll();
    probes->checkScript.silent = true;
    vm->toggleStream();
    loop.poll();
    vm->setStreamUrl("http://192.168.1.20:8889/other/whip");
    loop.poll();
    probes->checkScript.releaseOldest();
    loop.poll();
    EXPECT_TRUE(sdk->streamRequests.empty());
    EXPECT_EQ(vm->lastAction.get().rfind("Failed: Start stream - ", 0), 0u);
    EXPECT_EQ(vm->streamStatus.get(), "Stream settings changed while checking the server; start the stream again.");
}

// A start that ends without a stream is told with its reason while the status line tells of it: one Console line, and
// the card's word (streamStartRefusal) until the status moves on.
TEST_F(StreamViewModelTest, ARefusedStartIsToldOnceAndUntilTheStatusMovesOn)
{
    const std::string refusal =
        "Could not publish to WHIP endpoint 192.168.1.20:8889: The server answered HTTP 200 with no SDP answer.";
    const std::string unreachable = "Local WebRTC server not reachable (Connection refused). Run it.";
    struct Case {
        const char* name;
        bool server;
        std::string url;
        std::function<void(FakeExampleSdk&, FakeProbes&)> refuse;
        std::string reason;
        std::string status;
        std::string line; // the Console's one line for it
    };
    const Case cases[] = {
        {"probeRefused", true, "http://192.168.1.20:8889/cam/whip",
         [&](FakeExampleSdk&, FakeProbes& p) { p.checkFailure = unreachable; }, unreachable, unreachable,
         "TX Start stream failed: " + unreachable},
        {"glassesRefuseServer", true, "http://192.168.1.20:8889/cam/whip",
         [&](FakeExampleSdk& g, FakeProbes&) {
             g.startStreamScript.error = BluetoothSdkError("stream_start_failed", refusal, std::nullopt);
         },
         refusal, "Stream failed: " + refusal, "TX Start stream failed: " + refusal},
        {"glassesRefuseDirect", false, "",
         [&](FakeExampleSdk& g, FakeProbes&) {
             g.startStreamScript.error = BluetoothSdkError("stream_start_failed", refusal, std::nullopt);
         },
         refusal, "WebRTC stream failed: " + refusal, "TX direct phone stream failed: " + refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sdk = std::make_shared<FakeExampleSdk>();
        probes = std::make_shared<FakeProbes>();
        create();
        connectGlasses();
        if (c.server) {
            vm->setStreamCloudServerEnabled(true);
            loop.poll();
            vm->setStreamUrl(c.url);
            loop.poll();
        }
        c.refuse(*sdk, *probes);
        vm->toggleStream();
        loop.advance(std::chrono::seconds(2));
        EXPECT_FALSE(vm->streamStartPending.get());
        EXPECT_EQ(vm->streamStatus.get(), c.status);
        EXPECT_EQ(vm->streamStartRefusal(), std::optional(c.reason));
        std::vector<std::string> told;
        for (const auto& line : texts())
            if (line.find(c.reason) != std::string::npos)
                told.push_back(line);
        EXPECT_EQ(told, std::vector<std::string>{c.line});
        // The next start is no longer refused before it is tried.
        sdk->startStreamScript.error.reset();
        probes->checkFailure.reset();
        probes->checkScript.silent = true;
        vm->toggleStream();
        loop.poll();
        EXPECT_EQ(vm->streamStartRefusal(), std::nullopt);
        vm.reset();
        loop.poll();
    }
}

// ---- preview polls

TEST_F(StreamViewModelTest, ReadinessPollProbesAfterOneSecondThenTheHealthPollFollowsThePreview)
{
    startServerStream();
    probes->readyScript.value = true;
    loop.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(probes->readyScript.calls, 0);
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(probes->readyScript.calls, 1);
    EXPECT_EQ(probes->readyUrls[0], "http://192.168.1.20:8889/cam/whip");
    EXPECT_TRUE(vm->streamPreviewReady.get());
    EXPECT_EQ(vm->streamStatus.get(), "WEBRTC preview ready");

    probes->readyScript.value = false;
    loop.advance(std::chrono::seconds(3));
    EXPECT_EQ(vm->streamStatus.get(), "WEBRTC media path lost; preview may be frozen");
    loop.advance(std::chrono::seconds(6)); // still lost: written once
    probes->readyScript.value = true;
    loop.advance(std::chrono::seconds(3));
    EXPECT_EQ(probes->readyScript.calls, 5);
    EXPECT_TRUE(vm->streamPreviewReady.get());
    EXPECT_EQ(vm->streamStatus.get(), "WEBRTC preview ready");
    EXPECT_EQ(count("TX", "WEBRTC media path lost"), 1);
    EXPECT_EQ(count("LIVE", "WEBRTC preview ready"), 2);
}

TEST_F(StreamViewModelTest, ReadinessPollGivesUpAfterThirtyAttempts)
{
    startServerStream();
    loop.advance(std::chrono::seconds(40));
    EXPECT_EQ(probes->readyScript.calls, 30);
    EXPECT_FALSE(vm->streamPreviewReady.get());
    // The wait ends with its reason, on the status line and the preview card.
    const std::string reason = "no preview after 30 s: http://192.168.1.20:8889/cam has nothing yet. Check that the "
                               "server receives the stream.";
    EXPECT_EQ(vm->streamStatus.get(), "WEBRTC stream requested; " + reason);
    EXPECT_EQ(vm->streamPreviewUnavailable.get(), std::optional(reason));
    EXPECT_EQ(count("TX", "WEBRTC preview did not become ready: " + reason), 1);
}

// A WebRTC start to a server that shows no picture ends within its bound with a reason on the Stream card, however the
// server and the glasses behave: the glasses' failure, or a preview that never comes, whatever the probes take.
TEST_F(StreamViewModelTest, AWebRtcStartWithoutAPictureEndsWithinItsBoundWithAReason)
{
    const std::string refusal =
        "Could not publish to WHIP endpoint 192.168.1.20:8889: The server refused the offer: HTTP 403 Forbidden.";
    const std::string noPreview = "no preview after 30 s: http://192.168.1.20:8889/cam has nothing yet. Check that the "
                                  "server receives the stream.";
    struct Case {
        const char* name;
        std::function<void(FakeExampleSdk&, FakeProbes&)> server; // how the probes and the glasses behave
        bool streamRequested;                                     // the glasses stream all the same
        std::string status;                                       // empty: one that names the glasses' reason
        bool failsWhileWaiting = false;                           // the glasses report the server's refusal later
    };
    const Case cases[] = {
        {"glassesRefuseTheStart",
         [&](FakeExampleSdk& glasses, FakeProbes&) {
             glasses.startStreamScript.error = BluetoothSdkError("stream_error", refusal, std::nullopt);
         },
         false, "Stream failed: " + refusal},
        {"glassesFailAfterStreaming", [](FakeExampleSdk&, FakeProbes& server) { server.readyScript.silent = true; },
         false, "", true},
        {"previewNeverReady", [](FakeExampleSdk&, FakeProbes&) {}, true, "WEBRTC stream requested; " + noPreview},
        {"probesNeverAnswer", [](FakeExampleSdk&, FakeProbes& server) { server.readyScript.silent = true; }, true,
         "WEBRTC stream requested; " + noPreview},
        {"probesAnswerLate", [](FakeExampleSdk&, FakeProbes& server) { server.readyAfter = std::chrono::seconds(5); },
         true, "WEBRTC stream requested; " + noPreview},
        {"probesFail",
         [](FakeExampleSdk&, FakeProbes& server) {
             server.readyScript.error = BluetoothSdkError("probe_failed", "connection refused", std::nullopt);
         },
         true, "WEBRTC stream requested; " + noPreview},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sdk = std::make_shared<FakeExampleSdk>();
        probes = std::make_shared<FakeProbes>();
        c.server(*sdk, *probes);
        create();
        connectGlasses();
        vm->setStreamCloudServerEnabled(true);
        loop.poll();
        vm->setStreamUrl("http://192.168.1.20:8889/cam/whip");
        loop.poll();
        vm->toggleStream();
        loop.advance(std::chrono::milliseconds(100));
        if (c.failsWhileWaiting) {
            loop.advance(std::chrono::seconds(3));
            ASSERT_EQ(sdk->streamRequests.size(), 1u);
            report({{"status", "error"}, {"streamId", sdk->streamRequests[0].streamId}, {"errorDetails", refusal}});
        }
        loop.advance(std::chrono::seconds(33));
        EXPECT_FALSE(vm->streamStartPending.get());
        EXPECT_EQ(vm->streamRequested.get(), c.streamRequested);
        EXPECT_FALSE(vm->streamPreviewReady.get());
        if (c.status.empty())
            EXPECT_NE(vm->streamStatus.get().find(refusal), std::string::npos) << vm->streamStatus.get();
        else
            EXPECT_EQ(vm->streamStatus.get(), c.status);
        // A stream the glasses run shows the reason in place of the preview.
        if (c.streamRequested) {
            EXPECT_EQ(vm->streamPreviewUnavailable.get(), std::optional(noPreview));
        }
        vm.reset();
        loop.poll();
    }
}

TEST_F(StreamViewModelTest, StopDuringAProbeWritesNothingFromThePoll)
{
    startServerStream();
    probes->readyScript.value = true;
    loop.advance(std::chrono::seconds(1));
    probes->readyScript.silent = true;
    loop.advance(std::chrono::seconds(3)); // the health probe is under way
    ASSERT_EQ(probes->readyScript.calls, 2);
    vm->toggleStream();
    loop.poll();
    EXPECT_EQ(vm->streamStatus.get(), "Stopped");
    auto lines = vm->events.get().size();
    probes->readyScript.value = false;
    probes->readyScript.releaseOldest();
    loop.advance(std::chrono::seconds(10));
    EXPECT_EQ(vm->events.get().size(), lines);
    EXPECT_EQ(vm->streamStatus.get(), "Stopped");
    EXPECT_EQ(probes->readyScript.calls, 2);
}

// ---- direct-to-phone

TEST_F(StreamViewModelTest, DirectStartTakesTheNextFreePairAndAsksOneSecondLater)
{
    create();
    connectGlasses();
    receiver->taken = {8191};
    vm->toggleStream();
    loop.poll();
    EXPECT_EQ(count("GST", "port pair 8190->8191 unavailable: port 8191 is taken"), 1);
    EXPECT_EQ(vm->directStreamWhipUrl.get(), "http://192.168.1.50:8192/whip/endpoint");
    EXPECT_TRUE(vm->directStreamReceiverRunning.get());
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC phone receiver ready; starting stream");
    EXPECT_EQ(count("STREAM", "phone WHIP receiver http://192.168.1.50:8192/whip/endpoint -> GStreamer 8193"), 1);
    loop.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(sdk->streamRequests.empty());
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(sdk->streamRequests.size(), 1u);
    EXPECT_EQ(sdk->streamRequests[0].streamUrl, "http://192.168.1.50:8192/whip/endpoint");
    EXPECT_EQ(sdk->streamRequests[0].streamId.rfind("ios-gst-", 0), 0u);
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC stream requested; waiting for phone preview");
}

TEST_F(StreamViewModelTest, DirectStartWithEveryPairTakenFails)
{
    create();
    connectGlasses();
    receiver->taken = {8191, 8193};
    proxy->taken = {8194}; // the receiver comes up but its public port is taken
    recorder->calls.clear();
    vm->toggleStream();
    loop.poll();
    EXPECT_EQ(vm->directStreamWhipUrl.get(), "Phone receiver failed");
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC phone receiver failed: Could not listen on port 8194.");
    int gstLines = 0;
    for (const auto& e : vm->events.get())
        gstLines += e.tag == "GST" ? 1 : 0;
    EXPECT_EQ(gstLines, 3);
    auto last = std::find(recorder->calls.begin(), recorder->calls.end(), "proxy start 8194->8195");
    ASSERT_NE(last, recorder->calls.end());
    EXPECT_EQ(std::vector<std::string>(last + 1, recorder->calls.end()),
              (std::vector<std::string>{"proxy stop", "receiver stop"}));
    EXPECT_FALSE(vm->streamRequested.get());
}

TEST_F(StreamViewModelTest, DirectStopWithinASecondSendsNoStartAndTheReceiverStopsFiveSecondsLater)
{
    create();
    connectGlasses();
    vm->toggleStream();
    loop.poll();
    vm->toggleStream();
    loop.poll();
    EXPECT_EQ(vm->streamStatus.get(), "Stopping WebRTC direct phone stream");
    loop.advance(std::chrono::seconds(2));
    EXPECT_TRUE(sdk->streamRequests.empty());
    EXPECT_TRUE(vm->directStreamReceiverRunning.get());
    vm->toggleStream(); // a second stop replaces the first delayed stop
    loop.poll();
    loop.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(vm->directStreamReceiverRunning.get());
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(vm->directStreamReceiverRunning.get());
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC direct phone stopped");
    EXPECT_FALSE(vm->streamRequested.get());
}

// Glasses that report the stream ended before they answer the stop leave nothing stopping.
TEST_F(StreamViewModelTest, DirectStopAnsweredAfterTheFinalReportShowsTheStreamStopped)
{
    create();
    connectGlasses();
    vm->toggleStream();
    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(vm->directStreamReceiverRunning.get());
    sdk->stopStreamScript.silent = true;
    vm->toggleStream();
    loop.poll();
    report({{"status", "stopped"}});
    sdk->stopStreamScript.releaseOldest();
    loop.poll();
    EXPECT_FALSE(vm->directStreamReceiverRunning.get());
    EXPECT_FALSE(vm->streamRequested.get());
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC direct phone stopped");
    loop.advance(std::chrono::seconds(10));
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC direct phone stopped");
}

// Glasses that connect again do not keep the "Disconnected" line of the Stream tab.
TEST_F(StreamViewModelTest, ReconnectedGlassesClearTheDisconnectionLine)
{
    create();
    vm->didUpdateGlasses(GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::connecting}));
    loop.poll();
    EXPECT_EQ(vm->streamStatus.get(), "Disconnected");
    connectGlasses();
    EXPECT_EQ(vm->streamStatus.get(), "Ready to start stream");
}

// A start the glasses refuse leaves nothing running: the tab is back at its start button, with the reason.
TEST_F(StreamViewModelTest, ARefusedStartReturnsTheTabToIdle)
{
    const BluetoothSdkError refusal("stream_control_unsupported",
                                    "Update the glasses software before starting a stream.", std::nullopt);
    struct Case {
        bool server;
        std::string status;
    };
    for (const auto& c : {Case{false, "WebRTC stream failed: " + refusal.message()},
                          Case{true, "Stream failed: " + refusal.message()}}) {
        SCOPED_TRACE(c.server ? "server" : "direct");
        create();
        connectGlasses();
        if (c.server) {
            vm->setStreamCloudServerEnabled(true);
            loop.poll();
            vm->setStreamUrl("http://192.168.1.20:8889/cam/whip");
            loop.poll();
        }
        sdk->startStreamScript.error = refusal;
        vm->toggleStream();
        loop.advance(std::chrono::seconds(1));
        EXPECT_EQ(vm->streamStatus.get(), c.status);
        EXPECT_FALSE(vm->streamRequested.get());
        EXPECT_FALSE(vm->streamStartPending.get());
        EXPECT_FALSE(vm->streamStartedAt.get());
        EXPECT_FALSE(vm->directStreamReceiverRunning.get());
        EXPECT_EQ(vm->directStreamWhipUrl.get(), "Phone receiver not started");
        EXPECT_FALSE(vm->activeAction.get());
        vm.reset();
        loop.poll();
    }
}

// End stream ends the local session and the phone's receiver at once when the glasses refuse or never answer.
TEST_F(StreamViewModelTest, StopEndsTheLocalSessionWhateverTheGlassesAnswer)
{
    const BluetoothSdkError silence("request_timeout", "stop stream timed out", std::nullopt);
    for (bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "direct");
        if (server) {
            startServerStream();
        } else {
            create();
            connectGlasses();
            vm->toggleStream();
            loop.advance(std::chrono::seconds(1));
            ASSERT_TRUE(vm->streamRequested.get());
        }
        sdk->stopStreamScript.silent = true;
        vm->toggleStream();
        loop.poll();
        EXPECT_EQ(vm->streamStatus.get(), "Stopping stream") << "the stop shows it is under way";
        sdk->stopStreamScript.error = silence;
        sdk->stopStreamScript.releaseOldest();
        loop.poll();
        EXPECT_EQ(vm->streamStatus.get(), "Stopped; the glasses did not confirm: " + silence.message());
        EXPECT_FALSE(vm->streamRequested.get());
        EXPECT_FALSE(vm->streamStartedAt.get());
        EXPECT_FALSE(vm->directStreamReceiverRunning.get());
        EXPECT_EQ(vm->lastAction.get(), "Failed: Stop stream - " + silence.message());
        sdk->stopStreamScript.silent = false;
        sdk->stopStreamScript.error.reset();
        sdk->streamRequests.clear();
        vm.reset();
        loop.poll();
    }
}

TEST_F(StreamViewModelTest, FramesRefreshTheStatusOnceASecond)
{
    create();
    connectGlasses();
    vm->toggleStream();
    loop.poll();
    receiver->onStateChanged("Listening at 127.0.0.1:8191");
    loop.poll();
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC phone receiver: Listening at 127.0.0.1:8191");
    receiver->onStateChanged("rendered 1 frames (480x270)"); // not the frame report
    loop.poll();
    EXPECT_FALSE(vm->streamPreviewReady.get());
    receiver->onStateChanged("Rendered 1 frames (480x270)");
    loop.poll();
    EXPECT_TRUE(vm->streamPreviewReady.get());
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC direct phone live");
    vm->streamStatus = "marker"; // shows whether a frame refreshed the status
    for (int frame = 0; frame < 30; ++frame) {
        loop.advance(std::chrono::milliseconds(33));
        receiver->onFrameRendered();
        loop.poll();
    }
    EXPECT_EQ(vm->streamStatus.get(), "marker");
    loop.advance(std::chrono::milliseconds(33));
    receiver->onFrameRendered();
    loop.poll();
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC direct phone live");
    EXPECT_EQ(count("LIVE", "first WebRTC frame received on phone"), 1);
    receiver->onStateChanged("Pipeline PLAYING -> PAUSED");
    loop.poll();
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC direct phone live");
}

// ---- direct-to-phone and the glasses' link

// The camera glasses, the only ones that stream, on Wi-Fi.
GlassesRuntimeState cameraGlassesOnWifi()
{
    return connectedGlassesState(DeviceModel::vorlenLive, HotspotStatus::disabled(), homeWifi(true));
}

GlassesRuntimeState glassesGone(GlassesConnectionState state)
{
    return GlassesRuntimeState(GlassesRuntimeState::Disconnected{state});
}

class DirectStreamLinkTest : public StreamViewModelTest {
protected:
    // The glasses' answer to the start comes a second after the tap, and the first picture with it.
    static constexpr std::int64_t startedAt = 1'700'000'001'000;

    // A direct stream the glasses were asked for, with the phone's receiver listening.
    void startDirectStream()
    {
        create();
        vm->didUpdateGlasses(cameraGlassesOnWifi());
        loop.poll();
        Clock::setWallMillis(startedAt - 1000);
        vm->toggleStream();
        loop.advance(std::chrono::seconds(1));
        ASSERT_EQ(sdk->streamRequests.size(), 1u);
    }
    // Pictures at 10 a second for `span`; the wall clock goes on with the loop's.
    void pictures(std::chrono::milliseconds span)
    {
        for (auto at = std::chrono::milliseconds(0); at < span; at += std::chrono::milliseconds(100)) {
            receiver->onFrameRendered();
            loop.advance(std::chrono::milliseconds(100));
        }
    }
    void loseTheLink(bool tapped)
    {
        if (tapped) {
            vm->disconnect();
            loop.poll();
        }
        vm->didUpdateGlasses(glassesGone(GlassesConnectionState::disconnected));
        loop.poll();
    }
};

// A stream to this phone is live once its first picture is shown: neither the glasses' taking the start nor their
// report that they publish starts its time.
TEST_F(DirectStreamLinkTest, AStreamToThisPhoneCountsFromItsFirstPicture)
{
    ASSERT_NO_FATAL_FAILURE(startDirectStream());
    report({{"status", "streaming"}});
    loop.advance(std::chrono::seconds(3));
    EXPECT_TRUE(vm->streamRequested.get());
    EXPECT_FALSE(vm->streamStartedAt.get());
    EXPECT_EQ(vm->streamElapsedSeconds.get(), 0);

    const auto firstPicture = Clock::wallMillis();
    pictures(std::chrono::seconds(2));
    EXPECT_EQ(vm->streamStartedAt.get(), firstPicture);
    EXPECT_EQ(vm->streamElapsedSeconds.get(), 2);
}

// The glasses publish over Wi-Fi whatever the link does: while their pictures still arrive, the tab says the glasses
// are disconnected beside the picture, its timer counts from the stream's start through the disconnection and the
// reconnection, and what the glasses resolved for it stays. Once they are back, the stream is live again.
TEST_F(DirectStreamLinkTest, AStreamWhosePicturesGoOnOutlivesTheLinkWithItsTimerAndSettings)
{
    for (bool tapped : {true, false}) {
        SCOPED_TRACE(tapped ? "Disconnect tapped" : "link lost");
        ASSERT_NO_FATAL_FAILURE(startDirectStream());
        report({{"status", "streaming"}, {"resolvedConfig", MessageDictionary::object()}});
        pictures(std::chrono::seconds(2));
        ASSERT_EQ(vm->streamStatus.get(), "WebRTC direct phone live");
        ASSERT_EQ(vm->streamStartedAt.get(), startedAt);

        loseTheLink(tapped);
        pictures(std::chrono::seconds(3));
        EXPECT_EQ(vm->streamStartedAt.get(), startedAt) << "the timer restarted at the disconnection";
        EXPECT_EQ(vm->streamStatus.get(), "Glasses disconnected; WebRTC picture still arriving over Wi-Fi");
        EXPECT_TRUE(vm->streamRequested.get());
        EXPECT_TRUE(vm->streamPreviewReady.get());
        EXPECT_TRUE(vm->streamResolvedConfig.get().has_value());

        // The kit's reconnection passes through its connecting state before the glasses are connected again.
        vm->didUpdateGlasses(glassesGone(GlassesConnectionState::connecting));
        loop.poll();
        pictures(std::chrono::milliseconds(500));
        vm->didUpdateGlasses(cameraGlassesOnWifi());
        loop.poll();
        EXPECT_EQ(vm->streamStatus.get(), "WebRTC direct phone live");
        pictures(std::chrono::seconds(2));
        EXPECT_EQ(vm->streamStartedAt.get(), startedAt) << "the timer restarted at the reconnection";
        EXPECT_EQ(vm->streamStatus.get(), "WebRTC direct phone live");
        EXPECT_TRUE(vm->streamPreviewReady.get());
        EXPECT_TRUE(vm->streamResolvedConfig.get().has_value()) << "the card waits for a status again";
        EXPECT_TRUE(vm->directStreamReceiverRunning.get());
        vm.reset();
        loop.poll();
        sdk->streamRequests.clear();
    }
}

// The pictures stop while the glasses are away: the tab says so beside the lost link, and End stream, which cannot
// reach the glasses, ends the stream and the receiver on the phone.
TEST_F(DirectStreamLinkTest, PicturesThatStopWhileTheGlassesAreAwaySayItAndEndStreamEndsItOnThePhone)
{
    ASSERT_NO_FATAL_FAILURE(startDirectStream());
    pictures(std::chrono::seconds(1));
    loseTheLink(true);
    loop.advance(std::chrono::seconds(5));
    EXPECT_EQ(vm->streamStatus.get(), "WebRTC direct phone stopped: No picture from the glasses for 5 s");
    EXPECT_TRUE(vm->streamRequested.get());
    vm->toggleStream();
    loop.poll();
    EXPECT_FALSE(vm->directStreamReceiverRunning.get());
    EXPECT_FALSE(vm->streamRequested.get());
    EXPECT_FALSE(vm->streamStartedAt.get());
    // Not "Stopped": the glasses could not be told, and may still be publishing.
    EXPECT_EQ(vm->streamStatus.get(), "Ended on this phone; the glasses are disconnected. The glasses may still be "
                                      "streaming: the stop is sent when they reconnect.");
    EXPECT_TRUE(vm->streamStopOwed.get());
    EXPECT_EQ(sdk->stopStreamScript.calls, 0);
    vm->didUpdateGlasses(cameraGlassesOnWifi());
    loop.poll();
    EXPECT_EQ(sdk->stopStreamScript.calls, 1);
    EXPECT_FALSE(vm->streamStopOwed.get());
    EXPECT_EQ(vm->streamStatus.get(), "Stream ended: the glasses stopped it after they reconnected");
}

// A stop owed to the glasses goes to camera glasses only, stays owed while they do not confirm it (said on the tab),
// and is owed no more once they report the stream ended by themselves.
TEST_F(DirectStreamLinkTest, AnOwedStopIsSentUntilTheGlassesConfirmOrEndTheStream)
{
    ASSERT_NO_FATAL_FAILURE(startDirectStream());
    pictures(std::chrono::seconds(1));
    loseTheLink(true);
    vm->toggleStream();
    loop.poll();
    ASSERT_EQ(vm->streamStopOwed.get(),
              std::optional<std::string>("Glasses disconnected \u00b7 the stop is sent when they reconnect"));

    // Glasses that do not stream are not asked.
    vm->didUpdateGlasses(connectedForStream());
    loop.poll();
    EXPECT_EQ(sdk->stopStreamScript.calls, 0);
    loseTheLink(false);

    sdk->stopStreamScript.error = BluetoothSdkError("request_timeout", "Stop timed out.", std::nullopt);
    vm->didUpdateGlasses(cameraGlassesOnWifi());
    loop.poll();
    EXPECT_EQ(sdk->stopStreamScript.calls, 1);
    EXPECT_EQ(
        vm->streamStopOwed.get(),
        std::optional<std::string>("The glasses did not confirm the stop \u00b7 it is sent again when they reconnect"));
    EXPECT_EQ(vm->streamStatus.get(),
              "The glasses did not confirm the stream's stop after they reconnected: Stop timed out.");
    EXPECT_EQ(count("TX", vm->streamStatus.get()), 1);

    loseTheLink(false);
    sdk->stopStreamScript.error = std::nullopt;
    vm->didUpdateGlasses(cameraGlassesOnWifi());
    loop.poll();
    EXPECT_EQ(sdk->stopStreamScript.calls, 2);
    EXPECT_FALSE(vm->streamStopOwed.get());

    // A stream the glasses end themselves needs no stop.
    vm.reset();
    loop.poll();
    sdk->streamRequests.clear();
    ASSERT_NO_FATAL_FAILURE(startDirectStream());
    pictures(std::chrono::seconds(1));
    loseTheLink(false);
    vm->toggleStream();
    loop.poll();
    ASSERT_TRUE(vm->streamStopOwed.get());
    report({{"status", "stopped"}});
    EXPECT_FALSE(vm->streamStopOwed.get());
    vm->didUpdateGlasses(cameraGlassesOnWifi());
    loop.poll();
    EXPECT_EQ(sdk->stopStreamScript.calls, 2);
}

// A disconnection before the first picture ends the stream on the tab, as a server stream's does; pictures that come
// after it start no stream of their own and leave the disconnection's line.
TEST_F(DirectStreamLinkTest, ADisconnectionBeforeAnyPictureEndsTheStreamAndLatePicturesStartNone)
{
    ASSERT_NO_FATAL_FAILURE(startDirectStream());
    loseTheLink(false);
    EXPECT_FALSE(vm->streamRequested.get());
    const std::string ended = "Disconnected. The glasses may still be streaming: the stop is sent when they reconnect.";
    EXPECT_EQ(vm->streamStatus.get(), ended);
    pictures(std::chrono::seconds(2));
    receiver->onStateChanged("Pipeline PAUSED -> PLAYING");
    loop.poll();
    EXPECT_FALSE(vm->streamStartedAt.get());
    EXPECT_FALSE(vm->streamPreviewReady.get());
    EXPECT_EQ(vm->streamStatus.get(), ended);
}

// Camera glasses saved by the kit under their Bluetooth address, as a pairing saves them.
Device savedCameraGlasses(const std::string& name, const std::string& address)
{
    return Device({.model = DeviceModel::vorlenLive, .name = name, .identifier = address});
}

class OwedStopTest : public DirectStreamLinkTest {
protected:
    const Device streamed = savedCameraGlasses("Vorlen Live 1A2B", "F0:11:22:33:44:55");
    const Device other = savedCameraGlasses("Vorlen Live 9C8D", "F0:66:77:88:99:AA");

    // The glasses the kit has saved (and connects to next).
    void saved(const std::optional<Device>& device) { sdk->phoneState.defaultDevice = device; }
    // A direct stream of `streamed` whose pictures came, with the glasses gone; End stream tapped or not.
    void streamThenLoseTheGlasses(bool endTapped)
    {
        saved(streamed);
        ASSERT_NO_FATAL_FAILURE(startDirectStream());
        pictures(std::chrono::seconds(1));
        loseTheLink(true);
        ASSERT_TRUE(vm->streamRequested.get());
        if (endTapped) {
            vm->toggleStream();
            loop.poll();
            ASSERT_TRUE(vm->streamStopOwed.get());
        }
    }
    void unpair()
    {
        vm->unpair();
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm->activeAction.get(); }, std::chrono::seconds(10)));
        ASSERT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "unpair"), 1);
        // The kit forgets the glasses it unpaired.
        saved(std::nullopt);
    }
    // The lines a quit leaves in the process log.
    std::vector<std::string> quit()
    {
        LogCapture log;
        bool ended = false;
        Runtime::shared().spawn(
            [](std::shared_ptr<BluetoothViewModel> model, bool& done) -> awaitable<void> {
                co_await model->endGlassesSessionsBeforeQuit();
                done = true;
            }(vm, ended),
            "quit");
        EXPECT_TRUE(loop.advanceUntil([&] { return ended; }, std::chrono::seconds(10)));
        return log.messages();
    }
    void reset()
    {
        vm.reset();
        loop.poll();
        sdk->streamRequests.clear();
        sdk->calls.clear();
        sdk->stopStreamScript.calls = 0;
    }
};

const std::string unsentDetail =
    "Unpaired before the stop could be sent \u00b7 the glasses may still be streaming until they give up";
const std::string unsentStatus =
    "Unpaired before the stop could be sent: the glasses may still be streaming until they give up.";
const std::string unsentAtQuit = "The stream's stop could not be sent before quit: the glasses that streamed are "
                                 "disconnected and may still be streaming until they give up";

// An owed stop belongs to the glasses that streamed: other camera glasses that connect are sent none and the card says
// whom it waits for, their own stream's end does not settle it, and the glasses that streamed get it once back.
TEST_F(OwedStopTest, AnOwedStopGoesOnlyToTheGlassesThatStreamed)
{
    ASSERT_NO_FATAL_FAILURE(streamThenLoseTheGlasses(true));
    saved(other);
    vm->didUpdateGlasses(cameraGlassesOnWifi());
    loop.poll();
    EXPECT_EQ(sdk->stopStreamScript.calls, 0);
    EXPECT_EQ(vm->streamStopOwed.get(),
              std::optional<std::string>(
                  "Other glasses connected \u00b7 the stop waits for the glasses that streamed (Vorlen Live 1A2B)"));
    EXPECT_EQ(vm->streamStatus.get(), "Other glasses connected: the stop is sent when the glasses that streamed "
                                      "(Vorlen Live 1A2B) reconnect; they may still be streaming.");
    report({{"status", "stopped"}});
    EXPECT_TRUE(vm->streamStopOwed.get()) << "the other glasses' end settled the stop";

    loseTheLink(false);
    EXPECT_EQ(vm->streamStopOwed.get(),
              std::optional<std::string>("Glasses disconnected \u00b7 the stop is sent when they reconnect"));
    saved(streamed);
    vm->didUpdateGlasses(cameraGlassesOnWifi());
    loop.poll();
    EXPECT_EQ(sdk->stopStreamScript.calls, 1);
    EXPECT_FALSE(vm->streamStopOwed.get());
    EXPECT_EQ(vm->streamStatus.get(), "Stream ended: the glasses stopped it after they reconnected");
}

// Unpaired glasses can be sent nothing more: whether End stream was tapped while they were away or the stream ran on
// over Wi-Fi, the card leaves STOP PENDING and says the stop was never sent and the glasses may stream on; the kit's
// later reports of no glasses keep the words, and other glasses connected afterwards are sent no stop and take the
// words away.
TEST_F(OwedStopTest, AnUnpairBeforeTheStopCouldBeSentSaysTheGlassesMayStreamOn)
{
    for (bool endTapped : {true, false}) {
        SCOPED_TRACE(endTapped ? "End stream tapped while away" : "stream running on while away");
        ASSERT_NO_FATAL_FAILURE(streamThenLoseTheGlasses(endTapped));
        ASSERT_NO_FATAL_FAILURE(unpair());
        EXPECT_EQ(sdk->stopStreamScript.calls, 0);
        EXPECT_FALSE(vm->streamStopOwed.get());
        EXPECT_FALSE(vm->streamRequested.get());
        EXPECT_FALSE(vm->directStreamReceiverRunning.get());
        EXPECT_EQ(vm->streamStopUnsent.get(), std::optional<std::string>(unsentDetail));
        EXPECT_EQ(vm->streamStatus.get(), unsentStatus);
        EXPECT_EQ(count("TX", "stopStream not sent: the glasses were unpaired before they could be sent it"), 1);

        vm->didUpdateGlasses(glassesGone(GlassesConnectionState::disconnected));
        loop.poll();
        EXPECT_EQ(vm->streamStatus.get(), unsentStatus);
        EXPECT_EQ(vm->streamStopUnsent.get(), std::optional<std::string>(unsentDetail));

        saved(other);
        vm->didUpdateGlasses(cameraGlassesOnWifi());
        loop.poll();
        EXPECT_EQ(sdk->stopStreamScript.calls, 0);
        EXPECT_FALSE(vm->streamStopUnsent.get()) << "the card tells of the glasses unpaired beside new ones";
        EXPECT_FALSE(vm->streamStopOwed.get());
        EXPECT_EQ(vm->streamStatus.get(), "Ready to start stream") << "the line tells of the glasses unpaired";

        // The glasses unpaired may stream on: paired again after the others, they are still sent their stop.
        loseTheLink(false);
        saved(streamed);
        vm->didUpdateGlasses(cameraGlassesOnWifi());
        loop.poll();
        EXPECT_EQ(sdk->stopStreamScript.calls, 1) << "the stop went with the other glasses";
        EXPECT_EQ(vm->streamStatus.get(), "Stream ended: the glasses stopped it after they reconnected");
        reset();
    }

    // Other glasses unpaired leave the stop owed to the glasses that streamed: paired again, they are sent it.
    ASSERT_NO_FATAL_FAILURE(streamThenLoseTheGlasses(true));
    saved(other);
    vm->didUpdateGlasses(cameraGlassesOnWifi());
    loop.poll();
    ASSERT_NO_FATAL_FAILURE(unpair());
    EXPECT_FALSE(vm->streamStopUnsent.get());
    EXPECT_EQ(vm->streamStopOwed.get(),
              std::optional<std::string>("Glasses disconnected \u00b7 the stop is sent when they reconnect"));
    saved(streamed);
    vm->didUpdateGlasses(cameraGlassesOnWifi());
    loop.poll();
    EXPECT_EQ(sdk->stopStreamScript.calls, 1);
    EXPECT_FALSE(vm->streamStopOwed.get());
}

// The glasses unpaired before their stop could be sent, paired again, are sent it at once, as glasses back from a
// disconnection are: the line then says how it ended, and a stop they do not confirm stays owed them.
TEST_F(OwedStopTest, GlassesUnpairedBeforeTheStopCouldBeSentArePairedAgainAndSentIt)
{
    const struct {
        const char* name;
        bool endTapped;
        std::optional<BluetoothSdkError> stopError;
        std::string line;
    } cases[] = {
        {"End stream tapped while away", true, std::nullopt,
         "Stream ended: the glasses stopped it after they reconnected"},
        {"stream running on while away", false, std::nullopt,
         "Stream ended: the glasses stopped it after they reconnected"},
        {"stop not confirmed", true, BluetoothSdkError("request_timeout", "Stop timed out.", std::nullopt),
         "The glasses did not confirm the stream's stop after they reconnected: Stop timed out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(streamThenLoseTheGlasses(c.endTapped));
        ASSERT_NO_FATAL_FAILURE(unpair());
        ASSERT_EQ(vm->streamStatus.get(), unsentStatus);
        vm->didUpdateGlasses(glassesGone(GlassesConnectionState::disconnected));
        loop.poll();

        sdk->stopStreamScript.error = c.stopError;
        // A pairing saves the glasses before the kit reports them connected.
        saved(streamed);
        vm->didUpdateGlasses(cameraGlassesOnWifi());
        loop.poll();
        EXPECT_EQ(sdk->stopStreamScript.calls, 1);
        EXPECT_FALSE(vm->streamStopUnsent.get());
        EXPECT_EQ(vm->streamStatus.get(), c.line);
        if (c.stopError) {
            EXPECT_EQ(vm->streamStopOwed.get(), std::optional<std::string>("The glasses did not confirm the stop "
                                                                           "\u00b7 it is sent again when they "
                                                                           "reconnect"));
        } else {
            EXPECT_FALSE(vm->streamStopOwed.get());
        }
        sdk->stopStreamScript.error = std::nullopt;
        reset();
    }
}

// A quit cannot reach glasses that are away: it says, on the Console and in the process log, that the stop could not
// be sent, whether End stream was tapped, the stream ran on over Wi-Fi, or other glasses are connected. Nothing owed,
// nothing said.
TEST_F(OwedStopTest, AQuitWhileAStopCannotReachTheGlassesSaysItCouldNotBeSent)
{
    struct Case {
        const char* name;
        bool endTapped;
        bool otherConnected;
    };
    for (const Case& c : {Case{"End stream tapped", true, false}, Case{"stream running on", false, false},
                          Case{"other glasses connected", true, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(streamThenLoseTheGlasses(c.endTapped));
        if (c.otherConnected) {
            saved(other);
            vm->didUpdateGlasses(cameraGlassesOnWifi());
            loop.poll();
        }
        const auto lines = quit();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), unsentAtQuit), 1);
        EXPECT_EQ(count("TX", unsentAtQuit), 1);
        EXPECT_EQ(sdk->stopStreamScript.calls, 0);
        reset();
    }

    // The stop reached the glasses once they were back: the quit has nothing to tell.
    ASSERT_NO_FATAL_FAILURE(streamThenLoseTheGlasses(true));
    vm->didUpdateGlasses(cameraGlassesOnWifi());
    loop.poll();
    ASSERT_FALSE(vm->streamStopOwed.get());
    const auto lines = quit();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), unsentAtQuit), 0);
    EXPECT_EQ(count("TX", unsentAtQuit), 0);
}

TEST_F(StreamViewModelTest, DirectStartWithoutLanAddressTriesNoPort)
{
    lanAddress = std::nullopt;
    create();
    connectGlasses();
    vm->toggleStream();
    loop.poll();
    EXPECT_EQ(vm->streamStatus.get(),
              "No LAN IP address found. Connect this computer to Wi-Fi or a network reachable by the glasses.");
    EXPECT_EQ(std::count_if(recorder->calls.begin(), recorder->calls.end(),
                            [](const std::string& c) { return c.find("start") != std::string::npos; }),
              0);
}

// A server stream's start sent to camera glasses on Wi-Fi that do not answer it.
class UnansweredStartTest : public StreamViewModelTest {
protected:
    std::string startUnanswered()
    {
        create();
        vm->didUpdateGlasses(cameraGlassesOnWifi());
        vm->setStreamCloudServerEnabled(true);
        vm->selectStreamProtocol(ExampleStreamProtocol::rtmp);
        loop.poll();
        vm->setStreamUrl("rtmp://192.168.1.20:1935/live/test");
        loop.poll();
        sdk->startStreamScript.silent = true;
        vm->toggleStream();
        loop.advance(std::chrono::seconds(2));
        EXPECT_EQ(sdk->streamRequests.size(), 1u);
        return sdk->streamRequests.empty() ? std::string() : sdk->streamRequests[0].streamId;
    }
};

// A Disconnect while the glasses have not answered a server stream's start cuts it off at once, with one verdict: the
// stop goes when they reconnect, the start's late time-out changes no word of the tab, and its request id stays in
// the Console.
TEST_F(UnansweredStartTest, ADisconnectCutsOffAStartTheGlassesHaveNotAnswered)
{
    const auto id = startUnanswered();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(vm->streamStartPending.get());

    vm->disconnect();
    vm->didUpdateGlasses(glassesGone(GlassesConnectionState::disconnected));
    loop.poll();
    const std::string cut = "Stream start cut off: the glasses disconnected before they answered. In case they "
                            "started, the stop is sent when they reconnect.";
    EXPECT_FALSE(vm->streamStartPending.get());
    EXPECT_FALSE(vm->streamRequested.get());
    EXPECT_EQ(vm->streamStatus.get(), cut);
    EXPECT_EQ(vm->streamStopOwed.get(),
              std::optional<std::string>("Glasses disconnected \u00b7 the stop is sent when they reconnect"));

    // The kit's time-out for the start comes later.
    sdk->startStreamScript.error = BluetoothSdkError(
        "request_timeout", "start stream " + id + " timed out waiting for glasses response.", std::nullopt);
    sdk->startStreamScript.releaseOldest();
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(vm->streamStatus.get(), cut);
    EXPECT_EQ(vm->streamStopOwed.get(),
              std::optional<std::string>("Glasses disconnected \u00b7 the stop is sent when they reconnect"));
    bool idInConsole = false;
    for (const auto& e : vm->events.get())
        idInConsole = idInConsole || e.text.find(id) != std::string::npos;
    EXPECT_TRUE(idInConsole);

    vm->didUpdateGlasses(cameraGlassesOnWifi());
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(std::count(sdk->calls.begin(), sdk->calls.end(), "stopStream"), 1);
    EXPECT_EQ(vm->streamStopOwed.get(), std::nullopt);
    EXPECT_EQ(vm->streamStatus.get(), "Stream start cut off: the glasses confirmed the stop after they reconnected");
}

// LAST ACTION after a start that a disconnection cut off tells of the disconnection, before and after the start's late
// answer or time-out: the older request never comes back over it.
struct CutStartOutcome {
    const char* name;
    bool tapped;
    bool answered;
    const char* lastAction;
};
void PrintTo(const CutStartOutcome& c, std::ostream* os) { *os << c.name; }
const CutStartOutcome cutStartOutcomes[] = {
    {"DisconnectThenAnswer", true, true, "Requested: Disconnect"},
    {"DisconnectThenTimeOut", true, false, "Requested: Disconnect"},
    {"LinkLostThenAnswer", false, true, "Failed: Start stream - cut off by the disconnection"},
    {"LinkLostThenTimeOut", false, false, "Failed: Start stream - cut off by the disconnection"},
};

class CutStartLastAction : public UnansweredStartTest, public ::testing::WithParamInterface<CutStartOutcome> {};

TEST_P(CutStartLastAction, TellsOfTheDisconnection)
{
    const auto& c = GetParam();
    const auto id = startUnanswered();
    ASSERT_FALSE(id.empty());
    if (c.tapped)
        vm->disconnect();
    vm->didUpdateGlasses(glassesGone(GlassesConnectionState::disconnected));
    loop.poll();
    EXPECT_EQ(vm->lastAction.get(), c.lastAction);

    if (!c.answered)
        sdk->startStreamScript.error = BluetoothSdkError(
            "request_timeout", "start stream " + id + " timed out waiting for glasses response.", std::nullopt);
    sdk->startStreamScript.releaseOldest();
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(vm->lastAction.get(), c.lastAction) << "after the start's late outcome";
    EXPECT_FALSE(vm->activeAction.get().has_value());
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CutStartLastAction, ::testing::ValuesIn(cutStartOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

// The stop owed for a start a disconnection cut off, answered once the glasses are back: the card says whether a
// stream was running for it to end. What the glasses say comes as their status while the stop waits; the kit's
// answer names the stream, or falls back on the start's name when the glasses give none.
struct OwedStopAnswer {
    const char* name;
    const char* said; // the glasses' status, with "<id>" for the start's stream id
    bool answerNamesTheStart;
    const char* status;
};
void PrintTo(const OwedStopAnswer& c, std::ostream* os) { *os << c.name; }
class OwedStopOfACutStart : public UnansweredStartTest, public ::testing::WithParamInterface<OwedStopAnswer> {};

TEST_P(OwedStopOfACutStart, TheCardSaysWhetherTheGlassesWereStreaming)
{
    const auto& c = GetParam();
    const auto id = startUnanswered();
    ASSERT_FALSE(id.empty());
    vm->disconnect();
    vm->didUpdateGlasses(glassesGone(GlassesConnectionState::disconnected));
    loop.poll();
    ASSERT_TRUE(vm->streamStopOwed.get());

    auto said = std::string(c.said);
    if (const auto at = said.find("<id>"); at != std::string::npos)
        said.replace(at, 4, id);
    sdk->stopStreamScript.silent = true;
    sdk->stopStreamScript.value =
        StreamStatusEvent(StreamStatus::Lifecycle{StreamState::stopped, c.answerNamesTheStart ? id : std::string()});
    vm->didUpdateGlasses(cameraGlassesOnWifi());
    loop.advance(std::chrono::seconds(1));
    ASSERT_EQ(sdk->stopStreamScript.calls, 1);
    vm->didReceive(BluetoothEvent(StreamStatusEvent(StreamStatus::fromValues(MessageDictionary::parse(said)))));
    sdk->stopStreamScript.releaseOldest();
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(vm->streamStopOwed.get(), std::nullopt);
    EXPECT_EQ(vm->streamStatus.get(), c.status);
}

constexpr const char* notStreaming =
    "Stream ended: the glasses were not streaming when they reconnected; the start had not completed.";
const OwedStopAnswer owedStopAnswers[] = {
    {"StoppedWithAnEmptyId", R"({"status":"stopped","streamId":""})", false, notStreaming},
    {"ErrorNotStreaming", R"({"status":"error_not_streaming"})", true, notStreaming},
    {"ErrorSayingNotStreaming", R"({"status":"error","errorDetails":"NOT_STREAMING"})", true, notStreaming},
    {"StoppedTheStart", R"({"status":"stopped","streamId":"<id>"})", true,
     "Stream ended: the glasses stopped it after they reconnected"},
};
INSTANTIATE_TEST_SUITE_P(Answers, OwedStopOfACutStart, ::testing::ValuesIn(owedStopAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// A start the glasses leave unanswered while connected fails with the kit's words, without its request id.
TEST_F(UnansweredStartTest, AStartThatTimesOutFailsWithoutItsRequestIdOnTheTab)
{
    const auto id = startUnanswered();
    ASSERT_FALSE(id.empty());
    sdk->startStreamScript.error = BluetoothSdkError(
        "request_timeout", "start stream " + id + " timed out waiting for glasses response.", std::nullopt);
    sdk->startStreamScript.releaseOldest();
    loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(vm->streamStartPending.get());
    EXPECT_EQ(vm->streamStatus.get(), "Stream failed: start stream timed out waiting for glasses response.");
    EXPECT_EQ(count("TX", "Start stream failed: start stream " + id + " timed out waiting for glasses response."), 1);
}

} // namespace
} // namespace vorlen::example
