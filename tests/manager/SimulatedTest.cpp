/*
 * Tests the Simulated driver, which stands in for glasses without any hardware. Constructing it
 * leaves the store alone; didBecomeActive() queues a report that marks the glasses as connected
 * and ready one loop turn later, provided the driver still exists by then. Commands sent to it end
 * as log lines, and an LED request with an id is also answered with an error event. Tests follow
 * the store through a listener and the commands through the captured logs and events.
 */
#include "ManagerTestFixture.hpp"

#include "vorlen/manager/Simulated.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class SimulatedTest : public ManagerTest {
protected:
    std::vector<std::string> changedKeys;

    // Records changes made after this call, so it comes after a test's own store setup.
    // nlohmann::json goes through an object's keys sorted by name, so changedKeys shows the order
    // of writes between payloads but not within one.
    void watchGlassesKeys()
    {
        store().store().addListener([this](const std::string& category, const nlohmann::json& payload) {
            if (category == "glasses")
                for (auto it = payload.begin(); it != payload.end(); ++it)
                    changedKeys.push_back(it.key());
        });
    }
};

TEST_F(SimulatedTest, ConstructionWritesNothingUntilActive)
{
    watchGlassesKeys();
    auto driver = std::make_shared<Simulated>();
    EXPECT_EQ(driver->type(), "Simulated Glasses");
    EXPECT_FALSE(driver->hasMic());
    // A report would arrive one loop turn late, so checking without this poll would prove nothing.
    loop.poll();
    EXPECT_THAT(changedKeys, IsEmpty());
    EXPECT_EQ(driver->ownState().batteryLevel, 100);
}

TEST_F(SimulatedTest, ActiveDriverReportsItsAddressAndTheEightKeysInOrder)
{
    // The store does not announce a write that leaves a value as it was. Keys that might already
    // hold the reported value are removed first, or they would be missing from the list below.
    for (const char* key : {"bluetoothMacAddress", "micEnabled", "voiceActivityDetectionEnabled",
                            "bluetoothClassicConnected", "bluetoothClassicProfilesConnected", "bluetoothAudioRouted"})
        store().remove("glasses", key);
    watchGlassesKeys();
    auto driver = std::make_shared<Simulated>();
    driver->didBecomeActive();
    EXPECT_THAT(changedKeys, IsEmpty()) << "reported one loop turn later";
    loop.poll();
    // The store publishes the default audio setup of ready glasses before it stores "fullyBooted".
    EXPECT_THAT(changedKeys,
                ElementsAre("bluetoothMacAddress", "audioSetup", "fullyBooted", "connected", "connectionState",
                            "micEnabled", "voiceActivityDetectionEnabled", "bluetoothClassicConnected",
                            "bluetoothClassicProfilesConnected", "bluetoothAudioRouted"));
    EXPECT_EQ(get("glasses", "connectionState"), nlohmann::json("CONNECTED"));
    EXPECT_EQ(get("glasses", "bluetoothMacAddress"), nlohmann::json("02:00:00:5A:1E:01"));
    EXPECT_EQ(get("glasses", "deviceModel"), nlohmann::json("")) << "the model is the manager's to write";
}

TEST_F(SimulatedTest, ReportingAgainChangesNothing)
{
    // The first report runs before the listener is added and brings the store to its final values.
    // The second then writes the same values, and no change is announced.
    Simulated::reportConnected();
    watchGlassesKeys();
    Simulated::reportConnected();
    EXPECT_THAT(changedKeys, IsEmpty());
}

TEST_F(SimulatedTest, DroppedBeforeItsReportWritesNothing)
{
    watchGlassesKeys();
    auto driver = std::make_shared<Simulated>();
    driver->didBecomeActive();
    // The report is already queued when the last reference goes. It must neither keep the driver
    // alive nor write for a driver that is gone, or dropped glasses would show up as connected.
    driver.reset();
    loop.poll();
    EXPECT_THAT(changedKeys, IsEmpty());
}

TEST_F(SimulatedTest, CommandsLogOneLineEach)
{
    Simulated driver;
    // The same object seen as its base, so that the forms inherited from there can be called too:
    // setDashboardHeightOnly(3), for one, shows up in the log as setDashboardPosition.
    SGCManager& sgc = driver;
    auto photo =
        PhotoRequest(std::string("photo-1"), PhotoSize::medium, std::nullopt, std::nullopt, PhotoCompression::none,
                     true, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    driver.requestPhoto(photo);
    awaitOn(loop, [&] { return sgc.sendText("hello"); });
    driver.startVideoRecording("v", true, true, 1280, 720, 30, 1);
    driver.stopVideoRecording("v", std::nullopt, std::nullopt);
    sgc.setDashboardHeightOnly(3);
    driver.forgetWifiNetwork("");
    // The expected log line is the bare command name, without the network name or the password. A
    // change that adds arguments to this line would put the password in the log and fail the list
    // below.
    driver.sendWifiCredentials("home", "hunter2");
    driver.sendShutdown();
    // Leaves no line of its own: in the list below, displayBitmap follows directly after
    // sendShutdown.
    driver.sendButtonMaxRecordingTime();
    // No incident logs to upload.
    EXPECT_FALSE(sgc.capability<IncidentLogCapability>());
    bool shown = awaitOn<bool>(loop, [&] { return sgc.displayBitmap("x", std::nullopt, 1, 2, 3); });
    EXPECT_FALSE(shown);
    EXPECT_FALSE(sgc.getConnectedBluetoothName().has_value());
    EXPECT_THAT(sgc.sortMicRanking({}), IsEmpty());
    EXPECT_THAT(logLines(),
                ElementsAre("requestPhoto save=true sound=false", "sendTextWall", "startVideoRecording",
                            "stopVideoRecording", "setDashboardPosition", "forgetWifiNetwork: ", "sendWifiCredentials",
                            "sendShutdown - not supported on Simulated", "displayBitmap"));
    // The commands cause no event other than log events, so no answer is made up for the photo or
    // the recordings.
    EXPECT_THAT(events, ::testing::Each(::testing::Field(&SentEvent::name, "log")));
}

TEST_F(SimulatedTest, RgbLedAnswersWithFailureOnlyForARequest)
{
    Simulated driver;
    driver.sendRgbLedControl("rgb-1", std::nullopt, "on", std::string("red"), 100, 100, 1);
    // With an empty request id there is nobody to answer. The call is still logged, which is why
    // two log lines stand against one response.
    driver.sendRgbLedControl("", std::nullopt, "on", std::nullopt, 100, 100, 1);
    std::vector<nlohmann::json> answers;
    for (const auto& e : events)
        if (e.name == "rgb_led_control_response")
            answers.push_back(e.body);
    // Stops the test here if the count is wrong, as the lines below index the first answer.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["requestId"], "rgb-1");
    EXPECT_EQ(answers[0]["state"], "error");
    EXPECT_EQ(answers[0]["errorCode"], "device_not_supported");
    EXPECT_EQ(logs.count("sendRgbLedControl - not supported on Simulated"), 2u);
}

TEST_F(SimulatedTest, CrashReportUsesTheDefaultError)
{
    auto driver = std::make_shared<Simulated>();
    // The driver does not offer the capability, so the error comes from the manager, which puts
    // the driver's type into the message.
    EXPECT_FALSE(driver->capability<BesCrashReportCapability>());
    manager().setSgc(driver);
    try {
        manager().sendBesCrashReported("k", "r");
        FAIL();
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.message(), "BES crash reporting is not supported on Simulated Glasses.");
    }
    // Takes the driver out of the manager again before the test ends.
    manager().setSgc(nullptr);
}

} // namespace
