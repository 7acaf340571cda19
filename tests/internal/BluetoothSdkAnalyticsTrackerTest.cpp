/*
 * Tests the state machine that turns successive glasses snapshots into connected, disconnected and
 * identified events, and the calendar rule behind its daily heartbeat. No loop, clock or network
 * is involved: each call to observe passes the snapshot, a reporting day and a time in
 * milliseconds, and returns the events due. The tracker remembers the open connection and what it
 * last identified, so the order of the calls in a test is part of the case.
 */
#include "vorlen/internal/BluetoothSdkAnalyticsTracker.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;
using Tracker = BluetoothSdkAnalyticsTracker;

// The defaults leave out what would add to the result: a blank serial gives no identified event,
// and a battery level of -1 means unknown. Tests that use them see connection events only.
AnalyticsGlassesSnapshot connected(std::string model = "Vorlen Live", std::string serial = "", int battery = -1,
                                   bool charging = false)
{
    AnalyticsGlassesSnapshot s;
    s.connected = true;
    s.model = std::move(model);
    s.serialNumber = std::move(serial);
    s.batteryLevel = battery;
    s.charging = charging;
    return s;
}

// A default snapshot is not connected, so this is what the tracker sees when the glasses are gone.
AnalyticsGlassesSnapshot disconnected()
{
    return AnalyticsGlassesSnapshot{};
}

// Keeps the order, so a comparison checks the sequence of events as well as their number.
std::vector<std::string> names(const std::vector<AnalyticsEvent>& events)
{
    std::vector<std::string> out;
    for (const auto& e : events)
        out.push_back(e.name);
    return out;
}

const std::string kConnected = "bluetooth_sdk_glasses_connected";
const std::string kDisconnected = "bluetooth_sdk_glasses_disconnected";
const std::string kIdentified = "bluetooth_sdk_glasses_identified";

class TrackerTest : public ::testing::Test {
protected:
    // The tracker is told which model name marks simulated glasses; a connection under any other
    // name is reported with glasses_is_simulated false.
    Tracker tracker{"Simulated Glasses"};
};

TEST_F(TrackerTest, SimulatedConnection)
{
    auto events = tracker.observe(connected("Simulated Glasses"), 1, 1000);
    ASSERT_EQ(names(events), std::vector<std::string>{kConnected});
    // Comparing the whole object also proves that nothing extra is sent, such as a battery level
    // that is not known.
    EXPECT_EQ(events[0].properties, (json{{"event_kind", "glasses_connected"},
                                          {"fully_booted", false},
                                          {"glasses_is_simulated", true},
                                          {"glasses_model", "Simulated Glasses"}}));
    // The same state seen again is no news: events come from changes and not from repeated
    // snapshots.
    EXPECT_TRUE(tracker.observe(connected("Simulated Glasses"), 1, 2000).empty());
}

TEST_F(TrackerTest, BlankModelDelaysTheConnectedEvent)
{
    // A model made of blanks counts as missing. The connection is remembered but its event is held
    // back until a snapshot brings a name, here at time 20.
    EXPECT_TRUE(tracker.observe(connected(" "), 1, 0).empty());
    EXPECT_TRUE(tracker.observe(connected(""), 1, 10).empty());
    auto events = tracker.observe(connected("G2"), 1, 20);
    ASSERT_EQ(names(events), std::vector<std::string>{kConnected});
    EXPECT_EQ(events[0].properties["glasses_model"], "G2");
    EXPECT_FALSE(events[0].properties.contains("glasses_model_unresolved"));
}

