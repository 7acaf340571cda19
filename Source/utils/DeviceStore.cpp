/*
 * Holds the state of the glasses and the Bluetooth side as key-value categories and turns changes
 * into actions. A plain set only stores the value, while apply also runs the side effect of the
 * key: a call to the device manager or driver, an event through Bridge, or a task posted to the
 * main loop. Writes belong on the main thread; a small microphone snapshot behind its own mutex is
 * kept current by a store listener. The shared instance can be replaced at any time, so writes
 * keep it alive and posted tasks look up the store and driver again.
 */
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/DeviceStoreLifetime.hpp"

#include "vorlen/platform/MainThreadCheck.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/utils/BluetoothSdkDefaults.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <boost/system/system_error.hpp>
#include <nlohmann/json.hpp>

#include <atomic>

namespace vorlen {
namespace {

// Function-local, so it is constructed on first use. Callers lock it before they first touch
// storeSlot(), which makes it outlive the slot at exit.
std::mutex& storeMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Trivially destructible, so it can still be read while the process destroys its statics at exit.
std::atomic<bool> sharedStoreGone{false};

struct SharedSlot {
    std::shared_ptr<DeviceStore> store;
    // The flag is set before the member is destroyed, so code that runs during the store's own
    // destruction already sees the store as gone.
    ~SharedSlot() { sharedStoreGone = true; }
};

std::shared_ptr<DeviceStore>& storeSlot()
{
    static SharedSlot slot;
    return slot.store;
}

// The shared store kept alive for the length of a write to it: a listener or side effect that resets it lets the
// write finish on the old one.
std::shared_ptr<DeviceStore> holdWhileWriting(const DeviceStore* store)
{
    std::lock_guard lock(storeMutex());
    auto& slot = storeSlot();
    // Gives null for a store made by createSeparate; its owner has to keep that one alive during
    // the write.
    return slot.get() == store ? slot : nullptr;
}

std::mutex& providerMutex()
{
    static std::mutex mutex;
    return mutex;
}

DeviceStore::DeviceManagerProvider& providerSlot()
{
    static DeviceStore::DeviceManagerProvider provider;
    return provider;
}

std::shared_ptr<StoreDeviceManager> currentManager()
{
    // The provider is copied under the lock and called after it is released, so a provider may
    // call setDeviceManagerProvider without deadlocking.
    DeviceStore::DeviceManagerProvider provider;
    {
        std::lock_guard lock(providerMutex());
        provider = providerSlot();
    }
    return provider ? provider() : nullptr;
}

std::shared_ptr<StoreGlassesDriver> currentStoreDriver()
{
    auto manager = currentManager();
    return manager ? manager->currentDriver() : nullptr;
}

// A missing value and one that does not convert to an integer both give nullopt, so callers need a
// single fallback.
std::optional<std::int64_t> intValueOf(const std::optional<nlohmann::json>& value)
{
    return value ? intValue(*value) : std::nullopt;
}

nlohmann::json micRanking(std::string_view mode)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& source : MicMap::sources(mode))
        list.push_back(source);
    return list;
}

// A value's ordinary textual form: text as is, "true"/"false", digits for numbers.
std::string describe(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    // The replace handler keeps dump from throwing on invalid UTF-8, so logging a value cannot
    // abort the side effect that logs it.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A wait that is cancelled goes on at once, as the confirmations expect.
awaitable<void> waitIgnoringCancel(Clock::duration d)
{
    try {
        co_await sleepFor(d);
    } catch (const boost::system::system_error&) {
    }
}

// The map form of a glasses audio-setup state read back, or nothing when the
// value is not one. Returns the normalised map, which compares by value.
std::optional<nlohmann::json> audioSetupState(const std::optional<nlohmann::json>& value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    auto state = value->find("state");
    if (state == value->end() || !state->is_string())
        return std::nullopt;
    const auto& name = state->get_ref<const std::string&>();
    // Only this state carries an action. {"state":"needs_user"} becomes
    // {"state":"needs_user","action":"connect_in_settings"}, and any other keys of the input are
    // dropped, so two maps that mean the same compare equal.
    if (name == "needs_user") {
        auto action = value->find("action");
        std::string text = (action != value->end() && action->is_string()) ? action->get<std::string>()
                                                                           : std::string("connect_in_settings");
        return nlohmann::json{{"state", name}, {"action", text}};
    }
    if (name == "idle" || name == "not_applicable" || name == "connecting" || name == "connected")
        return nlohmann::json{{"state", name}};
    return std::nullopt;
}

} // namespace

