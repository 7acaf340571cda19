/*
 * Tests usage analytics from the clock helpers up to the HTTP requests that a local server
 * receives. Plain tests cover the pure functions, while the AnalyticsServer fixture points the
 * cloud settings at the local server and drives a real client through a TestLoop. Events go from
 * the client to a shared transport that sends one at a time; a failure worth retrying leaves the
 * event in a queue file, and a later delivered event replays that file. Settings and host info are
 * process-wide, so whatever a test overrides has to be put back. The loop must run before requests
 * or the queue are examined.
 */
#include "vorlen/internal/BluetoothSdkAnalytics.hpp"

#include "support/HttpFixture.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/TempDir.hpp"
#include "vorlen/internal/BluetoothSdkAnalyticsTransport.hpp"
#include "vorlen/internal/BluetoothSdkInstallId.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/types/GlassesStatus.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vorlen {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string capturePath = "/i/v0/e/";

// With these defaults a connected snapshot has both a model and a serial number, so observing a
// new connection yields two events, connected and identified.
AnalyticsGlassesSnapshot glasses(bool connected, std::string model = "Vorlen Live", std::string serial = "SN-1",
                                 std::string build = "41")
{
    AnalyticsGlassesSnapshot s;
    s.connected = connected;
    s.model = std::move(model);
    s.serialNumber = std::move(serial);
    s.buildNumber = std::move(build);
    return s;
}