TEST_F(TrackerTest, DisconnectBeforeModelReportsUnresolvedConnection)
{
    tracker.observe(connected(""), 1, 0);
    int reasonCalls = 0;
    auto events = tracker.observe(disconnected(), 1, 90000, [&] {
        ++reasonCalls;
        return std::string("link_lost");
    });
    // The held-back connected event must still go out before the disconnected one, so that each
    // disconnect has its connect. It is marked as unresolved because no model ever came.
    ASSERT_EQ(names(events), (std::vector<std::string>{kConnected, kDisconnected}));
    EXPECT_EQ(events[0].properties["glasses_model_unresolved"], true);
    EXPECT_FALSE(events[0].properties.contains("glasses_model"));
    // The session runs from the first connected snapshot at 0, not from the moment the connected
    // event was sent, so it lasts 90000 ms.
    EXPECT_EQ(events[1].properties["session_duration_ms"], 90000);
    EXPECT_EQ(events[1].properties["disconnect_reason"], "link_lost");
    // The reason is asked for once, at the disconnect itself; the repeated disconnected snapshot
    // below has nothing to close.
    EXPECT_EQ(reasonCalls, 1);
    EXPECT_TRUE(tracker.observe(disconnected(), 1, 95000).empty());
}

TEST_F(TrackerTest, DisconnectedEventCarriesBatteryAndReason)
{
    tracker.observe(connected("G1", "", -1), 1, 1000);
    // The level was unknown at the connection, so the first known reading, 57, serves as the level
    // at connect as well as at disconnect.
    tracker.observe(connected("G1", "", 57, true), 1, 2000);
    // The time goes back from 1000 to 500, as after a change of the system clock. The duration is
    // held at 0 instead of becoming -500. With no callback for the reason, "unknown" is reported.
    auto events = tracker.observe(disconnected(), 1, 500);
    ASSERT_EQ(names(events), std::vector<std::string>{kDisconnected});
    EXPECT_EQ(events[0].properties, (json{{"event_kind", "glasses_disconnected"},
                                          {"session_duration_ms", 0},
                                          {"disconnect_reason", "unknown"},
                                          {"glasses_is_simulated", false},
                                          {"glasses_model", "G1"},
                                          {"battery_level_at_connect", 57},
                                          {"battery_level_at_disconnect", 57},
                                          {"charging", true}}));

    // The second connection has no battery reading, and the 57 and the charging state of the first
    // must not carry over into it.
    tracker.observe(connected("G1"), 1, 1000);
    events = tracker.observe(disconnected(), 1, 2000);
    EXPECT_FALSE(events[0].properties.contains("battery_level_at_connect"));
    EXPECT_FALSE(events[0].properties.contains("battery_level_at_disconnect"));
    EXPECT_FALSE(events[0].properties.contains("charging"));
}

TEST_F(TrackerTest, IdentificationOncePerConnectionAndDay)
{
    // Blanks are trimmed at the ends only, so the inner space of SN 0042 stays. The blank build
    // number is left out of the event altogether.
    auto s = connected("G2", "  SN 0042 \n");
    s.firmwareVersion = "1.0";
    s.buildNumber = " ";
    auto events = tracker.observe(s, 100, 0);
    ASSERT_EQ(names(events), (std::vector<std::string>{kConnected, kIdentified}));
    EXPECT_EQ(events[1].properties, (json{{"event_kind", "glasses_identified"},
                                          {"fully_booted", false},
                                          {"glasses_device_id", "SN 0042"},
                                          {"glasses_device_id_type", "manufacturing_serial"},
                                          {"glasses_is_simulated", false},
                                          {"glasses_model", "G2"},
                                          {"glasses_firmware_version", "1.0"}}));
    // Same serial and same day: already identified, so nothing is sent.
    EXPECT_TRUE(tracker.observe(s, 100, 10).empty());
    // A new day repeats the report under the same event name; only event_kind tells a heartbeat
    // from a first identification.
    events = tracker.observe(s, 101, 20);
    ASSERT_EQ(names(events), std::vector<std::string>{kIdentified});
    EXPECT_EQ(events[0].properties["event_kind"], "glasses_heartbeat");
    // A changed serial in the same connection is a new identification.
    events = tracker.observe(connected("G2", "OTHER"), 101, 30);
    EXPECT_EQ(events.at(0).properties["event_kind"], "glasses_identified");
    // A new connection on the same day identifies again.
    tracker.observe(disconnected(), 101, 40);
    events = tracker.observe(connected("G2", "OTHER"), 101, 50);
    EXPECT_EQ(names(events), (std::vector<std::string>{kConnected, kIdentified}));
}

