#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/HostCall.hpp"
#include "vorlen/sdk/PhoneBluetooth.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/sdk/BluetoothBackgroundMode.hpp"
#include "vorlen/sdk/BuiltDrivers.hpp"
#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/utils/BluetoothSdkDefaults.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#ifdef VORLEN_HAS_BLUEZ
#include "vorlen/platform/ble/bluez/BluezBackend.hpp"
#endif

#include <nlohmann/json.hpp>

#include <atomic>

namespace vorlen {

namespace {

// Written only during creation on the main loop; atomic so that tests may read it from anywhere.
std::atomic<bool> warnedMissingBackgroundMode{false};

// The last release may come from any thread, but the facade's state belongs to the main loop: it is destroyed there,
// and the releasing thread waits for it. A loop that is not running (or stops first) has nobody else touching it.
void destroyOnMainLoop(VorlenBluetoothSDK* sdk)
{
    auto& runtime = Runtime::shared();
    if (runtime.isMain() || !runtime.running()) {
        delete sdk;
        return;
    }
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    auto destroy = [sdk, claimed] {
        if (!claimed->exchange(true))
            delete sdk;
    };
    try {
        runtime.runSync(destroy);
    } catch (const RuntimeStopped&) {
        destroy();
    }
}

} // namespace

const std::set<std::string>& VorlenBluetoothSDK::micStateKeys()
{
    static const std::set<std::string> keys{"currentMic", "should_send_transcript", "local_stt_fallback_active"};
    return keys;
}

bool VorlenBluetoothSDK::supportsBackgroundReconnect()
{
    return BluetoothBackgroundMode::isDeclared(HostInfo::dictionary());
}

bool VorlenBluetoothSDK::didWarnMissingBackgroundMode()
{
    return warnedMissingBackgroundMode.load();
}

std::shared_ptr<VorlenBluetoothSDK> VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration configuration)
{
    auto& runtime = Runtime::shared();
    // On the thread that made the loop runSync would run inline, and the facade would then wait for ever for the
    // turns that deliver to it.
    if (!runtime.running())
        throw RuntimeStopped{};
    return runtime.runSync([&] {
        // Before the facade touches the store or the manager, whose side effects may already create a driver.
        installBuiltDrivers();
#ifdef VORLEN_HAS_BLUEZ
        // A host that installed no backend of its own drives the real adapter.
        bluez::installDefaultBackend();
#endif
        std::shared_ptr<VorlenBluetoothSDK> sdk(new VorlenBluetoothSDK(Private{}, std::move(configuration)),
                                                destroyOnMainLoop);
        sdk->start();
        return sdk;
    });
}

VorlenBluetoothSDK::VorlenBluetoothSDK(Private, VorlenBluetoothSDKConfiguration configuration)
    : impl_(std::make_unique<Impl>(std::move(configuration)))
{
    // For a host that declares the mode the test runs again at every creation; the warning comes once per process.
    if (!warnedMissingBackgroundMode.load() && !supportsBackgroundReconnect()) {
        warnedMissingBackgroundMode.store(true);
        Bridge::log(BluetoothBackgroundMode::missingWarning());
    }
    impl_->analytics = std::make_unique<BluetoothSdkAnalytics>(impl_->configuration_.analytics);
}

// Registrations left behind by a facade released without invalidate() hold it weakly and deliver nothing.
VorlenBluetoothSDK::~VorlenBluetoothSDK() = default;

const VorlenBluetoothSDKConfiguration& VorlenBluetoothSDK::configuration() const
{
    return impl_->configuration_;
}

std::shared_ptr<VorlenBluetoothSDKDelegate> VorlenBluetoothSDK::delegate() const
{
    return Runtime::shared().runSync([this] { return impl_->delegate_.lock(); });
}

void VorlenBluetoothSDK::setDelegate(std::weak_ptr<VorlenBluetoothSDKDelegate> delegate)
{
    Runtime::shared().runSync([this, &delegate] { impl_->delegate_ = std::move(delegate); });
}

void VorlenBluetoothSDK::start()
{
    std::weak_ptr<VorlenBluetoothSDK> weak = weak_from_this();

    // The monitor calls at once with the current state; the reaction runs after creation, in a turn of its own.
    impl_->bluetoothAvailabilityListenerId = phone_bluetooth::addStateListener([weak](ManagerState state) {
        Runtime::shared().post([weak, state] {
            if (auto self = weak.lock())
                self->handleBluetoothAvailability(state);
        });
    });

    // The bridge already delivers on the main loop: inline for events sent there, posted otherwise.
    impl_->bridgeEventSinkId = Bridge::addEventSink(
        [weak](const std::string& name, const nlohmann::json& body) {
            if (auto self = weak.lock())
                self->dispatchBridgeEvent(name, body);
        },
        weak);

    if (auto stream = capabilityOf<StreamCapability>(deviceManager()->sgc()))
        stream->replayStreamControlReady();

    // Store changes reach the delegate in later turns, one per change and in order, never inside the writer's call.
    impl_->storeListenerId = DeviceStore::shared().store().addListener(
        [weak](const std::string& category, const nlohmann::json& values) {
            Runtime::shared().post([weak, category, values] {
                if (auto self = weak.lock())
                    self->dispatchStoreUpdate(category, values);
            });
        },
        weak);

    impl_->analytics->initializeGlassesStatus(glassesStatus());
    impl_->analytics->captureStarted();

    impl_->updateCheck =
        BluetoothSdkUpdateCheck::create(BluetoothSdkUpdateCheck::surface(impl_->configuration_.analytics.surface),
                                        [weak](const std::string& banner, const BluetoothSdkUpdateCheckResult& result) {
                                            if (auto self = weak.lock())
                                                self->handleUpdateNotice(banner, result);
                                        });
    impl_->updateCheck->start();
}

