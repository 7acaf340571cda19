// End to end against the simulated pair: what the glasses report reaches the host, and the device commands,
// notifications, compass and ring requests reach the glasses.
#include "vorlen/g2/G2Driver.hpp"

#include "g2/G2DriverFixture.hpp"
#include "g2/G2InboundFixture.hpp"
#include "support/BridgeRecorder.hpp"
#include "support/HeapUsage.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/RecordingDriverHost.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace vorlen::g2 {
namespace {

using namespace std::chrono_literals;
using peers::g2::Field;
using peers::g2::Fields;
using peers::g2::G2PeerMessage;
using peers::g2::wire::writeFields;
namespace reports = peers::g2::reports;
using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

// ---- touches, gestures and IMU reports

TEST_F(G2InboundTest, TouchesWithinOneHundredMillisecondsMergeOnTheSteadyClock)
{
    connect();
    const auto start = Clock::wallMillis();
    send(ridaRaz, reports::systemEvent(std::nullopt)); // no type: a click
    env.loop().advance(99ms);
    send(ridaRaz, reports::systemEvent(0));
    env.loop().advance(1ms);
    send(ridaRaz, reports::systemEvent(0));
    auto taps = named("touch_event");
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0], (nlohmann::json{{"type", "touch_event"},
                                       {"deviceModel", "Even Realities G2"},
                                       {"gestureName", "single_tap"},
                                       {"timestamp", start}}));
    EXPECT_EQ(taps[1]["timestamp"], start + 100);
    EXPECT_TRUE(log.contains("G2: SysEvent → click nil"));

    // A text event without a type sends nothing but still opens a window.
    env.loop().advance(200ms);
    // Text and system events share one window. The text event at 0 ms holds off the system event
    // at 50 ms, and the text event at 150 ms passes because the swallowed one did not restart the
    // count.
    send(ridaRaz, reports::textEvent(std::nullopt));
    env.loop().advance(50ms);
    send(ridaRaz, reports::systemEvent(1));
    EXPECT_EQ(named("touch_event").size(), 2u);
    env.loop().advance(100ms);
    send(ridaRaz, reports::textEvent(2));
    ASSERT_EQ(named("touch_event").size(), 3u);
    EXPECT_EQ(named("touch_event")[2]["gestureName"], "swipe_down");
    EXPECT_FALSE(named("touch_event")[2].contains("source"));
    EXPECT_TRUE(log.contains("G2: TextEvent → swipe_down"));

    // The phone clock set back an hour does not hold touches off; the host still gets wall-clock stamps.
    Clock::setWallMillis(Clock::wallMillis() - 3'600'000);
    // On the wall clock the last accepted touch would now lie 3,599,900 ms in the future, so a
    // window measured there would stay shut for about an hour. On the steady clock exactly 100 ms
    // have passed and the touch goes through.
    env.loop().advance(100ms);
    send(ridaRaz, reports::systemEvent(0));
    ASSERT_EQ(named("touch_event").size(), 4u);
    EXPECT_EQ(named("touch_event")[3]["timestamp"], Clock::wallMillis());
}

TEST_F(G2InboundTest, ARingTouchMarksTheControllerConnected)
{
    connect();
    // The second argument is the source of the touch, which the event carries on as "source". No
    // ring was connected beforehand, so both controller flags below can only come from this
    // report.
    send(ridaRaz, reports::systemEvent(1, 2));
    const auto taps = named("touch_event");
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0]["gestureName"], "swipe_up");
    EXPECT_EQ(taps[0]["source"], 2);
    EXPECT_TRUE(log.contains("G2: SysEvent → scrollTop Optional(2)"));
    EXPECT_EQ(stored("glasses", "controllerConnected"), true);
    EXPECT_EQ(stored("glasses", "controllerFullyBooted"), true);
}

TEST_F(G2InboundTest, DoubleTapTogglesHeadUpOrOpensTheNativeDashboard)
{
    connect();
    send(ridaRaz, reports::systemEvent(3));
    EXPECT_EQ(stored("glasses", "headUp"), true);
    // Leaves the 100 ms touch window; without it the second double tap would be merged into the
    // first and headUp would stay true.
    env.loop().advance(100ms);
    send(ridaRaz, reports::systemEvent(3));
    EXPECT_EQ(stored("glasses", "headUp"), false);
    EXPECT_EQ(named("head_up").size(), 2u);

    // With this setting the same gesture takes the other branch: headUp keeps its value and
    // dashboardShowing goes from 0 to 1. The touch event itself is sent on both branches, hence
    // three of them at the end.
    DeviceStore::shared().apply("bluetooth", "use_native_dashboard", true);
    env.loop().advance(100ms);
    send(ridaRaz, reports::systemEvent(3));
    EXPECT_EQ(stored("glasses", "headUp"), false);
    EXPECT_EQ(driver->dashboardShowing(), 1);
    EXPECT_EQ(named("touch_event").size(), 3u);
}

// Two exit types are tried, and the page has to exist before each one, or a cleared flag would
// prove nothing. Type 7 also reaches the host as a gesture, while type 6 has no gesture and shows
// up just in the log and in the page flag.
TEST_F(G2InboundTest, ExitsClearThePageFlags)
{
    connect();
    run(driver->sendText("hello"));
    ASSERT_TRUE(driver->pageCreated());
    send(ridaRaz, reports::systemEvent(7));
    EXPECT_EQ(named("touch_event").back()["gestureName"], "system_exit");
    EXPECT_FALSE(driver->pageCreated());
    EXPECT_FALSE(driver->ridaRazMicActive());

    // The first exit cleared the page, so it is built again here to give the second exit something
    // to clear.
    run(driver->rebuildState());
    ASSERT_TRUE(driver->pageCreated());
    env.loop().advance(100ms);
    // Counted before the two reports that have no gesture; the number must stay the same after
    // both of them.
    const auto before = named("touch_event").size();
    send(ridaRaz, reports::systemEvent(6));
    EXPECT_EQ(named("touch_event").size(), before);
    EXPECT_TRUE(log.contains("G2: no gesture mapping for abnormalExit [1: 6]"));
    EXPECT_FALSE(driver->pageCreated());

    // A type the glasses do not define is logged, not guessed.
    env.loop().advance(100ms);
    send(ridaRaz, reports::systemEvent(42, 1));
    EXPECT_TRUE(log.contains("G2: unknown event type: [1: 42, 2: 1]"));
    EXPECT_EQ(named("touch_event").size(), before);
}

