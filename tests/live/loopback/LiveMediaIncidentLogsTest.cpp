/*
 * Follows incident logs from a simulated pair of glasses over BLE to a local HTTP server that
 * plays the cloud. A report is requested with sendIncidentId, which ties two file names to it;
 * files arriving under those names are then uploaded or held. The logcat is uploaded as it
 * arrives, while the firmware log is saved to disk, confirmed to the glasses and uploaded later.
 * The tests read the messages sent to the glasses, the server's requests, the held files and the
 * log, moving time with the loop and, for ownership of the file names, with a separate relay
 * clock.
 */
#include "live/LiveMediaFixture.hpp"

#include "support/HeapUsage.hpp"
#include "support/HttpFixture.hpp"
#include "vorlen/live/media/BlePhotoUploadService.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::HttpFixture;
using test::ScriptedResponse;
namespace fs = std::filesystem;

constexpr const char* kIncident = "Inc-42x";
// Relay names are built from the incident id: B for the firmware log or L for the logcat, then the
// id in lower case without its hyphen, filled with zeros to 16 characters. "Inc-42x" and "X" thus
// give "Binc42x000000000" and "Bx00000000000000". Ids that differ only in case collide.
constexpr const char* kFirmware = "Binc42x000000000";
constexpr const char* kLogcat = "Linc42x000000000";

class IncidentLogTest : public LiveMediaFixture {
protected:
    IncidentLogTest()
    {
        server.start();
        // The leading space is deliberate: a later test expects it to survive into the
        // Authorization header.
        DeviceStore::shared().apply("bluetooth", "core_token", " tok-1");
    }
    // Runs before the base fixture is torn down, so the server is stopped while the rest of the
    // setup still exists.
    ~IncidentLogTest() override { server.stop(); }

    // Turns a refusal into "code: message" for a single comparison; an empty result means that the
    // call was accepted. Exceptions of other types pass through and fail the test.
    std::string code(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const BluetoothSdkError& error) {
            return error.code() + ": " + error.message();
        }
        return "";
    }

    // Sends the whole file in order and then gives the loop 300 ms to take it in. Tests on hold
    // times must count these 300 ms as already elapsed.
    void sendLog(const std::string& name, const Bytes& data)
    {
        for (const auto& f : peers::filePacketFrames(name, data))
            peer->sendFrame(f);
        loop.advance(300ms);
    }

    // Looks through all confirmations sent so far, so an earlier one with the same name and
    // outcome also satisfies it. A test that repeats a transfer has to compare counts instead.
    bool confirmed(const std::string& name, bool success) const
    {
        for (const auto& m : sent("transfer_complete"))
            if (m["fileName"] == name && m["success"] == success)
                return true;
        return false;
    }

    // Firmware logs wait here as one JSON file per incident, and a file's disappearance is how the
    // tests see that its log is settled.
    fs::path heldDir() const { return Paths::applicationSupport() / "VorlenLive_HeldBes"; }

    HttpFixture server;
    // Seconds, read through a callback at the time of use. Moving it does not run the loop's
    // timers, so a test can pass the 600 s hold at once.
    double relayClock = 1000;
};

