/*
 * Drives the shared DeviceStore against a fake device manager and fake drivers that note each
 * command as a line of text in one list, so a test can compare what was sent and in what order.
 * StoreFixture plugs the fakes in through the store's static manager provider and also captures
 * bridge events and log lines. Two ways of writing are contrasted: set stores a value and tells
 * listeners, while apply also runs the side effect tied to the key. Some side effects run inside
 * apply and others as tasks or timers on the test loop, so many tests must poll or advance the
 * loop before they look. The last two tests work without the fixture, on thread checks and on
 * resetting the store during a write.
 */
#include "vorlen/utils/DeviceStore.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Records every command the store sends, in one list shared by manager and drivers.
struct Recorder {
    // Entries read as owner, dot, command and arguments, such as "driver.setBrightness(60,auto)"
    // or "manager.setMicState". One list for all owners is what lets a test check the order
    // between manager and driver calls.
    std::vector<std::string> calls;
};

// A driver with only what every model has.
class RecordingCoreDriver : public StoreGlassesDriver {
public:
    // The recorder is held by reference and must outlive the driver. The name prefixes each entry,
    // which tells drivers apart when a test swaps one for another.
    RecordingCoreDriver(Recorder& r, std::string name) : r_(r), name_(std::move(name)) {}
    // With both flags false the store publishes the model's default audio setup on boot and shows
    // no brightness text. Tests set a flag to true before the apply that should see it.
    bool publishes = false;
    bool confirms = false;

    bool publishesAudioSetup() const override { return publishes; }
    bool showBrightnessConfirmation() const override { return confirms; }
    // The level is an integer by the time it is noted, so an applied 70.9 is recorded as 70. The
    // mode is written as a word to keep expected lines readable.
    void setBrightness(std::int64_t level, bool autoMode) override
    {
        note("setBrightness(" + std::to_string(level) + "," + (autoMode ? "auto" : "manual") + ")");
    }
    awaitable<void> sendTextWall(std::string text) override
    {
        note("sendTextWall(" + text + ")");
        // Nothing is awaited here, so this co_return is what makes the function a coroutine;
        // without it the body would have to return an awaitable object itself.
        co_return;
    }
    void clearDisplay() override { note("clearDisplay"); }
    void exit() override { note("exit"); }
    void setHeadUpAngle(std::int64_t angle) override { note("setHeadUpAngle(" + std::to_string(angle) + ")"); }
    void setDashboardHeightOnly(std::int64_t h) override { note("setDashboardHeightOnly(" + std::to_string(h) + ")"); }
    void setDashboardDepthOnly(std::int64_t d) override { note("setDashboardDepthOnly(" + std::to_string(d) + ")"); }

protected:
    void note(const std::string& call) { r_.calls.push_back(name_ + "." + call); }

private:
    Recorder& r_;
    std::string name_;
};

// It has every family of settings the store pushes.
class RecordingDriver : public RecordingCoreDriver,
                        public ControllerRelayCapability,
                        public ImuCapability,
                        public DashboardContentCapability,
                        public CameraSettingsCapability,
                        public SwitchSettingsCapability {
public:
    RecordingDriver(Recorder& r, std::string name) : RecordingCoreDriver(r, std::move(name))
    {
        // Names the same five capability bases that the class inherits, with this object as their
        // provider. Keep the two lists in step when a family is added.
        provideOwn<ControllerRelayCapability, ImuCapability, DashboardContentCapability, CameraSettingsCapability,
                   SwitchSettingsCapability>(*this);
    }

    void connectController() override { note("connectController"); }
    void disconnectController() override { note("disconnectController"); }
    awaitable<void> setImuEnabled(bool enabled) override
    {
        note(std::string("setImuEnabled(") + (enabled ? "true" : "false") + ")");
        co_return;
    }
    // dump without arguments writes compact JSON with sorted keys, so expected entries hold no
    // spaces, as in [{"id":"a"}].
    void setDashboardMenu(const json& items) override { note("setDashboardMenu(" + items.dump() + ")"); }
    void sendCalendarEvents(const json& events) override { note("sendCalendarEvents(" + events.dump() + ")"); }
    // This and the commands below take no argument, so an entry proves that a push was made but
    // not which value it carried. Tests check the value in the store instead.
    void sendDashboardDisplaySettings() override { note("sendDashboardDisplaySettings"); }
    void sendGalleryMode() override { note("sendGalleryMode"); }
    void sendButtonPhotoSettings() override { note("sendButtonPhotoSettings"); }
    void sendButtonVideoRecordingSettings() override { note("sendButtonVideoRecordingSettings"); }
    void sendButtonMaxRecordingTime() override { note("sendButtonMaxRecordingTime"); }
    void sendCameraFovSetting() override { note("sendCameraFovSetting"); }
    void sendVoiceActivityDetectionSetting() override { note("sendVoiceActivityDetectionSetting"); }
    void sendLoudnessGateSetting() override { note("sendLoudnessGateSetting"); }
    void sendAutoPowerOffSetting() override { note("sendAutoPowerOffSetting"); }
    void sendMicTuningSetting() override { note("sendMicTuningSetting"); }
};