TEST_F(G2InboundTest, ImuReportsAreForwardedOnlyWhileEnabledAndAlwaysStamped)
{
    connect();
    // The three values are exact in binary floating point, so the doubles in the event can be
    // compared for equality further down. A value such as 9.8 would differ after the step from
    // float to double.
    const auto report = reports::imuReport(1.0f, -0.25f, 9.5f);
    send(ridaRaz, reports::systemEvent(8, std::nullopt, report));
    // The arrival time is kept even while forwarding is switched off, and it is on the uptime
    // clock, whereas the event sent to the host carries wall time.
    EXPECT_EQ(driver->lastImuReportTimestamp(), uptimeMillis());
    EXPECT_TRUE(named("accel_event").empty());
    // An IMU report opens no touch window.
    send(ridaRaz, reports::systemEvent(0));
    EXPECT_EQ(named("touch_event").size(), 1u);

    DeviceStore::shared().apply("bluetooth", "imu_enabled", true);
    env.loop().advance(10ms);
    send(ridaRaz, reports::systemEvent(8, std::nullopt, report));
    const auto accel = named("accel_event");
    ASSERT_EQ(accel.size(), 1u);
    EXPECT_EQ(accel[0]["x"], 1.0);
    EXPECT_EQ(accel[0]["y"], -0.25);
    EXPECT_EQ(accel[0]["z"], 9.5);
    EXPECT_EQ(accel[0]["timestamp"], Clock::wallMillis());
    EXPECT_TRUE(log.contains("G2: IMU data report: 1.0, -0.25, 9.5"));

    // Without z nothing goes out, but the arrival still counts.
    env.loop().advance(10ms);
    // Ten bytes hold x and y, each a one-byte tag and a four-byte float, and cut z off. The 10 ms
    // step before it makes the new arrival time differ from the previous one, so the last check
    // cannot pass on the old value.
    send(ridaRaz, reports::systemEvent(8, std::nullopt, Bytes(report.begin(), report.begin() + 10)));
    EXPECT_EQ(named("accel_event").size(), 1u);
    EXPECT_EQ(driver->lastImuReportTimestamp(), uptimeMillis());
}

// The IMU control is confirmed by a report that comes after it on the steady clock: the phone's clock set back
// between the two does not make the report look older than the control.
TEST_F(G2InboundTest, AnImuReportAfterTheClockWasSetBackConfirmsTheControl)
{
    connect();
    // Sending text brings up the page, and the IMU control whose confirmation is awaited goes out
    // with it. The report follows one second later on the steady clock but about 3,599,000 ms
    // earlier on the wall clock. The ten seconds afterwards leave time for the complaint to be
    // logged if the report were not counted.
    run(driver->sendText("up"));
    env.loop().advance(1s);
    Clock::setWallMillis(Clock::wallMillis() - 3'600'000);
    send(ridaRaz, reports::systemEvent(8, std::nullopt, reports::imuReport(0.0f, 0.0f, 9.8f)));
    env.loop().advance(10s);
    EXPECT_FALSE(log.contains("no IMU report received"));
}

// The first toggle confirms the opening that showDashboard() began, so dashboardShowing stays 1;
// the second accepted one closes it. A toggle 400 ms after the accepted one is dropped without a
// log line. The next, at 500 ms, counts, although it comes just 100 ms after the dropped one, so
// dropped toggles do not extend the wait.
TEST_F(G2InboundTest, TheDashboardToggleClosesInTwoStepsAndStartsRecovery)
{
    connect();
    driver->showDashboard();
    send(gestureCtrl, reports::dashboardToggle());
    EXPECT_TRUE(log.contains("G2: dashboard toggle - dashboardShowing=1 opening=true"));
    EXPECT_EQ(driver->dashboardShowing(), 1);
    env.loop().advance(400ms);
    send(gestureCtrl, reports::dashboardToggle());
    EXPECT_EQ(log.count("G2: dashboard toggle"), 1u);
    env.loop().advance(100ms);
    send(gestureCtrl, reports::dashboardToggle());
    // The line shows the state before the change: it still says 1, and the counter is 0 by the
    // time the handler is done.
    EXPECT_TRUE(log.contains("G2: dashboard toggle - dashboardShowing=1 opening=false"));
    EXPECT_EQ(driver->dashboardShowing(), 0);
    EXPECT_TRUE(log.contains("G2: recover(dashboard-close) — rebuilding RidaRaz page"));
    // Recovery rebuilds the page in the background, so pageCreated() is read after giving it two
    // seconds rather than straight after the toggle.
    env.loop().advance(2s);
    EXPECT_TRUE(driver->pageCreated());
}

// ---- RidaRaz responses

TEST_F(G2InboundTest, HeartbeatEchoesAreIgnoredAndAMissingCommandIsLogged)
{
    connect();
    // Drops the lines written while connecting, so the zero count below speaks for the two echoes
    // alone.
    log.clear();
    send(ridaRaz, {0x08, 0x0C, 0x7A, 0x02, 0x10, 0x0C});
    send(ridaRaz, {0x10, 0x80, 0xC7, 0xA0, 0x21, 0x00, 0xC1}); // the marker starts mid-byte
    EXPECT_EQ(log.count("RidaRaz"), 0u);
    EXPECT_TRUE(events.empty());
    // A payload that is no echo and has no command is logged with its length and its bytes in hex,
    // which keeps an unknown report readable.
    send(ridaRaz, {0x12, 0x00});
    EXPECT_TRUE(log.contains("G2: RidaRaz response - no cmd field, 2 bytes: 1200"));
}