// Creates the store on first use, with the constructor running under the non-recursive storeMutex;
// nothing in the constructor may call shared(), or it would deadlock. The returned reference does
// not own the store, so do not keep it across a resetShared.
DeviceStore& DeviceStore::shared()
{
    std::lock_guard lock(storeMutex());
    auto& slot = storeSlot();
    if (!slot)
        slot.reset(new DeviceStore());
    return *slot;
}

// For code that may run during process exit, where shared() would touch a slot that is already
// destroyed. Callers must handle null.
DeviceStore* sharedDeviceStoreUnlessGone()
{
    if (sharedStoreGone)
        return nullptr;
    return &DeviceStore::shared();
}

std::unique_ptr<DeviceStore> DeviceStore::createSeparate()
{
    return std::unique_ptr<DeviceStore>(new DeviceStore());
}

void DeviceStore::resetShared()
{
    // The new store is built before the lock is taken, and the old one is released after the lock
    // is dropped, because `old` is declared outside the inner block. Neither constructor nor
    // destructor therefore runs under storeMutex. A write in progress can keep the old store alive
    // longer.
    std::shared_ptr<DeviceStore> fresh(new DeviceStore());
    std::shared_ptr<DeviceStore> old;
    {
        std::lock_guard lock(storeMutex());
        old = std::move(storeSlot());
        storeSlot() = std::move(fresh);
    }
}

// An empty provider is allowed: currentManager then returns null, and side effects that need a
// manager or driver do nothing.
void DeviceStore::setDeviceManagerProvider(DeviceManagerProvider provider)
{
    std::lock_guard lock(providerMutex());
    providerSlot() = std::move(provider);
}

std::shared_ptr<StoreDeviceManager> DeviceStore::deviceManager() const
{
    return currentManager();
}

std::shared_ptr<StoreGlassesDriver> DeviceStore::currentDriver() const
{
    auto manager = deviceManager();
    return manager ? manager->currentDriver() : nullptr;
}

DeviceStore::DeviceStore()
{
    // Seeding comes before the listener is added, so the many initial writes do not each rebuild
    // the snapshot; one explicit refresh covers them.
    seed();
    refreshMicSnapshot();
    snapshotListenerId_ = store_.addListener([this](const std::string& category, const nlohmann::json&) {
        if (category == "glasses" || category == "bluetooth")
            refreshMicSnapshot();
    });
}

DeviceStore::~DeviceStore()
{
    // The listener captures this, so it is removed before the members go away.
    store_.removeListener(snapshotListenerId_);
}