class RecordingManager : public StoreDeviceManager {
public:
    explicit RecordingManager(Recorder& r) : r_(r) {}
    // Tests replace this pointer in the middle of a run: null stands for no driver, another object
    // for changed glasses. currentDriver reads it anew on each call, so a swap counts from the
    // next time the store asks.
    std::shared_ptr<StoreGlassesDriver> driver;

    std::shared_ptr<StoreGlassesDriver> currentDriver() override { return driver; }
    void handleDeviceReady() override { r_.calls.push_back("manager.handleDeviceReady"); }
    void handleDeviceDisconnected() override { r_.calls.push_back("manager.handleDeviceDisconnected"); }
    void handleControllerReady() override { r_.calls.push_back("manager.handleControllerReady"); }
    void handleControllerDisconnected() override { r_.calls.push_back("manager.handleControllerDisconnected"); }
    void sendCurrentState() override { r_.calls.push_back("manager.sendCurrentState"); }
    void setMicState() override { r_.calls.push_back("manager.setMicState"); }
    // Only notes the request and creates nothing, so the current driver stays the one the test has
    // put in place.
    void initSGC(const std::string& wearable) override { r_.calls.push_back("manager.initSGC(" + wearable + ")"); }
    void checkCurrentAudioDevice() override { r_.calls.push_back("manager.checkCurrentAudioDevice"); }

private:
    Recorder& r_;
};

// Gives each test the fakes already connected to the store, and empties the provider again
// afterwards.
class StoreFixture : public ::testing::Test {
protected:
    StoreFixture()
    {
        manager = std::make_shared<RecordingManager>(recorder);
        driver = std::make_shared<RecordingDriver>(recorder, "driver");
        manager->driver = driver;
        // The lambda keeps its own shared pointer to the manager, so the manager lives as long as
        // the provider does, even past the fixture's member.
        DeviceStore::setDeviceManagerProvider([m = manager] { return m; });
    }
    // The provider is static and would outlast the fixture. Its manager refers to the fixture's
    // recorder, so a store call after this test would write into a destroyed list if the provider
    // stayed.
    ~StoreFixture() override { DeviceStore::setDeviceManagerProvider(nullptr); }
    // Asks for the shared store on each use instead of keeping a reference, because resetShared
    // can put another store in its place.
    DeviceStore& store() { return DeviceStore::shared(); }
    std::vector<std::string> takeCalls()
    {
        // A moved-from vector is valid but its content is unspecified, so the clear below is what
        // guarantees an empty list for the next check. Since the entries are handed out once, a
        // call can also be made just to discard what earlier steps recorded.
        auto out = std::move(recorder.calls);
        recorder.calls.clear();
        return out;
    }

    // Declared first because loop is initialised from it; members are built in order of
    // declaration and destroyed in reverse, so the environment also outlives the rest.
    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    // Must stay above manager and driver, which hold references to it.
    Recorder recorder;
    std::shared_ptr<RecordingManager> manager;
    std::shared_ptr<RecordingDriver> driver;
    vorlen::testing::BridgeRecorder bridge;
    // A reference to the bridge's own list, so lines logged later show up without asking again. It
    // has to follow bridge in the declaration order.
    std::vector<std::string>& logLines = bridge.logs();

    // The bodies of the events the bridge sent, log lines apart.
    std::vector<json> events() const { return bridge.bodies(); }
};

// Exact text of each value, so an integer default never passes for a double.
std::string text(const std::optional<json>& v)
{
    // nlohmann::json treats 60 and 60.0 as equal, but dump writes them differently. A stored
    // string is dumped with quotes, so it can't be mistaken for the unquoted mark of an absent
    // value.
    return v ? v->dump() : "<absent>";
}

} // namespace