TEST_F(G2InboundTest, MenuSelectionsBecomeOneMiniappEventPerWindow)
{
    connect();
    // The second entry has no package name and is left out, so three entries become two items and
    // two ids. The menu goes to the right arm alone.
    driver->setDashboardMenu(nlohmann::json::array({{{"name", "Notes"}, {"packageName", "com.a.notes"}},
                                                    {{"name", "Broken"}},
                                                    {{"name", "Maps"}, {"packageName", "com.a.maps"}}}));
    EXPECT_TRUE(log.contains("G2: setDashboardMenu — sending 2 items"));
    const auto& ids = driver->menuAppIdToPackageName();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(driver->activeMenuAppId(), ids.begin()->first);
    EXPECT_EQ(sent(menu).size(), 1u);
    EXPECT_TRUE(sent(menu, true).empty());
    // The driver picks the ids itself, so the test looks up the one for its package instead of
    // assuming a number.
    std::int32_t notes = 0;
    for (const auto& [id, package] : ids)
        if (package == "com.a.notes")
            notes = id;

    send(ridaRaz, reports::menuSelection(notes));
    // The window is counted from the accepted selection. At 300 ms the repeat is dropped; at 600
    // ms the next passes, although it too comes 300 ms after its predecessor. Had the dropped one
    // restarted the window, it would have been dropped as well.
    env.loop().advance(300ms);
    send(ridaRaz, reports::menuSelection(notes));
    EXPECT_EQ(named("miniapp_selected").size(), 1u);
    env.loop().advance(300ms);
    send(ridaRaz, reports::menuSelection(notes));
    const nlohmann::json selected{{"type", "miniapp_selected"}, {"packageName", "com.a.notes"}};
    EXPECT_THAT(named("miniapp_selected"), ElementsAre(selected, selected));
    EXPECT_TRUE(log.contains("G2: Menu miniapp selected — com.a.notes"));

    // A selection without an id still opens the window.
    env.loop().advance(600ms);
    // The selection with no id sends nothing, yet the valid one 200 ms later is held off by it, so
    // the count stays at two.
    send(ridaRaz, reports::menuSelection(std::nullopt));
    env.loop().advance(200ms);
    send(ridaRaz, reports::menuSelection(notes));
    EXPECT_EQ(named("miniapp_selected").size(), 2u);

    // Now 700 ms after the selection that opened the window, so the unknown id is really examined.
    // It is logged and produces no event, and the count is still two.
    env.loop().advance(500ms);
    send(ridaRaz, reports::menuSelection(10535));
    EXPECT_TRUE(log.contains("G2: Menu selection ignored — placeholder or unknown appId=10535"));
    EXPECT_EQ(named("miniapp_selected").size(), 2u);
}

TEST_F(G2InboundTest, PageShutDownReportsResetThePageOncePerWindow)
{
    connect();
    run(driver->sendText("hello"));
    ASSERT_TRUE(driver->pageCreated());
    // The shutdown is reported here as command 10 with code 9 inside field 4; further down it
    // comes as command 9 at the top level. Both forms reset the page. The warning has to be logged
    // before the error, which the iterators into the same list of lines check.
    send(ridaRaz, writeFields({{1, 10}, {4, writeFields({{1, 9}})}}));
    const auto lines = log.messages();
    const auto warn =
        std::find(lines.begin(), lines.end(), "G2: WARN: Glasses shutdown our RidaRaz page — resetting page state");
    const auto error =
        std::find(lines.begin(), lines.end(), "G2: ERROR: Glasses shutdown our RidaRaz page — resetting page state");
    ASSERT_NE(warn, lines.end());
    ASSERT_NE(error, lines.end());
    EXPECT_LT(warn, error);
    EXPECT_FALSE(driver->pageCreated());

    run(driver->rebuildState());
    ASSERT_TRUE(driver->pageCreated());
    log.clear();
    // The rebuild took virtual time; the next report lands inside a fresh window only after one passed.
    send(ridaRaz, writeFields({{1, 1}}));
    env.loop().advance(50ms);
    send(ridaRaz, writeFields({{1, 9}}));
    EXPECT_TRUE(driver->pageCreated());
    EXPECT_EQ(log.count("Glasses shutdown"), 0u);
    env.loop().advance(50ms);
    send(ridaRaz, writeFields({{1, 9}}));
    EXPECT_FALSE(driver->pageCreated());
}

// ---- device commands

TEST_F(G2InboundTest, HeadUpAnglesAreClampedAfterTheSwitch)
{
    connect();
    // One call sends two messages in a fixed order, first the switch and then the angle. The range
    // is 0 to 60: -5 becomes 0, 75 becomes 60, and 30 passes unchanged. The log shows the clamped
    // angle, not the one asked for.
    for (const auto& [asked, angle] : {std::pair{-5, 0}, std::pair{75, 60}, std::pair{30, 30}}) {
        pair.right().clearMessages();
        driver->setHeadUpAngle(asked);
        const auto messages = sent(g2Setting);
        ASSERT_EQ(messages.size(), 2u) << asked;
        EXPECT_EQ(at(messages[0].fields, {3, 4, 1}), 1) << asked;
        EXPECT_EQ(at(messages[1].fields, {3, 4, 2}), angle) << asked;
        // Field 2 is a running number that wraps at 256, so 255 is followed by 0. The remainder
        // keeps the check right wherever the count stands after connecting.
        EXPECT_EQ(*messages[1].varint(2), (*messages[0].varint(2) + 1) % 256);
        EXPECT_TRUE(log.contains("G2: setHeadUpAngle(" + std::to_string(angle) + ")"));
    }
}

