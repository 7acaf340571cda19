#include "vorlen/manager/DeviceManager.hpp"

#include "vorlen/manager/BootBanner.hpp"
#include "vorlen/manager/DomainError.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/manager/microphone/MicrophonePorts.hpp"
#include "vorlen/platform/AsyncCompletion.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/MainThreadCheck.hpp"
#include "vorlen/platform/audio/AudioBackend.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/BluetoothSdkDefaults.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>

namespace vorlen {

namespace {

DeviceStore& store()
{
    return DeviceStore::shared();
}

std::string storedText(std::string_view ns, std::string_view key, std::string_view fallback = "")
{
    auto value = store().get(ns, key);
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

bool storedFlag(std::string_view ns, std::string_view key, bool fallback)
{
    auto value = store().get(ns, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::optional<std::int64_t> storedInteger(std::string_view ns, std::string_view key)
{
    auto value = store().get(ns, key);
    return value ? intValue(*value) : std::nullopt;
}

std::optional<std::vector<std::string>> storedTextList(std::string_view ns, std::string_view key)
{
    auto value = store().get(ns, key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *value) {
        if (!item.is_string())
            return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

nlohmann::json storedDictionaryList(std::string_view ns, std::string_view key)
{
    auto value = store().get(ns, key);
    if (!value || !value->is_array())
        return nlohmann::json::array();
    for (const auto& item : *value)
        if (!item.is_object())
            return nlohmann::json::array();
    return *value;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

const char* flagText(bool flag)
{
    return flag ? "true" : "false";
}

// The platform's printed form of a floating-point number: shortest digits, at least one fraction digit.
std::string doubleText(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// The driver's class name without namespaces, as the photo log line names it.
std::string driverClassName(const SGCManager& driver)
{
    const char* mangled = typeid(driver).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    if (auto cut = name.rfind("::"); cut != std::string::npos)
        name = name.substr(cut + 2);
    return name;
}

bool isSensitiveKey(const std::string& key)
{
    auto lowered = key;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Stream addresses carry the publish key in their path, so every address is hidden like a token.
    for (std::string_view part : {"token", "auth", "password", "secret", "credential", "url"})
        if (contains(lowered, part))
            return true;
    return false;
}

// The redacting copy and the driver's encoder both recurse once per level.
bool refusedAsTooDeep(std::string_view what, const nlohmann::json& message)
{
    if (!nestsTooDeeply(message))
        return false;
    Bridge::log("MAN: " + std::string(what) + ": message nests deeper than " + std::to_string(maxJsonDepth) +
                " levels; not sent");
    return true;
}

// A copy of a message for a log line, with tokens, passwords and addresses replaced.
nlohmann::json redactedForLog(const nlohmann::json& value)
{
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = isSensitiveKey(it.key()) ? nlohmann::json("<redacted>") : redactedForLog(it.value());
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : value)
            out.push_back(redactedForLog(item));
        return out;
    }
    return value;
}

std::mutex& sharedMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<DeviceManager>& sharedSlot()
{
    // Never destroyed: the manager lives as long as the process.
    static auto* slot = new std::shared_ptr<DeviceManager>();
    return *slot;
}

// The store's side effects reach the manager through this, creating it on first use.
const bool storeProviderInstalled = [] {
    DeviceStore::setDeviceManagerProvider(
        []() -> std::shared_ptr<StoreDeviceManager> { return DeviceManager::shared(); });
    return true;
}();

awaitable<void> connectByNameTask(std::shared_ptr<DeviceManager> self, std::string name, bool requiresAncs,
                                  std::string wearable)
{
    self->disconnect(false);
    try {
        co_await sleepFor(std::chrono::milliseconds(100));
    } catch (const boost::system::system_error&) {
        // A cancelled pause still connects.
    }
    self->setSearching(true);
    self->setPendingDeviceName(name);
    // Glasses that became ready during the pause have already moved the pending wearable to the default one;
    // the model asked for still decides which driver to make.
    if (!self->pendingWearable().empty())
        wearable = self->pendingWearable();
    self->initSGC(wearable);
    if (auto policy = capabilityOf<ConnectionPolicyCapability>(self->sgc()))
        policy->setRequiresAncs(requiresAncs);
    if (self->sgc())
        self->sgc()->connectById(name);
}

// Holds the manager and the driver weakly across its pause, so that neither outlives its release because of it.
awaitable<void> connectionConfirmationTask(std::weak_ptr<DeviceManager> weakSelf, std::weak_ptr<SGCManager> weakDriver)
{
    {
        const auto self = weakSelf.lock();
        const auto driver = weakDriver.lock();
        if (!self || !driver || self->sgc() != driver)
            co_return;
        co_await driver->sendTextWall("// VorlenOS Connected");
    }
    try {
        co_await sleepFor(seconds(3.0));
    } catch (const boost::system::system_error&) {
    }
    const auto self = weakSelf.lock();
    const auto driver = weakDriver.lock();
    if (self && driver && self->sgc() == driver)
        driver->clearDisplay();
}

awaitable<void> showNotificationsPanelTask(std::shared_ptr<DeviceManager> self)
{
    if (auto notifications = capabilityOf<NativeNotificationCapability>(self->sgc()))
        co_await notifications->showNotificationsPanel();
}

} // namespace

// ---- construction

std::shared_ptr<DeviceManager> DeviceManager::shared()
{
    std::shared_ptr<DeviceManager> created;
    {
        std::lock_guard lock(sharedMutex());
        if (sharedSlot())
            return sharedSlot();
        created = std::shared_ptr<DeviceManager>(new DeviceManager());
        sharedSlot() = created;
    }
    // Started outside the lock: its log line reaches event sinks that may ask for the manager again.
    created->start();
    return created;
}

namespace {

// Ties the manager to the main loop it was created on: when that loop's
// io_context goes away (a test's loop, without resetShared()), the manager lets
// go of its timers first, while their service still exists, and is dropped.
class RuntimeBinding : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit RuntimeBinding(asio::execution_context& context) : asio::execution_context::service(context) {}

    std::function<void()> onShutdown;

private:
    void shutdown() override
    {
        if (auto f = std::move(onShutdown))
            f();
    }
};

// What the manager gives the drivers it creates. It holds the manager weakly: a driver that outlives its manager
// reports to nobody and is active nowhere.
class ManagerDriverHost final : public DriverHost {
public:
    explicit ManagerDriverHost(std::weak_ptr<DeviceManager> manager) : manager_(std::move(manager)) {}

    bool isActive(const SGCManager& driver) const override
    {
        const auto manager = manager_.lock();
        return manager && manager->sgc().get() == &driver;
    }
    bool hasActiveDriver() const override
    {
        const auto manager = manager_.lock();
        return manager && manager->sgc();
    }

protected:
    void onMicLc3(std::span<const std::uint8_t> lc3, std::int64_t frameSize,
                  std::optional<std::int64_t> sequence) override
    {
        if (const auto manager = manager_.lock())
            manager->handleGlassesMicData(lc3, frameSize, sequence);
    }
    void onMicPcm(std::span<const std::uint8_t> pcm) override
    {
        if (const auto manager = manager_.lock())
            manager->handleGlassesPcm(pcm);
    }
    void onResetMicSequence() override
    {
        if (const auto manager = manager_.lock())
            manager->resetMicSequenceBaseline();
    }
    void onDisplayRefresh() override
    {
        if (const auto manager = manager_.lock())
            manager->sendCurrentState();
    }
    void onDisconnection() override
    {
        if (const auto manager = manager_.lock())
            manager->handleDeviceDisconnected();
    }
    void onAudioRouteChange() override
    {
        if (const auto manager = manager_.lock())
            manager->checkCurrentAudioDevice();
    }
    void onConnectGlassesToController() override
    {
        const auto manager = manager_.lock();
        if (const auto relay = capabilityOf<ControllerRelayCapability>(manager ? manager->sgc() : nullptr))
            relay->connectController();
    }

private:
    std::weak_ptr<DeviceManager> manager_;
};

} // namespace

void DeviceManager::retire(const std::shared_ptr<DeviceManager>& old)
{
    if (DeviceManagerLink::current().get() == static_cast<DeviceManagerLink*>(old.get()))
        DeviceManagerLink::install(nullptr);
    old->pendingSystemTimeSync.cancel();
    old->pendingDashboardPosition.cancel();
    old->disconnectDeferred = false;
    if (old->micAudio_)
        old->micAudio_->stopReinitTimer();
    old->micSelector.reset();
    // Let go of after their clean-up, as when they are replaced: a task of the old manager may still hold them, and
    // they must not reconnect or write for a manager that is gone.
    if (auto driver = old->sgc_)
        driver->cleanup();
    old->dropDriver();
    if (auto ring = old->controller)
        ring->cleanup();
    DriverHost::release(std::exchange(old->controller, nullptr));
}

void DeviceManager::resetShared()
{
    std::shared_ptr<DeviceManager> old;
    {
        std::lock_guard lock(sharedMutex());
        old = std::move(sharedSlot());
        sharedSlot().reset();
    }
    if (!old)
        return;
    // Reset from inside a callback, the old manager may be in the middle of its
    // own call: it lets go of its parts once that call has returned.
    if (DriverHost::isReporting()) {
        Runtime::shared().post([old] { retire(old); });
        return;
    }
    retire(old);
}

DeviceManager::DeviceManager()
{
    display_ = DisplayViews::create(DisplayEnvironment{.driver = [this] { return sgc_; },
                                                       .headUp = [this] { return headUp(); },
                                                       .contextualDashboard = [this] { return contextualDashboard(); },
                                                       .screenDisabled = [this] { return screenDisabled(); },
                                                       .time = {}});
}

void DeviceManager::setSgc(std::shared_ptr<SGCManager> driver)
{
    DriverHost::release(std::exchange(sgc_, std::move(driver)));
}

void DeviceManager::dropDriver()
{
    DriverHost::release(std::exchange(sgc_, nullptr));
}

DeviceManager::~DeviceManager()
{
    // Display tasks still queued then find no driver instead of a dead manager.
    if (display_)
        display_->detach();
}

void DeviceManager::start()
{
    Bridge::log("MAN: init()");
    std::weak_ptr<DeviceManager> weak = weak_from_this();
    host_ = std::make_shared<ManagerDriverHost>(weak);
    {
        auto& io = Runtime::shared().io();
        // The timer service is made first, so that it shuts down after the binding.
        Timer makesTimerService(io);
        asio::use_service<RuntimeBinding>(io).onShutdown = [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard lock(sharedMutex());
                if (sharedSlot() == self)
                    sharedSlot().reset();
            }
            retire(self);
        };
    }
    auto currentDriver = [weak]() -> std::shared_ptr<SGCManager> {
        auto self = weak.lock();
        return self ? self->sgc() : nullptr;
    };
    auto backend = AudioBackend::sharedPtr();
    micAudio_ = std::make_unique<GlassesMicAudio>(currentDriver, [] { return ownAppAudioPlaying(); });
    micSelector = std::make_unique<MicrophoneSourceSelector>(MicrophoneSourceSelector::Ports{
        .driver = currentDriver,
        .phoneMic = makePhoneMicrophone(),
        .audioDevices = makeGlassesAudioDeviceMonitor(),
        .isAppInBackground =
            [backend] { return backend && backend->session().applicationState() == ApplicationState::background; },
        .onSelectionStored =
            [weak] {
                if (auto self = weak.lock())
                    self->micAudio_->updateGlassesMicExpectation();
            },
    });
    if (backend)
        micSelector->observeAudioRoutes(backend->notifications());
    Bridge::log("LC3 converter initialized for unified audio encoding");
    DeviceManagerLink::install(shared_from_this());
    micAudio_->startReinitTimer();
}

// ---- store-backed properties

#define VORLEN_TEXT_PROPERTY(getter, setter, ns, key, fallback)                                                        \
    std::string DeviceManager::getter() const                                                                          \
    {                                                                                                                  \
        return storedText(ns, key, fallback);                                                                          \
    }                                                                                                                  \
    void DeviceManager::setter(const std::string& value)                                                               \
    {                                                                                                                  \
        store().apply(ns, key, value);                                                                                 \
    }
#define VORLEN_FLAG_PROPERTY(getter, setter, ns, key, fallback)                                                        \
    bool DeviceManager::getter() const                                                                                 \
    {                                                                                                                  \
        return storedFlag(ns, key, fallback);                                                                          \
    }                                                                                                                  \
    void DeviceManager::setter(bool value)                                                                             \
    {                                                                                                                  \
        store().apply(ns, key, value);                                                                                 \
    }
#define VORLEN_INTEGER_PROPERTY(getter, setter, ns, key, fallback)                                                     \
    std::int64_t DeviceManager::getter() const                                                                         \
    {                                                                                                                  \
        return storedInteger(ns, key).value_or(fallback);                                                              \
    }                                                                                                                  \
    void DeviceManager::setter(std::int64_t value)                                                                     \
    {                                                                                                                  \
        store().apply(ns, key, value);                                                                                 \
    }

VORLEN_TEXT_PROPERTY(defaultWearable, setDefaultWearable, "bluetooth", "default_wearable", "")
VORLEN_TEXT_PROPERTY(pendingWearable, setPendingWearable, "bluetooth", "pending_wearable", "")
VORLEN_TEXT_PROPERTY(pendingDeviceName, setPendingDeviceName, "bluetooth", "pending_device_name", "")
VORLEN_TEXT_PROPERTY(pendingDeviceAddress, setPendingDeviceAddress, "bluetooth", "pending_device_address", "")
VORLEN_TEXT_PROPERTY(deviceName, setDeviceName, "bluetooth", "device_name", "")
VORLEN_TEXT_PROPERTY(deviceAddress, setDeviceAddress, "bluetooth", "device_address", "")
VORLEN_TEXT_PROPERTY(defaultController, setDefaultController, "bluetooth", "default_controller", "")
VORLEN_TEXT_PROPERTY(pendingController, setPendingController, "bluetooth", "pending_controller", "")
VORLEN_TEXT_PROPERTY(controllerDeviceName, setControllerDeviceName, "bluetooth", "controller_device_name", "")
VORLEN_FLAG_PROPERTY(screenDisabled, setScreenDisabled, "bluetooth", "screen_disabled", false)
VORLEN_TEXT_PROPERTY(preferredMic, setPreferredMic, "bluetooth", "preferred_mic", "auto")
VORLEN_FLAG_PROPERTY(autoBrightness, setAutoBrightness, "bluetooth", "auto_brightness", true)
VORLEN_INTEGER_PROPERTY(brightness, setBrightness, "bluetooth", "brightness", 50)
VORLEN_INTEGER_PROPERTY(headUpAngle, setHeadUpAngle, "bluetooth", "head_up_angle", 30)
VORLEN_FLAG_PROPERTY(sensingEnabled, setSensingEnabled, "bluetooth", "sensing_enabled", true)
VORLEN_FLAG_PROPERTY(localSttFallbackActive, setLocalSttFallbackActive, "bluetooth", "local_stt_fallback_active", false)
VORLEN_FLAG_PROPERTY(shouldSendPcm, setShouldSendPcm, "bluetooth", "should_send_pcm", false)
VORLEN_FLAG_PROPERTY(shouldSendLc3, setShouldSendLc3, "bluetooth", "should_send_lc3", false)
VORLEN_FLAG_PROPERTY(shouldSendTranscript, setShouldSendTranscript, "bluetooth", "should_send_transcript", false)
VORLEN_FLAG_PROPERTY(contextualDashboard, setContextualDashboard, "bluetooth", "contextual_dashboard", true)
VORLEN_FLAG_PROPERTY(searching, setSearching, "bluetooth", "searching", false)
VORLEN_FLAG_PROPERTY(searchingController, setSearchingController, "bluetooth", "searchingController", false)
VORLEN_FLAG_PROPERTY(glassesBluetoothClassicConnected, setGlassesBluetoothClassicConnected, "glasses",
                     "bluetoothClassicConnected", false)
VORLEN_FLAG_PROPERTY(glassesBluetoothClassicProfilesConnected, setGlassesBluetoothClassicProfilesConnected, "glasses",
                     "bluetoothClassicProfilesConnected", false)
VORLEN_FLAG_PROPERTY(glassesBluetoothAudioRouted, setGlassesBluetoothAudioRouted, "glasses", "bluetoothAudioRouted",
                     false)
VORLEN_FLAG_PROPERTY(shouldSendBootingMessage, setShouldSendBootingMessage, "bluetooth", "shouldSendBootingMessage",
                     true)
VORLEN_FLAG_PROPERTY(systemMicUnavailable, setSystemMicUnavailable, "bluetooth", "systemMicUnavailable", false)
VORLEN_FLAG_PROPERTY(headUp, setHeadUp, "glasses", "headUp", false)
VORLEN_FLAG_PROPERTY(micEnabled, setMicEnabled, "bluetooth", "micEnabled", false)
VORLEN_TEXT_PROPERTY(currentMic, setCurrentMic, "bluetooth", "currentMic", "")
VORLEN_FLAG_PROPERTY(otherBtConnected, setOtherBtConnected, "bluetooth", "otherBtConnected", false)

#undef VORLEN_TEXT_PROPERTY
#undef VORLEN_FLAG_PROPERTY
#undef VORLEN_INTEGER_PROPERTY

std::vector<std::string> DeviceManager::micRanking() const
{
    return storedTextList("bluetooth", "micRanking").value_or(MicMap::sources("auto"));
}

void DeviceManager::setMicRanking(const std::vector<std::string>& value)
{
    store().apply("bluetooth", "micRanking", value);
}

DeviceManager::Dictionary DeviceManager::searchResults() const
{
    return storedDictionaryList("bluetooth", "searchResults");
}

void DeviceManager::setSearchResults(const Dictionary& value)
{
    store().apply("bluetooth", "searchResults", value);
}

DeviceManager::Dictionary DeviceManager::wifiScanResults() const
{
    return storedDictionaryList("bluetooth", "wifiScanResults");
}

void DeviceManager::setWifiScanResults(const Dictionary& value)
{
    store().apply("bluetooth", "wifiScanResults", value);
}

std::vector<std::string> DeviceManager::lastLog() const
{
    return storedTextList("bluetooth", "lastLog").value_or(std::vector<std::string>{});
}

void DeviceManager::setLastLog(const std::vector<std::string>& value)
{
    store().apply("bluetooth", "lastLog", value);
}

// ---- camera-glasses pairing flags

void DeviceManager::clearCameraGlassesFlag(const char* key)
{
    auto value = store().get("bluetooth", key);
    if (!value || !value->is_boolean() || !value->get<bool>())
        return;
    store().apply("bluetooth", key, false);
    Bridge::saveSetting(key, false);
}

void DeviceManager::clearOwnerLost()
{
    clearCameraGlassesFlag("vorlen_live_owner_lost");
}
void DeviceManager::clearSecureFirmware()
{
    clearCameraGlassesFlag("vorlen_live_secure_firmware");
}
void DeviceManager::clearFormerOwnerKeys()
{
    clearCameraGlassesFlag("vorlen_live_former_owner_keys");
}

// ---- driver creation, scanning and connection

void DeviceManager::initSGC(const std::string& wearable)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceManager::initSGC");
    // A disconnect asked for earlier in the same callback comes first.
    runDeferredDisconnect();
    Bridge::log("Initializing manager for wearable: " + wearable);
    if (sgc_ && sgc_->type() != wearable) {
        Bridge::log("MAN: Manager already initialized, cleaning up previous sgc");
        auto previous = sgc_;
        previous->cleanup();
        dropDriver();
        pendingDashboardPosition.cancel();
        store().apply("glasses", "micEnabled", false);
        resetSystemTimeSync();
    }
    if (sgc_) {
        Bridge::log("MAN: SGC already initialized");
        return;
    }
    auto driver = DriverFactory::createDriver(wearable, host_);
    sgc_ = driver;
    store().apply("glasses", "deviceModel", driver ? driver->type() : std::string());
    if (driver && sgc_ == driver)
        driver->didBecomeActive();
}

void DeviceManager::initController(const std::string& controllerModel)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceManager::initController");
    Bridge::log("MAN: Initializing controller: " + controllerModel);
    if (controller && controller->type() != controllerModel) {
        Bridge::log("MAN: Controller already initialized, cleaning up previous controller");
        auto previous = controller;
        previous->cleanup();
        controller.reset();
    }
    if (controller) {
        Bridge::log("MAN: Controller already initialized");
        return;
    }
    if (controllerModel == ControllerTypes::R1)
        controller = DriverFactory::createController(controllerModel, host_);
}

void DeviceManager::connectDefault(bool requiresAncs)
{
    auto wearable = defaultWearable();
    if (wearable.empty()) {
        Bridge::log("MAN: No default wearable, returning");
        return;
    }
    auto address = deviceAddress();
    const auto hooks = DriverFactory::hooksFor(wearable);
    auto target = hooks.reconnectTarget ? hooks.reconnectTarget(deviceName(), address) : deviceName();
    if (target.empty()) {
        Bridge::log("MAN: No reconnect target, returning");
        return;
    }
    initSGC(wearable);
    if (auto policy = capabilityOf<ConnectionPolicyCapability>(sgc_)) {
        policy->setRequiresAncs(requiresAncs);
        const auto& pairing = hooks.pairing;
        if (pairing.isRejected && pairing.isRejected()) {
            Bridge::log("MAN: connectDefault skipped — Vorlen Live pairing_rejected (Pair Again or forget)");
            return;
        }
        if (pairing.isPaused && pairing.isPaused()) {
            Bridge::log("MAN: connectDefault deferred — Vorlen Live pairing_mode");
            sgc_->connectById(target);
            return;
        }
    }
    setSearching(true);
    if (sgc_)
        sgc_->connectById(target);
    connectDefaultController();
}

void DeviceManager::connectDefaultController()
{
    auto model = defaultController();
    if (model.empty()) {
        Bridge::log("MAN: No default controller, returning");
        return;
    }
    auto name = controllerDeviceName();
    if (name.empty()) {
        Bridge::log("MAN: No controller device name, returning");
        return;
    }
    initController(model);
    setSearchingController(true);
    if (controller)
        controller->connectById(name);
}

void DeviceManager::connectByName(const std::string& name, bool requiresAncs)
{
    runDeferredDisconnect();
    auto resolved = name;
    if (name.empty() && !deviceName().empty())
        resolved = deviceName();
    Bridge::log("PAIRFLOW: connect_by_name requested=" + name + " resolved=" + resolved);
    if (pendingWearable().empty() && defaultWearable().empty()) {
        Bridge::log("PAIRFLOW: connect_by_name abort reason=no_wearable");
        return;
    }
    if (pendingWearable().empty()) {
        Bridge::log("PAIRFLOW: connect_by_name pending=" + defaultWearable());
        setPendingWearable(defaultWearable());
    }
    auto pending = pendingWearable();
    if (ControllerTypes::contains(pending)) {
        if (controller)
            controller->disconnect();
        // The host's connect has just let the previous ring go; without one the request would reach nothing.
        initController(pending);
        if (controller)
            controller->connectById(resolved);
        return;
    }
    if (DriverFactory::hooksFor(pending).reusesDriverAcrossConnects) {
        auto driver = sgc_;
        auto policy = capabilityOf<ConnectionPolicyCapability>(driver);
        if (policy && !policy->isManagerKilled()) {
            Bridge::log("PAIRFLOW: connect_by_name decision=reuse_manager name=" + resolved);
            setSearching(true);
            setPendingDeviceName(resolved);
            policy->setRequiresAncs(requiresAncs);
            driver->connectById(resolved);
            return;
        }
    }
    Bridge::log("PAIRFLOW: connect_by_name decision=new_manager name=" + resolved);
    Runtime::shared().spawn(connectByNameTask(shared_from_this(), resolved, requiresAncs, pending), "connectByName");
}

void DeviceManager::connectDevice(const std::string& model, const std::string& name)
{
    Bridge::log("MAN: Connecting to device: " + model + " " + name);
    // A model that registered itself is known as well as the kit's own.
    if (DeviceTypes::contains(model) || DriverFactory::isInstalled(model)) {
        setPendingWearable(model);
        initSGC(pendingWearable());
        if (sgc_)
            sgc_->connectById(name);
    } else if (ControllerTypes::contains(model)) {
        setPendingWearable(model);
        initController(model);
        if (controller)
            controller->connectById(name);
    } else {
        Bridge::log("MAN: No compatible device model, returning");
    }
}

void DeviceManager::connectSimulated()
{
    setDefaultWearable(std::string(DeviceTypes::SIMULATED));
    setDeviceName(std::string(DeviceTypes::SIMULATED));
    initSGC(defaultWearable());
    // The simulated glasses report readiness themselves once held; only when the
    // store already says fully booted will that report change nothing, so the
    // readiness runs here instead.
    if (sgc_ && storedFlag("glasses", "fullyBooted", false))
        handleDeviceReady();
}

void DeviceManager::disconnect(bool clearPending)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceManager::disconnect");
    // Asked from inside a callback, which may run inside the driver's or this
    // manager's own call: dropping the driver there would pull it out from under
    // that call, so the disconnect completes once the call has returned. The
    // pending connection is cleared at once, so that a connection asked for later
    // in the same callback keeps its own.
    if (Bridge::isDelivering()) {
        if (clearPending)
            clearPendingConnection();
        if (!disconnectDeferred) {
            disconnectDeferred = true;
            Runtime::shared().post([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->runDeferredDisconnect();
            });
        }
        return;
    }
    disconnectDeferred = false;
    disconnectNow(clearPending);
}

void DeviceManager::runDeferredDisconnect()
{
    if (!disconnectDeferred)
        return;
    disconnectDeferred = false;
    disconnectNow(false);
}

void DeviceManager::disconnectNow(bool clearPending)
{
    if (auto driver = sgc_) {
        driver->clearDisplay();
        driver->disconnect();
    }
    dropDriver();
    pendingDashboardPosition.cancel();
    store().apply("glasses", "micEnabled", false);
    resetSystemTimeSync();
    resetMicHealth();
    setSearching(false);
    setMicEnabled(false);
    updateMicState();
    setShouldSendBootingMessage(true);
    for (const char* key : {"deviceModel", "serialNumber", "bluetoothMacAddress", "wifiMacAddress", "leftMacAddress",
                            "rightMacAddress", "macAddress"})
        store().apply("glasses", key, "");
    store().apply("glasses", "fullyBooted", false);
    store().apply("glasses", "connected", false);
    store().apply("glasses", "connectionState", std::string(ConnTypes::DISCONNECTED));
    store().apply("glasses", "voiceActivityDetectionEnabled", BluetoothSdkDefaults::voiceActivityDetectionEnabled);
    setSearchingController(false);
    store().apply("glasses", "controllerConnected", false);
    if (auto ring = controller) {
        ring->disconnect();
        DriverHost::release(std::exchange(controller, nullptr));
    }
    if (clearPending)
        clearPendingConnection();
}

void DeviceManager::clearPendingConnection()
{
    setPendingDeviceName("");
    setPendingDeviceAddress("");
    setPendingWearable("");
}

void DeviceManager::disconnectController()
{
    setSearchingController(false);
    if (auto relay = capabilityOf<ControllerRelayCapability>(sgc_))
        relay->disconnectController();
    if (controller)
        controller->disconnect();
    DriverHost::release(std::exchange(controller, nullptr));
}

awaitable<void> DeviceManager::unpair()
{
    auto self = shared_from_this();
    if (unpairInProgress)
        throw DomainError("NimoUnpair", 1, "Unpair already in progress");
    unpairInProgress = true;
    struct InProgress {
        DeviceManager& manager;
        ~InProgress() { manager.unpairInProgress = false; }
    } inProgress{*self};

    auto driver = self->sgc();
    if (auto unpairReset = capabilityOf<UnpairResetCapability>(driver)) {
        // Named first: g++ 12 mishandles temporaries that live across a suspension.
        auto reset = asyncCompletion<bool>([unpairReset](Resume<bool> done) {
            unpairReset->resetForUnpair([done](bool acknowledged) { done(nullptr, acknowledged); });
        });
        co_await std::move(reset);
        if (self->sgc() != driver)
            throw DomainError("NimoUnpair", 2, "Glasses changed during Unpair");
    }
    self->forget();
}

void DeviceManager::forget()
{
    Bridge::log("MAN: Forgetting smart glasses");
    for (const auto& hooks : DriverFactory::allHooks())
        if (hooks.pairing.forgetPairing)
            hooks.pairing.forgetPairing();
    clearOwnerLost();
    clearSecureFirmware();
    clearFormerOwnerKeys();
    setSearchResults(nlohmann::json::array());
    if (!sgc_) {
        auto clearSaved = DriverFactory::hooksFor(defaultWearable()).pairing.clearSavedPeripheral;
        if (!clearSaved)
            clearSaved = DriverFactory::hooksFor(pendingWearable()).pairing.clearSavedPeripheral;
        if (clearSaved)
            clearSaved();
    }
    if (sgc_)
        sgc_->forget();
    disconnect(true);
    setDefaultWearable("");
    setDeviceName("");
    setDeviceAddress("");
    clearPendingConnection();
    for (const char* key : {"default_wearable", "device_name", "device_address", "project_name"})
        Bridge::saveSetting(key, "");
}

void DeviceManager::forgetController()
{
    Bridge::log("MAN: Forgetting controller");
    if (controller)
        controller->forget();
    disconnectController();
    setDefaultController("");
    setControllerDeviceName("");
    Bridge::saveSetting("controller_device_name", "");
    Bridge::saveSetting("default_controller", "");
    store().apply("glasses", "controllerConnected", false);
}

void DeviceManager::findCompatibleDevices(const std::string& model)
{
    Bridge::log("MAN: Searching for compatible device names for: " + model);
    setSearchResults(nlohmann::json::array());
    if (DeviceTypes::contains(model) || ControllerTypes::contains(model) || DriverFactory::isInstalled(model))
        setPendingWearable(model);
    if (ControllerTypes::contains(model)) {
        initController(model);
        if (controller)
            controller->findCompatibleDevices();
        return;
    }
    initSGC(pendingWearable());
    if (sgc_)
        sgc_->findCompatibleDevices();
}

void DeviceManager::stopScan()
{
    if (controller)
        controller->stopScan();
    if (sgc_)
        sgc_->stopScan();
    store().apply("bluetooth", "searching", false);
    store().apply("bluetooth", "searchingController", false);
}

void DeviceManager::cleanup()
{
    if (micAudio_)
        micAudio_->dropCodec();
}

// ---- readiness, clock synchronisation and disconnection

void DeviceManager::handleDeviceReady()
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceManager::handleDeviceReady");
    auto driver = sgc_;
    if (!driver) {
        Bridge::log("MAN: SGC is nil, returning");
        return;
    }
    Bridge::log("MAN: handleDeviceReady(): " + driver->type());
    resetMicHealth();

