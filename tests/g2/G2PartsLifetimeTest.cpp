/*
 * Runs a G2 driver against a simulated pair of arms on a loop with virtual time. One group of
 * tests drops the last reference to the driver at a chosen moment, then checks through a weak_ptr
 * that it is gone and through the arms' messages and the captured log that its remaining work
 * stays silent. Another group drops an arm's link and checks that the pair boots again and shows
 * its content. Table rows bring the shared fixture to the moment in question, and the suite's one
 * test body does the release and the checks.
 */
#include "vorlen/g2/G2Driver.hpp"

#include "g2/G2TestPictures.hpp"
#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/Simulated.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

namespace vorlen::g2 {
namespace {

using namespace std::chrono_literals;
using peers::g2::G2ArmPeer;

// A value that is missing or not a boolean counts as not booted. The type is tested first because
// get<bool> on another JSON type throws.
bool fullyBooted()
{
    const auto v = DeviceStore::shared().get("glasses", "fullyBooted");
    return v && v->is_boolean() && v->get<bool>();
}

using test::picture;

// The members are public because the table rows are plain lambdas that work on the fixture from
// outside the class.
class G2PartsLifetimeTest : public ::testing::Test {
public:
    // The pair has to be advertising before a test asks the driver to connect by serial number.
    G2PartsLifetimeTest() { pair.advertise(); }

    bool connectPair()
    {
        // The result tells whether the boot was seen within 5 s. The further 300 ms pass either
        // way and let work due just after the boot run, so that a test starts from a quieter
        // state; they don't change the result.
        driver->connectById(pair.serial());
        const bool booted = env.loop().advanceUntil([] { return fullyBooted(); }, 5s);
        env.loop().advance(300ms);
        return booted;
    }
    // Starts a display operation the way the host does: on the loop, holding the driver only while it runs.
    template <class T> void start(awaitable<T> op)
    {
        // The operation is a parameter of the inner coroutine, not a capture. The closure is a
        // temporary that dies with this statement, while parameters are moved into the coroutine
        // frame and live as long as it does.
        env.loop().runtime().spawn([](awaitable<T> op) -> awaitable<void> { co_await std::move(op); }(std::move(op)),
                                   "test display call");
    }

    // After the driver was let go: 60 s on, nothing reached either arm and the driver logged nothing.
    void expectNothingMore(const std::string& what)
    {
        // What was sent and logged before the release is discarded first, so an entry found below
        // must have come later. The 60 s span several 10 s heartbeats and more than one 30 s
        // reconnection interval, so a loop left alive has time to show itself.
        pair.right().clearMessages();
        pair.left().clearMessages();
        log.clear();
        env.loop().advance(60s);
        EXPECT_TRUE(pair.right().messages().empty()) << what;
        EXPECT_TRUE(pair.left().messages().empty()) << what;
        // Only lines with the driver's prefix count; other components may go on logging.
        EXPECT_FALSE(log.contains("G2: ")) << what << ": " << ::testing::PrintToString(log.messages());
    }
    // A picture fragment (RidaRaz command 3) reached the right arm.
    bool fragmentSent()
    {
        // Field 1 of a 0xE0 message holds the command, so text and page messages of the same
        // service don't match.
        const auto sent = pair.right().messagesFor(0xE0);
        return std::any_of(sent.begin(), sent.end(), [](const auto& m) { return m.varint(1) == 3; });
    }