TEST_F(G2InboundTest, TimeGoesToBothArmsAsLocalSeconds)
{
    connect();
    // The input is in milliseconds UTC. Division drops the 123 ms and gives 1,700,000,000 s; the
    // fixture's offset of 7200 s makes 1,700,007,200. Both arms must receive the same value.
    driver->sendSetSystemTime(1'700'000'000'123);
    for (const bool left : {false, true}) {
        const auto messages = sent(devSettings, left);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].varint(1), 128);
        EXPECT_EQ(at(messages[0].fields, {128, 1}), 1'700'000'000 + 7200);
    }
    EXPECT_TRUE(log.contains("G2: sendSetSystemTime()"));
}

TEST_F(G2InboundTest, TheCalendarWidgetComesFirstOnBothArms)
{
    connect();
    driver->setCalendarWidgetFirst();
    for (const bool left : {false, true}) {
        const auto messages = sent(0x01, left);
        ASSERT_EQ(messages.size(), 1u);
        const auto& m = messages[0];
        EXPECT_EQ(m.varint(1), 2);
        EXPECT_EQ(at(m.fields, {4, 2, 1}), 4);
        EXPECT_EQ(at(m.fields, {4, 2, 2}), 3);
        EXPECT_EQ(at(m.fields, {4, 2, 4}), 5);
        // No clock or unit setting stored: a 12-hour clock and the non-metric unit.
        EXPECT_EQ(at(m.fields, {4, 2, 6}), 1);
        EXPECT_EQ(at(m.fields, {4, 2, 7}), 2);
        // Fields 3 and 5 are lists packed into bytes, which at() would turn away, so the widget
        // message is decoded by hand. Their lengths, three and five, agree with the numbers
        // checked in fields 2 and 4.
        const auto widgets = peers::g2::wire::readFields(std::get<Bytes>(m.nested(4)->at(2)));
        EXPECT_EQ(widgets.at(3), Field(Bytes{1, 2, 3}));
        EXPECT_EQ(widgets.at(5), Field(Bytes{3, 1, 2, 4, 5}));
    }
}

TEST_F(G2InboundTest, ShutdownClearsTheDisplayThenDisconnects)
{
    connect();
    // Needed for the check on the first three lines, which would otherwise find what connecting
    // had logged. Clearing the display comes before disconnecting because it needs the link.
    log.clear();
    driver->sendShutdown();
    const auto lines = log.messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                ElementsAre("G2: sendShutdown()", "G2: clearDisplay()", "G2: disconnect()"));
    // The link goes down asynchronously, so the arms are asked after a second. Shutting down must
    // not send anything on the two settings services.
    env.loop().advance(1s);
    EXPECT_FALSE(pair.left().isConnected());
    EXPECT_FALSE(pair.right().isConnected());
    EXPECT_TRUE(pair.right().messagesFor(g2Setting).empty());
    EXPECT_TRUE(pair.right().messagesFor(devSettings).empty());
}

TEST_F(G2InboundTest, UnsupportedOperationsStaySilent)
{
    connect();
    log.clear();
    // The driver accepts this call but does nothing with it: no log line, no message to either
    // arm, no event.
    driver->sendButtonCameraLedSetting();
    // Families the G2 does not have: the kit sends nothing.
    EXPECT_FALSE(driver->capability<SilentModeCapability>());
    EXPECT_FALSE(driver->capability<RebootCapability>());
    EXPECT_FALSE(driver->capability<RgbLedCapability>());
    EXPECT_FALSE(driver->capability<PhotoCapability>());
    EXPECT_FALSE(driver->capability<StreamCapability>());
    EXPECT_FALSE(driver->capability<VideoRecordingCapability>());
    EXPECT_FALSE(driver->capability<CameraSettingsCapability>());
    EXPECT_FALSE(driver->capability<IncidentLogCapability>());
    EXPECT_FALSE(driver->capability<WifiCapability>());
    EXPECT_FALSE(driver->capability<HotspotCapability>());
    EXPECT_FALSE(driver->capability<FirmwareUpdateCapability>());
    EXPECT_FALSE(driver->capability<FirmwareStatusCapability>());
    EXPECT_FALSE(driver->capability<GalleryStatusCapability>());
    // Runs work that was queued but not yet started, so the empty lists below are not merely a
    // matter of checking too early.
    env.loop().poll();
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(pair.right().messages().empty());
    EXPECT_TRUE(pair.left().messages().empty());
    EXPECT_TRUE(events.empty());
}

// ---- native notifications

TEST_F(G2InboundTest, AnIosNotificationIsReportedToTheHost)
{
    connect();
    Bytes app = text("com.apple.MobileSMS");
    // The identifier arrives with zero bytes behind it. They have to be cut off, or they would end
    // up in the app name, the package name and the notification id built from it.
    app.insert(app.end(), {0, 0, 0});
    send(notification, writeFields({{1, 2}, {4, writeFields({{1, app}, {2, Bytes{}}})}}));
    // The id and the timestamp both use the wall clock at arrival. Virtual time has not moved
    // since send(), so reading it afterwards gives the same number.
    const auto now = Clock::wallMillis();
    const auto reported = named("phone_notification");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], (nlohmann::json{{"type", "phone_notification"},
                                           {"notificationId", "ancs-com.apple.MobileSMS-" + std::to_string(now)},
                                           {"app", "com.apple.MobileSMS"},
                                           {"title", ""},
                                           {"content", ""},
                                           {"priority", "0"},
                                           {"timestamp", now},
                                           {"packageName", "com.apple.MobileSMS"}}));
    EXPECT_TRUE(log.contains("G2: NOTIFICATION service — NOTIFICATION_IOS ios={app: com.apple.MobileSMS, name: }"));

    // Without an app identifier only the log line remains; the named app wins over the identifier.
    send(notification, writeFields({{1, 2}, {4, writeFields({{2, text("Mail")}})}}));
    send(notification, writeFields({{1, 2}, {4, writeFields({{1, text("com.m")}, {2, text("Mail")}})}}));
    ASSERT_EQ(named("phone_notification").size(), 2u);
    EXPECT_EQ(named("phone_notification")[1]["app"], "Mail");
    send(notification, writeFields({{1, 7}, {3, writeFields({{1, 1}, {3, 5}})}, {6, Bytes{}}}));
    EXPECT_TRUE(log.contains("G2: NOTIFICATION service — cmd_7 ctrl={enable: 1, autoDisp: -1, dispTime: 5, dnd: -1} "
                             "whitelist={disable: -1}"));
}

