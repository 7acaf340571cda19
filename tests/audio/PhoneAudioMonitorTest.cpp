/*
 * Checks the monitor that tells a listener whether the phone is playing audio. Its state combines
 * a flag set by the host app with what the simulated audio session says about other apps, and it
 * is looked at again on session notifications and on a regular poll. Changes are posted to the
 * main loop, so a test has to run the loop before it looks at the listener. The monitor is one
 * instance for the whole process, which each test replaces.
 */
#include "vorlen/audio/PhoneAudioMonitor.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

// Notes for each call whether it came on the main loop, as session notifications may start on
// another thread.
struct Listener : PhoneAudioMonitorListener {
    std::vector<bool> calls;
    std::vector<bool> onMain;
    void onPhoneAudioStateChanged(bool playing) override
    {
        calls.push_back(playing);
        onMain.push_back(Runtime::shared().isMain());
    }
};

struct PhoneAudioTest : ::testing::Test {
    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    std::shared_ptr<SimAudioBackend> backend = SimAudioBackend::installNew();
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::shared_ptr<PhoneAudioMonitor> monitor;

    PhoneAudioTest()
    {
        // The instance may be left from an earlier test. Destroying it makes getInstance() build a
        // new one after this test's backend was installed, and clearing the log then hides the
        // messages of that setup.
        PhoneAudioMonitor::getInstance()->destroy();
        monitor = PhoneAudioMonitor::getInstance();
        loop.poll();
        logs.clear();
    }
    ~PhoneAudioTest() override
    {
        monitor->destroy();
        loop.poll();
    }
    std::size_t count(const std::string& s) const { return logs.count(s); }
};

} // namespace

TEST_F(PhoneAudioTest, StartTakesTheInitialStateSilentlyAndKeepsTheFirstListener)
{
    // Starting only records the current state. The listener hears about changes from then on, not
    // about the state it started in.
    monitor->startMonitoring(listener);
    EXPECT_EQ(count("PhoneAudioMonitor: Starting audio playback monitoring (initial state: not playing)"), 1u);
    auto other = std::make_shared<Listener>();
    // A second start is refused as a whole, so the first listener stays in place and the new one
    // is never called.
    monitor->startMonitoring(other);
    EXPECT_EQ(count("PhoneAudioMonitor: Already monitoring"), 1u);
    monitor->setOwnAppAudioPlaying(true);
    EXPECT_TRUE(listener->calls.empty()); // never inside the call
    loop.poll();
    EXPECT_EQ(listener->calls, std::vector<bool>{true});
    EXPECT_EQ(listener->onMain, std::vector<bool>{true});
    EXPECT_TRUE(other->calls.empty());
    EXPECT_EQ(count("PhoneAudioMonitor: Own app audio -> PLAYING"), 1u);
    EXPECT_EQ(count("PhoneAudioMonitor: Audio state changed -> PLAYING"), 1u);
    // Setting the flag to the value it already has is not a change and logs nothing.
    monitor->setOwnAppAudioPlaying(true);
    EXPECT_EQ(count("Own app audio"), 1u);
}

TEST_F(PhoneAudioTest, OwnAudioEndingWhileOthersPlayAnnouncesNothing)
{
    backend->sim().setOtherAudioPlaying(true);
    monitor->setOwnAppAudioPlaying(true);
    loop.poll(); // announced to nobody
    monitor->startMonitoring(listener);
    // Other audio keeps the combined state at playing, so the flag going down changes the log but
    // not what the listener knows.
    monitor->setOwnAppAudioPlaying(false);
    loop.poll();
    EXPECT_EQ(count("PhoneAudioMonitor: Own app audio -> STOPPED"), 1u);
    EXPECT_TRUE(listener->calls.empty());
    EXPECT_TRUE(monitor->isPlaying());
}

TEST_F(PhoneAudioTest, HintEndIgnoresTheHostFlagUntilTheNextPoll)
{
    monitor->setOwnAppAudioPlaying(true);
    loop.poll();
    monitor->startMonitoring(listener);
    // Type 0 marks the end of the hint and looks at other apps alone, so stopped is reported
    // although the host flag is still set. The poll within the next second combines both again and
    // reports playing.
    backend->silenceSecondaryAudioHint(0);
    loop.poll();
    EXPECT_EQ(listener->calls, std::vector<bool>{false});
    EXPECT_EQ(count("PhoneAudioMonitor: Received silenceSecondaryAudioHint - end"), 1u);
    loop.advance(1s);
    EXPECT_EQ(listener->calls, (std::vector<bool>{false, true}));
    // A hint without a type is ignored, so the single begin line comes from type 1.
    backend->silenceSecondaryAudioHint(std::nullopt);
    backend->silenceSecondaryAudioHint(1);
    loop.poll();
    EXPECT_EQ(count("PhoneAudioMonitor: Received silenceSecondaryAudioHint - begin"), 1u);
}

TEST_F(PhoneAudioTest, InterruptionEndIsCheckedThreeHundredMillisecondsLater)
{
    monitor->startMonitoring(listener);
    backend->sim().setOtherAudioPlaying(true);
    // Posted from another thread and joined at once, so the notification waits for the loop to
    // run. The 300 ms then count in simulated time, and nothing is announced at 299.
    std::thread([&] { backend->interrupt(false); }).join();
    loop.advance(299ms);
    EXPECT_TRUE(listener->calls.empty());
    EXPECT_EQ(count("PhoneAudioMonitor: Audio interruption ended"), 1u);
    loop.advance(1ms);
    EXPECT_EQ(listener->calls, std::vector<bool>{true});
    // Interruptions with no type or an unknown one leave the listener's calls as they were.
    AudioNotification bad;
    bad.kind = AudioNotification::Kind::interruption;
    backend->post(bad);
    bad.interruptionType = 7;
    backend->post(bad);
    loop.advance(1ms);
    EXPECT_EQ(listener->calls.size(), 1u);
    backend->sim().setOtherAudioPlaying(false);
    // The beginning of an interruption is acted on at once; only its end waits 300 ms.
    backend->interrupt(true);
    loop.poll();
    EXPECT_EQ(listener->calls, (std::vector<bool>{true, false}));
}

TEST_F(PhoneAudioTest, QuickChangesArriveInOrderAndAReleasedListenerIsSkipped)
{
    monitor->startMonitoring(listener);
    // The two changes are not merged into one, although the state is back where it began before
    // the loop runs.
    monitor->setOwnAppAudioPlaying(true);
    monitor->setOwnAppAudioPlaying(false);
    loop.poll();
    EXPECT_EQ(listener->calls, (std::vector<bool>{true, false}));
    // This drops the test's only reference, so the next change has nobody to reach and must not
    // touch the old listener.
    listener.reset();
    monitor->setOwnAppAudioPlaying(true);
    loop.poll();
    monitor->stopMonitoring();
    monitor->stopMonitoring();
    EXPECT_EQ(count("PhoneAudioMonitor: Stopping audio playback monitoring"), 1u);
    EXPECT_EQ(count("PhoneAudioMonitor: Not currently monitoring"), 1u);
    monitor->destroy();
    auto fresh = PhoneAudioMonitor::getInstance();
    // The old instance is still held by the fixture, so the new one cannot reuse its address and
    // the comparison means something.
    EXPECT_NE(fresh, monitor);
    EXPECT_FALSE(fresh->monitoring());
    EXPECT_FALSE(fresh->isOwnAppAudioPlaying());
    EXPECT_EQ(count("PhoneAudioMonitor: Initialized"), 1u);
    // Hands the live instance to the fixture, whose destructor then destroys that one.
    monitor = fresh;
}