// Writes straight to store_, so no side effect runs for the defaults.
void DeviceStore::seed()
{
    const auto g = [this](const char* key, nlohmann::json value) { store_.set("glasses", key, std::move(value)); };
    const auto b = [this](const char* key, nlohmann::json value) { store_.set("bluetooth", key, std::move(value)); };

    g("fullyBooted", false);
    g("batteryLevel", -1);
    g("charging", false);
    g("connected", false);
    g("connectionState", ConnTypes::DISCONNECTED);
    g("deviceModel", "");
    g("firmwareVersion", "");
    g("hotspotOtaVersion", 0);
    g("micEnabled", false);
    // Separate from "voice_activity_detection_enabled" under "bluetooth", although both start from
    // the same default. The microphone snapshot reads this one; the other triggers the driver's
    // setting command.
    g("voiceActivityDetectionEnabled", BluetoothSdkDefaults::voiceActivityDetectionEnabled);
    g("bluetoothClassicConnected", false);
    g("bluetoothClassicProfilesConnected", false);
    g("bluetoothAudioRouted", false);
    g("caseRemoved", true);
    g("caseOpen", true);
    g("caseCharging", false);
    g("caseBatteryLevel", -1);
    g("headUp", false);
    g("bluetoothMacAddress", "");
    g("wifiMacAddress", "");
    g("leftMacAddress", "");
    g("rightMacAddress", "");
    g("serialNumber", "");
    g("style", "");
    g("color", "");
    g("wifiSsid", "");
    g("wifiConnected", false);
    g("wifiLocalIp", "");
    g("hotspotEnabled", false);
    g("hotspotSsid", "");
    g("hotspotPassword", "");
    g("hotspotGatewayIp", "");
    g("hotspotFrequency", 0);
    g("bluetoothName", "");
    g("macAddress", "");
    g("controllerConnected", false);
    g("controllerMacAddress", "");
    g("controllerBatteryLevel", -1);
    g("controllerSignalStrength", -1);
    g("signalStrength", -1);
    g("signalStrengthUpdatedAt", 0);
    g("ringSignalStrength", -1);
    // Equals what publishModelDefaultAudioSetup publishes for glasses that are not booted, so
    // publishing "idle" on a fresh store sends no event.
    g("audioSetup", nlohmann::json{{"state", "idle"}});

    b("systemMicUnavailable", false);
    b("searching", false);
    b("searchingController", false);
    b("micEnabled", false);
    b("currentMic", "");
    b("searchResults", nlohmann::json::array());
    b("wifiScanResults", nlohmann::json::array());
    // Must agree with the "auto" seeded for "preferred_mic" below, since seeding does not run the
    // side effect that derives the ranking.
    b("micRanking", micRanking("auto"));
    b("lastLog", nlohmann::json::array());
    b("otherBtConnected", false);
    b("default_wearable", "");
    b("pending_wearable", "");
    b("device_name", "");
    b("device_address", "");
    b("default_controller", "");
    b("pending_controller", "");
    b("controller_device_name", "");
    b("screen_disabled", false);
    b("preferred_mic", "auto");
    b("sensing_enabled", true);
    b("power_saving_mode", false);
    // This 50, the true below it and the dashboard's 4 and 2 are repeated as fallbacks in
    // runSideEffect and the two dashboard pushes; change them together.
    b("brightness", 50);
    b("auto_brightness", true);
    b("dashboard_height", 4);
    b("dashboard_depth", 2);
    b("head_up_angle", 30);
    b("imu_enabled", false);
    b("contextual_dashboard", true);
    b("gallery_mode", true);
    b("voice_activity_detection_enabled", BluetoothSdkDefaults::voiceActivityDetectionEnabled);
    b("loudness_gate_enabled", BluetoothSdkDefaults::loudnessGateEnabled);
    b("auto_power_off_enabled", BluetoothSdkDefaults::autoPowerOffEnabled);
    b("tyxo_chinese_captions", false);
    b("button_photo_size", "max");
    b("button_max_recording_time", 10);
    b("camera_fov", nlohmann::json{{"fov", 118}, {"roi_position", 0}});
    b("button_video_width", 1280);
    b("button_video_height", 720);
    b("button_video_fps", 30);
    // The same number as Bridge::defaultLc3FrameSizeBytes.
    b("lc3_frame_size", 60);
    b("auth_email", "");
    b("core_token", "");
    b("should_send_pcm", false);
    b("should_send_lc3", false);
    b("should_send_transcript", false);
    b("use_native_dashboard", false);
}