TEST_F(IncidentLogTest, RequestingLogsAndItsRefusals)
{
    connect();
    // The ready session already got the stored token once.
    const auto tokensAtReady = sent("auth_token").size();
    driver->media().incidentRelayClock = [this] { return relayClock; };
    // A token of blanks counts as missing, just as the URL of white space does further down.
    DeviceStore::shared().apply("bluetooth", "core_token", "  ");
    EXPECT_EQ(code([&] { driver->sendIncidentId("X", "https://c"); }),
              "core_token_unavailable: Cannot request incident logs without the current Core access token.");
    DeviceStore::shared().apply("bluetooth", "core_token", "tok-1");
    EXPECT_EQ(code([&] { driver->sendIncidentId("X", " \n"); }),
              "core_url_unavailable: Cannot request incident logs without the signed-in Core's URL.");

    EXPECT_EQ(code([&] { driver->sendIncidentId("X", "https://c//"); }), "");
    loop.advance(500ms);
    EXPECT_TRUE(log.contains("LIVE: Queued incidentId to glasses for log upload: X (BLE relay Bx00000000000000, "
                             "Lx00000000000000)"));
    ASSERT_EQ(sent("auth_token").size(), tokensAtReady + 1);
    // The current token goes out along with the request, so the glasses do not rely on the one
    // they got at ready.
    EXPECT_EQ(sent("auth_token").back()["coreToken"], "tok-1");
    EXPECT_EQ(sent("upload_incident_logs").at(0)["incidentId"], "X");

    // "x" and "X" share file names: another incident must wait 600 s for them.
    relayClock += 599.9;
    EXPECT_EQ(code([&] { driver->sendIncidentId("x", "https://c"); }),
              "incident_relay_busy: BLE relay Bx00000000000000 is still owned by report X.");
    EXPECT_EQ(code([&] { driver->sendIncidentId("X", "https://c"); }), ""); // the owner itself is never busy
    // Exactly 600 s after the owner's latest request the names are free, so the limit itself no
    // longer counts as busy.
    relayClock += 600;
    EXPECT_EQ(code([&] { driver->sendIncidentId("x", "https://c"); }), "");

    EXPECT_EQ(code([&] { driver->sendBesCrashReported("key-1", "rep-1"); }), "");
    loop.advance(500ms);
    // Compares the whole object, so an additional or missing field fails too.
    EXPECT_EQ(sent("bes_crash_reported").at(0),
              (json{{"type", "bes_crash_reported"}, {"incidentKey", "key-1"}, {"reportId", "rep-1"}}));

    // The driver reconnects at once after a drop; unreachable glasses keep the link down.
    peer->setUnreachable(true);
    peer->dropLink();
    loop.advance(100ms);
    EXPECT_EQ(code([&] { driver->sendBesCrashReported("k", "r"); }),
              "glasses_not_connected: Cannot report the BES crash because the glasses BLE link is not ready.");
    EXPECT_EQ(code([&] { driver->sendIncidentId("X", "https://c"); }),
              "glasses_not_connected: Cannot request incident logs because the glasses BLE link is not ready.");
}

TEST_F(IncidentLogTest, TheFirmwareLogFollowsTheLogcat)
{
    connect();
    server.on("POST", "/cloud/api/client/reports/Inc-42x/artifacts", ScriptedResponse::json(201, "{}"));
    // The base URL has a path of its own and a trailing slash. Both must be joined to the API path
    // without doubling the slash, giving "/cloud/api/client/...".
    driver->sendIncidentId(kIncident, server.url("/cloud/"));
    loop.advance(500ms);

    const auto firmware = peers::sampleFile(900);
    sendLog(kFirmware, firmware);
    EXPECT_TRUE(log.contains("LIVE: Saved BES log until the MTK log is uploaded: Inc-42x"));
    EXPECT_TRUE(confirmed(kFirmware, true));
    EXPECT_TRUE(fs::exists(heldDir() / "Inc-42x.json"));
    // The glasses have their confirmation although nothing has been uploaded: storing the log on
    // disk is enough for that.
    EXPECT_EQ(server.requestCount(), 0u);

    const auto logcat = peers::sampleFile(1300);
    sendLog(kLogcat, logcat);
    // Waits for the file to go as well as for the second request, because the held copy is removed
    // only once its upload has been answered.
    ASSERT_TRUE(
        loop.runUntil([&] { return server.requestCount() == 2 && !fs::exists(heldDir() / "Inc-42x.json"); }, 10s));
    loop.advance(500ms);
    const auto requests = server.requests();
    // The order is the point: the firmware log arrived first but is posted second.
    EXPECT_EQ(requests[0].body, std::string(logcat.begin(), logcat.end()));
    EXPECT_EQ(requests[1].body, std::string(firmware.begin(), firmware.end()));
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer  tok-1"); // as stored
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_TRUE(confirmed(kLogcat, true));
    EXPECT_TRUE(log.contains("LIVE: ✅ Incident log BLE relay uploaded (logcat)"));
    EXPECT_TRUE(log.contains("LIVE: ✅ Incident log BLE relay uploaded (firmware)"));
}