TEST_F(G2InboundTest, TheNotificationsPanelOpensInThreeSteps)
{
    connect();
    const auto start = Clock::now();
    // The panel is opened by a coroutine that waits between its messages, so it has to run to its
    // end before they are read.
    run(driver->showNotificationsPanel());
    const auto messages = sent(evenAI);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].varint(1), 1);
    EXPECT_EQ(at(messages[0].fields, {3, 1}), 2);
    EXPECT_EQ(messages[1].varint(1), 3);
    EXPECT_EQ(messages[2].varint(1), 6);
    EXPECT_EQ(at(messages[2].fields, {8, 2}), 3);
    // The times are those recorded with the messages, so the 20 ms that sent() adds do not distort
    // them. Two pauses of at least 400 ms make 800 ms, and the limit of 900 ms leaves room for
    // delivery but not for a third pause.
    EXPECT_GE(messages[1].at - start, 400ms);
    EXPECT_GE(messages[2].at - messages[1].at, 400ms);
    EXPECT_LT(messages[2].at - start, 900ms);
    EXPECT_TRUE(log.contains("G2: showNotificationsPanel()"));
    EXPECT_TRUE(log.contains("G2: triggerSkill(3, skillParam=1, text=\" \", streamEnable=1, fTextEnd=1)"));
}

// ---- Even AI and the compass

TEST_F(G2InboundTest, SkillsCompassAndEvenAiMessages)
{
    connect();
    // Called with the skill alone, which shows the defaults in the log: parameter 0, empty text,
    // and both switches at 1.
    driver->triggerSkill(5);
    EXPECT_TRUE(log.contains("G2: triggerSkill(5, skillParam=0, text=\"\", streamEnable=1, fTextEnd=1)"));
    const auto skill = sent(evenAI);
    ASSERT_EQ(skill.size(), 1u);
    EXPECT_EQ(at(skill[0].fields, {8, 1}), 1);
    EXPECT_EQ(at(skill[0].fields, {8, 2}), 5);
    EXPECT_EQ(at(skill[0].fields, {8, 6}), 1);

    driver->startCompass();
    driver->stopCompass();
    const auto compass = sent(navigation);
    ASSERT_EQ(compass.size(), 2u);
    EXPECT_EQ(compass[0].varint(1), 5);
    EXPECT_EQ(compass[1].varint(1), 12);

    // A heading report needs field 10 with a value in it. Neither the report without the field nor
    // the one with an empty field may reach the host as a heading of 0; the third, with 270, is
    // the first to produce an event.
    send(navigation, writeFields({{1, 15}}));
    send(navigation, writeFields({{1, 15}, {10, Bytes{}}}));
    EXPECT_TRUE(named("CompassHeadingEvent").empty());
    send(navigation, writeFields({{1, 15}, {10, writeFields({{1, 270}})}}));
    EXPECT_TRUE(log.contains("G2: compass heading=270°"));
    EXPECT_THAT(named("CompassHeadingEvent"),
                ElementsAre(nlohmann::json{
                    {"type", "CompassHeadingEvent"}, {"heading", 270}, {"timestamp", Clock::wallMillis()}}));
    send(navigation, writeFields({{1, 16}}));
    send(navigation, writeFields({{1, 17}}));
    EXPECT_THAT(named("CompassCalibrationEvent"),
                ElementsAre(nlohmann::json{{"type", "CompassCalibrationEvent"}, {"status", "start"}},
                            nlohmann::json{{"type", "CompassCalibrationEvent"}, {"status", "complete"}}));
    EXPECT_TRUE(log.contains("G2: compass calibration started — wearer should look around"));
    EXPECT_TRUE(log.contains("G2: compass calibration complete"));

    // Without a command the log uses -1, and the field list names the field numbers that did
    // arrive. A command 10 that carries field 13 is recognised as a configuration echo and gets a
    // line of its own.
    send(evenAI, writeFields({{2, 5}}));
    send(evenAI, writeFields({{1, 10}}));
    send(evenAI, writeFields({{1, 10}, {13, writeFields({{1, 2}})}}));
    EXPECT_TRUE(log.contains("G2: EvenAI cmd=-1 fields=[2] raw=1005"));
    EXPECT_TRUE(log.contains("G2: EvenAI cmd=10 fields=[1] raw=080A"));
    EXPECT_TRUE(log.contains("G2: EvenAI CONFIG echo — voiceSwitch=2 (OFF) config=[1: 2]"));
}

// ---- the ring through the glasses

