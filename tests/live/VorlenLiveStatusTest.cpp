/*
 * Checks the status, power, version and motion-sensor commands of a driver already linked to
 * simulated glasses, in both directions. Outgoing commands are judged by the JSON the peer
 * received, incoming replies by host events, DeviceStore values and log lines. Each test notes or
 * clears what it will count, issues a command, advances the loop so messages can travel, and only
 * then looks. The link is made before the test body, so its own traffic must not be mistaken for
 * the command's.
 */
#include "LiveFeatureFixture.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/sim/peers/live/LivePeerControls.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class LiveStatusTest : public LiveFeatureFixture {
protected:
    void SetUp() override { connectWithFacade(); }

    // Collects the payload under `key` from each event called `name`. The lookup throws when the
    // key is absent, so an event without its payload fails the test instead of yielding a null.
    // The results are copies and outlive a later events.clear().
    std::vector<nlohmann::json> imuEvents(const char* name, const char* key) const
    {
        std::vector<json> out;
        for (const auto& e : eventsNamed(name))
            out.push_back(e.at(key));
        return out;
    }
};

// One row of the command table. The "type" inside `expected` also selects which sent messages are
// examined, and a null `logLine` means that the log is not checked for that row.
struct StatusCommandCase {
    const char* name;
    std::function<void(VorlenLive&)> command;
    json expected;
    const char* logLine;
};