    auto pendingName = pendingDeviceName();
    auto pendingAddress = pendingDeviceAddress();
    bool differs = !pendingName.empty() && (pendingName != deviceName() || driver->type() != defaultWearable());
    if (differs || !pendingAddress.empty())
        setDeviceAddress(pendingAddress);
    if (!pendingName.empty())
        setDeviceName(pendingName);
    clearPendingConnection();

    setDefaultWearable(driver->type());
    setSearching(false);

    syncSystemTimeOnceForConnection(driver, driver->type() + ":" + deviceName());

    // Owned by the manager and dropped with the driver, so it never reaches the next one.
    std::weak_ptr<DeviceManager> weak = weak_from_this();
    pendingDashboardPosition = DelayedWork::after(seconds(2.0), [weak, readyDriver = std::weak_ptr(driver)] {
        auto self = weak.lock();
        if (!self || !self->sgc() || self->sgc() != readyDriver.lock())
            return;
        auto height = storedInteger("bluetooth", "dashboard_height").value_or(4);
        auto depth = storedInteger("bluetooth", "dashboard_depth").value_or(2);
        const auto range = DriverFactory::hooksFor(self->sgc()->type())
                               .dashboardDepthRange.value_or(std::pair<std::int64_t, std::int64_t>{1, 4});
        depth = std::clamp(depth, range.first, range.second);
        self->sgc()->setDashboardPosition(height, depth);
    });