TEST_F(G2InboundTest, RingRequestsGoToTheRightArmWithTheMacBytes)
{
    driver->connectController();
    driver->disconnectController();
    EXPECT_TRUE(log.contains("G2: connectController - g2 not fully booted, ignoring"));
    EXPECT_TRUE(log.contains("G2: disconnectController - g2 not fully booted, ignoring"));

    connect();
    driver->connectController();
    EXPECT_TRUE(log.contains("G2: connectController - no MAC address found"));
    // Five groups instead of six, so the address is refused before a message is built.
    DeviceStore::shared().apply("glasses", "controllerMacAddress", "AA:BB:CC:DD:EE");
    driver->connectController();
    EXPECT_TRUE(log.contains("G2: connectController - invalid MAC format: AA:BB:CC:DD:EE"));
    EXPECT_TRUE(sent(devSettings).empty());

    DeviceStore::shared().apply("glasses", "controllerMacAddress", "aa:bb:cc:dd:ee:ff");
    driver->connectController();
    auto messages = sent(devSettings);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].varint(1), 6);
    auto ring = *messages[0].nested(5);
    EXPECT_EQ(ring[1], Field(1));
    EXPECT_EQ(ring[2], Field(Bytes{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_FALSE(ring.contains(3));
    EXPECT_TRUE(sent(devSettings, true).empty());
    EXPECT_TRUE(log.contains("G2: Sent RING_CONNECT_INFO for MAC aa:bb:cc:dd:ee:ff"));

    // A lost ring is searched for with a new request.
    send(devSettings, reports::ringStatus(std::nullopt, 22));
    EXPECT_EQ(stored("glasses", "controllerSearching"), true);
    // The messages are not cleared in this test, so the counts add up: one from the connect, a
    // second from the search, a third from the disconnect.
    EXPECT_EQ(sent(devSettings).size(), 2u);

    // Set to true by hand so that the change to false is visible. The disconnect updates the store
    // at once, without waiting for an answer from the glasses.
    DeviceStore::shared().apply("glasses", "controllerConnected", true);
    driver->disconnectController();
    messages = sent(devSettings);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].nested(5)->at(1), Field(0));
    EXPECT_EQ(stored("glasses", "controllerConnected"), false);
    EXPECT_EQ(stored("glasses", "controllerFullyBooted"), false);
    EXPECT_TRUE(log.contains("G2: Sent RING_DISCONNECT_INFO for MAC aa:bb:cc:dd:ee:ff"));
}

// A report whose CRC does not match what it carries is dropped before any handler sees it: the lost ring is not
// searched for. The same report intact is answered.
TEST_F(G2InboundTest, AMessageWithABadCrcReachesNoHandler)
{
    connect();
    DeviceStore::shared().apply("glasses", "controllerMacAddress", "aa:bb:cc:dd:ee:ff");
    const auto report = reports::ringStatus(std::nullopt, 22);
    // The report fits in one packet, which the size check secures, so the packet's end is also the
    // end of the message and the CRC sits in its last two bytes.
    const auto intact = peers::g2::wire::frame(devSettings, 9, report);
    ASSERT_EQ(intact.size(), 1u);
    struct Case {
        const char* name;
        std::size_t at; // counted from the end of the packet
    };
    for (const auto& c : {Case{"CRC low byte", 2}, Case{"CRC high byte", 1}, Case{"last payload byte", 3}}) {
        SCOPED_TRACE(c.name);
        auto damaged = intact[0];
        // Flipping a single bit guarantees a different byte whatever its value was. An offset of 2
        // hits the low CRC byte, 1 the high one, and 3 the last byte the CRC covers.
        damaged[damaged.size() - c.at] ^= 0x40;
        ASSERT_TRUE(pair.right().sendRaw(damaged));
        env.loop().poll();
        EXPECT_TRUE(sent(devSettings).empty());
        // The key may be unset or false; either one differs from true, so this accepts both.
        EXPECT_NE(stored("glasses", "controllerSearching"), true);
    }
    EXPECT_TRUE(log.contains("G2: dropped message with bad CRC from R, service 128"));

    // The control case: the same bytes undamaged bring one request, so the silence before was due
    // to the CRC. It also shows that dropped copies do not block a later packet with the same
    // number.
    ASSERT_TRUE(pair.right().sendRaw(intact[0]));
    env.loop().poll();
    EXPECT_EQ(sent(devSettings).size(), 1u);
    EXPECT_EQ(stored("glasses", "controllerSearching"), true);
}

// Glasses that announce a long message and then repeat one packet for ever: the kit's heap stays put and the next
// genuine message is handled.
TEST_F(G2InboundTest, AMessageThatNeverEndsDoesNotGrowTheHeap)
{
    connect();
    DeviceStore::shared().apply("glasses", "controllerMacAddress", "aa:bb:cc:dd:ee:ff");
    const Bytes piece(236, 0x11);
    // Builds an eight-byte header followed by the piece. The log line further down shows how it is
    // read: service 224, message 40, 255 packets announced. Index 1 opens the message, and index 2
    // is then repeated so that it cannot complete.
    const auto raw = [&](std::uint8_t index) {
        Bytes p{0xAA, 0x12, 40, 236, 255, index, ridaRaz, 0x00};
        p.insert(p.end(), piece.begin(), piece.end());
        return p;
    };
    ASSERT_TRUE(pair.right().sendRaw(raw(1)));
    env.loop().poll();
    // Called before both heap readings and during the flood, so that the simulated arm's own
    // record of sent packets is not mistaken for growth in the kit.
    pair.right().forgetSent();
    const std::size_t before = testing::heapInUse();
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(pair.right().sendRaw(raw(2)));
        // Lets the loop run once per hundred packets, so that the driver handles the flood in
        // portions while it is still coming in.
        if (i % 100 == 0) {
            env.loop().advance(1ms);
            pair.right().forgetSent();
        }
    }
    env.loop().advance(1ms);
    pair.right().forgetSent();
    // The allowance of 512 KiB is about a ninth of what was sent, so keeping even a modest share
    // of the pieces would fail. The difference in the failure text cannot wrap below zero, because
    // it is printed only when the heap has grown.
    const std::size_t after = testing::heapInUse();
    // The flood carried 4.7 MB of pieces; what is left is noise.
    EXPECT_LT(after, before + 512 * 1024) << "heap grew by " << (after - before) << " bytes";
    EXPECT_TRUE(log.contains("G2: dropped message R-224-40: packet 2 of 255 after 2 of 255"));

    send(devSettings, reports::ringStatus(std::nullopt, 22));
    EXPECT_EQ(stored("glasses", "controllerSearching"), true);
}

