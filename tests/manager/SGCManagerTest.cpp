/*
 * Checks what a glasses driver gets from the SGCManager base when it implements little itself:
 * status getters that read the "glasses" category of the store with a fallback, short forms that
 * forward to the fuller command, and refusals for features the driver lacks. A fake driver records
 * the commands that reach it as strings, and logLines() shows those that ended in a log line
 * instead. Most tests call the driver directly, while the test of unsupported features makes it
 * the manager's driver first, because some refusals come from the manager.
 */
#include "ManagerTestFixture.hpp"

#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Records the element-level requirements that the protocol leaves to defaults elsewhere.
class ElementRecordingDriver : public FakeDriver {
public:
    using FakeDriver::FakeDriver;
    // The recorded text shows an absent layout id as "nil", which is how the tests below tell it
    // from an empty one.
    awaitable<void> removeLayoutElement(std::string id, std::optional<std::string> layoutId) override
    {
        record("removeLayoutElement", id, layoutId);
        co_return;
    }
    awaitable<void> sendPositionedText(std::string text, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                       std::int32_t border, std::int32_t radius) override
    {
        record("sendPositionedText", text, x, y, w, h, border, radius);
        co_return;
    }
};

class SGCManagerTest : public ManagerTest {
protected:
    std::shared_ptr<ElementRecordingDriver> driver = std::make_shared<ElementRecordingDriver>("Test Glasses");
};

TEST_F(SGCManagerTest, StatusMembersWithNothingStored)
{
    // Removed so that the getter's own fallback answers and not a stored value.
    store().remove("glasses", "voiceActivityDetectionEnabled");
    EXPECT_FALSE(driver->fullyBooted());
    EXPECT_FALSE(driver->connected());
    // The fallbacks differ by member: -1 stands for an unknown battery level, which keeps it apart
    // from an empty battery at 0, while the hotspot frequency falls back to 0. The case counts as
    // open and removed until the store says otherwise.
    EXPECT_EQ(driver->batteryLevel(), -1);
    EXPECT_EQ(driver->caseBatteryLevel(), -1);
    EXPECT_EQ(driver->hotspotFrequency(), 0);
    EXPECT_TRUE(driver->caseOpen());
    EXPECT_TRUE(driver->caseRemoved());
    EXPECT_FALSE(driver->caseCharging());
    EXPECT_FALSE(driver->voiceActivityDetectionEnabled());
    EXPECT_FALSE(driver->wifiConnected());
    EXPECT_FALSE(driver->hotspotEnabled());
    for (auto text : {driver->appVersion(), driver->firmwareVersion(), driver->serialNumber(), driver->wifiSsid(),
                      driver->hotspotPassword(), driver->hotspotGatewayIp()})
        EXPECT_EQ(text, "");
}

TEST_F(SGCManagerTest, StatusMembersTakeOnlyTheirOwnType)
{
    struct Case {
        nlohmann::json stored;
        std::int64_t battery;
    };
    // No conversion takes place: the string "80", the floating-point 80.0 and true are each
    // treated like a missing value and give -1. Only the integer 80 is read as 80.
    for (const auto& c : {Case{80, 80}, Case{"80", -1}, Case{80.0, -1}, Case{true, -1}}) {
        store().set("glasses", "batteryLevel", c.stored);
        EXPECT_EQ(driver->batteryLevel(), c.battery) << c.stored.dump();
    }
    // The string "false" is no boolean, so the fallback true answers. Storing a real false is what
    // turns the getter.
    store().set("glasses", "caseOpen", "false");
    EXPECT_TRUE(driver->caseOpen());
    store().set("glasses", "caseOpen", false);
    EXPECT_FALSE(driver->caseOpen());
    store().set("glasses", "wifiSsid", 12);
    EXPECT_EQ(driver->wifiSsid(), "");
    store().set("glasses", "wifiSsid", "home");
    EXPECT_EQ(driver->wifiSsid(), "home");
}

TEST_F(SGCManagerTest, DashboardHalvesTakeTheOtherValueFromTheStore)
{
    // Traces four calls. With no depth stored, height 5 goes out with depth 2. Height 7 is then
    // taken from the store for depth 3. The string "7" is not a number, so the height falls back
    // to 4. A stored depth of 6.9 is cut to 6, not rounded to 7.
    store().remove("bluetooth", "dashboard_depth");
    driver->setDashboardHeightOnly(5);
    store().set("bluetooth", "dashboard_height", 7);
    driver->setDashboardDepthOnly(3);
    store().set("bluetooth", "dashboard_height", "7");
    driver->setDashboardDepthOnly(3);
    store().set("bluetooth", "dashboard_depth", 6.9);
    driver->setDashboardHeightOnly(1);
    EXPECT_THAT(driver->calls, ElementsAre("setDashboardPosition(5,2)", "setDashboardPosition(7,3)",
                                           "setDashboardPosition(4,3)", "setDashboardPosition(1,6)"));
}