TEST_F(LiveStatusTest, WhatTheGlassesReceiveForEachCommand)
{
    const std::vector<StatusCommandCase> cases = {
        {"Wi-Fi status", [](VorlenLive& d) { d.requestWifiStatus(); }, {{"type", "request_wifi_status"}}, nullptr},
        {"version without id", [](VorlenLive& d) { d.requestVersionInfo(); }, {{"type", "request_version"}}, nullptr},
        {"version with an empty id",
         [](VorlenLive& d) { d.requestVersionInfo(std::string()); },
         {{"type", "request_version"}, {"request_id", ""}},
         nullptr},
        {"version with an id",
         [](VorlenLive& d) { d.requestVersionInfo(std::string("v-1")); },
         {{"type", "request_version"}, {"request_id", "v-1"}},
         nullptr},
        {"shutdown",
         [](VorlenLive& d) { d.sendShutdown(); },
         {{"type", "shutdown"}},
         "LIVE: 🔌 Sending shutdown command to glasses"},
        {"reboot",
         [](VorlenLive& d) { d.sendReboot(); },
         {{"type", "reboot"}},
         "LIVE: 🔄 Sending reboot command to glasses"},
        {"one IMU reading",
         [](VorlenLive& d) { d.requestImuSingle(); },
         {{"type", "imu_single"}},
         "Requesting single IMU reading"},
        {"IMU stream with values the glasses judge",
         [](VorlenLive& d) { d.startImuStream(0, -5); },
         {{"type", "imu_stream_start"}, {"rate_hz", 0}, {"batch_ms", -5}},
         "Starting IMU stream: 0Hz, batch: -5ms"},
        {"IMU stream stop",
         [](VorlenLive& d) { d.stopImuStream(); },
         {{"type", "imu_stream_stop"}},
         "Stopping IMU stream"},
        {"IMU gestures",
         [](VorlenLive& d) {
             // The order of the names matters: JSON arrays compare element by element, and the log
             // line prints the list in the same order.
             d.subscribeToImuGestures({"nod", "shake"});
         },
         {{"type", "imu_subscribe_gesture"}, {"gestures", {"nod", "shake"}}},
         "Subscribing to IMU gestures: [\"nod\", \"shake\"]"},
        {"no IMU gestures",
         [](VorlenLive& d) { d.subscribeToImuGestures({}); },
         {{"type", "imu_subscribe_gesture"}, {"gestures", json::array()}},
         "Subscribing to IMU gestures: []"},
        {"IMU gestures off",
         [](VorlenLive& d) { d.unsubscribeFromImuGestures(); },
         {{"type", "imu_unsubscribe_gesture"}},
         "LIVE: Unsubscribing from IMU gestures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string type = c.expected.at("type");
        // Messages of this type may have gone out earlier, while linking or in a previous row
        // (request_version is used three times), so only the increase counts.
        const auto before = sent(type).size();
        // Cleared for each row, so that a line logged earlier cannot satisfy the check.
        log.clear();
        c.command(*driver);
        loop.advance(200ms);
        ASSERT_EQ(sent(type).size(), before + 1);
        // The whole object is compared, so an extra key fails too. That is how a version request
        // without an id is told from one whose id is present but empty.
        EXPECT_EQ(lastSent(type), c.expected);
        if (c.logLine) {
            // The line is the whole message: no prefix is added or lost.
            EXPECT_THAT(log.messages(), ::testing::Contains(std::string(c.logLine)));
        }
    }
}

// The battery request travels in the C/V/B form instead of as a message with a "type", so it is
// looked up by its command name.
TEST_F(LiveStatusTest, TheBatteryRequestIsAChipCommand)
{
    const auto before = sent("cs_batv").size();
    log.clear();
    driver->requestBatteryStatus();
    loop.advance(200ms);
    ASSERT_EQ(sent("cs_batv").size(), before + 1);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(sent("cs_batv").back(), (json{{"C", "cs_batv"}, {"V", 1}, {"B", ""}}));
    EXPECT_THAT(log.messages(), ::testing::Contains(std::string("LIVE: Sent cs_batv via queue (BES-handled command)")));
}

TEST_F(LiveStatusTest, ClearedVersionFieldsAreRefilledByTheVersionParts)
{
    auto& store = DeviceStore::shared();
    // The last session's firmware version would otherwise read as these glasses' own until the refresh.
    store.apply("glasses", "firmwareVersion", "4.9");
    // Clearing must leave each key present with a blank value; removing the key would not compare
    // equal below.
    driver->clearCachedVersionInfo();
    for (const char* key : {"buildNumber", "appVersion", "packageName", "besFirmwareVersion", "mtkFirmwareVersion",
                            "firmwareVersion", "otaVersionUrl"})
        EXPECT_EQ(store.get("glasses", key), json("")) << key;
    EXPECT_TRUE(log.contains("LIVE: Cleared cached version_info fields before refresh"));

    // Dropped so that the count at the end covers this request alone.
    events.clear();
    driver->requestVersionInfo(std::string("v-9"));
    loop.advance(300ms);
    EXPECT_EQ(store.get("glasses", "buildNumber"), json("7"));
    EXPECT_EQ(store.get("glasses", "besFirmwareVersion"), json("17.2"));
    EXPECT_EQ(store.get("glasses", "firmwareVersion"), json("5.1"));
    EXPECT_EQ(store.get("glasses", "otaVersionUrl"), json("https://ota.example/live.json"));
    // The address is not among the fields checked after clearing, but the same reply delivers it.
    EXPECT_EQ(store.get("glasses", "bluetoothMacAddress"), json("AA:BB:CC:DD:EE:FF"));
    // The version arrives in two parts, and each part raises its own event, so the store is
    // complete only after both.
    EXPECT_EQ(eventsNamed("version_info").size(), 2u);
}

TEST_F(LiveStatusTest, ImuRepliesBecomeHostEvents)
{
    events.clear();
    // Taken before the request, as the reference for the reading's timestamp; the check allows one
    // second either way.
    const double now = static_cast<double>(Clock::wallMillis());
    driver->requestImuSingle();
    loop.advance(200ms);
    auto readings = imuEvents("imu_data_event", "imu_data");
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].at("accel"), json({0.5, 0.75, 9.81}));
    EXPECT_EQ(readings[0].at("quat"), json({1.0, 0.0, 0.0, 0.0}));
    EXPECT_NEAR(readings[0].at("timestamp").get<double>(), now, 1000.0) << "the phone's time, not the glasses'";
    // The log rounds for reading, two decimals for acceleration and one for angles, while the
    // event above keeps the values as sent.
    EXPECT_TRUE(log.contains("LIVE: IMU Single Reading - Accel: [0.50, 0.75, 9.81], Euler: [5.0°, -5.5°, 180.0°]"));

    events.clear();
    driver->startImuStream(50, 200);
    loop.advance(200ms);
    // Two readings are what the simulated glasses answer with. The count does not follow from the
    // requested rate: 50 Hz over 200 ms would be ten.
    EXPECT_EQ(imuEvents("imu_data_event", "imu_data").size(), 2u);
    EXPECT_TRUE(log.contains("LIVE: IMU command acknowledged: stream started"));

    events.clear();
    driver->subscribeToImuGestures({"head_up"});
    loop.advance(200ms);
    EXPECT_TRUE(log.contains("LIVE: IMU gesture subscription confirmed: [\"head_up\"]"));
    const auto gestures = imuEvents("imu_gesture_event", "imu_gesture");
    ASSERT_EQ(gestures.size(), 1u);
    EXPECT_EQ(gestures[0].at("gesture"), "head_up");
    EXPECT_TRUE(gestures[0].at("timestamp").is_number_float());
}