// Rebuilds the whole snapshot from the store, falling back when a value is missing or has the
// wrong type. The store is read before snapshotMutex_ is taken, so the lock covers only the final
// move and is never held during a store call.
void DeviceStore::refreshMicSnapshot()
{
    MicSnapshot next;
    if (auto v = store_.get("glasses", "voiceActivityDetectionEnabled"); v && v->is_boolean())
        next.voiceActivityDetectionEnabled = v->get<bool>();
    else
        next.voiceActivityDetectionEnabled = BluetoothSdkDefaults::voiceActivityDetectionEnabled;
    if (auto v = store_.get("bluetooth", "currentMic"); v && v->is_string())
        next.currentMic = v->get<std::string>();
    next.lc3FrameSize = intValueOf(store_.get("bluetooth", "lc3_frame_size"));
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = std::move(next);
}

// Returns a copy, so the caller gets three values from the same refresh and holds no lock while
// using them.
DeviceStore::MicSnapshot DeviceStore::micSnapshot() const
{
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

std::optional<nlohmann::json> DeviceStore::get(std::string_view category, std::string_view key) const
{
    return store_.get(category, key);
}

// Stores without running the side effect of the key; use apply when the driver or manager has to
// react.
void DeviceStore::set(std::string_view category, std::string_view key, nlohmann::json value)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceStore::set");
    // Unused by name but needed: it keeps the shared store alive if a listener resets it during
    // the write.
    const auto held = holdWhileWriting(this);
    store_.set(category, key, std::move(value));
}

void DeviceStore::remove(std::string_view category, std::string_view key)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceStore::remove");
    const auto held = holdWhileWriting(this);
    store_.remove(category, key);
}

// Stores a value and runs its side effect, unless the store would skip the write. The side effect
// runs after the write, so handlers that read the store find the new value.
void DeviceStore::apply(std::string_view category, std::string_view key, nlohmann::json value)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceStore::apply");
    const auto held = holdWhileWriting(this);
    // The previous value and the skip decision must be taken before the write, because afterwards
    // the store already holds the new value.
    const auto previous = store_.get(category, key);
    const bool skipped = store_.wouldSkipSet(category, key, value);
    // The default audio setup goes out before "fullyBooted" is stored, so listeners of that key
    // already find the matching audio state.
    if (!skipped)
        publishModelDefaultAudioSetup(category, key, value);
    store_.set(category, key, value);
    if (skipped)
        return;
    runSideEffect(std::string(category), std::string(key), value, previous);
}

namespace {

// Sends the brightness and, when the driver wants it, shows a confirmation that
// is cleared 0.8 s later unless another driver has taken over meanwhile.
awaitable<void> brightnessConfirmation(std::int64_t level, bool autoMode, bool confirmWanted, std::string text)
{
    // The shared pointer lives in the coroutine frame and keeps this driver alive across both
    // waits, even when it is replaced meanwhile.
    auto driver = currentStoreDriver();
    if (!driver)
        co_return;
    driver->setBrightness(level, autoMode);
    // The brightness has been sent by now in any case; only the text needs both the caller's wish
    // and the driver's consent.
    if (!confirmWanted || !driver->showBrightnessConfirmation())
        co_return;
    co_await driver->sendTextWall(std::move(text));
    co_await waitIgnoringCancel(seconds(0.8));
    if (currentStoreDriver() == driver)
        driver->clearDisplay();
}

awaitable<void> connectControllerAfterDelay()
{
    co_await waitIgnoringCancel(seconds(1.0));
    // Looked up after the wait, so a driver that was swapped in during that second is the one
    // asked to connect.
    auto driver = currentStoreDriver();
    if (auto relay = driver ? storeFamily<ControllerRelayCapability>(*driver) : nullptr)
        relay->connectController();
}

awaitable<void> setImuEnabledTask(bool enabled)
{
    auto driver = currentStoreDriver();
    if (!driver)
        co_return;
    if (auto imu = storeFamily<ImuCapability>(*driver))
        co_await imu->setImuEnabled(enabled);
    else
        Bridge::log("SGC: setImuEnabled not supported");
}

// The command of a family only reaches a driver that has it.
template <typename Family, typename Command>
void onFamily(const std::shared_ptr<StoreGlassesDriver>& driver, Command&& command)
{
    if (auto family = driver ? storeFamily<Family>(*driver) : nullptr)
        command(*family);
}

// Main-thread tasks start after the writing call has returned, never inside it.
void startMainTask(std::function<awaitable<void>()> make, std::string name)
{
    auto& runtime = Runtime::shared();
    // The factory is called inside the posted function, so the coroutine is not even created until
    // the loop gets to it.
    runtime.post([&runtime, make = std::move(make), name = std::move(name)]() mutable {
        runtime.spawn(make(), std::move(name));
    });
}

} // namespace