TEST_F(StoreFixture, FreshStoreHoldsExactlyTheSeededKeysAndValues)
{
    // The whole category is compared as text, so a missing key, an extra key or a number of
    // another type fails the test. The order of keys here doesn't matter, because json objects
    // sort them.
    const json glasses = json::parse(R"({
        "fullyBooted": false, "batteryLevel": -1, "charging": false, "connected": false,
        "connectionState": "DISCONNECTED", "deviceModel": "", "firmwareVersion": "", "hotspotOtaVersion": 0,
        "micEnabled": false, "voiceActivityDetectionEnabled": false, "bluetoothClassicConnected": false,
        "bluetoothClassicProfilesConnected": false, "bluetoothAudioRouted": false, "caseRemoved": true,
        "caseOpen": true, "caseCharging": false, "caseBatteryLevel": -1, "headUp": false,
        "bluetoothMacAddress": "", "wifiMacAddress": "", "leftMacAddress": "", "rightMacAddress": "",
        "serialNumber": "", "style": "", "color": "", "wifiSsid": "", "wifiConnected": false, "wifiLocalIp": "",
        "hotspotEnabled": false, "hotspotSsid": "", "hotspotPassword": "", "hotspotGatewayIp": "",
        "hotspotFrequency": 0, "bluetoothName": "", "macAddress": "", "controllerConnected": false,
        "controllerMacAddress": "", "controllerBatteryLevel": -1, "controllerSignalStrength": -1,
        "signalStrength": -1, "signalStrengthUpdatedAt": 0, "ringSignalStrength": -1,
        "audioSetup": {"state": "idle"}})");
    const json bluetooth = json::parse(R"({
        "systemMicUnavailable": false, "searching": false, "searchingController": false, "micEnabled": false,
        "currentMic": "", "searchResults": [], "wifiScanResults": [],
        "micRanking": ["glasses", "phone", "bluetooth", "bluetoothClassic"], "lastLog": [],
        "otherBtConnected": false, "default_wearable": "", "pending_wearable": "", "device_name": "",
        "device_address": "", "default_controller": "", "pending_controller": "", "controller_device_name": "",
        "screen_disabled": false, "preferred_mic": "auto", "sensing_enabled": true, "power_saving_mode": false,
        "brightness": 50, "auto_brightness": true, "dashboard_height": 4, "dashboard_depth": 2,
        "head_up_angle": 30, "imu_enabled": false, "contextual_dashboard": true, "gallery_mode": true,
        "voice_activity_detection_enabled": false, "loudness_gate_enabled": true, "auto_power_off_enabled": true,
        "tyxo_chinese_captions": false, "button_photo_size": "max", "button_max_recording_time": 10,
        "camera_fov": {"fov": 118, "roi_position": 0}, "button_video_width": 1280, "button_video_height": 720,
        "button_video_fps": 30, "lc3_frame_size": 60, "auth_email": "", "core_token": "",
        "should_send_pcm": false, "should_send_lc3": false, "should_send_transcript": false,
        "use_native_dashboard": false})");
    EXPECT_EQ(store().store().getCategory("glasses").dump(), glasses.dump());
    EXPECT_EQ(store().store().getCategory("bluetooth").dump(), bluetooth.dump());
    // "core" is a second name for the "bluetooth" category when reading: both give the same
    // content.
    EXPECT_EQ(store().store().getCategory("core").dump(), bluetooth.dump());
    EXPECT_EQ(text(store().get("core", "preferred_mic")), "\"auto\"");
    // A key that was not seeded is absent, which is different from holding null or an empty
    // string.
    EXPECT_EQ(text(store().get("bluetooth", "pending_device_name")), "<absent>");
}

TEST_F(StoreFixture, SeedingToldNobodyAndRepeatingADefaultTellsNobody)
{
    int calls = 0;
    // The listener joins after the store is seeded and counts notifications, so the count shows
    // which writes the store takes as changes.
    store().store().addListener([&](const std::string&, const json&) { ++calls; });
    store().set("glasses", "batteryLevel", -1);
    store().set("bluetooth", "preferred_mic", "auto");
    store().set("bluetooth", "auto_brightness", true);
    EXPECT_EQ(calls, 0);
    // An object is announced even when it equals the stored one: both writes repeat the seeded
    // camera_fov, and both are counted. Numbers, strings and booleans that repeat their value, as
    // above, are not.
    store().set("bluetooth", "camera_fov", json{{"fov", 118}, {"roi_position", 0}});
    store().set("bluetooth", "camera_fov", json{{"fov", 118}, {"roi_position", 0}});
    EXPECT_EQ(calls, 2);
    // Both categories have a micEnabled key, and writing the one in "glasses" leaves the one in
    // "bluetooth" alone.
    store().set("glasses", "micEnabled", true);
    EXPECT_EQ(store().get("bluetooth", "micEnabled"), json(false));
    EXPECT_THAT(takeCalls(), IsEmpty()); // a plain write has no side effect
}

// One row of the table below: the write to apply and the full list of commands it must cause, in
// order. An empty list means that no command may be sent.
struct SideEffectCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    const char* category;
    const char* key;
    json value;
    std::vector<std::string> calls;
};

// Joins the fixture with the row parameter, so each row runs with its own recorder, manager and
// driver.
class StoreSideEffects : public StoreFixture, public ::testing::WithParamInterface<SideEffectCase> {};

TEST_P(StoreSideEffects, ApplyRunsTheRowOfItsKey)
{
    const auto& c = GetParam();
    store().apply(c.category, c.key, c.value);
    // Runs the side effects that apply only queued on the loop. Effects that wait for a timer,
    // such as the ring connection after one second, have tests of their own.
    loop.poll();
    EXPECT_EQ(takeCalls(), c.calls);
    EXPECT_EQ(text(store().get(c.category, c.key)), c.value.dump()); // stored in every case
}