    if (shouldSendBootingMessage()) {
        setShouldSendBootingMessage(false);
        if (driver->showConnectionConfirmation())
            Runtime::shared().spawn(connectionConfirmationTask(weak_from_this(), driver), "connectionConfirmation");
    }

    if (auto onReady = DriverFactory::hooksFor(defaultWearable()).onReady)
        onReady(
            [weak] {
                auto self = weak.lock();
                return self ? self->sgc() : nullptr;
            },
            host_);

    checkCurrentAudioDevice();
    setMicState();

    Bridge::saveSetting("default_wearable", defaultWearable());
    Bridge::saveSetting("device_name", deviceName());
    Bridge::saveSetting("device_address", deviceAddress());

    if (auto onSaved = DriverFactory::hooksFor(defaultWearable()).onSavedAsDefault)
        onSaved(host_ ? *host_ : *DriverHost::detached());
}

void DeviceManager::syncSystemTimeOnceForConnection(const std::shared_ptr<SGCManager>& driver,
                                                    const std::string& connectionKey)
{
    if (!DriverFactory::hooksFor(driver->type()).syncsSystemTime)
        return;
    if (connectionKey == lastSystemTimeSyncConnectionKey)
        return;
    lastSystemTimeSyncConnectionKey = connectionKey;
    pendingSystemTimeSync.cancel();
    auto generation = ++systemTimeSyncGeneration;
    std::weak_ptr<DeviceManager> weak = weak_from_this();
    pendingSystemTimeSync = DelayedWork::after(seconds(3.0), [weak, connectionKey, generation, driver] {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->lastSystemTimeSyncConnectionKey != connectionKey || self->systemTimeSyncGeneration != generation)
            return;
        self->pendingSystemTimeSync = DelayedWork();
        auto now = Clock::wallMillis();
        Bridge::log("MAN: Syncing glasses system time once for connection: " + std::to_string(now));
        sendSystemTime(*driver, now);
    });
}