TEST_F(TrackerTest, SerialsOfZerosOrBlankAreNotIdentified)
{
    // Such serials identify no particular device. Trimming comes before the test for zeros, which
    // is why " 00 " is refused too.
    for (const char* serial : {"0000", " ", "", " 00 "}) {
        // Each serial needs a new tracker, since a connection that is already open would give no
        // connected event.
        Tracker t{"Simulated Glasses"};
        EXPECT_EQ(names(t.observe(connected("G2", serial), 1, 0)), std::vector<std::string>{kConnected}) << serial;
    }
}

TEST_F(TrackerTest, ConnectionOpenAtStartIsNotCounted)
{
    // Takes over a connection that was open before tracking began. It counts as identified for day
    // 7, so the first event is the heartbeat on day 8.
    tracker.initialize(connected("G2", "SN1"), 7);
    EXPECT_TRUE(tracker.observe(connected("G2", "SN1"), 7, 100).empty());
    auto events = tracker.observe(connected("G2", "SN1"), 8, 200);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].properties["event_kind"], "glasses_heartbeat");
    // The connect was not reported, so its disconnect is not reported either; otherwise there
    // would be a disconnect without a partner.
    EXPECT_TRUE(tracker.observe(disconnected(), 8, 300).empty());
}

// A reporting day is the number of whole days since 1 January 1970 by the Los Angeles calendar,
// rounded down. The pairs one millisecond apart pin the change of day to local midnight in winter
// and in summer.
TEST(ReportingDay, FollowsPacificTimeWithDaylightSaving)
{
    EXPECT_EQ(Tracker::reportingDay(0), -1); // 16:00 on 31 December 1969 in Los Angeles
    // Midnight PST (UTC-8): 2024-01-15T08:00:00Z.
    const std::int64_t winterMidnight = 1705305600000;
    EXPECT_EQ(Tracker::reportingDay(winterMidnight) - Tracker::reportingDay(winterMidnight - 1), 1);
    // Midnight PDT (UTC-7): 2024-07-15T07:00:00Z.
    const std::int64_t summerMidnight = 1721026800000;
    EXPECT_EQ(Tracker::reportingDay(summerMidnight) - Tracker::reportingDay(summerMidnight - 1), 1);
    // 07:30 UTC in summer is already the next Pacific day; in winter it is not.
    EXPECT_EQ(Tracker::reportingDay(summerMidnight + 1800000), Tracker::reportingDay(summerMidnight));
    EXPECT_EQ(Tracker::reportingDay(winterMidnight - 1800000), Tracker::reportingDay(winterMidnight) - 1);
    // Eight hours before 1705305600 s is 1705276800 s, and divided by 86400 that is exactly 19737.
    EXPECT_EQ(Tracker::reportingDay(winterMidnight), 19737);
    // Three days before the epoch is 16:00 on 28 December 1969 in Los Angeles, or -3.33 days.
    // Rounding down gives -4, where rounding towards zero would give -3.
    EXPECT_EQ(Tracker::reportingDay(-86400000LL * 3), -4);
}

TEST(ReportingDay, HeartbeatJustAfterPacificMidnight)
{
    Tracker tracker{"Simulated Glasses"};
    // In UTC both moments fall on 15 July, at 06:00 and 07:00:01. A day counted in UTC would give
    // no heartbeat here, so the test fails if the Pacific offset is lost.
    const std::int64_t evening = 1721026800000 - 3600000; // 23:00 PDT
    tracker.observe(connected("G2", "SN1"), Tracker::reportingDay(evening), evening);
    const std::int64_t justAfter = 1721026800000 + 1000; // 00:00:01 PDT the next day
    auto events = tracker.observe(connected("G2", "SN1"), Tracker::reportingDay(justAfter), justAfter);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].properties["event_kind"], "glasses_heartbeat");
}

} // namespace
} // namespace vorlen