// Rows with a wrong type show two outcomes: "45" for head_up_angle sends nothing, while "bright"
// for brightness sends the default 50. A repeated plain value is no change, so brightness 50 sends
// nothing, yet camera_fov equal to its seed is still sent because objects count as changed.
// Writing under "core" runs the side effect for calendar_events but not for brightness.
// contextual_dashboard gives no call here because the head is down. To test a boolean key, apply
// the opposite of its seeded value, or the row has no change to react to.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreSideEffects,
    ::testing::Values(
        SideEffectCase{"fullyBootedTrue", "glasses", "fullyBooted", true, {"manager.handleDeviceReady"}},
        SideEffectCase{"fullyBootedText", "glasses", "fullyBooted", "true", {}},
        SideEffectCase{"controllerBooted", "glasses", "controllerFullyBooted", true, {"manager.handleControllerReady"}},
        SideEffectCase{
            "controllerGone", "glasses", "controllerFullyBooted", false, {"manager.handleControllerDisconnected"}},
        SideEffectCase{"headUp", "glasses", "headUp", true, {"manager.sendCurrentState"}},
        SideEffectCase{"contextualDashboardHeadDown", "bluetooth", "contextual_dashboard", false, {}},
        SideEffectCase{"brightness", "bluetooth", "brightness", 60, {"driver.setBrightness(60,auto)"}},
        SideEffectCase{"brightnessNotANumber", "bluetooth", "brightness", "bright", {"driver.setBrightness(50,auto)"}},
        SideEffectCase{"brightnessDouble", "bluetooth", "brightness", 70.9, {"driver.setBrightness(70,auto)"}},
        SideEffectCase{"autoBrightnessOff", "bluetooth", "auto_brightness", false, {"driver.setBrightness(50,manual)"}},
        SideEffectCase{"headUpAngle", "bluetooth", "head_up_angle", 45, {"driver.setHeadUpAngle(45)"}},
        SideEffectCase{"headUpAngleText", "bluetooth", "head_up_angle", "45", {}},
        SideEffectCase{"imu", "bluetooth", "imu_enabled", true, {"driver.setImuEnabled(true)"}},
        SideEffectCase{"imuText", "bluetooth", "imu_enabled", "yes", {}},
        SideEffectCase{"menuApps",
                       "bluetooth",
                       "menu_apps",
                       json::array({{{"id", "a"}}}),
                       {"driver.setDashboardMenu([{\"id\":\"a\"}])"}},
        SideEffectCase{"menuAppsNotDictionaries", "bluetooth", "menu_apps", json::array({"a"}), {}},
        SideEffectCase{"calendar",
                       "bluetooth",
                       "calendar_events",
                       json::array({{{"t", 1}}}),
                       {"driver.sendCalendarEvents([{\"t\":1}])"}},
        SideEffectCase{"calendarUnderCore",
                       "core",
                       "calendar_events",
                       json::array({{{"t", 2}}}),
                       {"driver.sendCalendarEvents([{\"t\":2}])"}},
        SideEffectCase{"brightnessUnderCore", "core", "brightness", 61, {}},
        SideEffectCase{"metric", "bluetooth", "metric_system", true, {"driver.sendDashboardDisplaySettings"}},
        SideEffectCase{"twelveHour", "bluetooth", "twelve_hour_time", true, {"driver.sendDashboardDisplaySettings"}},
        SideEffectCase{"gallery", "bluetooth", "gallery_mode", false, {"driver.sendGalleryMode"}},
        SideEffectCase{
            "vad", "bluetooth", "voice_activity_detection_enabled", true, {"driver.sendVoiceActivityDetectionSetting"}},
        SideEffectCase{"loudness", "bluetooth", "loudness_gate_enabled", false, {"driver.sendLoudnessGateSetting"}},
        SideEffectCase{
            "autoPowerOff", "bluetooth", "auto_power_off_enabled", false, {"driver.sendAutoPowerOffSetting"}},
        SideEffectCase{"micTuning", "bluetooth", "mic_tuning", json{{"gain", 2}}, {"driver.sendMicTuningSetting"}},
        SideEffectCase{"screenOff", "bluetooth", "screen_disabled", true, {"driver.exit"}},
        SideEffectCase{"screenOffText", "bluetooth", "screen_disabled", "true", {}},
        SideEffectCase{"photoSize", "bluetooth", "button_photo_size", "large", {"driver.sendButtonPhotoSettings"}},
        SideEffectCase{
            "maxRecording", "bluetooth", "button_max_recording_time", 5, {"driver.sendButtonMaxRecordingTime"}},
        SideEffectCase{
            "fov", "bluetooth", "camera_fov", json{{"fov", 118}, {"roi_position", 0}}, {"driver.sendCameraFovSetting"}},
        SideEffectCase{"videoSettings",
                       "bluetooth",
                       "button_video_settings",
                       json{{"width", 1}},
                       {"driver.sendButtonVideoRecordingSettings"}},
        SideEffectCase{
            "videoWidth", "bluetooth", "button_video_width", 1920, {"driver.sendButtonVideoRecordingSettings"}},
        SideEffectCase{
            "videoHeight", "bluetooth", "button_video_height", 1080, {"driver.sendButtonVideoRecordingSettings"}},
        SideEffectCase{"videoFps", "bluetooth", "button_video_fps", 60, {"driver.sendButtonVideoRecordingSettings"}},
        SideEffectCase{"sttFallback", "bluetooth", "local_stt_fallback_active", true, {"manager.setMicState"}},
        SideEffectCase{"pcm", "bluetooth", "should_send_pcm", true, {"manager.setMicState"}},
        SideEffectCase{"lc3", "bluetooth", "should_send_lc3", true, {"manager.setMicState"}},
        SideEffectCase{"transcript", "bluetooth", "should_send_transcript", true, {"manager.setMicState"}},
        SideEffectCase{"transcriptText", "bluetooth", "should_send_transcript", "true", {}},
        SideEffectCase{"defaultWearable", "bluetooth", "default_wearable", "Even Realities G1", {}},
        SideEffectCase{"defaultSimulated",
                       "bluetooth",
                       "default_wearable",
                       "Simulated Glasses",
                       {"manager.initSGC(Simulated Glasses)"}},
        SideEffectCase{"deviceName", "bluetooth", "device_name", "G1_123", {"manager.checkCurrentAudioDevice"}},
        SideEffectCase{"keyWithoutRow", "bluetooth", "searching", true, {}},
        SideEffectCase{"unchangedValue", "bluetooth", "brightness", 50, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreFixture, FullyBootedLogsItsChangeAndPublishesTheModelDefaultFirst)
{
    // Stays empty if the event never arrives, so the comparison with false below fails in that
    // case too, not only when the flag was stored too early.
    std::optional<json> bootedWhenAnnounced;
    bridge.onEvent([&](const std::string& name, const json&) {
        if (name == "audio_setup_changed")
            bootedWhenAnnounced = store().get("glasses", "fullyBooted");
    });
    // The driver leaves publishes at false, so the store itself moves audioSetup from "idle" to
    // "not_applicable".
    store().apply("glasses", "fullyBooted", true);
    EXPECT_THAT(logLines, ::testing::Contains("STORE: Glasses fullyBooted changed to true"));
    EXPECT_EQ(bootedWhenAnnounced, json(false)); // announced before the flag is stored
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], (json{{"type", "audio_setup_changed"}, {"state", {{"state", "not_applicable"}}}}));
    EXPECT_EQ(store().get("glasses", "audioSetup"), (json{{"state", "not_applicable"}}));

    // Losing the boot state puts audioSetup back to "idle", so the next boot counts as a change
    // and is announced again.
    store().apply("glasses", "fullyBooted", false);
    EXPECT_EQ(store().get("glasses", "audioSetup"), (json{{"state", "idle"}}));
    EXPECT_THAT(takeCalls(), ElementsAre("manager.handleDeviceReady", "manager.handleDeviceDisconnected"));

    // Drops the events of the two real changes, so the check below sees only what the text value
    // causes.
    bridge.events().clear();
    // The text "true" is not a boolean: it announces nothing and doesn't reach the manager.
    store().apply("glasses", "fullyBooted", "true");
    EXPECT_THAT(logLines, ::testing::Contains("STORE: Glasses fullyBooted changed to true"));
    EXPECT_TRUE(events().empty());
    EXPECT_THAT(takeCalls(), IsEmpty());
}