void DeviceManager::sendSystemTime(SGCManager& driver, std::int64_t millisSince1970)
{
    if (auto clock = driver.capability<SystemTimeCapability>())
        clock->sendSetSystemTime(millisSince1970);
    else
        Bridge::log("SGC: sendSetSystemTime not supported");
}

void DeviceManager::resetSystemTimeSync()
{
    pendingSystemTimeSync.cancel();
    pendingSystemTimeSync = DelayedWork();
    ++systemTimeSyncGeneration;
    lastSystemTimeSyncConnectionKey.clear();
}

void DeviceManager::handleDeviceDisconnected()
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceManager::handleDeviceDisconnected");
    Bridge::log("MAN: Device disconnected");
    resetSystemTimeSync();
    resetMicHealth();
    store().apply("glasses", "headUp", false);
    store().apply("glasses", "voiceActivityDetectionEnabled", BluetoothSdkDefaults::voiceActivityDetectionEnabled);
}

void DeviceManager::handleControllerReady()
{
    auto ring = controller;
    if (!ring) {
        Bridge::log("MAN: Controller is nil, returning");
        return;
    }
    Bridge::log("MAN: handleControllerReady(): " + ring->type());
    setPendingController("");
    setDefaultController(ring->type());
    // The ring's search is over; the glasses' own search is not the ring's to end.
    setSearchingController(false);
    Bridge::saveSetting("default_controller", defaultController());
    Bridge::saveSetting("controller_device_name", controllerDeviceName());
}