TEST(AnalyticsClock, EpochMillisAndTimestamps)
{
    // Both inputs fall between whole milliseconds: 0.0019 s is 1.9 ms and gives 1, while -0.0005 s
    // is -0.5 ms and gives -1. The result is rounded down; rounding towards zero would turn the
    // second into 0.
    EXPECT_EQ(BluetoothSdkAnalytics::epochMillis(0.0019), 1);
    EXPECT_EQ(BluetoothSdkAnalytics::epochMillis(-0.0005), -1);
    EXPECT_EQ(BluetoothSdkAnalytics::isoTimestamp(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(BluetoothSdkAnalytics::isoTimestamp(1700000000123), "2023-11-14T22:13:20.123Z");
    // The year 2000 is divisible by 400, so it has a 29 February although it is a century year.
    // The 999 must stay in the fraction and not round up to the next second.
    EXPECT_EQ(BluetoothSdkAnalytics::isoTimestamp(951782400999), "2000-02-29T00:00:00.999Z");
}

TEST(AnalyticsEndpoint, FromTheHostSetting)
{
    auto settings = CloudSettings::current();
    // Blanks, line breaks and slashes are stripped from both ends before the path is joined, so
    // all three spellings give the same URL with no doubled slash.
    for (const char* host : {"http://127.0.0.1:8080", " http://127.0.0.1:8080// \n", "/http://127.0.0.1:8080/"}) {
        settings.postHogHost = host;
        CloudSettings::override(settings);
        EXPECT_EQ(BluetoothSdkAnalytics::captureURL(), "http://127.0.0.1:8080/i/v0/e/") << host;
    }
    for (const char* host : {"", "  ", "not a host", "ftp://x", "127.0.0.1:8080"}) {
        settings.postHogHost = host;
        CloudSettings::override(settings);
        EXPECT_EQ(BluetoothSdkAnalytics::captureURL(), std::nullopt) << host;
    }
    // The override outlives the test body, so without this the last unusable host would stay in
    // force for later tests in the process.
    CloudSettings::reset();
}

TEST(AnalyticsConfiguration, HostOptOut)
{
    // Only the JSON boolean true opts out. The string "true" and the number 1 are ignored and
    // leave analytics on, so the value is tested by type and not by truthiness.
    struct Case {
        json info;
        bool enabled;
    } cases[] = {{json::object(), true},
                 {json{{"VorlenBluetoothSdkAnalyticsDisabled", true}}, false},
                 {json{{"VorlenBluetoothSdkAnalyticsDisabled", false}}, true},
                 {json{{"VorlenBluetoothSdkAnalyticsDisabled", "true"}}, true},
                 {json{{"VorlenBluetoothSdkAnalyticsDisabled", 1}}, true}};
    for (const auto& c : cases) {
        HostInfo::setOverride(c.info);
        EXPECT_EQ(resolvedForApp(BluetoothSdkAnalyticsConfiguration(true)).enabled, c.enabled) << c.info.dump();
        // Host info can switch analytics off but not on: a configuration that starts disabled
        // stays disabled in all five cases, even where the key is explicitly false.
        EXPECT_FALSE(resolvedForApp(BluetoothSdkAnalyticsConfiguration(false)).enabled);
    }
    HostInfo::clearOverride();
    // Changing the surface must leave the enabled flag as it was.
    auto rn = withSurface(BluetoothSdkAnalyticsConfiguration(true), "react_native");
    EXPECT_EQ(rn.surface, "react_native");
    EXPECT_TRUE(rn.enabled);
}

TEST(AnalyticsSnapshot, FromGlassesStatus)
{
    // There is no "connected" key here: fully booted glasses count as connected by themselves. The
    // last check below covers the other route, an explicit connected flag, and an empty status
    // counts as not connected.
    auto s = analyticsSnapshot(GlassesStatus(json{{"fullyBooted", true}, {"deviceModel", "G2"}, {"batteryLevel", 80}}));
    EXPECT_TRUE(s.connected);
    EXPECT_TRUE(s.fullyBooted);
    EXPECT_EQ(s.model, "G2");
    EXPECT_EQ(s.batteryLevel, 80);
    EXPECT_FALSE(analyticsSnapshot(GlassesStatus()).connected);
    EXPECT_TRUE(analyticsSnapshot(GlassesStatus(json{{"connected", true}})).connected);
}

TEST(InstallId, CreatedOnceAndKept)
{
    test::TempDir dir;
    Defaults defaults(dir / "defaults.json");
    auto first = BluetoothSdkInstallId::get(defaults);
    // The prefix is 14 characters long and the remaining 36 are the length of a UUID in text form,
    // which makes 50. The loop below starts at 14 for the same reason and accepts only digits,
    // capitals and hyphens.
    EXPECT_EQ(first.size(), 50u);
    EXPECT_TRUE(first.starts_with("vorlen-bt-sdk-"));
    for (char c : first.substr(14))
        EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) ||
                    std::isupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(BluetoothSdkInstallId::get(defaults), first);
    // An empty stored value counts as missing, so the next call creates a new id instead of
    // returning the blank one.
    defaults.setString(std::string(BluetoothSdkInstallId::defaultsKey), "");
    auto replaced = BluetoothSdkInstallId::get(defaults);
    EXPECT_NE(replaced, first);
    EXPECT_TRUE(replaced.starts_with("vorlen-bt-sdk-"));
    // Any non-empty stored value is returned unchanged, even without the usual prefix, so an id
    // that is already in use is not replaced because of its form.
    defaults.setString(std::string(BluetoothSdkInstallId::defaultsKey), "custom id");
    EXPECT_EQ(BluetoothSdkInstallId::get(defaults), "custom id");
}

// Runs the real client, transport and queue against a local HTTP server, with no network beyond
// this machine. Tests change the server's script to choose the answer and then read back its
// requests and the queue file.
class AnalyticsServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from empty host info, so no opt-out key is present unless a test sets one.
        HostInfo::setOverride(json::object());
        // The server has to be running before its base URL is read into the settings below.
        server.start();
        server.on("POST", capturePath, test::ScriptedResponse::json(200, "{}"));
        auto settings = CloudSettings::current();
        // The extra slash is deliberate input: it has to be trimmed, or the requests would miss
        // capturePath.
        settings.postHogHost = server.baseUrl() + "/";
        settings.postHogApiKey = "phc_test_key";
        CloudSettings::override(settings);
        bundle.info = json{{"CFBundleIdentifier", "com.example.host"}, {"CFBundleVersion", "7"}};
    }
    void TearDown() override
    {
        // The client goes first, while the server and the overridden settings it works with still
        // exist.
        client.reset();
        server.stop();
        CloudSettings::reset();
        HostInfo::clearOverride();
    }

    // A second call replaces the client and destroys the earlier one, so a reference from a
    // previous call must not be used afterwards.
    BluetoothSdkAnalytics& make(bool enabled = true)
    {
        client = std::make_unique<BluetoothSdkAnalytics>(BluetoothSdkAnalyticsConfiguration(enabled), nullptr, bundle);
        return *client;
    }

    fs::path queueFile() const { return *BluetoothSdkAnalyticsQueue::defaultFileURL(); }
    // Opens a separate queue object on the file at each call, so the count comes from what was
    // stored and not from the client's own state.
    int queued() const { return BluetoothSdkAnalyticsQueue(queueFile()).count(); }

    // Lets the transport line run dry, waiting in real time for the server's answers.
    void settle()
    {
        // Work already posted to the loop runs first. Without this, the transport could still be
        // idle because nothing had reached it yet, and the wait below would end at once.
        loop.poll();
        // A failed ASSERT in a helper returns from the helper only, so the calling test carries on
        // to its own checks.
        ASSERT_TRUE(loop.runUntil([] { return BluetoothSdkAnalyticsTransport::shared()->idle(); }, 5000ms));
    }

    // Keeps the server's order of arrival, which the replay tests rely on when they index into the
    // result.
    std::vector<json> bodies() const
    {
        std::vector<json> out;
        for (const auto& r : server.requests())
            if (r.path == capturePath)
                out.push_back(json::parse(r.body));
        return out;
    }

    // The closure holds error by reference, so it has to run before this helper returns. A given
    // error shows up as the event's error_code, which lets a test tell its events apart.
    void recordWifi(BluetoothSdkAnalytics& analytics, std::optional<std::string> error = std::nullopt)
    {
        analytics.recordUsage([&](BluetoothSdkUsageTracker& usage) { return usage.wifiSetupSettled(12, error); });
    }

    // Members are built in this order and destroyed in reverse: env must come before loop, which
    // refers into it, and it outlives the server and the client.
    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    test::HttpFixture server;
    HostBundle bundle;
    std::unique_ptr<BluetoothSdkAnalytics> client;
};