TEST_F(G2InboundTest, ARingStatusReportCanActTwiceAndALostRingWithoutMacOnlyLogs)
{
    connect();
    // The two values are checked independently, so one report can trigger both log lines, and the
    // ring counts as fully booted afterwards.
    send(devSettings, reports::ringStatus(1, 62));
    EXPECT_TRUE(log.contains("G2: Ring maybe connected?"));
    EXPECT_TRUE(log.contains("G2: Ring maybe reconnected?"));
    EXPECT_EQ(stored("glasses", "controllerFullyBooted"), true);
    // Losing the ring updates the store first and looks for an address second. Without an address
    // the search flag is still set and the boot flag still cleared, but no request goes out.
    send(devSettings, reports::ringStatus(std::nullopt, 22));
    EXPECT_EQ(stored("glasses", "controllerSearching"), true);
    EXPECT_EQ(stored("glasses", "controllerFullyBooted"), false);
    EXPECT_TRUE(log.contains("G2: reconnectController - no MAC address found"));
    EXPECT_TRUE(sent(devSettings).empty());
}

// ---- microphone

// Without the device manager: the driver hands each whole 40-byte block to its host once, whichever arm sends it.
TEST_F(G2InboundTest, MicrophoneBlocksReachTheHostOnceEach)
{
    auto host = std::make_shared<vorlen::testing::RecordingDriverHost>();
    // Has to happen before connect(), which works on whatever driver the fixture holds at that
    // moment.
    driver = std::make_shared<G2>(host);
    connect();
    host->reports.clear();
    // One byte short of a block. It is discarded rather than kept for later: the next 40 bytes
    // arrive as a block of their own, with no 0x11 in it.
    ASSERT_TRUE(pair.right().sendAudio(Bytes(39, 0x11)));
    env.loop().poll();
    EXPECT_TRUE(host->reports.empty());
    ASSERT_TRUE(pair.right().sendAudio(Bytes(40, 0x22)));
    env.loop().poll();
    env.loop().advance(10ms);
    // The same content from the other arm 10 ms later counts as a duplicate, so the host's list
    // still has a single entry.
    ASSERT_TRUE(pair.left().sendAudio(Bytes(40, 0x22)));
    env.loop().poll();
    EXPECT_THAT(host->reports, ::testing::ElementsAre("lc3 40/40"));
    EXPECT_EQ(host->lc3, Bytes(40, 0x22));
}

// Audio nobody on this link asked for (glasses still recording for an earlier one) switches their microphone off,
// once; audio still on its way after the driver's own switch-off is no such sign.
TEST_F(G2InboundTest, UnaskedMicrophoneAudioIsSwitchedOffOnce)
{
    connect();
    for (int i = 0; i < 2; ++i) {
        // The two blocks differ, 0x30 and 0x31, so the second is not dropped as a duplicate. It is
        // new audio, and the single log line shows that the switch-off is not repeated for it.
        ASSERT_TRUE(pair.right().sendAudio(Bytes(40, static_cast<std::uint8_t>(0x30 + i))));
        env.loop().advance(20ms);
    }
    EXPECT_EQ(log.count("G2: microphone audio unasked, switching it off"), 1u);
}

TEST_F(G2InboundTest, AudioAfterTheDriversOwnSwitchOffIsNotTakenForUnasked)
{
    connect();
    // Switching on and off again leaves the microphone off, as in the test before, but this time
    // by the driver's own request. Audio 100 ms later is taken as a remainder of that recording
    // and does not lead to another switch-off.
    driver->setMicEnabled(true);
    env.loop().advance(100ms);
    driver->setMicEnabled(false);
    env.loop().advance(100ms);
    ASSERT_TRUE(pair.right().sendAudio(Bytes(40, 0x44)));
    env.loop().advance(20ms);
    EXPECT_EQ(log.count("G2: microphone audio unasked, switching it off"), 0u);
}

// Glasses given a host of their own tell that host what they report, from the connection on; the bridge hears
// none of it.
TEST_F(G2InboundTest, ADriverWithAHostOfItsOwnSendsItsEventsThereOnly)
{
    auto host = std::make_shared<vorlen::testing::RecordingDriverHost>();
    driver = std::make_shared<G2>(host);
    host->active = driver.get();
    // Connects by hand instead of through connect(), which would empty the bridge's events at the
    // end and hide whatever had reached the bridge during the boot.
    driver->connectById(pair.serial());
    ASSERT_TRUE(env.loop().advanceUntil([] { return stored("glasses", "fullyBooted") == nlohmann::json(true); }, 5s));
    env.loop().advance(300ms);
    const auto battery = host->sent->last("battery_status");
    ASSERT_TRUE(battery);
    // The moment of the battery report is not known to the test, so its timestamp is checked for
    // type here and then copied into the expected event.
    ASSERT_TRUE((*battery)["timestamp"].is_number_float());
    EXPECT_EQ(
        *battery,
        (nlohmann::json{
            {"type", "battery_status"}, {"level", 77}, {"charging", false}, {"timestamp", (*battery)["timestamp"]}}));

    for (auto* arm : {&pair.left(), &pair.right()})
        arm->peripheral().delays().notification = Clock::duration::zero();
    const auto tappedAt = Clock::wallMillis();
    send(ridaRaz, reports::systemEvent(0));
    send(navigation, writeFields({{1, 16}}));
    EXPECT_EQ(host->sent->last("touch_event"), (nlohmann::json{{"type", "touch_event"},
                                                               {"deviceModel", "Even Realities G2"},
                                                               {"gestureName", "single_tap"},
                                                               {"timestamp", tappedAt}}));
    EXPECT_EQ(host->sent->last("CompassCalibrationEvent"),
              (nlohmann::json{{"type", "CompassCalibrationEvent"}, {"status", "start"}}));
    // Goes by the names the host received, so battery, touch and compass events are covered
    // together with whatever else the boot sent.
    for (const auto& name : host->sent->names())
        EXPECT_EQ(bridge.count(name), 0u) << name;
}