// A family's settings reach only a driver that has the family; the motion sensor's absence is logged.
TEST_F(StoreFixture, ADriverWithoutTheFamiliesGetsNoneOfTheirSettings)
{
    // "core" is only this driver's label in the records and has nothing to do with the store
    // category of that name.
    manager->driver = std::make_shared<RecordingCoreDriver>(recorder, "core");
    store().apply("glasses", "controllerMacAddress", "AA:BB");
    store().apply("bluetooth", "imu_enabled", true);
    store().apply("bluetooth", "menu_apps", json::array({json{{"id", 1}}}));
    store().apply("bluetooth", "calendar_events", json::array({json{{"title", "a"}}}));
    store().apply("core", "calendar_events", json::array({json{{"title", "b"}}}));
    store().apply("bluetooth", "metric_system", true);
    store().apply("bluetooth", "gallery_mode", false);
    store().apply("bluetooth", "button_photo_size", "large");
    store().apply("bluetooth", "button_video_fps", 24);
    store().apply("bluetooth", "button_max_recording_time", 7);
    store().apply("bluetooth", "camera_fov", json{{"fov", 90}});
    store().apply("bluetooth", "voice_activity_detection_enabled", false);
    store().apply("bluetooth", "loudness_gate_enabled", true);
    store().apply("bluetooth", "auto_power_off_enabled", false);
    store().apply("bluetooth", "mic_tuning", json{{"gain", 2}});
    // Two seconds cover the one-second delay of the ring connection, so a late command would be
    // caught as well.
    loop.advance(std::chrono::seconds(2));
    EXPECT_THAT(takeCalls(), IsEmpty());
    EXPECT_EQ(std::count(logLines.begin(), logLines.end(), "SGC: setImuEnabled not supported"), 1);
}

TEST_F(StoreFixture, ADriverThatPublishesItsOwnAudioSetupGetsNoModelDefault)
{
    // Such a driver reports its audio setup itself. A default from the store would overwrite that
    // report, so booting must leave audioSetup at its seeded "idle" and send no event.
    driver->publishes = true;
    store().apply("glasses", "fullyBooted", true);
    EXPECT_EQ(store().get("glasses", "audioSetup"), (json{{"state", "idle"}}));
    EXPECT_TRUE(events().empty());
    store().apply("core", "fullyBooted", true); // not the glasses category
    EXPECT_TRUE(events().empty());
}