    // Members are built in this order and destroyed in reverse. The environment comes first
    // because the pair takes its world from it, and the log capture exists before the driver is
    // constructed.
    testing::KitTestEnvironment env;
    LogCapture log;
    peers::g2::G2PairPeer pair{env.world()};
    // This is the reference the tests give up. If a weak_ptr still locks after the reset,
    // something else, such as a queued coroutine, owns the driver too.
    std::shared_ptr<G2> driver = std::make_shared<G2>(DeviceManager::shared()->driverHost());
    testing::BridgeRecorder bridge;
};

struct ReleasePoint {
    // Serves as the failure message and as the test's name suffix, so it must be unique in its
    // table and hold only letters, digits and underscores.
    const char* what;
    // Brings the driver to the point, with work of one of its parts left on the loop.
    std::function<void(G2PartsLifetimeTest&)> reach;
};

class G2ReleasePointTest : public G2PartsLifetimeTest, public ::testing::WithParamInterface<ReleasePoint> {};

TEST_P(G2ReleasePointTest, ADriverLetGoIsFreedAtOnceAndItsWorkDoesNothing)
{
    // An ASSERT inside a row returns from that row's lambda alone. The release below then still
    // runs, with the failure already recorded.
    GetParam().reach(*this);
    const std::weak_ptr<G2> weak = driver;
    // The loop gets no turn between the reset and the check, so queued work has no chance to give
    // up a reference late. A coroutine that keeps a shared_ptr across a suspension makes the check
    // fail.
    driver.reset();
    EXPECT_TRUE(weak.expired()) << GetParam().what;
    expectNothingMore(GetParam().what);
}

INSTANTIATE_TEST_SUITE_P(
    Table, G2ReleasePointTest,
    ::testing::Values(
        ReleasePoint{"authSequence",
                     [](G2PartsLifetimeTest& t) {
                         // Stops in the middle of the set-up: the log line marks the start of
                         // authentication, and the boot isn't waited for.
                         t.driver->connectById(t.pair.serial());
                         ASSERT_TRUE(t.env.loop().advanceUntil(
                             [&] { return t.log.contains("G2: Running auth sequence"); }, 5s));
                     }},
        ReleasePoint{"pictureAwaitingItsAcknowledgement",
                     [](G2PartsLifetimeTest& t) {
                         ASSERT_TRUE(t.connectPair());
                         // The arm stops answering pictures, so once the first fragment has been
                         // seen the transfer is left waiting for an acknowledgement that doesn't
                         // come.
                         t.pair.right().imageAnswer = G2ArmPeer::ImageAnswer::silence;
                         t.start(t.driver->displayBitmap(picture(200, 100), std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt));
                         ASSERT_TRUE(t.env.loop().advanceUntil([&] { return t.fragmentSent(); }, 3s));
                     }},
        ReleasePoint{"layoutTilesAwaitingTheirAcknowledgement",
                     [](G2PartsLifetimeTest& t) {
                         ASSERT_TRUE(t.connectPair());
                         t.pair.right().imageAnswer = G2ArmPeer::ImageAnswer::silence;
                         // Takes the layout path with a 400 by 100 picture and a name for its
                         // area; the wait is held open by the silent arm as in the row above.
                         t.start(t.driver->drawLayoutBitmap(picture(400, 100), 0, 0, 400, 100, "tiles", std::nullopt));
                         ASSERT_TRUE(t.env.loop().advanceUntil([&] { return t.fragmentSent(); }, 3s));
                     }},
        ReleasePoint{"pageRecoveryAfterTheDashboardCloses",
                     [](G2PartsLifetimeTest& t) {
                         ASSERT_TRUE(t.connectPair());
                         // After showDashboard the arm reports two toggles, 600 ms apart. The
                         // second is taken as the close, and the log line shows that the recovery
                         // has begun when the driver is dropped.
                         t.driver->showDashboard();
                         t.env.loop().advance(600ms);
                         ASSERT_TRUE(t.pair.right().sendMessage(0x0D, peers::g2::reports::dashboardToggle()));
                         t.env.loop().advance(600ms);
                         ASSERT_TRUE(t.pair.right().sendMessage(0x0D, peers::g2::reports::dashboardToggle()));
                         ASSERT_TRUE(t.env.loop().advanceUntil(
                             [&] { return t.log.contains("G2: recover(dashboard-close)"); }, 1s));
                     }},
        ReleasePoint{"microphoneRestartWithThePageDown",
                     [](G2PartsLifetimeTest& t) {
                         ASSERT_TRUE(t.connectPair());
                         t.driver->setMicEnabled(true);
                         // No log line marks this point, so elapsed time alone selects it.
                         // Changing the driver's microphone restart delays can move the release
                         // out of the intended gap without failing the test.
                         t.env.loop().advance(550ms);
                     }},
        ReleasePoint{"clearRebuild",
                     [](G2PartsLifetimeTest& t) {
                         ASSERT_TRUE(t.connectPair());
                         t.start(t.driver->sendPositionedText("x", 10, 10, 100, 50, 0, 0));
                         // The text gets 2 s to reach the page, so that the clear has something to
                         // remove.
                         t.env.loop().advance(2s);
                         t.driver->clearDisplay();
                         // poll runs what is ready without moving the clock, so the clear has
                         // started while its timed steps still lie ahead.
                         t.env.loop().poll();
                     }},
        ReleasePoint{"imuConfirmation",
                     [](G2PartsLifetimeTest& t) {
                         ASSERT_TRUE(t.connectPair());
                         t.start(t.driver->setImuEnabled(true));
                         // This point is also selected by time alone, 1.2 s after the request.
                         t.env.loop().advance(1200ms);
                     }},
        ReleasePoint{"pairingTimeOut",
                     [](G2PartsLifetimeTest& t) {
                         // Set before connecting, so the right arm can't be reached from the start
                         // and the pair stays incomplete. The driver is let go 4 s into that
                         // attempt.
                         t.pair.right().setUnreachable(true);
                         t.driver->connectById(t.pair.serial());
                         t.env.loop().advance(4s);
                     }},
        ReleasePoint{"afterADisconnect",
                     [](G2PartsLifetimeTest& t) {
                         ASSERT_TRUE(t.connectPair());
                         t.start(t.driver->displayBitmap(picture(200, 100), 0, 0, 200, 100));
                         t.env.loop().advance(20ms);
                         // The disconnect comes 20 ms after the picture was started, and the test
                         // body drops the driver with no loop turn in between. What the disconnect
                         // itself leaves queued is therefore covered too.
                         t.driver->disconnect();
                     }}),
    [](const auto& info) { return std::string(info.param.what); });

// The host lets the driver go from inside one of its reports (a touch, a battery level, the notification status, a
// phone notification, a compass heading): the driver is freed once the report's call has returned, and nothing more
// reaches the arms.
struct ReportCase {
    // Compared with the name the bridge reports, and also used as the test's name suffix.
    const char* event;
    // Makes the driver report the event, either through a message from the right arm or through a
    // call on the driver.
    std::function<void(G2PartsLifetimeTest&)> provoke;
};

class G2ReleaseInsideAReportTest : public G2PartsLifetimeTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(G2ReleaseInsideAReportTest, TheDriverIsFreedAfterTheReportAndSendsNothingMore)
{
    ASSERT_TRUE(connectPair());
    // Gives the driver microphone work besides its page; the 2 s let the change settle before the
    // release.
    driver->setMicEnabled(true);
    env.loop().advance(2s);
    const std::weak_ptr<G2> weak = driver;
    bool released = false;
    bridge.onEvent([&](const std::string& name, const nlohmann::json&) {
        // Later events must not get past this check, because the fixture's driver pointer is null
        // after the first match.
        if (name != GetParam().event || released)
            return;
        // Set before the disconnect, since a matching event reported from within that call would
        // enter this handler again.
        released = true;
        driver->disconnect();
        // Drops the fixture's reference while the driver's own reporting call may still be on the
        // stack. The driver has to keep itself alive until that call returns.
        driver.reset();
    });
    GetParam().provoke(*this);
    ASSERT_TRUE(env.loop().advanceUntil([&] { return released; }, 3s)) << GetParam().event;
    // Lets the reporting work finish and give up its references before the check. The first suite,
    // by contrast, expects the driver to be gone without another turn.
    env.loop().poll();
    EXPECT_TRUE(weak.expired()) << GetParam().event;
    expectNothingMore(GetParam().event);
}

INSTANTIATE_TEST_SUITE_P(
    Table, G2ReleaseInsideAReportTest,
    ::testing::Values(
        ReportCase{"touch_event",
                   [](G2PartsLifetimeTest& t) {
                       // A double tap from the ring: the ring is marked connected and the head-up flag turns.
                       t.pair.right().sendMessage(0xE0, peers::g2::reports::systemEvent(3, 2));
                   }},
        ReportCase{"battery_status", [](G2PartsLifetimeTest& t) { t.driver->getBatteryStatus(); }},
        ReportCase{"native_notification_status",
                   [](G2PartsLifetimeTest& t) { t.driver->configureNativeNotifications({.enabled = true}); }},
        ReportCase{
            "phone_notification",
            [](G2PartsLifetimeTest& t) {
                // The nested message holds com.x in field 1 and X in field 2, and travels as field
                // 4 of the outer one.
                const auto ios = peers::g2::wire::writeFields({{1, Bytes{'c', 'o', 'm', '.', 'x'}}, {2, Bytes{'X'}}});
                t.pair.right().sendMessage(0x04, peers::g2::wire::writeFields({{1, 2}, {4, ios}}));
            }},
        ReportCase{"CompassHeadingEvent",
                   [](G2PartsLifetimeTest& t) {
                       t.pair.right().sendMessage(0x08, peers::g2::wire::writeFields(
                                                            {{1, 15}, {10, peers::g2::wire::writeFields({{1, 90}})}}));
                   }}),
    [](const auto& info) { return std::string(info.param.event); });

// The glasses' dashboard gesture is handled a turn later; the driver let go in the turn it arrived is freed at once.
TEST_F(G2PartsLifetimeTest, AGestureWaitingForItsTurnLetsTheDriverGo)
{
    ASSERT_TRUE(connectPair());
    // Opens the dashboard and reports one toggle first, so that the toggle handed in below is the
    // closing one.
    driver->showDashboard();
    env.loop().advance(600ms);
    ASSERT_TRUE(pair.right().sendMessage(0x0D, peers::g2::reports::dashboardToggle()));
    env.loop().advance(600ms);
    const std::weak_ptr<G2> weak = driver;
    bool freedAtOnce = false;
    // On the loop, as the value callback hands the closing gesture on.
    env.loop().runtime().post([&] {
        // The gesture is handed to the driver directly instead of being sent by the arm. That puts
        // its arrival and the reset in one loop turn, with the deferred handling still queued
        // between them.
        driver->handleNotifyData(peers::g2::wire::frame(0x0D, 9, peers::g2::reports::dashboardToggle()).front(),
                                 driver->rightPeripheral());
        driver.reset();
        // Read inside the same turn; after the poll the deferred handler would have run and could
        // have hidden a reference it held.
        freedAtOnce = weak.expired();
    });
    env.loop().poll();
    EXPECT_TRUE(freedAtOnce);
    expectNothingMore("a gesture waiting for its turn");
}

// ---- an arm lost during the set-up or while the page has work pending

struct ArmLossCase {
    const char* what;
    // True drops the left arm, false the right one.
    bool left;
    // The log line after which the arm drops.
    const char* after;
};

class G2ArmLossTest : public G2PartsLifetimeTest, public ::testing::WithParamInterface<ArmLossCase> {};

TEST_P(G2ArmLossTest, ThePairComesBackAndBootsOnce)
{
    const auto& c = GetParam();
    driver->connectById(pair.serial());
    ASSERT_TRUE(env.loop().advanceUntil([&] { return log.contains(c.after); }, 5s)) << c.what;
    // Read before the link drops; a greater number afterwards shows that the pair came back
    // through a new connection session.
    const auto generation = driver->connectionSession().generation();
    (c.left ? pair.left() : pair.right()).dropLink();
    // 40 s are longer than the default 30 s interval of G2ReconnectionManager, which leaves room
    // for a second attempt.
    ASSERT_TRUE(env.loop().advanceUntil([] { return fullyBooted(); }, 40s)) << c.what;
    env.loop().advance(2s);
    EXPECT_GT(driver->connectionSession().generation(), generation) << c.what;
    // The log isn't cleared in this test, so the count covers the interrupted set-up as well. Two
    // lines would mean that it ran to its end beside the new one.
    EXPECT_EQ(log.count("G2: Both arms authenticated and initialization complete, glasses ready"), 1u) << c.what;
    EXPECT_EQ(DeviceStore::shared().get("glasses", "g2MissingArm"), nullptr) << c.what;
    // The heartbeats of the one connection reach both arms.
    pair.right().clearMessages();
    pair.left().clearMessages();
    // Heartbeats are 10 s apart and the window opens 2 s after the boot was seen, so one per arm
    // is expected. A loop surviving from the dropped connection would add a second.
    env.loop().advance(11s);
    EXPECT_EQ(pair.right().messagesFor(0x80).size(), 1u) << c.what;
    EXPECT_EQ(pair.left().messagesFor(0x80).size(), 1u) << c.what;
}

// The first row loses the left arm before the right one has connected. The other two wait for the
// same log line and differ in the arm that drops.
INSTANTIATE_TEST_SUITE_P(
    Table, G2ArmLossTest,
    ::testing::Values(ArmLossCase{"leftBeforeTheRightConnects", true, "G2: Connected to Even G2_L_3456"},
                      ArmLossCase{"rightDuringTheAuthentication", false, "G2: Running auth sequence"},
                      ArmLossCase{"leftDuringTheAuthentication", true, "G2: Running auth sequence"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(G2PartsLifetimeTest, APictureInFlightWhenTheLinkDropsIsSentWholeAfterTheReconnection)
{
    ASSERT_TRUE(connectPair());
    // Keeps the transfer unfinished, so that the link drops with the picture partly delivered.
    pair.right().imageAnswer = G2ArmPeer::ImageAnswer::silence;
    start(driver->displayBitmap(picture(200, 100), std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(env.loop().advanceUntil([&] { return fragmentSent(); }, 3s));
    pair.right().dropLink();
    // Answers are restored before the reconnection; otherwise the repeated transfer would stall
    // like the first.
    pair.right().imageAnswer = G2ArmPeer::ImageAnswer::success;
    // Gives the driver time to notice the loss, so that the wait below doesn't end on the old
    // connection's booted flag. Clearing the messages then keeps fragments of the broken transfer
    // out of the count.
    env.loop().advance(100ms);
    pair.right().clearMessages();
    ASSERT_TRUE(env.loop().advanceUntil([] { return fullyBooted(); }, 40s));
    env.loop().advance(10s);
    ASSERT_EQ(driver->imageContainers().size(), 1u);
    // A container that is no longer dirty has nothing left to send.
    EXPECT_FALSE(driver->imageContainers()[0].dirty);
    std::map<std::int32_t, std::vector<std::int32_t>> fragmentsBySession;
    for (const auto& m : pair.right().messagesFor(0xE0))
        if (m.varint(1) == 3) {
            const auto fields = *m.nested(5);
            // Fragments are grouped by the session in field 3, in order of arrival. Field 6 is the
            // fragment index; protobuf may omit a zero, so a missing one is read as 0.
            fragmentsBySession[std::get<std::int32_t>(fields.at(3))].push_back(
                fields.contains(6) ? std::get<std::int32_t>(fields.at(6)) : 0);
        }
    // One session must hold exactly 0, 1, 2. A transfer resumed in the middle, such as 1, 2, or
    // one split over two sessions, such as 0 and 1, 2, doesn't count as whole.
    const bool whole = std::any_of(fragmentsBySession.begin(), fragmentsBySession.end(), [](const auto& entry) {
        return entry.second == std::vector<std::int32_t>{0, 1, 2};
    });
    EXPECT_TRUE(whole) << ::testing::PrintToString(fragmentsBySession);
}

TEST_F(G2PartsLifetimeTest, TextWrittenWhileAnArmIsLostShowsAfterTheReconnection)
{
    ASSERT_TRUE(connectPair());
    // The left arm is lost while the text is checked on the right one, whose own link the test
    // leaves alone.
    pair.left().dropLink();
    env.loop().advance(50ms);
    start(driver->sendTextWall("while away"));
    env.loop().advance(100ms);
    // Anything shown before this moment is discarded, so the text has to be sent again or for the
    // first time after it.
    pair.right().clearMessages();
    ASSERT_TRUE(env.loop().advanceUntil([] { return fullyBooted(); }, 40s));
    env.loop().advance(5s);
    // Collects the text of each command 5 message, found in field 5 of nested field 9. Updates
    // without that field, or with another wire type in it, are passed over.
    std::vector<std::string> shown;
    for (const auto& m : pair.right().messagesFor(0xE0))
        if (m.varint(1) == 5)
            if (const auto update = m.nested(9); update && update->contains(5))
                if (const auto* text = std::get_if<Bytes>(&update->at(5)))
                    shown.emplace_back(text->begin(), text->end());
    // Needed beside the next check, because all_of is true for an empty list.
    EXPECT_FALSE(shown.empty());
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](const auto& t) { return t == "while away"; }));
}

// ---- the device manager lets go of its G2 with a picture transfer under way

struct ManagerRelease {
    const char* what;
    // Makes the manager give up its G2; it runs while a picture fragment is unacknowledged.
    std::function<void(G2PartsLifetimeTest&)> release;
    // A disconnect keeps the glasses until their clear is written, here at most its 1 s bound (the picture in
    // flight is never acknowledged).
    Clock::duration letGoWithin{};
};

class G2ManagerReleaseTest : public G2PartsLifetimeTest, public ::testing::WithParamInterface<ManagerRelease> {};

TEST_P(G2ManagerReleaseTest, TheDriverIsFreedAndSendsNothingMore)
{
    // Both drivers are installed before initSGC selects one by model name. The row that changes
    // the model needs the simulated one.
    installDriver();
    simulated::installDriver();
    // The fixture's own driver goes first, leaving the manager's as the one that talks to the
    // pair.
    driver.reset();
    auto manager = DeviceManager::shared();
    manager->initSGC(std::string(DeviceTypes::G2));
    const std::weak_ptr<SGCManager> weak = manager->sgc();
    ASSERT_TRUE(std::dynamic_pointer_cast<G2>(manager->sgc()));
    manager->sgc()->connectById(pair.serial());
    ASSERT_TRUE(env.loop().advanceUntil([] { return fullyBooted(); }, 5s));
    env.loop().advance(300ms);
    pair.right().imageAnswer = G2ArmPeer::ImageAnswer::silence;
    // The cast yields a temporary shared_ptr that ends with this statement, so the test keeps no
    // reference to the driver.
    start(std::dynamic_pointer_cast<G2>(manager->sgc())->displayBitmap(picture(200, 100), 0, 0, 200, 100));
    // The local reference to the manager has to go too, or resetShared could not destroy the
    // manager and the driver it holds.
    manager.reset();
    ASSERT_TRUE(env.loop().advanceUntil([&] { return fragmentSent(); }, 3s));
    GetParam().release(*this);
    env.loop().poll();
    // Zero for the rows that give no bound, which must free the driver without time passing.
    env.loop().advance(GetParam().letGoWithin);
    EXPECT_TRUE(weak.expired()) << GetParam().what;
    expectNothingMore(GetParam().what);
}

INSTANTIATE_TEST_SUITE_P(
    Table, G2ManagerReleaseTest,
    ::testing::Values(ManagerRelease{"anotherModel",
                                     [](G2PartsLifetimeTest&) {
                                         DeviceManager::shared()->initSGC(std::string(DeviceTypes::SIMULATED));
                                     }},
                      ManagerRelease{"resetShared", [](G2PartsLifetimeTest&) { DeviceManager::resetShared(); }},
                      ManagerRelease{"disconnect",
                                     [](G2PartsLifetimeTest&) {
                                         DeviceManager::shared()->disconnect();
                                         DeviceManager::shared()->setSgc(nullptr);
                                     },
                                     1s},
                      ManagerRelease{"resetSharedInsideATouch",
                                     [](G2PartsLifetimeTest& t) {
                                         bool reset = false;
                                         t.bridge.onEvent([&](const std::string& name, const nlohmann::json&) {
                                             // The name is tested first, so exchange flips the
                                             // flag at the first touch and the reset happens once
                                             // however many touches follow.
                                             if (name == "touch_event" && !std::exchange(reset, true))
                                                 DeviceManager::resetShared();
                                         });
                                         ASSERT_TRUE(
                                             t.pair.right().sendMessage(0xE0, peers::g2::reports::systemEvent(0)));
                                         ASSERT_TRUE(t.env.loop().advanceUntil([&] { return reset; }, 1s));
                                         // The handler refers to the local flag, so it must be
                                         // removed before this lambda returns.
                                         t.bridge.onEvent({});
                                     }}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace vorlen::g2