// A cloud that stalls, trickles or never ends its answer fails the logcat's upload within its bound, with a few
// kilobytes of the answer held at most and the connection closed; the glasses are told to send the log again.
TEST_F(IncidentLogTest, AnUploadToACloudThatStallsTricklesOrNeverEndsFailsInTime)
{
    using Mode = ScriptedResponse::Mode;
    // One way for the cloud to misbehave, and the longest loop time the upload may take to fail
    // under it.
    struct Case {
        const char* name;
        ScriptedResponse answer;
        Clock::duration within;
    };
    // The idle limit of 60 s, then the total of 120 s (each measured to the next 2 s step).
    const std::vector<Case> cases{
        {"silent", {.mode = Mode::neverAnswer}, 62s},
        {"trickling", {.chunks = std::vector<std::string>(20'000, "x"), .pause = 5ms, .chunkedEncoding = true}, 122s},
        // Ended by the cap, before any time limit could end it (the steps race the answer's bytes).
        {"endless", {.mode = Mode::endlessBody}, 59s},
        {"closing", {.mode = Mode::closeWithoutAnswer}, 2s},
    };
    connect();
    const std::string path = "/api/client/reports/Inc-42x/artifacts";
    driver->sendIncidentId(kIncident, server.baseUrl());
    loop.advance(500ms);
    const std::string failed = "LIVE: ❌ Incident log BLE relay upload failed (logcat) status=none";
    // Counts refusals of the logcat. All cases use the same file name, so merely finding one would
    // be satisfied by an earlier case.
    const auto refusals = [&] {
        const auto all = sent("transfer_complete");
        return std::count_if(all.begin(), all.end(),
                             [](const json& m) { return m["fileName"] == kLogcat && m["success"] == false; });
    };
    // The server's count of closed connections runs on across the cases, so each case has to
    // exceed the previous total.
    std::size_t closedBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", path, c.answer);
        // Log, server and sent messages also carry over from case to case; these starting values
        // let each case check only its own increase.
        const auto requests = server.requestCount();
        const auto refused = refusals();
        const auto failures = log.count(failed);
        sendLog(kLogcat, peers::sampleFile(1300));
        ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() > requests; }, 10s));

        const auto began = Clock::now();
        const auto heapBefore = testing::heapInUse();
        std::size_t heapPeak = heapBefore;
        // Samples the heap on each check, so a peak between two steps of the loop is noticed as
        // well.
        const auto ended = [&] {
            heapPeak = std::max(heapPeak, testing::heapInUse());
            return log.count(failed) > failures;
        };
        // Besides success there are two ways out: 200 s of loop time, and 64 MiB of growth. The
        // second makes an upload that keeps the whole answer fail here instead of using up the
        // machine's memory.
        while (!ended() && Clock::now() - began < 200s && heapPeak - heapBefore < (64u << 20)) {
            const auto written = server.bytesWritten();
            // Gives the server up to 50 ms to deliver more bytes before time jumps by 2 s. Without
            // this pause the loop's clock could race ahead of an answer that is still arriving.
            loop.runUntil([&] { return ended() || server.bytesWritten() > written; }, 50ms);
            loop.advance(2s);
        }
        ASSERT_TRUE(ended()) << "heap grew by " << (heapPeak - heapBefore) << " bytes";
        EXPECT_LE(Clock::now() - began, c.within);
        // 4 MiB leaves room for ordinary buffers while still showing that an endless body is not
        // collected.
        EXPECT_LT(heapPeak - heapBefore, 4u << 20) << "the answer is not kept";
        loop.advance(500ms);
        EXPECT_EQ(refusals(), refused + 1);
        EXPECT_EQ(server.requestCount(), requests + 1) << "a logcat is posted once";
        // The server may notice the closing slightly later than the client reports its failure, so
        // this is waited for.
        EXPECT_TRUE(loop.runUntil([&] { return server.closedConnections() > closedBefore; }));
        closedBefore = server.closedConnections();
    }
}

