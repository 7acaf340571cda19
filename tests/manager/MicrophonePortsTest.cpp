/*
 * Exercises the phone microphone and the glasses' audio device monitor through the test
 * environment, first with no audio backend installed, where a start, stop or query just answers
 * false. The second test installs a simulated backend with one input and lets a
 * MicrophoneSourceSelector drive the phone port from keys in the DeviceStore. PhoneMic::shared()
 * then shows whether a recording runs, so the port and the shared recorder have to act on the same
 * state.
 */
#include "vorlen/manager/microphone/MicrophonePorts.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/audio/PhoneMic.hpp"
#include "vorlen/manager/microphone/MicrophoneSourceSelector.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

class KitPhoneMicrophoneTest : public ::testing::Test {
protected:
    testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    std::shared_ptr<PhoneMicrophone> phone = makePhoneMicrophone();
};

TEST_F(KitPhoneMicrophoneTest, WithoutAudioPlatformNothingStartsAndNothingBreaks)
{
    EXPECT_FALSE(phone->startMode("phone"));
    EXPECT_FALSE(phone->isRecordingWithMode("phone"));
    EXPECT_FALSE(phone->stopMode("phone"));
    EXPECT_FALSE(phone->checkPermissions());
    EXPECT_FALSE(phone->startRecording());
    // Returns nothing, so the check is just that stopping with no recording under way comes back
    // normally.
    phone->stopRecording();

    auto devices = makeGlassesAudioDeviceMonitor();
    EXPECT_FALSE(devices->isDevicePaired("Glasses"));
    EXPECT_EQ(devices->observeProfiles("Glasses"), BluetoothAudioRoute::ProfileObservation{});
    EXPECT_FALSE(devices->isOtherAudioDeviceConnected("Glasses"));
}

TEST_F(KitPhoneMicrophoneTest, SelectionStartsAndStopsTheKitsPhoneMicrophone)
{
    auto backend = SimAudioBackend::installNew();
    backend->sim().setInputs({AudioPort{"MicrophoneBuiltIn", "iPhone Microphone", "mic-1"}});
    // Only the phone port is filled: the selector has to get through a start and a stop with empty
    // callbacks and no device monitor.
    MicrophoneSourceSelector selector({{}, phone, nullptr, {}, {}});
    DeviceStore::shared().set("bluetooth", "micEnabled", true);
    DeviceStore::shared().set("bluetooth", "micRanking", std::vector<std::string>{"phone", "glasses"});

    selector.updateMicState();
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "currentMic"), "phone");
    EXPECT_TRUE(PhoneMic::shared()->isRecordingWithMode("phone"));
    EXPECT_TRUE(logs.contains("MAN: starting mic mode: phone -> true"));

    DeviceStore::shared().set("bluetooth", "micEnabled", false);
    selector.updateMicState();
    EXPECT_FALSE(PhoneMic::shared()->isRecording());
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "currentMic"), "");
}

} // namespace
} // namespace vorlen