TEST_F(G2InboundTest, MicrophoneNotificationsReachTheDeviceManagerOnceEach)
{
    connect();
    auto manager = DeviceManager::shared();
    // Empty until a first whole block has arrived; after that it is the time of the last block
    // that counted.
    const auto received = [&] { return manager->micHealth().lastLc3ReceivedAt; };
    ASSERT_TRUE(pair.right().sendAudio(Bytes(39, 0x11)));
    env.loop().poll();
    EXPECT_FALSE(received());

    ASSERT_TRUE(pair.right().sendAudio(Bytes(40, 0x22)));
    env.loop().poll();
    ASSERT_TRUE(received());
    const auto first = *received();

    // The same block from the other arm is the same audio.
    env.loop().advance(10ms);
    ASSERT_TRUE(pair.left().sendAudio(Bytes(40, 0x22)));
    env.loop().poll();
    // A duplicate must not move the time, even though 10 ms have passed since the original.
    EXPECT_EQ(received(), first);

    env.loop().advance(10ms);
    // 240 bytes are six blocks of 40 in one notification. The time moves to first + 20, the two
    // steps of 10 ms, and the batch is not counted as a gap in the sequence.
    ASSERT_TRUE(pair.left().sendAudio(Bytes(240, 0x33)));
    env.loop().poll();
    EXPECT_EQ(received(), first + 20);
    EXPECT_EQ(manager->micHealth().sequenceGapEvents, 0);
}

TEST_F(G2DriverTest, RoutesAnswersAndLogsWhatItCannotHandle)
{
    ASSERT_TRUE(connectPair());
    pair.right().clearMessages();
    pair.left().clearMessages();
    // Service 0x10 has no handler, so its number is logged in decimal as 16 together with the
    // length and the bytes.
    ASSERT_TRUE(pair.right().sendMessage(0x10, Bytes{0x0A, 0x0B, 0x0C}));
    ASSERT_TRUE(pair.right().sendMessage(0x01, Bytes{0x08, 0x03, 0x10, 0x07, 0x32, 0x02, 0x08, 0x2A}));
    ASSERT_TRUE(pair.right().sendMessage(0x03, Bytes(40, 0xAB)));
    env.loop().advance(100ms);
    EXPECT_TRUE(log.contains("G2: Unhandled service 16 (3 bytes): 0A0B0C"));
    std::string hex;
    for (int k = 0; k < 32; ++k)
        hex += "AB";
    const auto lines = log.messages();
    // Compares whole lines, because a search for part of a line would also succeed if all 40 bytes
    // had been printed.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "G2: menu response: " + hex), lines.end())
        << "only the first 32 bytes are logged";
    const auto answers = pair.right().messagesFor(0x01);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].payload, (Bytes{0x08, 0x04, 0x10, 0x07, 0x2A, 0x04, 0x08, 0x2A, 0x10, 0x00}));
    // The question came from the right arm alone, but the answer goes to both.
    EXPECT_EQ(pair.left().messagesFor(0x01).size(), 1u);
}

} // namespace
} // namespace vorlen::g2

namespace vorlen::g2 {
namespace {

// The ring driver stores the ring's address; a second later the current glasses ask for the ring, and the
// device manager's disconnect lets it go again.
TEST(G2DeviceManagerRingTest, AStoredRingAddressReachesTheGlassesThroughTheDeviceManager)
{
    testing::KitTestEnvironment env;
    peers::g2::G2PairPeer pair{env.world()};
    pair.advertise();
    // The manager creates the driver by model name here, so the driver is installed before the
    // manager is asked for it.
    installDriver();
    auto manager = DeviceManager::shared();
    manager->initSGC("Even Realities G2");
    manager->connectDevice("Even Realities G2", pair.serial());
    ASSERT_TRUE(env.loop().advanceUntil(
        [] {
            const auto v = DeviceStore::shared().get("glasses", "fullyBooted");
            return v && v->is_boolean() && v->get<bool>();
        },
        5s));
    env.loop().advance(1s);
    // Lists field 1 of the ring requests in order: 1 asks for the ring, 0 lets it go, and -1 would
    // mark a request without the field.
    const auto ringRequests = [&] {
        std::vector<std::int32_t> connect;
        for (const auto& m : pair.right().messagesFor(0x80))
            if (m.varint(1) == 6)
                connect.push_back(at(*m.nested(5), {1}).value_or(-1));
        return connect;
    };
    EXPECT_TRUE(ringRequests().empty());

    DeviceStore::shared().apply("glasses", "controllerMacAddress", "AA:BB:CC:DD:EE:FF");
    // Brackets the delay of one second: nothing after 900 ms, one request after 1100 ms.
    env.loop().advance(900ms);
    EXPECT_TRUE(ringRequests().empty());
    env.loop().advance(200ms);
    EXPECT_THAT(ringRequests(), ElementsAre(1));

    // Adds a 0 behind the earlier 1, so the list shows one connect followed by one disconnect and
    // no repeated request between them.
    manager->disconnectController();
    env.loop().advance(100ms);
    EXPECT_THAT(ringRequests(), ElementsAre(1, 0));
    EXPECT_EQ(DeviceStore::shared().get("glasses", "controllerConnected"), false);
}

} // namespace
} // namespace vorlen::g2