void DeviceManager::handleControllerDisconnected()
{
    Bridge::log("MAN: Controller disconnected");
}

// ---- command routing

void DeviceManager::showDashboard()
{
    if (sgc_)
        sgc_->showDashboard();
}

void DeviceManager::showNotificationsPanel()
{
    Runtime::shared().spawn(showNotificationsPanelTask(shared_from_this()), "showNotificationsPanel");
}

void DeviceManager::ping()
{
    if (sgc_)
        sgc_->ping();
}

void DeviceManager::dbg1() {}
void DeviceManager::dbg2() {}

void DeviceManager::queryWearState()
{
    if (auto wear = capabilityOf<WearDetectionCapability>(sgc_))
        wear->queryWearState();
}

void DeviceManager::setWearReporting(bool enabled)
{
    if (auto wear = capabilityOf<WearDetectionCapability>(sgc_))
        wear->setWearReporting(enabled);
}

void DeviceManager::setWearTuning(std::int64_t intervalMs, std::int64_t count, std::int64_t majority)
{
    if (auto wear = capabilityOf<WearDetectionCapability>(sgc_))
        wear->setWearTuning(intervalMs, count, majority);
}

void DeviceManager::requestWearTuning()
{
    if (auto wear = capabilityOf<WearDetectionCapability>(sgc_))
        wear->requestWearTuning();
}