TEST_F(StoreFixture, PublishingAudioSetupAnnouncesOnlyChanges)
{
    // The result tells whether the state was stored and announced. "idle" is already the seeded
    // state, so this call does neither.
    EXPECT_FALSE(store().publishAudioSetup(json{{"state", "idle"}}));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(store().publishAudioSetup(json{{"state", "needs_user"}, {"action", "connect_in_settings"}}));
    // Leaving out the action is no change against the stored "needs_user" with
    // "connect_in_settings", but the different action on the next line is.
    EXPECT_FALSE(store().publishAudioSetup(json{{"state", "needs_user"}}));
    EXPECT_TRUE(store().publishAudioSetup(json{{"state", "needs_user"}, {"action", "other"}}));
    EXPECT_FALSE(store().publishAudioSetup(json{{"state", "bogus"}})); // not a state: nothing stored
    // One event for each of the two calls that returned true so far.
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[1],
              (json{{"type", "audio_setup_changed"}, {"state", {{"state", "needs_user"}, {"action", "other"}}}}));
    // A malformed stored value counts as different from every state.
    store().set("glasses", "audioSetup", "garbage");
    // Publishing "idle" succeeds here although it was refused at the start, because the stored
    // text can't be matched with a state.
    EXPECT_TRUE(store().publishAudioSetup(json{{"state", "idle"}}));
}

TEST_F(StoreFixture, HeadUpRendersAndSendsTheEventAndContextualDashboardFollowsTheHead)
{
    // Raising the head does two things: it sends the head_up event over the bridge and asks the
    // manager to render the current state.
    store().apply("glasses", "headUp", true);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], (json{{"type", "head_up"}, {"up", true}}));
    // Discards the render request caused by headUp itself, so the one found below can only come
    // from contextual_dashboard.
    takeCalls();
    store().apply("bluetooth", "contextual_dashboard", false);
    EXPECT_THAT(takeCalls(), IsEmpty()); // a main-thread task, not inside the call
    // The queued task asks for a render because the head is up. The table row with the head down
    // expects no call for the same write.
    loop.poll();
    EXPECT_THAT(takeCalls(), ElementsAre("manager.sendCurrentState"));
}

TEST_F(StoreFixture, BrightnessConfirmationIsClearedEightHundredMillisecondsLater)
{
    driver->confirms = true;
    store().apply("bluetooth", "brightness", 60);
    // The confirmation text follows the brightness command, and the timer that removes it is
    // counted from here.
    loop.poll();
    EXPECT_THAT(takeCalls(),
                ElementsAre("driver.setBrightness(60,auto)", "driver.sendTextWall(Set brightness to 60%)"));
    // 799 ms and then 1 ms pin the delay to exactly 800 ms: nothing may happen in the first step,
    // and the display must be cleared in the second.
    loop.advance(799ms);
    EXPECT_THAT(takeCalls(), IsEmpty());
    loop.advance(1ms);
    EXPECT_THAT(takeCalls(), ElementsAre("driver.clearDisplay"));
}

TEST_F(StoreFixture, ConfirmationIsNotClearedOnADriverThatReplacedTheFirst)
{
    driver->confirms = true;
    store().apply("bluetooth", "auto_brightness", false);
    loop.poll();
    EXPECT_THAT(takeCalls(),
                ElementsAre("driver.setBrightness(50,manual)", "driver.sendTextWall(Disabled auto brightness)"));
    // Swapped in while the confirmation is still waiting to be cleared. The pending clear belongs
    // to the driver that showed the text, so neither the old nor the new driver may get a
    // clearDisplay.
    manager->driver = std::make_shared<RecordingDriver>(recorder, "other");
    loop.advance(1s);
    EXPECT_THAT(takeCalls(), IsEmpty());
}

TEST_F(StoreFixture, AutoBrightnessConfirmsOnlyWhenTheModeChanged)
{
    driver->confirms = true;
    store().set("bluetooth", "auto_brightness", "on"); // not a boolean: counts as changed
    store().apply("bluetooth", "auto_brightness", true);
    loop.poll();
    EXPECT_THAT(takeCalls(),
                ElementsAre("driver.setBrightness(50,auto)", "driver.sendTextWall(Enabled auto brightness)"));
    // Lets the 800 ms clear run and throws its entry away, so that it doesn't turn up in the next
    // check. The same is done before the last step.
    loop.advance(1s);
    takeCalls();
    store().set("bluetooth", "auto_brightness", false);
    store().apply("bluetooth", "auto_brightness", "maybe"); // reads as on, which differs from the stored off
    loop.poll();
    EXPECT_THAT(takeCalls(),
                ElementsAre("driver.setBrightness(50,auto)", "driver.sendTextWall(Enabled auto brightness)"));
    loop.advance(1s);
    takeCalls();
    store().set("bluetooth", "auto_brightness", true);
    // The number 1 differs from the stored true, so the side effect runs, but it also reads as on.
    // The mode is therefore the same, and no text is shown.
    store().apply("bluetooth", "auto_brightness", 1); // on again: brightness sent, no confirmation
    loop.poll();
    EXPECT_THAT(takeCalls(), ElementsAre("driver.setBrightness(50,auto)"));
}

TEST_F(StoreFixture, BrightnessUsesTheStoredAutomaticModeAndTheDefaultWithoutOne)
{
    // Written with set, because apply would send a brightness command of its own and add an entry.
    store().set("bluetooth", "auto_brightness", false);
    store().apply("bluetooth", "brightness", 61);
    store().remove("bluetooth", "auto_brightness");
    store().apply("bluetooth", "brightness", 62);
    // One poll serves both writes, yet the first entry says manual although the mode has since
    // been removed. Level and mode are thus fixed when apply is called, unlike the dashboard
    // pushes, which read the store when they run.
    loop.poll();
    EXPECT_THAT(takeCalls(), ElementsAre("driver.setBrightness(61,manual)", "driver.setBrightness(62,auto)"));
}