TEST_F(IncidentLogTest, HeldLogsRetryUntilTheCloudAnswersForGood)
{
    connect();
    const std::string path = "/api/client/reports/Inc-42x/artifacts";
    // The scripted answers are used up in order: both 500s belong to the first cycle, which tries
    // twice, and the 409 meets the second cycle.
    server.once("POST", path, ScriptedResponse::text(500, "x"));
    server.once("POST", path, ScriptedResponse::text(500, "x"));
    server.once("POST", path, ScriptedResponse::text(409, "dup"));
    driver->sendIncidentId(kIncident, server.baseUrl());
    loop.advance(500ms);
    sendLog(kFirmware, peers::sampleFile(500));

    // No logcat transfer running: the first check, 30 s after holding, starts the upload; 500 twice fails the cycle.
    loop.advance(29s);
    // 29.3 s after the file was sent, just short of the first check; the next step takes it to
    // 30.8 s.
    EXPECT_EQ(server.requestCount(), 0u);
    loop.advance(1500ms);
    ASSERT_TRUE(
        loop.runUntil([&] { return log.contains("LIVE: BES log upload failed after the MTK log for Inc-42x"); }, 10s));
    EXPECT_EQ(server.requestCount(), 2u);

    // 60 s later the next cycle is refused for good: the stored file goes and nothing follows.
    loop.advance(61s);
    ASSERT_TRUE(
        loop.runUntil([&] { return log.contains("LIVE: Cloud refused the BES log for Inc-42x: HTTP 409"); }, 10s));
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_FALSE(fs::exists(heldDir() / "Inc-42x.json"));
    // Two more retry intervals of 60 s would fit in here, so an unchanged count shows that no
    // timer is left.
    loop.advance(120s);
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(IncidentLogTest, ReplacedHeldLogWaitsTakeEffectForTheNextTimer)
{
    connect();
    const std::string path = "/api/client/reports/Inc-42x/artifacts";
    server.once("POST", path, ScriptedResponse::text(500, "x"));
    server.once("POST", path, ScriptedResponse::text(500, "x"));
    server.on("POST", path, ScriptedResponse::json(200, "{}"));
    // Set before the log arrives, so it governs the first check: nothing at 4.3 s, an upload by
    // 5.8 s.
    driver->media().besHoldSeconds = 5s;
    driver->sendIncidentId(kIncident, server.baseUrl());
    loop.advance(500ms);
    sendLog(kFirmware, peers::sampleFile(500));
    // Changed while the log is held: the retry after the failed cycle waits 20 s, not 60 s.
    driver->media().besRetrySeconds = 20s;

    loop.advance(4s);
    EXPECT_EQ(server.requestCount(), 0u);
    loop.advance(1500ms);
    ASSERT_TRUE(
        loop.runUntil([&] { return log.contains("LIVE: BES log upload failed after the MTK log for Inc-42x"); }, 10s));
    EXPECT_EQ(server.requestCount(), 2u);
    // Past the new wait of 20 s but far from the old 60 s, so a third request can only come from
    // the replaced value.
    loop.advance(21s);
    ASSERT_TRUE(loop.runUntil([&] { return !fs::exists(heldDir() / "Inc-42x.json"); }, 5s));
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(IncidentLogTest, StoredLogsResumeAtGlassesReady)
{
    // The files must be in place before connect(), since stored logs are picked up when the
    // glasses become ready.
    fs::create_directories(heldDir());
    // A record as an earlier run would have left it. "AQID" is base64 for the bytes 1, 2, 3, and
    // the slash in the id must reach the server as %2F so that it stays a single path segment.
    std::ofstream(heldDir() / "a_b.json") << json{
        {"incidentId", "a/b"},
        {"apiBaseUrl", server.baseUrl()},
        {"tokenOwner", nullptr},
        {"bytesBase64", "AQID"}}.dump();
    // "%%" is not base64, so this record cannot be restored. It is deleted rather than tried again
    // at the next connection.
    std::ofstream(heldDir() / "bad.json")
        << json{{"incidentId", "c"}, {"apiBaseUrl", "x"}, {"bytesBase64", "%%"}}.dump();
    server.on("POST", "/api/client/reports/a%2Fb/artifacts", ScriptedResponse::json(200, "{}"));
    connect();
    ASSERT_TRUE(
        loop.runUntil([&] { return log.contains("LIVE: Resumed BES log upload finished for a/b: HTTP 200"); }, 10s));
    EXPECT_EQ(server.requests().at(0).body, "\x01\x02\x03");
    EXPECT_TRUE(log.contains("LIVE: Dropping unreadable persisted BES log: bad.json"));
    EXPECT_FALSE(fs::exists(heldDir() / "a_b.json"));
    EXPECT_FALSE(fs::exists(heldDir() / "bad.json"));
}

TEST_F(IncidentLogTest, ARelayTransferWithGapsIsResentAndAFailureEndsTheRelay)
{
    connect();
    server.on("POST", "/api/client/reports/Inc-42x/artifacts", ScriptedResponse::json(200, "{}"));
    driver->sendIncidentId(kIncident, server.baseUrl());
    loop.advance(500ms);
    const auto firmware = peers::sampleFile(2000);
    const auto frames = peers::filePacketFrames(kFirmware, firmware);
    // Packet 3 of the five is left out. The arrival of the last one, packet 4, triggers the check
    // that finds the gap.
    for (const auto i : {0, 1, 2, 4})
        peer->sendFrame(frames[static_cast<std::size_t>(i)]);
    loop.advance(300ms);
    EXPECT_TRUE(log.contains("LIVE: ❌ BLE incident log transfer incomplete. Missing 1 packets"));
    EXPECT_TRUE(confirmed(kFirmware, false));
    sendLog(kFirmware, firmware); // the resend opens a fresh session
    EXPECT_TRUE(confirmed(kFirmware, true));
    // Counts two starts, which shows that the resend did not continue the incomplete transfer.
    EXPECT_EQ(log.count("LIVE: 📦 Started BLE incident log transfer: " + std::string(kFirmware)), 2u);

    // The glasses give the logcat up: its relay goes, and its file is then an unclaimed incident log.
    peer->sendMessage({{"type", "transfer_failed"}, {"fileName", kLogcat}, {"reason", "no log"}});
    loop.advance(300ms);
    EXPECT_TRUE(log.contains("LIVE: 🧹 Cleaned up failed BLE incident log relay for: " + std::string(kLogcat)));
    sendLog(kLogcat, peers::sampleFile(100));
    EXPECT_TRUE(log.contains("LIVE: Incident log relay without a registered report: " + std::string(kLogcat)));
}

// Builds a token whose middle part holds the given claims, with dummy text for the header and
// signature. Code under test can therefore take the owner only from the claims.
std::string jwt(const std::string& claims)
{
    auto payload = base64Encode(Bytes(claims.begin(), claims.end()));
    // Tokens use the URL form of base64: '-' and '_' replace '+' and '/', and the padding is cut
    // off below.
    for (auto& c : payload)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    payload.erase(payload.find_last_not_of('=') + 1);
    return "h." + payload + ".s";
}

TEST_F(IncidentLogTest, HeldLogsWaitForARunningLogcatAndForTheirTokenOwner)
{
    // The owner is told by issuer and subject, so the second token below, with the same issuer but
    // subject u2, belongs to someone else.
    const auto owner = jwt(R"({"iss":"core","sub":"u1"})");
    DeviceStore::shared().apply("bluetooth", "core_token", owner);
    connect();
    const std::string path = "/api/client/reports/Inc-42x/artifacts";
    server.on("POST", path, ScriptedResponse::json(200, "{}"));
    driver->sendIncidentId(kIncident, server.baseUrl());
    loop.advance(500ms);
    sendLog(kFirmware, peers::sampleFile(500));
    // Only the first packet is sent, so the logcat transfer stays open for the rest of the test
    // and holds the firmware log back.
    peer->sendFrame(peers::filePacketFrames(kLogcat, peers::sampleFile(4000))[0]); // the logcat has begun

    // Another user's token: the upload is not even tried, and is tried again every 60 s.
    DeviceStore::shared().apply("bluetooth", "core_token", jwt(R"({"iss":"core","sub":"u2"})"));
    loop.advance(148s);
    EXPECT_EQ(server.requestCount(), 0u); // checks at 30 .. 120 s found the logcat running
    loop.advance(3s);                     // 150 s: it has waited long enough
    ASSERT_TRUE(
        loop.runUntil([&] { return log.contains("LIVE: BES log upload failed after the MTK log for Inc-42x"); }, 5s));
    // The failed cycle made no request: the owner is compared before anything is posted, so the
    // log never goes out under another user's token.
    EXPECT_EQ(server.requestCount(), 0u);

    DeviceStore::shared().apply("bluetooth", "core_token", owner);
    // One retry interval after the failure, with the right owner back, the log is still held and
    // goes up.
    loop.advance(61s);
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 1; }, 5s));
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer " + owner);
}