void DeviceManager::resetWearTuning()
{
    if (auto wear = capabilityOf<WearDetectionCapability>(sgc_))
        wear->resetWearTuning();
}

void DeviceManager::startStream(const Dictionary& message)
{
    if (refusedAsTooDeep("startStream", message))
        return;
    // The token and the publish address stay out of the log.
    Bridge::log("MAN: startStream: " + redactedForLog(message).dump());
    if (auto stream = capabilityOf<StreamCapability>(sgc_))
        stream->startStream(message);
}

void DeviceManager::stopStream()
{
    Bridge::log("MAN: stopStream");
    if (auto stream = capabilityOf<StreamCapability>(sgc_))
        stream->stopStream();
}

void DeviceManager::keepStreamAlive(const Dictionary& message)
{
    if (refusedAsTooDeep("sendStreamKeepAlive", message))
        return;
    Bridge::log("MAN: sendStreamKeepAlive: " + redactedForLog(message).dump());
    if (auto stream = capabilityOf<StreamCapability>(sgc_))
        stream->sendStreamKeepAlive(message);
}

void DeviceManager::requestWifiScan(const std::optional<std::string>& scanId)
{
    Bridge::log("MAN: Requesting wifi scan");
    store().apply("bluetooth", "wifiScanResults", nlohmann::json::array());
    if (auto wifi = capabilityOf<WifiCapability>(sgc_))
        wifi->requestWifiScan(scanId);
}

bool DeviceManager::requestSavedWifiNetworks(const std::string& requestId, const std::string& sid)
{
    auto saved = capabilityOf<SavedWifiNetworksCapability>(sgc_);
    return saved ? saved->requestSavedWifiNetworks(requestId, sid) : false;
}

void DeviceManager::sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl)
{
    auto driver = sgc_;
    if (!driver)
        throw BluetoothSdkError("glasses_not_connected",
                                "Cannot request incident logs because glasses are not connected.", std::nullopt);
    Bridge::log("MAN: Sending incidentId to glasses for log upload: " + incidentId);
    if (auto incidents = driver->capability<IncidentLogCapability>())
        incidents->sendIncidentId(incidentId, apiBaseUrl);
}

void DeviceManager::sendBesCrashReported(const std::string& incidentKey, const std::string& reportId)
{
    auto driver = sgc_;
    if (!driver)
        throw BluetoothSdkError("glasses_not_connected",
                                "Cannot report the BES crash because glasses are not connected.", std::nullopt);
    auto reports = driver->capability<BesCrashReportCapability>();
    if (!reports)
        throw BluetoothSdkError("unsupported_device", "BES crash reporting is not supported on " + driver->type() + ".",
                                std::nullopt);
    reports->sendBesCrashReported(incidentKey, reportId);
}

void DeviceManager::sendWifiCredentials(const std::string& ssid, const std::string& password)
{
    Bridge::log("MAN: Sending wifi credentials: " + ssid);
    if (auto wifi = capabilityOf<WifiCapability>(sgc_))
        wifi->sendWifiCredentials(ssid, password);
}

bool DeviceManager::forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                                      const std::optional<std::string>& sid)
{
    auto saved = capabilityOf<SavedWifiNetworksCapability>(sgc_);
    return saved ? saved->forgetWifiNetwork(ssid, requestId, sid) : false;
}

void DeviceManager::setHotspotState(bool enabled)
{
    Bridge::log(std::string("MAN: 🔥 Setting glasses hotspot state: ") + flagText(enabled));
    if (auto hotspot = capabilityOf<HotspotCapability>(sgc_))
        hotspot->sendHotspotState(enabled);
}

void DeviceManager::setWifiAdbState(bool enabled, const std::optional<std::string>& expectedBluetoothMac)
{
    if (!expectedBluetoothMac) {
        setWifiAdbState(enabled);
        return;
    }
    auto debug = capabilityOf<WifiDebugCapability>(sgc_);
    if (!debug)
        throw BluetoothSdkError("glasses_not_connected", "Vorlen Live glasses are not connected.", std::nullopt);
    debug->sendWifiAdbState(enabled, *expectedBluetoothMac);
}

void DeviceManager::setWifiAdbState(bool enabled)
{
    Bridge::log(std::string("MAN: 🔧 Setting glasses Wi-Fi ADB state: ") + flagText(enabled));
    if (!sgc_)
        return;
    if (auto debug = sgc_->capability<WifiDebugCapability>())
        debug->sendWifiAdbState(enabled);
    else
        Bridge::log("SGC: sendWifiAdbState not supported");
}

void DeviceManager::setSystemTime(std::int64_t millisSince1970)
{
    Bridge::log("MAN: Setting glasses system time: " + std::to_string(millisSince1970));
    if (sgc_)
        sendSystemTime(*sgc_, millisSince1970);
}

void DeviceManager::queryGalleryStatus()
{
    Bridge::log("MAN: 📸 Querying gallery status from glasses");
    if (auto gallery = capabilityOf<GalleryStatusCapability>(sgc_))
        gallery->queryGalleryStatus();
}

void DeviceManager::sendOtaStart(const std::optional<std::string>& otaVersionUrl)
{
    Bridge::log("MAN: 📱 Sending OTA start command to glasses");
    if (auto update = capabilityOf<FirmwareUpdateCapability>(sgc_))
        update->sendOtaStart(otaVersionUrl);
}