TEST_F(SGCManagerTest, LongerVideoFormsDropTheirExtras)
{
    // Calls the longer forms through the capability interface. Their defaults pass on the id and
    // the two switches and drop the size, frame rate and duration arguments, as well as the upload
    // target and its token. The status query has nothing shorter to forward to, so it leaves a log
    // line and no recorded call.
    VideoRecordingCapability& video = *driver;
    video.startVideoRecording("r1", true, false, 1920, 1080, 30, 5);
    video.stopVideoRecording("r1", std::string("https://upload"), std::string("secret"));
    video.queryVideoRecordingStatus("r1");
    EXPECT_THAT(driver->calls, ElementsAre("startVideoRecording(r1,true,false)", "stopVideoRecording(r1)"));
    EXPECT_THAT(logLines(), ElementsAre("SGC: queryVideoRecordingStatus operation not supported"));
}

TEST_F(SGCManagerTest, LayoutDefaultsForwardWithoutIdentifiers)
{
    // Runs with both results, so a forwarder that returned a fixed value would fail once. The
    // element and app identifiers are missing from the recorded calls, because the plain commands
    // do not take them.
    for (bool shown : {true, false}) {
        driver->displayBitmapResult = shown;
        bool result = awaitOn<bool>(loop, [&] { return driver->drawLayoutBitmap("aGk=", 1, 2, 3, 4, "img", "app"); });
        EXPECT_EQ(result, shown);
    }
    awaitOn(loop, [&] { return driver->drawLayoutText("hi", 1, 2, 3, 4, 5, 6, "t", "app"); });
    EXPECT_THAT(driver->calls, ElementsAre("displayBitmap(aGk=,1,2,3,4)", "displayBitmap(aGk=,1,2,3,4)",
                                           "sendPositionedText(hi,1,2,3,4,5,6)"));
}

TEST_F(SGCManagerTest, ClearSceneElementsRemovesEachInOrderWithoutLayout)
{
    // An empty list is a valid request that sends nothing; otherwise the elements go out one at a
    // time in the order given.
    awaitOn(loop, [&] { return driver->clearSceneElements({}); });
    EXPECT_THAT(driver->calls, IsEmpty());
    awaitOn(loop, [&] { return driver->clearSceneElements({"a", "b", "c"}); });
    EXPECT_THAT(driver->calls,
                ElementsAre("removeLayoutElement(a,nil)", "removeLayoutElement(b,nil)", "removeLayoutElement(c,nil)"));
}

// The fake lacks these families, so the device manager and the protocol answer for it.
TEST_F(SGCManagerTest, UnsupportedFeaturesThrowOrLog)
{
    manager().setSgc(driver);
    try {
        manager().sendBesCrashReported("k", "r");
        // Reached only when nothing was thrown; without it the test would pass on a silent return.
        FAIL() << "no error";
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.code(), "unsupported_device");
        EXPECT_EQ(e.message(), "BES crash reporting is not supported on Test Glasses.");
        EXPECT_FALSE(e.failureCode().has_value());
    }
    // The refusal is the same with glasses marked as connected, so it depends on the missing
    // capability and not on the connection.
    store().set("glasses", "connected", true);
    EXPECT_THROW(manager().sendBesCrashReported("k", "r"), BluetoothSdkError);
    EXPECT_THROW(driver->sendPhoneNotification(nlohmann::json::object()), NativeNotificationError);
    EXPECT_THROW(driver->configureNativeNotifications({}), NativeNotificationError);

    // Unlike the two calls before it, asking for the status does not throw: it answers with a
    // filled-in "unsupported" record that a caller can show as it is.
    auto status = driver->getNativeNotificationStatus();
    EXPECT_FALSE(status.supported);
    EXPECT_EQ(status.source, "unsupported");
    EXPECT_EQ(status.authorization, "unknown");
    EXPECT_EQ(status.state, "unavailable");
    EXPECT_EQ(status.config, NativeNotificationConfig{});
    EXPECT_EQ(status.error, "");

    EXPECT_FALSE(manager().requestSavedWifiNetworks("r", "s"));
    EXPECT_FALSE(manager().forgetWifiNetwork("home", std::string("r"), std::nullopt));
    // Drops the lines of the calls above, so the list below holds just what the next two steps
    // log.
    logs.clear();
    manager().setWifiAdbState(true);
    store().apply("bluetooth", "imu_enabled", true);
    // Lets work queued on the loop run before the log is read.
    loop.advance(std::chrono::seconds(1));
    EXPECT_THAT(logLines(), ElementsAre("MAN: 🔧 Setting glasses Wi-Fi ADB state: true",
                                        "SGC: sendWifiAdbState not supported", "SGC: setImuEnabled not supported"));
    // None of the refused features reached the driver as some other command.
    EXPECT_THAT(driver->calls, IsEmpty());
    manager().setSgc(nullptr);
}

TEST_F(SGCManagerTest, CapabilityDefaults)
{
    EXPECT_FALSE(driver->publishesAudioSetup());
    EXPECT_FALSE(driver->isMicSuspendedForAudio());
    EXPECT_TRUE(driver->showBrightnessConfirmation());
    EXPECT_TRUE(driver->showConnectionConfirmation());
    EXPECT_TRUE(driver->sceneHandoffRequiresClear());
    // The input is not in the auto order, which puts glasses first, so getting it back unchanged
    // shows that the default does no sorting.
    EXPECT_THAT(driver->sortMicRanking({"phone", "glasses"}), ElementsAre("phone", "glasses"));
}

} // namespace