TEST_F(AnalyticsServer, StartEventBody)
{
    auto& analytics = make();
    analytics.captureStarted();
    // The second call must add nothing: the start event goes out once per client, hence the single
    // request below.
    analytics.captureStarted();
    settle();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, capturePath);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    auto body = json::parse(requests[0].body);
    // The six are api_key, event, uuid, distinct_id, timestamp and properties; a new top-level
    // field would fail here.
    EXPECT_EQ(body.size(), 6u);
    EXPECT_EQ(body["api_key"], "phc_test_key");
    EXPECT_EQ(body["event"], "bluetooth_sdk_started");
    auto uuid = body["uuid"].get<std::string>();
    EXPECT_EQ(uuid.size(), 36u);
    // Event ids are in lower case, unlike the install id, whose letters are capitals.
    for (char c : uuid)
        EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << uuid;
    EXPECT_EQ(body["distinct_id"], BluetoothSdkInstallId::get());
    auto timestamp = body["timestamp"].get<std::string>();
    // The form is 2023-11-14T22:13:20.123Z: 19 characters up to the seconds, the point at index
    // 19, three digits and the Z, which makes 24.
    EXPECT_EQ(timestamp.size(), 24u);
    EXPECT_EQ(timestamp.back(), 'Z');
    EXPECT_EQ(timestamp[19], '.');

    auto p = body["properties"];
    EXPECT_EQ(p["event_kind"], "sdk_started");
    EXPECT_EQ(p["$process_person_profile"], false);
    EXPECT_EQ(p["event_source"], "vorlen_bluetooth_sdk");
    EXPECT_EQ(p["sdk_platform"], "ios");
    EXPECT_EQ(p["sdk_surface"], "ios");
    EXPECT_EQ(p["app_identifier"], "com.example.host");
    EXPECT_EQ(p["app_bundle_identifier"], "com.example.host");
    EXPECT_EQ(p["os_platform"], "ios");
    EXPECT_EQ(p["os_version"], HostInfo::operatingSystemVersion());
    EXPECT_EQ(p["phone_manufacturer"], "Apple");
    EXPECT_TRUE(p["locale"].is_string());
    // The locale must not use the underscore form, such as en_US.
    EXPECT_EQ(p["locale"].get<std::string>().find('_'), std::string::npos);
    EXPECT_TRUE(p["timezone"].is_string());
    EXPECT_TRUE(p["sdk_version"].is_string());
    EXPECT_EQ(p["app_build"], "7");
    EXPECT_EQ(p["app_install_source"], "unknown");
    EXPECT_EQ(p["app_build_type"], HostInfo::buildType());
    EXPECT_FALSE(fs::exists(queueFile()));
}