void DeviceManager::sendOtaQueryStatus()
{
    Bridge::log("MAN: 📱 Sending OTA query status command to glasses");
    if (auto status = capabilityOf<FirmwareStatusCapability>(sgc_))
        status->sendOtaQueryStatus();
}

bool DeviceManager::startAr99OtaFromFile(const std::string& path)
{
    auto update = capabilityOf<FirmwareFileCapability>(sgc_);
    if (!update)
        throw BluetoothSdkError("unsupported_device", "This command requires AR99 glasses.", std::nullopt);
    return update->startOtaFromFile(path);
}

void DeviceManager::cancelAr99Ota()
{
    if (auto update = capabilityOf<FirmwareFileCapability>(sgc_))
        update->cancelAr99Ota();
}

void DeviceManager::sendAr99FactoryReset()
{
    auto reset = capabilityOf<FactoryResetCapability>(sgc_);
    if (!reset)
        throw BluetoothSdkError("unsupported_device", "This command requires AR99 glasses.", std::nullopt);
    reset->sendFactoryReset();
}

std::shared_ptr<CameraControlCapability> DeviceManager::liveSgc() const
{
    auto live = capabilityOf<CameraControlCapability>(sgc_);
    if (!live)
        throw BluetoothSdkError("unsupported_device", "This command requires Vorlen Live glasses.", std::nullopt);
    return live;
}

void DeviceManager::sendGalleryServerEnabled(const std::string& requestId, bool enabled)
{
    liveSgc()->sendGalleryServerEnabled(requestId, enabled);
}

void DeviceManager::sendTouchGestureDefaultBehaviorEnabled(const std::string& requestId, TouchGesture gesture,
                                                           bool enabled)
{
    liveSgc()->sendTouchGestureDefaultBehaviorEnabled(requestId, gesture, enabled);
}

void DeviceManager::sendGalleryMode(const std::string& requestId, bool enabled)
{
    liveSgc()->sendGalleryMode(requestId, enabled);
}

void DeviceManager::sendButtonPhotoSettings(const std::string& requestId, const std::string& size)
{
    PhotoCaptureDefaults settings;
    settings.size = photoSizeFromNormalizedRawValue(size);
    sendButtonPhotoSettings(requestId, settings);
}

void DeviceManager::sendButtonPhotoSettings(const std::string& requestId, const PhotoCaptureDefaults& settings)
{
    liveSgc()->sendButtonPhotoSettings(requestId, settings);
}

void DeviceManager::sendButtonVideoRecordingSettings(const std::string& requestId, std::int64_t width,
                                                     std::int64_t height, std::int64_t fps)
{
    liveSgc()->sendButtonVideoRecordingSettings(requestId, width, height, fps);
}

void DeviceManager::sendButtonMaxRecordingTime(const std::string& requestId, std::int64_t minutes)
{
    liveSgc()->sendButtonMaxRecordingTime(requestId, minutes);
}

void DeviceManager::sendCameraFovSetting(const std::string& requestId, std::int64_t fov, std::int64_t roiPosition)
{
    liveSgc()->sendCameraFovSetting(requestId, fov, roiPosition);
}

void DeviceManager::sendLegacyCameraFovSetting(std::int64_t fov, std::int64_t roiPosition)
{
    if (!storedFlag("glasses", "connected", false))
        throw BluetoothSdkError("not_connected", "Vorlen Live glasses are not connected.", std::nullopt);
    liveSgc()->sendCameraFovSetting(std::nullopt, fov, roiPosition);
}

void DeviceManager::restoreLegacyCameraFovSetting()
{
    if (!storedFlag("glasses", "connected", false))
        throw BluetoothSdkError("not_connected", "Vorlen Live glasses are not connected.", std::nullopt);
    liveSgc();
    if (auto settings = capabilityOf<CameraSettingsCapability>(sgc_))
        settings->sendCameraFovSetting();
}

void DeviceManager::sendCameraFovOverride(const std::string& requestId, const std::string& leaseId, std::int64_t fov,
                                          std::int64_t roiPosition, std::int64_t ttlMs)
{
    liveSgc()->sendCameraFovOverride(requestId, leaseId, fov, roiPosition, ttlMs);
}

void DeviceManager::releaseCameraFovOverride(const std::string& requestId, const std::string& leaseId)
{
    liveSgc()->releaseCameraFovOverride(requestId, leaseId);
}

void DeviceManager::sendCameraTuningConfig(const std::string& requestId, bool anrOn, bool gainOn)
{
    liveSgc()->sendCameraTuningConfig(requestId, anrOn, gainOn);
}

void DeviceManager::warmUpCamera(const std::string& requestId, PhotoSize size, PhotoMode mode,
                                 std::optional<double> exposureTimeNs, std::int64_t durationMs, std::optional<bool> zsl,
                                 std::optional<bool> mfnr)
{
    liveSgc()->warmUpCamera(requestId, size, mode, exposureTimeNs, durationMs, zsl, mfnr);
}

void DeviceManager::stopCameraWarmUp(const std::string& requestId)
{
    liveSgc()->stopCameraWarmUp(requestId);
}

void DeviceManager::requestVersionInfo(const std::optional<std::string>& requestId)
{
    Bridge::log("MAN: 📱 Requesting version info from glasses");
    if (auto tracked = capabilityOf<TrackedVersionInfoCapability>(sgc_))
        tracked->requestVersionInfo(requestId);
    else if (sgc_)
        sgc_->requestVersionInfo();
}

void DeviceManager::sendShutdown()
{
    Bridge::log("MAN: 🔌 Sending shutdown command to glasses");
    if (auto power = capabilityOf<ShutdownCapability>(sgc_))
        power->sendShutdown();
}

void DeviceManager::sendReboot()
{
    Bridge::log("MAN: 🔄 Sending reboot command to glasses");
    if (auto power = capabilityOf<RebootCapability>(sgc_))
        power->sendReboot();
}

void DeviceManager::startVideoRecording(const std::string& requestId, bool save, bool sound, std::int64_t width,
                                        std::int64_t height, std::int64_t fps, std::int64_t maxRecordingTimeMinutes)
{
    Bridge::log("MAN: onStartVideoRecording: requestId=" + requestId + ", save=" + flagText(save) +
                ", sound=" + flagText(sound) + ", resolution=" + std::to_string(width) + "x" + std::to_string(height) +
                "@" + std::to_string(fps) + "fps, maxRecordingTimeMinutes=" + std::to_string(maxRecordingTimeMinutes));
    if (auto video = capabilityOf<VideoRecordingCapability>(sgc_))
        video->startVideoRecording(requestId, save, sound, width, height, fps, maxRecordingTimeMinutes);
}

void DeviceManager::queryVideoRecordingStatus(const std::string& requestId)
{
    Bridge::log("MAN: Querying video recording status: requestId=" + requestId);
    if (!sgc_)
        return;
    if (auto video = sgc_->capability<VideoRecordingCapability>())
        video->queryVideoRecordingStatus(requestId);
    else
        Bridge::log("SGC: queryVideoRecordingStatus operation not supported");
}