void DeviceStore::runSideEffect(const std::string& category, const std::string& key, const nlohmann::json& value,
                                const std::optional<nlohmann::json>& previous)
{
    // Both pointers are held for the whole call, so a command that replaces the driver does not
    // destroy it midway. The posted tasks do not receive them and look up the driver when they
    // run.
    auto manager = deviceManager();
    auto driver = manager ? manager->currentDriver() : nullptr;
    // Runs a driver command only when there is a driver.
    const auto onDriver = [&driver](auto&& command) {
        if (driver)
            command(*driver);
    };

    if (category == "glasses") {
        if (key == "fullyBooted") {
            Bridge::log("STORE: Glasses fullyBooted changed to " + describe(value));
            // A value that is not a boolean is logged and stored but moves the manager in neither
            // direction.
            if (value.is_boolean() && manager) {
                if (value.get<bool>())
                    manager->handleDeviceReady();
                else
                    manager->handleDeviceDisconnected();
            }
        } else if (key == "controllerFullyBooted") {
            if (value.is_boolean() && manager) {
                if (value.get<bool>())
                    manager->handleControllerReady();
                else
                    manager->handleControllerDisconnected();
            }
        } else if (key == "controllerMacAddress") {
            // The address is not handed to the task; only its type is checked here, and the driver
            // is asked to connect one second later.
            if (value.is_string())
                startMainTask([] { return connectControllerAfterDelay(); }, "connectController");
        } else if (key == "headUp") {
            if (value.is_boolean()) {
                // The manager acts before the event is sent, and without a manager the event still
                // goes out.
                if (manager)
                    manager->sendCurrentState();
                Bridge::sendHeadUp(value.get<bool>());
            }
        }
        return;
    }

    if (category != "bluetooth") {
        // The same list is accepted under "core" as under "bluetooth"; no other key of "core" has
        // an effect.
        if (category == "core" && key == "calendar_events" && ObservableStore::isDictionaryList(value))
            onFamily<DashboardContentCapability>(driver, [&](auto& d) { d.sendCalendarEvents(value); });
        return;
    }

    if (key == "contextual_dashboard") {
        if (value.is_boolean()) {
            // This lambda is itself a coroutine and must stay free of captures: its closure is
            // destroyed once the posted function is done, while the coroutine may still be
            // running. It re-reads "headUp" when it runs, so lowering the head before then sends
            // nothing.
            startMainTask(
                []() -> awaitable<void> {
                    auto headUp = DeviceStore::shared().get("glasses", "headUp");
                    auto manager = currentManager();
                    if (manager && headUp && headUp->is_boolean() && headUp->get<bool>())
                        manager->sendCurrentState();
                    co_return;
                },
                "contextualDashboard");
        }
    } else if (key == "brightness") {
        // A value that is not an integer reaches the driver as 50. With 70 stored and auto
        // brightness on, the task calls setBrightness(70, true) and offers the text "Set
        // brightness to 70%".
        const auto level = intValue(value).value_or(50);
        const auto stored = get("bluetooth", "auto_brightness");
        const bool autoMode = (stored && stored->is_boolean()) ? stored->get<bool>() : true;
        std::string text = "Set brightness to " + std::to_string(level) + "%";
        startMainTask([level, autoMode, text] { return brightnessConfirmation(level, autoMode, true, text); },
                      "brightness");
    } else if (key == "auto_brightness") {
        const auto level = intValueOf(get("bluetooth", "brightness")).value_or(50);
        const bool autoMode = value.is_boolean() ? value.get<bool>() : true;
        // A missing or non-boolean previous value counts as a change. From false to true the
        // confirmation is wanted; from a stored true to true only the brightness is sent again.
        const bool changed = !previous || !previous->is_boolean() || previous->get<bool>() != autoMode;
        std::string text = autoMode ? "Enabled auto brightness" : "Disabled auto brightness";
        startMainTask(
            [level, autoMode, changed, text] { return brightnessConfirmation(level, autoMode, changed, text); },
            "autoBrightness");
    } else if (key == "dashboard_height") {
        scheduleDashboardHeightToGlasses();
    } else if (key == "dashboard_depth") {
        scheduleDashboardDepthToGlasses();
    } else if (key == "head_up_angle") {
        // No fallback here, unlike brightness: a value that is not an integer sends nothing.
        if (auto angle = intValue(value))
            onDriver([&](StoreGlassesDriver& d) { d.setHeadUpAngle(*angle); });
    } else if (key == "imu_enabled") {
        if (value.is_boolean()) {
            const bool enabled = value.get<bool>();
            startMainTask([enabled] { return setImuEnabledTask(enabled); }, "imuEnabled");
        }
    } else if (key == "menu_apps") {
        if (ObservableStore::isDictionaryList(value))
            onFamily<DashboardContentCapability>(driver, [&](auto& d) { d.setDashboardMenu(value); });
    } else if (key == "calendar_events") {
        if (ObservableStore::isDictionaryList(value))
            onFamily<DashboardContentCapability>(driver, [&](auto& d) { d.sendCalendarEvents(value); });
    } else if (key == "metric_system" || key == "twelve_hour_time") {
        // The commands from here on mostly take no value. The store was written before the side
        // effect, so a driver that reads it gets the new setting.
        onFamily<DashboardContentCapability>(driver, [](auto& d) { d.sendDashboardDisplaySettings(); });
    } else if (key == "gallery_mode") {
        onFamily<CameraSettingsCapability>(driver, [](auto& d) { d.sendGalleryMode(); });
    } else if (key == "voice_activity_detection_enabled") {
        onFamily<SwitchSettingsCapability>(driver, [](auto& d) { d.sendVoiceActivityDetectionSetting(); });
    } else if (key == "loudness_gate_enabled") {
        onFamily<SwitchSettingsCapability>(driver, [](auto& d) { d.sendLoudnessGateSetting(); });
    } else if (key == "auto_power_off_enabled") {
        Bridge::log("DeviceStore: auto_power_off_enabled changed to " + describe(value) +
                    " \u2014 sending cs_swit type 11");
        onFamily<SwitchSettingsCapability>(driver, [](auto& d) { d.sendAutoPowerOffSetting(); });
    } else if (key == "mic_tuning") {
        onFamily<SwitchSettingsCapability>(driver, [](auto& d) { d.sendMicTuningSetting(); });
    } else if (key == "screen_disabled") {
        if (value.is_boolean()) {
            // Disabling the screen calls exit, enabling it again only clears the display; neither
            // happens without a driver.
            if (value.get<bool>())
                onDriver([](StoreGlassesDriver& d) { d.exit(); });
            else
                onDriver([](StoreGlassesDriver& d) { d.clearDisplay(); });
        }
    } else if (key == "button_photo_size") {
        onFamily<CameraSettingsCapability>(driver, [](auto& d) { d.sendButtonPhotoSettings(); });
    } else if (key == "button_max_recording_time") {
        onFamily<CameraSettingsCapability>(driver, [](auto& d) { d.sendButtonMaxRecordingTime(); });
    } else if (key == "camera_fov") {
        onFamily<CameraSettingsCapability>(driver, [](auto& d) { d.sendCameraFovSetting(); });
    } else if (key == "button_video_settings" || key == "button_video_width" || key == "button_video_height" ||
               key == "button_video_fps") {
        // Each of these keys sends the video settings as a whole, so changing width, height and
        // frame rate one by one sends them three times.
        onFamily<CameraSettingsCapability>(driver, [](auto& d) { d.sendButtonVideoRecordingSettings(); });
    } else if (key == "preferred_mic") {
        if (value.is_string()) {
            // A nested apply, so the ranking is stored before the manager chooses a microphone
            // below. It goes no deeper, because "micRanking" has no side effect of its own.
            apply("bluetooth", "micRanking", micRanking(value.get<std::string>()));
            if (manager)
                manager->setMicState();
        }
    } else if (key == "local_stt_fallback_active" || key == "should_send_pcm" || key == "should_send_lc3" ||
               key == "should_send_transcript") {
        // Any of these flags can change which audio is needed, so each change asks the manager to
        // settle the microphone state again.
        if (value.is_boolean() && manager)
            manager->setMicState();
    } else if (key == "default_wearable") {
        if (value.is_string()) {
            // The choice is sent on for saving for every model, but only the simulated one is
            // initialised right here.
            Bridge::saveSetting("default_wearable", value);
            if (value.get<std::string>() == DeviceTypes::SIMULATED && manager)
                manager->initSGC(value.get<std::string>());
        }
    } else if (key == "device_name") {
        if (value.is_string() && manager)
            manager->checkCurrentAudioDevice();
    }
}