TEST_F(IncidentLogTest, AResultForASupersededRelayIsDropped)
{
    connect();
    driver->media().incidentRelayClock = [this] { return relayClock; };
    auto slow = ScriptedResponse::json(200, "{}");
    // Keeps the answer back long enough for the takeover below to happen while the upload is still
    // open.
    slow.delay = 100ms;
    server.on("POST", "/api/client/reports/X/artifacts", slow);
    driver->sendIncidentId("X", server.baseUrl());
    loop.advance(500ms);
    sendLog("Lx00000000000000", peers::sampleFile(300));
    // The request must have reached the server before the names change hands; otherwise no late
    // result would exist to be dropped.
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 1; }, 5s));
    // While the upload runs, another incident takes the same file names after the 600 s hold.
    relayClock += 600;
    driver->sendIncidentId("x", server.baseUrl());
    ASSERT_TRUE(loop.runUntil(
        [&] { return log.contains("LIVE: Dropping stale incident relay callback for Lx00000000000000"); }, 5s));
    loop.advance(500ms);
    // The names now belong to "x", so the result for "X" must not tell the glasses that this file
    // is done, nor be logged as uploaded.
    EXPECT_FALSE(confirmed("Lx00000000000000", true));
    EXPECT_FALSE(log.contains("Incident log BLE relay uploaded"));
}

} // namespace
} // namespace vorlen::live