void DeviceManager::stopVideoRecording(const std::string& requestId, const std::optional<std::string>& webhookUrl,
                                       const std::optional<std::string>& authToken)
{
    Bridge::log("MAN: onStopVideoRecording: requestId=" + requestId +
                ", webhook=" + (webhookUrl && !webhookUrl->empty() ? "set" : "none"));
    if (auto video = capabilityOf<VideoRecordingCapability>(sgc_))
        video->stopVideoRecording(requestId, webhookUrl, authToken);
}

void DeviceManager::rgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                                  const std::string& action, const std::optional<std::string>& color,
                                  std::int64_t onDurationMs, std::int64_t offDurationMs, std::int64_t count)
{
    if (auto led = capabilityOf<RgbLedCapability>(sgc_))
        led->sendRgbLedControl(requestId, packageName, action, color, onDurationMs, offDurationMs, count);
}

awaitable<DeviceManager::Dictionary> DeviceManager::getGlassesMediaVolume()
{
    auto live = capabilityOf<MediaVolumeCapability>(sgc_);
    if (!live)
        throw DomainError("DeviceManager", 100, "unsupported_device");
    auto ask = asyncCompletion<Dictionary>([live](Resume<Dictionary> done) {
        live->getGlassesMediaVolume(
            [done](Dictionary result, std::exception_ptr error) { done(error, std::move(result)); });
    });
    Dictionary result = co_await std::move(ask);
    co_return result;
}

awaitable<DeviceManager::Dictionary> DeviceManager::setGlassesMediaVolume(std::int64_t level)
{
    auto live = capabilityOf<MediaVolumeCapability>(sgc_);
    if (!live)
        throw DomainError("DeviceManager", 100, "unsupported_device");
    auto ask = asyncCompletion<Dictionary>([live, level](Resume<Dictionary> done) {
        live->setGlassesMediaVolume(
            level, [done](Dictionary result, std::exception_ptr error) { done(error, std::move(result)); });
    });
    Dictionary result = co_await std::move(ask);
    co_return result;
}

void DeviceManager::requestPhoto(const PhotoRequest& request)
{
    auto routed = request.routedForCapture();
    auto optionalInteger = [](const std::optional<std::int64_t>& v, const char* absent) {
        return v ? std::to_string(*v) : std::string(absent);
    };
    // The upload address may carry credentials, like the token that is never logged.
    Bridge::log(
        "MAN: PHOTO PIPELINE [4/6] DeviceManager.requestPhoto requestId=" + routed.requestId() +
        " webhookUrl=" + (routed.webhookUrl() ? "<redacted>" : "nil") +
        " size=" + std::string(rawValue(routed.size())) + " compress=" + std::string(rawValue(routed.compress())) +
        " save=" + flagText(routed.save()) + " sound=" + flagText(routed.sound()) +
        " exposureTimeNs=" + (routed.exposureTimeNs() ? doubleText(*routed.exposureTimeNs()) : "nil") + " iso=" +
        optionalInteger(routed.iso(), "auto") + " aeDivisor=" + optionalInteger(routed.aeExposureDivisor(), "nil") +
        " isoCap=" + optionalInteger(routed.isoCap(), "nil") + " sgc=" + (sgc_ ? driverClassName(*sgc_) : "null"));
    if (sgc_) {
        if (auto camera = sgc_->capability<PhotoCapability>())
            camera->requestPhoto(routed);
        return;
    }
    Bridge::log("MAN: PHOTO PIPELINE - sgc is null (glasses not connected); dropping requestId=" + routed.requestId());
}

// ---- boot banner

void DeviceManager::playStartupSequence()
{
    // Weakly: the banner's frames go on for a while and must not keep a released manager and its driver.
    BootBanner::play([weak = weak_from_this()] {
        const auto self = weak.lock();
        return self ? self->sgc() : nullptr;
    });
}

// ---- microphone: carried out by its components

void DeviceManager::setMicState()
{
    micSelector->setMicState();
}
void DeviceManager::updateMicState()
{
    micSelector->updateMicState();
}
void DeviceManager::setOnboardMicEnabled(bool enabled)
{
    micSelector->setOnboardMicEnabled(enabled);
}
void DeviceManager::checkCurrentAudioDevice()
{
    micSelector->checkCurrentAudioDevice();
}
void DeviceManager::refreshAudioDeviceState()
{
    micSelector->refreshAudioDeviceState();
}
std::string DeviceManager::getAudioDevicePattern() const
{
    return micSelector->getAudioDevicePattern();
}

bool DeviceManager::isSttModelLoaded(const std::string& modelName) const
{
    return micSelector->isSttModelLoaded(modelName);
}

awaitable<bool> DeviceManager::restartTranscriber()
{
    co_return co_await micSelector->restartTranscriber();
}

awaitable<std::optional<std::string>> DeviceManager::finishTranscription()
{
    co_return co_await micSelector->finishTranscription();
}

void DeviceManager::onInterruption(bool began)
{
    micSelector->onInterruption(began);
}

void DeviceManager::handleGlassesMicData(std::span<const std::uint8_t> lc3, std::int64_t frameSize,
                                         std::optional<std::int64_t> sequenceNumber)
{
    micAudio_->handleGlassesMicData(lc3, frameSize, sequenceNumber);
}

void DeviceManager::handleGlassesPcm(std::span<const std::uint8_t> pcm)
{
    micAudio_->handleGlassesPcm(pcm);
}

void DeviceManager::handlePcm(std::span<const std::uint8_t> pcm)
{
    micAudio_->handlePcm(GlassesMicAudio::Bytes(pcm.begin(), pcm.end()));
}

void DeviceManager::reportGlassesAudioActivity()
{
    micAudio_->reportGlassesAudioActivity();
}
void DeviceManager::resetMicSequenceBaseline()
{
    micAudio_->resetMicSequenceBaseline();
}
MicHealth DeviceManager::micHealth() const
{
    return micAudio_->micHealth();
}
void DeviceManager::resetMicHealth()
{
    micAudio_->resetMicHealth();
}
void DeviceManager::checkAndReinitGlassesMic()
{
    micAudio_->checkAndReinitGlassesMic();
}

// ---- display: carried out by its component

std::vector<ViewState>& DeviceManager::viewStates()
{
    return display_->viewStates();
}
std::vector<std::optional<SceneFrame>>& DeviceManager::sceneStates()
{
    return display_->sceneStates();
}
std::string DeviceManager::parsePlaceholders(std::string_view text) const
{
    return display_->parsePlaceholders(text);
}
void DeviceManager::sendCurrentState()
{
    display_->sendCurrentState();
}
awaitable<void> DeviceManager::renderCurrentState()
{
    co_await display_->renderCurrentState();
}
void DeviceManager::displayText(const Dictionary& request)
{
    display_->displayText(request);
}

awaitable<void> DeviceManager::setDashboardContent(std::string content)
{
    co_await display_->setDashboardContent(std::move(content));
}

void DeviceManager::displayEvent(const Dictionary& event)
{
    display_->displayEvent(event);
}

void DeviceManager::handleSceneEvent(int viewIndex, const Dictionary& scene)
{
    display_->handleSceneEvent(viewIndex, scene);
}

} // namespace vorlen