void DeviceStore::scheduleDashboardHeightToGlasses()
{
    // Each push reads the height stored when it runs, so a burst sends the latest value once per change.
    ++dashboardHeightDebounceTask_;
    // Captures nothing, not even this, so the job stays valid when the store is reset before it
    // runs; it then reads the new shared store.
    Runtime::shared().post([] {
        auto& store = DeviceStore::shared();
        const auto height = intValueOf(store.get("bluetooth", "dashboard_height")).value_or(4);
        if (auto driver = store.currentDriver())
            driver->setDashboardHeightOnly(height);
    });
}

void DeviceStore::scheduleDashboardDepthToGlasses()
{
    ++dashboardDepthDebounceTask_;
    // Works like the height push. When 1 and then 3 are applied before the loop runs, two jobs run
    // and both send 3; without a usable stored value they send 2.
    Runtime::shared().post([] {
        auto& store = DeviceStore::shared();
        const auto depth = intValueOf(store.get("bluetooth", "dashboard_depth")).value_or(2);
        if (auto driver = store.currentDriver())
            driver->setDashboardDepthOnly(depth);
    });
}

// Returns true only when the state was really new, stored and announced. False covers both an
// invalid map and one equal to the stored state.
bool DeviceStore::publishAudioSetup(const nlohmann::json& stateMap)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceStore::publishAudioSetup");
    auto given = audioSetupState(stateMap);
    if (!given)
        return false;
    auto stored = audioSetupState(store_.get("glasses", "audioSetup"));
    // Both sides are normalised first, so extra keys in the given map do not count as a change.
    if (stored && *stored == *given)
        return false;
    // Stored before the event goes out, so a sink that reads the store sees the announced state.
    // The body nests the map: {"state":{"state":"connected"}}.
    store_.set("glasses", "audioSetup", *given);
    Bridge::sendTypedMessage("audio_setup_changed", nlohmann::json{{"state", *given}});
    return true;
}

void DeviceStore::publishModelDefaultAudioSetup(std::string_view category, std::string_view key,
                                                const nlohmann::json& value)
{
    if (ObservableStore::normalizeCategory(category) != "glasses")
        return;
    if (key != "fullyBooted" || !value.is_boolean())
        return;
    // A driver that reports its own audio setup is left alone, as a default would overwrite its
    // state. Without any driver the default is still published.
    if (auto driver = currentDriver(); driver && driver->publishesAudioSetup())
        return;
    // Booted glasses get "not_applicable" and all others "idle"; repeating the stored state sends
    // nothing, because publishAudioSetup compares first.
    publishAudioSetup(nlohmann::json{{"state", value.get<bool>() ? "not_applicable" : "idle"}});
}

} // namespace vorlen