TEST_F(AnalyticsServer, OptedOutSendsAndStoresNothing)
{
    // Set before the client is made, so the opt-out holds from its first call.
    HostInfo::setOverride(json{{"VorlenBluetoothSdkAnalyticsDisabled", true}});
    auto& analytics = make();
    EXPECT_FALSE(analytics.isEnabled());
    bool mutated = false;
    analytics.captureStarted();
    analytics.recordUsage([&](BluetoothSdkUsageTracker&) {
        mutated = true;
        return std::optional<AnalyticsEvent>();
    });
    analytics.updateUsage([&](BluetoothSdkUsageTracker&) { mutated = true; });
    analytics.observeGlassesStatus(glasses(true), [] { return false; });
    // Turns the loop once, so that anything posted by mistake would show up in the checks that
    // follow.
    loop.poll();
    EXPECT_FALSE(mutated);
    EXPECT_EQ(server.requestCount(), 0u);
    // Opting out also means that no install id is created, so the id must not be fetched before
    // the enabled check.
    EXPECT_FALSE(Defaults::standard().contains(std::string(BluetoothSdkInstallId::defaultsKey)));
    EXPECT_FALSE(fs::exists(queueFile()));

    // The tracker still followed the glasses: their disconnect later is seen as one.
    auto& off = make(false);
    off.observeGlassesStatus(glasses(true), [] { return false; });
    off.observeGlassesStatus(glasses(false), [] { return false; });
    loop.poll();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AnalyticsServer, DeliveryOutcomesByStatus)
{
    // Success and most client errors end the event's life, since sending it again would not help a
    // 400 or a 404. Timeouts (408), rate limits (429), server errors and the 301 redirect keep it
    // for a later try.
    struct Case {
        int status;
        int queuedAfter;
    } cases[] = {{200, 0}, {204, 0}, {408, 1}, {429, 1}, {500, 1}, {503, 1},
                 {301, 1}, {400, 0}, {401, 0}, {404, 0}, {499, 0}};
    auto& analytics = make();
    for (const auto& c : cases) {
        // Each case must start from an empty queue, or the entry left by 408 would be counted
        // again under 429. Removing a file that does not exist is no error, which covers the cases
        // that queue nothing.
        fs::remove(queueFile());
        server.clearScripts();
        // No body: a 204 carries none on the wire, and stray bytes would spoil the kept-alive connection.
        server.on("POST", capturePath, test::ScriptedResponse::json(c.status, ""));
        recordWifi(analytics);
        settle();
        EXPECT_EQ(queued(), c.queuedAfter) << c.status;
    }
}

TEST_F(AnalyticsServer, AnswerBeyondItsCapIsARetry)
{
    auto& analytics = make();
    // The body is 2 + 65536 = 65538 bytes, two over the cap of 65536. The status is 200, yet the
    // event is kept, because an answer that cannot be read in full does not count as a delivery.
    server.on("POST", capturePath, test::ScriptedResponse::json(200, "{}" + std::string(64 * 1024, ' ')));
    recordWifi(analytics);
    loop.poll();
    // The transfer ends as the body passes the cap, and the failed send with it: no virtual time passes.
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(loop.runUntil([] { return http::HttpClient::shared().activeTransfers() == 0; }));
    settle();
    EXPECT_EQ(queued(), 1);

    // Drops the entry from the first half, so the final count speaks only for the second event.
    fs::remove(queueFile());
    // Here the body is 2 + 65534 = 65536 bytes, exactly the cap, and it is accepted: the limit is
    // inclusive.
    server.on("POST", capturePath, test::ScriptedResponse::json(200, "{}" + std::string(64 * 1024 - 2, ' ')));
    recordWifi(analytics);
    settle();
    EXPECT_EQ(queued(), 0);
}

TEST_F(AnalyticsServer, QueuedWithoutKeyAndReplayedInOrderWithFirstUuid)
{
    auto& analytics = make();
    server.on("POST", capturePath, test::ScriptedResponse::json(503, "{}"));
    recordWifi(analytics, "first");
    recordWifi(analytics, "second");
    settle();
    // Both sends failed with 503, and neither set off a replay: the server has seen just two
    // requests.
    ASSERT_EQ(queued(), 2);
    auto sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    std::ifstream in(queueFile());
    // The file holds one JSON object per line. The key is left out of the stored payload and
    // filled in at sending time, so a queued event follows a later change of key.
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.find("phc_test_key"), std::string::npos);
        EXPECT_FALSE(json::parse(line)["payload"].contains("api_key"));
    }

    auto settings = CloudSettings::current();
    settings.postHogApiKey = "phc_new_key";
    CloudSettings::override(settings);
    server.on("POST", capturePath, test::ScriptedResponse::json(200, "{}"));
    // The start event is delivered, and that success sets off the replay of the two stored events.
    analytics.captureStarted();
    settle();
    auto all = bodies();
    // Two failed sends, the start event and two replays make five; the replays are therefore at
    // index 3 and 4.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2]["event"], "bluetooth_sdk_started");
    for (int i = 0; i < 2; ++i) {
        // A replay is the same event, not a new one: uuid, timestamp, id and properties date from
        // the first attempt, and only the key is current.
        EXPECT_EQ(all[3 + i]["uuid"], sent[i]["uuid"]);
        EXPECT_EQ(all[3 + i]["timestamp"], sent[i]["timestamp"]);
        EXPECT_EQ(all[3 + i]["distinct_id"], sent[i]["distinct_id"]);
        EXPECT_EQ(all[3 + i]["properties"], sent[i]["properties"]);
        EXPECT_EQ(all[3 + i]["api_key"], "phc_new_key");
    }
    EXPECT_EQ(all[3]["properties"]["error_code"], "first");
    EXPECT_EQ(all[4]["properties"]["error_code"], "second");
    // A fully drained queue leaves no file behind, not an empty one.
    EXPECT_FALSE(fs::exists(queueFile()));
}