// A hotspot failure, a head gesture and the swipe switch's answer carry the time the glasses sent them, on whatever
// instant their clock reads.
TEST_F(LiveStatusTest, GlassesReportsCarryTheTimeTheyWereSent)
{
    peers::LiveStatusReplies failingHotspot;
    failingHotspot.hotspotFailure = "Hotspot unavailable while charging";
    // The replies must be installed before any command goes out, since they decide how the peer
    // answers: the hotspot request is met with the failure text set above.
    peers::installStatusReplies(*peer, failingHotspot);
    peers::installControlsReplies(*peer);
    struct Case {
        const char* name;
        std::function<void(VorlenLive&)> command;
        const char* event;
        // Extracts the time from an event, because a gesture nests it one level deeper than the
        // other two reports.
        std::function<json(const json&)> stamp;
    };
    const auto field = [](const json& e) { return e.at("timestamp"); };
    const std::vector<Case> cases = {
        {"hotspot failure", [](VorlenLive& d) { d.sendHotspotState(true); }, "hotspot_error", field},
        {"head gesture", [](VorlenLive& d) { d.subscribeToImuGestures({"head_up"}); }, "imu_gesture_event",
         [](const json& e) { return e.at("imu_gesture").at("timestamp"); }},
        // The switch the ready sequence sends, written again.
        {"swipe switch",
         [](VorlenLive& d) {
             // B holds JSON as text, not as a nested object, hence the raw string.
             d.sendRawQ417Command({{"C", "cs_fbvol"}, {"V", 1}, {"B", R"({"switch":true})"}}, true);
         },
         "swipe_volume_status", field},
    };
    // 2026-12-30 16:12:15 UTC (20454 days to 2026, 363 more, 58335 s into the day), then 2031-05-01 00:00:00 UTC
    // (22280 days to 2031, 120 more); the glasses answer within the 200 ms given.
    for (const std::int64_t sentAt : {INT64_C(1798647135000), INT64_C(1935360000000)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(sentAt));
            // Set again for each case: the previous one moved the clock on by 200 ms, which would
            // push the next stamp past the upper limit.
            Clock::setWallMillis(sentAt);
            events.clear();
            c.command(*driver);
            loop.advance(200ms);
            const auto reports = eventsNamed(c.event);
            ASSERT_EQ(reports.size(), 1u);
            const auto stamp = c.stamp(reports[0]);
            ASSERT_TRUE(stamp.is_number()) << stamp;
            // For the first instant the accepted range is 1798647135000 to 1798647135200. A stamp
            // in seconds, or one taken from the other instant, falls far outside it.
            EXPECT_GE(stamp.get<std::int64_t>(), sentAt);
            EXPECT_LE(stamp.get<std::int64_t>(), sentAt + 200);
        }
    }
}

TEST_F(LiveStatusTest, SilentOrLateImuReplies)
{
    // Without its responder the peer receives the request but gives no answer.
    peer->responders.erase("imu_single");
    events.clear();
    driver->requestImuSingle();
    loop.advance(5s);
    // Silence produces no event at all, neither an empty reading nor a repeated old one.
    EXPECT_TRUE(eventsNamed("imu_data_event").empty());

    // A reading that arrives long after its request is still a reading.
    auto late = peers::liveImuReading(3.0);
    // The reading is given the type of a reply by hand, since no responder is left to send one.
    late["type"] = "imu_response";
    peer->sendMessage(late);
    loop.advance(200ms);
    EXPECT_EQ(eventsNamed("imu_data_event").size(), 1u);
}

} // namespace
} // namespace vorlen::live