TEST_F(StoreFixture, RingConnectsOneSecondAfterItsAddressIsSet)
{
    store().apply("glasses", "controllerMacAddress", "AA:BB");
    // The second address doesn't cancel or replace the timer of the first. connectController takes
    // no address, so the two entries look the same.
    store().apply("glasses", "controllerMacAddress", "CC:DD"); // two changes, two connections
    loop.advance(999ms);
    EXPECT_THAT(takeCalls(), IsEmpty());
    loop.advance(1ms);
    EXPECT_THAT(takeCalls(), ElementsAre("driver.connectController", "driver.connectController"));
}

TEST_F(StoreFixture, TheEmptyAddressStillConnectsTheRing)
{
    // The key is seeded with an empty string, so applying an empty string at once would be no
    // change and start nothing. set puts another value there without starting a timer.
    store().set("glasses", "controllerMacAddress", "x");
    store().apply("glasses", "controllerMacAddress", "");
    loop.advance(1s);
    EXPECT_THAT(takeCalls(), ElementsAre("driver.connectController"));
}

TEST_F(StoreFixture, DashboardPushesSendTheValueStoredWhenTheyRun)
{
    store().apply("bluetooth", "dashboard_height", 3);
    store().apply("bluetooth", "dashboard_height", 5);
    store().apply("bluetooth", "dashboard_depth", 7);
    EXPECT_THAT(takeCalls(), IsEmpty());
    // Three tasks are waiting. The first was queued for height 3 but reads the store only now, so
    // it sends 5 like the second.
    loop.poll();
    EXPECT_THAT(takeCalls(), ElementsAre("driver.setDashboardHeightOnly(5)", "driver.setDashboardHeightOnly(5)",
                                         "driver.setDashboardDepthOnly(7)"));
    // Values that aren't numbers are stored, but the push falls back to height 4 and depth 2, the
    // same numbers the store is seeded with.
    store().apply("bluetooth", "dashboard_height", "tall");
    store().apply("bluetooth", "dashboard_depth", "deep");
    loop.poll();
    EXPECT_THAT(takeCalls(), ElementsAre("driver.setDashboardHeightOnly(4)", "driver.setDashboardDepthOnly(2)"));
}

TEST_F(StoreFixture, WithoutADriverCommandsAreSkippedButTheManagerIsStillCalled)
{
    manager->driver = nullptr;
    store().apply("bluetooth", "dashboard_height", 3);
    store().apply("bluetooth", "brightness", 10);
    store().apply("bluetooth", "screen_disabled", true);
    store().apply("bluetooth", "should_send_pcm", true);
    // Long enough for delayed work as well, so the check below also covers commands that would
    // come late.
    loop.advance(2s);
    EXPECT_THAT(takeCalls(), ElementsAre("manager.setMicState"));
    EXPECT_EQ(store().get("bluetooth", "dashboard_height"), json(3));
}

TEST_F(StoreFixture, PreferredMicWritesItsRankingThenReevaluatesTheMicrophone)
{
    std::vector<std::string> order;
    // Notes the first key of each payload, which gives the order in which the values were written.
    store().store().addListener(
        [&](const std::string&, const json& payload) { order.push_back(payload.begin().key()); });
    store().apply("bluetooth", "preferred_mic", "phone");
    // Choosing the phone leaves only two entries, with the glasses as the fallback; the Bluetooth
    // microphones drop out of the ranking.
    EXPECT_EQ(store().get("bluetooth", "micRanking"), json::array({"phone", "glasses"}));
    // Checked before the next apply, which would add more keys to the list.
    EXPECT_THAT(order, ElementsAre("preferred_mic", "micRanking"));
    // An unknown preference gives the full default ranking, and the microphone is still evaluated
    // again.
    store().apply("bluetooth", "preferred_mic", "loud");
    EXPECT_EQ(store().get("bluetooth", "micRanking"),
              json::array({"glasses", "phone", "bluetooth", "bluetoothClassic"}));
    EXPECT_THAT(takeCalls(), ElementsAre("manager.setMicState", "manager.setMicState"));
}

TEST_F(StoreFixture, DefaultWearableIsSavedAndTheSimulatedOneCreated)
{
    // Only the save_setting event is checked here. The initSGC request to the manager is covered
    // by the table's defaultSimulated row, and the row for another model shows that it gets no
    // such request.
    store().apply("bluetooth", "default_wearable", "Simulated Glasses");
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0],
              (json{{"type", "save_setting"}, {"key", "default_wearable"}, {"value", "Simulated Glasses"}}));
}

TEST_F(StoreFixture, AutoPowerOffLogsWhatItSends)
{
    store().apply("bluetooth", "auto_power_off_enabled", false);
    // Contains looks for an entry equal to the whole string, so the wording and the dash are part
    // of what is checked.
    EXPECT_THAT(logLines, ::testing::Contains(
                              "DeviceStore: auto_power_off_enabled changed to false \u2014 sending cs_swit type 11"));
}