TEST_F(AnalyticsServer, ReplayStopsAtTheFirstRetry)
{
    auto& analytics = make();
    server.on("POST", capturePath, test::ScriptedResponse::json(500, "{}"));
    recordWifi(analytics, "a");
    recordWifi(analytics, "b");
    settle();
    ASSERT_EQ(queued(), 2);
    // The start event is delivered; its replay gets one retry and keeps both entries.
    server.once("POST", capturePath, test::ScriptedResponse::json(200, "{}"));
    // The single 200 scripted above is used up by the start event, so the replays that follow meet
    // the standing 500 again.
    analytics.captureStarted();
    settle();
    EXPECT_EQ(queued(), 2);
    // Two replay passes run and each gives up at its first entry. If a pass went on to the second
    // entry after a failure, there would be seven requests instead of five.
    EXPECT_EQ(bodies().size(), 2u + 1u + 1u + 1u); // two failures, the start, one replay, the start's own replay
}

TEST_F(AnalyticsServer, SilentServerGivesARetryAfterTheTimeOut)
{
    test::ScriptedResponse silent;
    silent.mode = test::ScriptedResponse::Mode::neverAnswer;
    server.on("POST", capturePath, silent);
    auto& analytics = make();
    recordWifi(analytics);
    loop.poll();
    // The request must have reached the server before virtual time moves, so that the time-out
    // strikes a transfer that is really in flight.
    ASSERT_TRUE(server.waitForRequests(1));
    loop.advance(3s);
    // The condition is never true, so this simply gives the transfer 50 ms of real time in which
    // to end too early.
    loop.runUntil([] { return false; }, 50ms);
    // After 3 s the send is still open, and an event in flight is not yet in the queue; it is
    // stored only once its send has failed. The time-out falls within the next 3 s.
    EXPECT_EQ(queued(), 0);
    loop.advance(3s);
    ASSERT_TRUE(loop.runUntil([] { return BluetoothSdkAnalyticsTransport::shared()->idle(); }, 5000ms));
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(http::HttpClient::shared().activeTransfers(), 0u);
}

TEST_F(AnalyticsServer, WorkLeftAtShutdownIsReleased)
{
    test::ScriptedResponse silent;
    silent.mode = test::ScriptedResponse::Mode::neverAnswer;
    server.on("POST", capturePath, silent);
    auto& analytics = make();
    for (int i = 0; i < 3; ++i)
        recordWifi(analytics);
    // settle() would not do here: with a server that stays silent the transport does not become
    // idle until virtual time is advanced.
    loop.poll();
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_FALSE(BluetoothSdkAnalyticsTransport::shared()->idle());
    // The loop goes away with one send in flight and two queued; the leak checker watches what remains.
}

TEST_F(AnalyticsServer, CallsFromAnotherThreadRunOnTheMainLoop)
{
    auto& analytics = make();
    // These locals are written through references from the other thread or from the loop, so they
    // are atomic and must live until the loop has run the closures.
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{false};
    std::thread caller([&] {
        analytics.updateUsage([&](BluetoothSdkUsageTracker& usage) {
            onMain = loop.runtime().isMain();
            usage.videoRequested("video-1", 1, 2, 3, true, 4);
        });
        // Relies on the update above having run first: the event needs the request noted there.
        // The width of 1 checked at the end can only come from that earlier call.
        analytics.recordUsage(
            [](BluetoothSdkUsageTracker& usage) { return usage.videoStatus("video-1", "camera_busy", false, 0); });
        done = true;
    });
    // The loop has to turn before the join. A call that waits for the main loop would otherwise
    // never return, and the join would hang.
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }));
    caller.join();
    settle();
    EXPECT_TRUE(onMain);
    auto all = bodies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]["event"], "bluetooth_sdk_video_recorded");
    EXPECT_EQ(all[0]["properties"]["width"], 1);
}