void VorlenBluetoothSDK::handleUpdateNotice(const std::string& banner, const BluetoothSdkUpdateCheckResult& result)
{
    Log::write(LogLevel::notice, Log::kitSubsystem, "VorlenBluetoothSDK", banner);
    Dictionary values{{"message", banner},
                      {"status", result.status},
                      {"installedVersion", BluetoothSdkDefaults::sdkVersion().value_or("unknown")}};
    if (result.latestVersion)
        values["latestVersion"] = *result.latestVersion;
    std::weak_ptr<VorlenBluetoothSDK> weak = weak_from_this();
    Runtime::shared().post([weak, values = std::move(values)] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto delegate = self->delegate())
            callHost("delegate didReceive",
                     [&] { delegate->didReceive(*self, BluetoothEvent::raw("sdk_update_notice", values)); });
    });
}

void VorlenBluetoothSDK::handleBluetoothAvailability(ManagerState state)
{
    if (phone_bluetooth::isUnknown(state))
        return;
    if (phone_bluetooth::isPoweredOn(state))
        handleBluetoothRestored();
    else
        handleBluetoothUnavailable();
}

std::function<void(const std::string&)> VorlenBluetoothSDK::requestTimeoutReporter() const
{
    std::weak_ptr<const VorlenBluetoothSDK> weak = weak_from_this();
    return [weak](const std::string& operation) {
        auto self = weak.lock();
        if (!self)
            return;
        self->impl_->analytics->recordUsage(
            [operation](BluetoothSdkUsageTracker& tracker) { return tracker.requestTimedOut(operation); });
    };
}

// ---- state

GlassesStatus VorlenBluetoothSDK::glassesStatus() const
{
    return GlassesStatus(DeviceStore::shared().store().getCategory("glasses"));
}

BluetoothStatus VorlenBluetoothSDK::bluetoothStatus() const
{
    return BluetoothStatus(DeviceStore::shared().store().getCategory(ObservableStore::bluetoothCategory));
}

VorlenBluetoothState VorlenBluetoothSDK::state() const
{
    return VorlenBluetoothState::fromStatus(glassesStatus(), bluetoothStatus());
}

GlassesRuntimeState VorlenBluetoothSDK::glasses() const
{
    return state().glasses;
}

PhoneSdkRuntimeState VorlenBluetoothSDK::sdkState() const
{
    return state().sdk;
}

BluetoothScanState VorlenBluetoothSDK::scanState() const
{
    return state().scan;
}

void VorlenBluetoothSDK::requireGlassesConnected(std::string_view operation) const
{
    if (glassesStatus().connected())
        return;
    throw BluetoothSdkError("glasses_not_connected",
                            "Cannot " + std::string(operation) + " because glasses are not connected.", std::nullopt);
}

// ---- store delivery

void VorlenBluetoothSDK::dispatchStoreUpdate(const std::string& rawCategory, const Dictionary& values)
{
    const std::string category = ObservableStore::normalizeCategory(rawCategory);
    if (category == "glasses") {
        auto connected = values.find("connected");
        if (connected != values.end() && connected->is_boolean() && !connected->get<bool>()) {
            resetWifiProtocolSession("", "wifi_session_disconnected");
            rejectAllBesCrashReports(BluetoothSdkError("glasses_not_connected",
                                                       "Glasses disconnected before acknowledging bes_crash_reported.",
                                                       std::nullopt));
        }
        impl_->analytics->observeGlassesStatus(glassesStatus(), [] { return phone_bluetooth::isPoweredOff(); });
        const auto current = state();
        if (auto delegate = this->delegate())
            callHost("delegate didUpdate", [&] { delegate->didUpdate(*this, current); });
        if (auto delegate = this->delegate())
            callHost("delegate didUpdateGlasses", [&] { delegate->didUpdateGlasses(*this, current.glasses); });
        return;
    }
    if (category != ObservableStore::bluetoothCategory)
        return;

    const auto touches = [&values](const std::set<std::string>& keys) {
        for (const auto& key : keys)
            if (values.contains(key))
                return true;
        return false;
    };
    if (impl_->analytics->isEnabled() && touches(micStateKeys())) {
        const auto status = bluetoothStatus();
        const bool transcribing = status.shouldSendTranscript() || status.localSttFallbackActive();
        const std::string currentMic = status.currentMic();
        const std::int64_t nowMs = BluetoothSdkAnalytics::epochMillis();
        impl_->analytics->recordUsage([currentMic, transcribing, nowMs](BluetoothSdkUsageTracker& tracker) {
            return tracker.observeMic(currentMic, transcribing, nowMs);
        });
    }
    const auto current = state();
    if (auto delegate = this->delegate())
        callHost("delegate didUpdate", [&] { delegate->didUpdate(*this, current); });
    if (auto delegate = this->delegate())
        callHost("delegate didUpdateSdkState", [&] { delegate->didUpdateSdkState(*this, current.sdk); });
    if (auto delegate = this->delegate())
        callHost("delegate didUpdateScan", [&] { delegate->didUpdateScan(*this, current.scan); });
    if (!impl_->suppressDefaultDeviceEvents && touches(impl_->defaultDeviceKeys))
        dispatchDefaultDeviceChanged();
    std::optional<Dictionary> searchResults;
    if (auto it = values.find("searchResults"); it != values.end())
        searchResults = *it;
    dispatchDiscoveredDevices(searchResults);
    dispatchScanResults(searchResults);
}

} // namespace vorlen