TEST_F(StoreFixture, MicrophoneSnapshotFollowsTheStoreForOtherThreads)
{
    // A snapshot doesn't follow later writes in this test; it is taken again after each group of
    // them.
    auto s = store().micSnapshot();
    EXPECT_FALSE(s.voiceActivityDetectionEnabled);
    EXPECT_EQ(s.currentMic, "");
    EXPECT_EQ(s.lc3FrameSize, 60);
    store().set("glasses", "voiceActivityDetectionEnabled", true);
    store().set("bluetooth", "currentMic", "phone");
    // A write through "core" reaches the snapshot too, and the fraction is cut off: 40.9 is read
    // as 40.
    store().set("core", "lc3_frame_size", 40.9);
    s = store().micSnapshot();
    EXPECT_TRUE(s.voiceActivityDetectionEnabled);
    EXPECT_EQ(s.currentMic, "phone");
    EXPECT_EQ(s.lc3FrameSize, 40);
    store().remove("bluetooth", "currentMic");
    // A frame size stored as text isn't parsed and doesn't fall back to 60: the snapshot's field
    // then tests as false. A removed currentMic, in contrast, reads as an empty string.
    store().set("bluetooth", "lc3_frame_size", "40");
    s = store().micSnapshot();
    EXPECT_EQ(s.currentMic, "");
    EXPECT_FALSE(s.lc3FrameSize);
}

TEST_F(StoreFixture, WithoutADeviceManagerTheStoreStillStoresPublishesAndLogs)
{
    // Replaces the fixture's provider, so the store has neither a manager nor a driver to call.
    DeviceStore::setDeviceManagerProvider(nullptr);
    store().apply("glasses", "fullyBooted", true);
    store().apply("bluetooth", "default_wearable", "Even Realities G1");
    store().apply("bluetooth", "brightness", 10);
    loop.advance(2s);
    EXPECT_THAT(takeCalls(), IsEmpty());
    // With no driver to ask whether it publishes its own audio setup, the store still applies the
    // model default.
    EXPECT_EQ(store().get("glasses", "audioSetup"), (json{{"state", "not_applicable"}}));
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[1],
              (json{{"type", "save_setting"}, {"key", "default_wearable"}, {"value", "Even Realities G1"}}));
    EXPECT_EQ(store().get("bluetooth", "brightness"), json(10));
}

TEST_F(StoreFixture, ScreenBackOnClearsTheDisplay)
{
    store().apply("bluetooth", "screen_disabled", true);
    // The key is seeded with false, so it must be true first for this write to be a change. Both
    // commands are recorded without a poll, which means they run inside apply.
    store().apply("bluetooth", "screen_disabled", false);
    EXPECT_THAT(takeCalls(), ElementsAre("driver.exit", "driver.clearDisplay"));
}

// The store is main-loop state: a write from any other thread stops a debug build at once.
TEST(DeviceStoreDeathTest, WritesOffTheMainLoopAbort)
{
    // In this style gtest starts the test program afresh for each death check instead of going on
    // in a forked copy, which matters here because the checked code starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestLoop loop;
    // Joining at once keeps the caller waiting until the write has run, so the abort happens
    // before the checked statement can end.
    const auto offMain = [](const std::function<void()>& write) { std::thread(write).join(); };
    // The statement runs in a child process, so the abort leaves this process and its store as
    // they were. The text is matched against the child's error output, which ties each failure to
    // the method that was called.
    EXPECT_DEATH(offMain([] { DeviceStore::shared().set("bluetooth", "brightness", 3); }),
                 "DeviceStore::set used off the main loop's thread");
    EXPECT_DEATH(offMain([] { DeviceStore::shared().apply("bluetooth", "brightness", 3); }),
                 "DeviceStore::apply used off the main loop's thread");
    EXPECT_DEATH(offMain([] { DeviceStore::shared().remove("bluetooth", "brightness"); }),
                 "DeviceStore::remove used off the main loop's thread");
    DeviceStore::shared().set("bluetooth", "brightness", 3); // the main loop's own thread writes as before
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "brightness"), json(3));
}

// A listener may reset the shared store (as a test's tear-down does) while a write to it is under way: the write
// finishes on the old store and the next caller gets a fresh one.
TEST(DeviceStoreReset, AResetFromInsideAWriteLetsTheWriteFinish)
{
    TestLoop loop;
    // Starts from a freshly seeded store, without values or listeners left by earlier tests.
    DeviceStore::resetShared();
    int heard = 0;
    DeviceStore::shared().store().addListener([&](const std::string&, const json&) {
        // The counter limits the reset to the first notification, so further ones would be counted
        // without replacing the store again.
        if (++heard == 1)
            DeviceStore::resetShared();
    });
    // The listener drops the shared store while this call is still running in it, so the old store
    // has to stay alive until apply returns.
    DeviceStore::shared().apply("bluetooth", "brightness", 42);
    // The listener belonged to the old store, and the fresh one has none, so one notification is
    // all it hears.
    EXPECT_EQ(heard, 1);
    // 42 went to the old store. The fresh one holds the seeded 50.
    EXPECT_NE(DeviceStore::shared().get("bluetooth", "brightness"), json(42)) << "the fresh store is freshly seeded";
    // Leaves a new store behind for whichever test runs next.
    DeviceStore::resetShared();
}