TEST_F(AnalyticsServer, PropertyLayers)
{
    auto& analytics = make();
    // Starting from a disconnected state makes the next snapshot a new connection that is
    // reported.
    analytics.initializeGlassesStatus(glasses(false));
    // The blanks around the serial number are trimmed, so it is reported as SN-9.
    analytics.observeGlassesStatus(glasses(true, "G2", "  SN-9 ", "55"), [] { return false; });
    analytics.recordUsage([](BluetoothSdkUsageTracker&) {
        return std::optional<AnalyticsEvent>(
            AnalyticsEvent{"bluetooth_sdk_wifi_setup", json{{"glasses_model", "own model"}, {"sdk_surface", "mine"}}});
    });
    settle();
    auto all = bodies();
    ASSERT_EQ(all.size(), 3u); // connected, identified, usage
    EXPECT_EQ(all[0]["event"], "bluetooth_sdk_glasses_connected");
    EXPECT_FALSE(all[0]["properties"].contains("glasses_device_id")); // connection events carry no context
    EXPECT_EQ(all[1]["event"], "bluetooth_sdk_glasses_identified");
    auto p = all[2]["properties"];
    // Three layers meet here, and the more specific one wins: the event's own model replaces G2
    // from the glasses, and its own surface replaces the default ios. Values that the event does
    // not set, such as the id and build number, come from the glasses.
    EXPECT_EQ(p["glasses_model"], "own model");
    EXPECT_EQ(p["glasses_device_id"], "SN-9");
    EXPECT_EQ(p["glasses_build_number"], "55");
    EXPECT_EQ(p["sdk_surface"], "mine");
}

TEST_F(AnalyticsServer, EventWithoutJsonFormIsDropped)
{
    auto& analytics = make();
    analytics.recordUsage([](BluetoothSdkUsageTracker&) {
        // The byte c3 opens a two-byte UTF-8 character that never ends, and nlohmann::json refuses
        // to serialise such a string. The event is given up before sending and is not queued,
        // since every replay would fail the same way.
        return std::optional<AnalyticsEvent>(AnalyticsEvent{"bluetooth_sdk_wifi_setup", json{{"bad", "\xc3"}}});
    });
    settle();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(fs::exists(queueFile()));
}

TEST_F(AnalyticsServer, DisconnectReasons)
{
    auto& analytics = make();
    auto reasons = [&] {
        std::vector<std::string> out;
        for (const auto& b : bodies())
            if (b["event"] == "bluetooth_sdk_glasses_disconnected")
                out.push_back(b["properties"]["disconnect_reason"]);
        return out;
    };
    analytics.observeGlassesStatus(glasses(true), [] { return false; });
    analytics.noteDisconnectRequested("user_disconnect");
    int asked = 0;
    // The comma expression counts the call and then answers true, meaning that Bluetooth is off.
    // Had it been asked, the reason would have been bluetooth_off.
    analytics.observeGlassesStatus(glasses(false), [&] { return ++asked, true; });
    EXPECT_EQ(asked, 0); // a requested reason needs no Bluetooth check

    analytics.noteDisconnectRequested("forget"); // not connected: ignored
    analytics.observeGlassesStatus(glasses(true), [] { return false; });
    analytics.observeGlassesStatus(glasses(false), [] { return false; });

    analytics.observeGlassesStatus(glasses(true), [] { return false; });
    // With no reason requested, the callback decides: true gives bluetooth_off, false gives
    // link_lost.
    analytics.observeGlassesStatus(glasses(false), [] { return true; });

    // A reason noted and then overtaken by a new connection is never used.
    analytics.observeGlassesStatus(glasses(true, ""), [] { return false; });
    analytics.noteDisconnectRequested("cancel");
    analytics.observeGlassesStatus(glasses(true, "G2"), [] { return false; }); // the owed connected event
    analytics.observeGlassesStatus(glasses(false), [] { return false; });
    settle();
    // The second entry shows that "forget" was not kept for the next connection, and the fourth
    // that "cancel" was dropped when the delayed connected event went out.
    EXPECT_EQ(reasons(), (std::vector<std::string>{"user_disconnect", "link_lost", "bluetooth_off", "link_lost"}));
}

} // namespace
} // namespace vorlen
