#include "core/BluetoothViewModel.hpp"

#include "core/GlassesPredicates.hpp"
#include "core/MicRecordingFile.hpp"
#include "core/OtaIdentity.hpp"
#include "core/RequestIdentifiers.hpp"
#include "core/StatusLabels.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Paths.hpp"

#include <algorithm>
#include <cmath>

namespace vorlen::example {

namespace {
const ConnectOptions defaultConnectOptions{};

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

GlassesRuntimeState rebuilt(const GlassesRuntimeState& state,
                            const std::function<void(GlassesRuntimeState::Connected&)>& change)
{
    const auto* connected = std::get_if<GlassesRuntimeState::Connected>(&state.value());
    if (!connected)
        return state;
    auto copy = *connected;
    change(copy);
    return GlassesRuntimeState(std::move(copy));
}

GlassesRuntimeState withWifi(const GlassesRuntimeState& state, const WifiStatus& wifi)
{
    return rebuilt(state, [&](auto& c) { c.wifi = wifi; });
}
GlassesRuntimeState withBattery(const GlassesRuntimeState& state, std::int64_t level, bool charging)
{
    return rebuilt(state, [&](auto& c) {
        c.battery = GlassesBatteryState{charging, level < 0 ? std::nullopt : std::optional<std::int64_t>(level)};
    });
}
GlassesRuntimeState withHotspot(const GlassesRuntimeState& state, const HotspotStatus& hotspot)
{
    return rebuilt(state, [&](auto& c) { c.hotspot = hotspot; });
}

MessageDictionary withoutPassword(MessageDictionary values)
{
    if (values.is_object())
        values.erase("password");
    return values;
}
} // namespace

std::string summarize(const GlassesRuntimeState& state)
{
    std::vector<std::string> parts{"connection: " + std::string(rawValue(state.connection())),
                                   std::string("ready: ") + (state.ready() ? "true" : "false")};
    if (auto battery = state.battery(); battery && battery->level)
        parts.push_back("battery: " + std::to_string(*battery->level) + "%");
    if (state.wifi())
        parts.push_back("wifi: " + wifiLabel(state));
    if (auto hotspot = state.hotspot()) {
        if (const auto* on = hotspot->enabled())
            parts.push_back("hotspot: " + on->ssid + " \u00B7 " + on->localIp);
        else
            parts.push_back("hotspot: disabled");
    }
    if (auto signal = state.signal(); signal && signal->strengthDbm)
        parts.push_back("signal: " + std::to_string(*signal->strengthDbm) + " dBm");
    std::string out;
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i)
        out += (i ? ", " : "") + parts[i];
    return out;
}

std::string summarize(const PhoneSdkRuntimeState& state)
{
    return std::string("searching: ") + (state.searching ? "true" : "false") +
           ", wifiScanResults: " + std::to_string(state.wifiScanResults.size()) +
           ", galleryModeEnabled: " + (state.galleryMode.enabled ? "true" : "false");
}

// ---- creation and teardown

std::shared_ptr<BluetoothViewModel> BluetoothViewModel::create(BluetoothViewModelEnvironment environment)
{
    auto model = std::make_shared<BluetoothViewModel>(Private{}, std::move(environment));
    model->start();
    return model;
}

BluetoothViewModel::BluetoothViewModel(Private, BluetoothViewModelEnvironment environment)
    : env_(std::move(environment)), defaults_(env_.defaults ? *env_.defaults : Defaults::standard()), sdk_(env_.sdk)
{
    if (!env_.environment)
        env_.environment = processEnvironment();
    if (!env_.urlOpener)
        env_.urlOpener = makeLinuxUrlOpener();
    if (!env_.hotspotConnector)
        env_.hotspotConnector = std::make_shared<GlassesHotspotConnector>();
    if (env_.temporaryFolder.empty())
        env_.temporaryFolder = Paths::temporary();
    events.set({ExampleEvent::make("LIVE", "SDK ready. Scan to discover glasses.")});
}

void BluetoothViewModel::start()
{
    sdk_->setListener(weak_from_this());
    auto savedDevice = loadPersistedDefaultDevice(defaults_);
    auto savedUrls = loadPersistedCloudUrls(defaults_);
    if (savedDevice)
        sdk_->setDefaultDevice(savedDevice);
    glassesValues = sdk_->glasses();
    hotspotEnabled = enabledHotspotStatus(glassesValues.get()).has_value();
    vorlenLiveVersions = resolveVorlenLiveVersions(glassesValues.get(), latestVersionInfo_);
    refreshGalleryServerStatusForCurrentHotspot("Gallery server: enable hotspot to check");
    applySdkState(sdk_->sdkState());
    if (isVorlenLiveRuntime(glassesValues.get()))
        refreshVorlenLiveVersionInfo();

    if (auto webhook = env_.environment(photoWebhookUrlVariable))
        setWebhookUrl(*webhook);
    else if (savedUrls.webhookUrl)
        setWebhookUrl(*savedUrls.webhookUrl);

    auto streamOverride = env_.environment(streamUrlVariable);
    if (!streamOverride && savedUrls.streamProtocol)
        setStreamProtocol(*savedUrls.streamProtocol);
    if (streamOverride)
        setStreamUrl(*streamOverride);
    else if (savedUrls.streamUrl)
        setStreamUrl(*savedUrls.streamUrl);
    else if (savedUrls.streamProtocol)
        setStreamUrl(defaultUrl(*savedUrls.streamProtocol));

    if (savedDevice)
        scheduleAutoConnectDefaultOnStartup();
}

BluetoothViewModel::~BluetoothViewModel()
{
    if (cameraWarmUpTask_)
        cameraWarmUpTask_->cancel();
    if (otaNoUpdateHideTask_)
        otaNoUpdateHideTask_->cancel();
    micElapsedTask_.reset();
    if (micPlayer_)
        micPlayer_->stop();
    // Stop the scan and close the kit on a later turn, after the view model is gone.
    auto scan = scanSession_;
    auto sdk = sdk_;
    Runtime::shared().post([scan, sdk] {
        if (scan)
            scan->stop();
        if (sdk)
            sdk->invalidate();
    });
}

void BluetoothViewModel::scheduleAutoConnectDefaultOnStartup()
{
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    postDelayed(std::chrono::milliseconds(500), [weak] {
        if (auto self = weak.lock())
            self->autoConnectDefaultOnStartup();
    });
}

void BluetoothViewModel::autoConnectDefaultOnStartup()
{
    if (glassesConnected() || !hasSavedConnectionTarget(bluetoothValues.get()))
        return;
    runAction("Auto-connect default", [this] { sdk_->connectDefault(defaultConnectOptions); });
}

void BluetoothViewModel::saveCloudUrls()
{
    savePersistedCloudUrls(defaults_, streamProtocol.get(), streamUrl.get(), webhookUrl.get());
}

void BluetoothViewModel::setWebhookUrl(std::string url)
{
    bool changed = url != webhookUrl.get();
    webhookUrl = std::move(url);
    if (changed)
        saveCloudUrls();
}

void BluetoothViewModel::setStreamUrl(std::string url)
{
    bool changed = url != streamUrl.get();
    streamUrl = std::move(url);
    if (changed)
        saveCloudUrls();
}

void BluetoothViewModel::setStreamProtocol(ExampleStreamProtocol protocol)
{
    bool changed = protocol != streamProtocol.get();
    streamProtocol = protocol;
    if (changed)
        saveCloudUrls();
}

// ---- state and log

void BluetoothViewModel::append(const std::string& tag, const std::string& text)
{
    events = EventLog::appended(events.get(), ExampleEvent::make(tag, text));
}

void BluetoothViewModel::applySdkState(const PhoneSdkRuntimeState& state)
{
    bluetoothValues = state;
    galleryModeEnabled = state.galleryMode.enabled;
}

bool BluetoothViewModel::glassesConnected() const
{
    return isGlassesConnected(glassesValues.get());
}
bool BluetoothViewModel::glassesWifiConnected() const
{
    return connectedWifiStatus(glassesValues.get()).has_value();
}
bool BluetoothViewModel::hasMicRecording() const
{
    return micRecordingUrl_.has_value() && lastMicBytes.get() > 0;
}

// ---- action runner

std::string BluetoothViewModel::errorDescription(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ExampleActionError& e) {
        return e.message();
    } catch (const BluetoothSdkError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The operation couldn't be completed.";
    }
}

std::int64_t BluetoothViewModel::beginAction(const std::string& name)
{
    auto number = ++actionSequence_;
    activeActions_[number] = name;
    activeActionOrder_.push_back(number);
    activeAction = name;
    return number;
}

void BluetoothViewModel::endAction(std::int64_t number)
{
    activeActions_.erase(number);
    activeActionOrder_.erase(std::remove(activeActionOrder_.begin(), activeActionOrder_.end(), number),
                             activeActionOrder_.end());
    if (activeActionOrder_.empty())
        activeAction = std::nullopt;
    else
        activeAction = activeActions_[activeActionOrder_.back()];
}

void BluetoothViewModel::runAction(const std::string& name, const std::function<void()>& work)
{
    auto number = beginAction(name);
    lastAction = "Running: " + name;
    append("TX", name);
    try {
        work();
        lastAction = "Requested: " + name;
    } catch (...) {
        auto description = errorDescription(std::current_exception());
        lastAction = "Failed: " + name + " - " + description;
        append("TX", name + " failed: " + description);
    }
    endAction(number);
}

void BluetoothViewModel::runAsyncAction(const std::string& name, AsyncBody work)
{
    auto number = beginAction(name);
    lastAction = "Running: " + name;
    append("TX", name);
    Runtime::shared().spawn(runAsyncBody(weak_from_this(), number, name, std::move(work)), "action " + name);
}

awaitable<void> BluetoothViewModel::runAsyncBody(std::weak_ptr<BluetoothViewModel> weak, std::int64_t number,
                                                 std::string name, AsyncBody work)
{
    auto self = weak.lock();
    if (!self)
        co_return;
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        self->lastAction = "Requested: " + name;
    } else {
        auto description = errorDescription(failure);
        self->lastAction = "Failed: " + name + " - " + description;
        self->append("TX", name + " failed: " + description);
    }
    self->endAction(number);
}

namespace {
awaitable<void> runDetached(std::shared_ptr<BluetoothViewModel> self, std::function<awaitable<void>()> work)
{
    (void)self;
    try {
        co_await work();
    } catch (...) {
    }
}
} // namespace

void BluetoothViewModel::spawnDetached(AsyncBody work)
{
    Runtime::shared().spawn(runDetached(shared_from_this(), std::move(work)), "view model task");
}

void BluetoothViewModel::requireConnected(const std::string& action)
{
    if (glassesConnected())
        return;
    std::string message = "Connect glasses first to " + action + ".";
    if (action.find("photo") != std::string::npos || action.find("capture") != std::string::npos ||
        action.find("video") != std::string::npos)
        cameraStatus = message;
    if (action.find("stream") != std::string::npos)
        streamStatus = message;
    append("TX", message);
    throw ExampleActionError(message);
}

void BluetoothViewModel::requireGlassesWifi(const std::string& action)
{
    if (glassesWifiConnected())
        return;
    std::string message = "Connect the glasses to Wi-Fi from the System tab before you " + action + ".";
    if (action.find("photo") != std::string::npos || action.find("capture") != std::string::npos ||
        action.find("video") != std::string::npos)
        cameraStatus = "Camera: " + message;
    if (action.find("stream") != std::string::npos)
        streamStatus = message;
    append("TX", message);
    throw ExampleActionError(message);
}

void BluetoothViewModel::setCameraTabForeground(bool foreground)
{
    if (cameraTabForeground_ == foreground)
        return;
    cameraTabForeground_ = foreground;
    if (foreground) {
        cameraWarmUpFailureLogged_ = false;
        startCameraWarmUpLoop();
    } else {
        stopCameraWarmUpLoop();
    }
}

void BluetoothViewModel::startCameraWarmUpLoop()
{
    if (cameraWarmUpTask_)
        return;
    scheduleCameraWarmUpTick(Clock::duration::zero());
}

void BluetoothViewModel::scheduleCameraWarmUpTick(Clock::duration delay)
{
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    cameraWarmUpTask_ = DelayedWork::after(delay, [weak] {
        auto self = weak.lock();
        if (!self || !self->cameraWarmUpTask_)
            return;
        self->scheduleCameraWarmUpTick(self->runCameraWarmUpTick());
    });
}

void BluetoothViewModel::stopCameraWarmUpLoop()
{
    if (cameraWarmUpTask_)
        cameraWarmUpTask_->cancel();
    cameraWarmUpTask_.reset();
}

// ---- scanning, pairing and connection

void BluetoothViewModel::selectScanModel(DeviceModel model)
{
    if (model == selectedScanModel.get())
        return;
    if (scanSession_)
        scanSession_->stop();
    scanSession_.reset();
    discoveredDevices = {};
    selectedDiscoveredDevice = std::nullopt;
    selectedScanModel = model;
    scanHint = std::nullopt;
    lastAction = "Selected scan model: " + deviceModelLabel(model);
}

void BluetoothViewModel::startScan()
{
    const auto model = selectedScanModel.get();
    runAction("Scan " + deviceModelLabel(model), [this, model] {
        if (scanSession_)
            scanSession_->stop();
        scanHint = std::nullopt;
        discoveredDevices = {};
        selectedDiscoveredDevice = std::nullopt;
        std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
        auto session = sdk_->scan(
            model, 10,
            [weak](const std::vector<Device>& devices) {
                auto self = weak.lock();
                if (!self)
                    return;
                self->discoveredDevices = devices;
                if (!devices.empty())
                    self->scanHint = std::nullopt;
            },
            [weak](const ScanDiagnostic& diagnostic) {
                auto self = weak.lock();
                if (!self)
                    return;
                self->scanHint = diagnostic.message;
                self->append("BLE", diagnostic.message);
            });
        scanSession_ = std::move(session);
    });
}

void BluetoothViewModel::selectDiscoveredDevice(const Device& device)
{
    selectedDiscoveredDevice = device;
    lastAction = "Selected: " + device.name();
}

void BluetoothViewModel::pair()
{
    runAction("Pair", [this] {
        auto device = selectedDiscoveredDevice.get();
        if (!device)
            throw ExampleActionError("Choose one of the discovered glasses first.");
        if (scanSession_)
            scanSession_->stop();
        scanHint = std::nullopt;
        discoveredDevices = {};
        selectedDiscoveredDevice = std::nullopt;
        sdk_->connect(*device, defaultConnectOptions);
    });
}

void BluetoothViewModel::connect()
{
    runAction("Connect", [this] { sdk_->connectDefault(defaultConnectOptions); });
}

// ---- disconnecting

void BluetoothViewModel::disconnect()
{
    if (activeAction.get() == std::optional<std::string>("Disconnect"))
        return;
    auto number = beginAction("Disconnect");
    lastAction = "Running: Disconnect";
    append("TX", "Disconnect");
    applyDisconnectedState("Disconnecting");
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    Runtime::shared().post([weak, number] {
        auto self = weak.lock();
        if (!self)
            return;
        self->sdk_->disconnect();
        self->lastAction = "Requested: Disconnect";
        self->endAction(number);
    });
}

void BluetoothViewModel::unpair()
{
    runAsyncAction("Unpair", [this]() -> awaitable<void> {
        activeStreamId_.reset();
        co_await sdk_->unpair();
        applyDisconnectedState("Unpaired");
        bluetoothValues = sdk_->sdkState();
    });
}

void BluetoothViewModel::applyDisconnectedState(const std::string& status)
{
    // The glasses may still be reported connecting, scanning or bonding; the screens show that state.
    auto connection = glassesValues.get() && !glassesValues.get()->connected() ? glassesValues.get()->connection()
                                                                               : GlassesConnectionState::disconnected;
    touchGestureDefaults = {};
    touchGesturePending = std::nullopt;
    glassesValues = GlassesRuntimeState(GlassesRuntimeState::Disconnected{connection});
    hideOtaNoUpdateCard();
    stopPreviewHealthPoll();
    activeStreamId_.reset();
    streamRequested = false;
    streamPreviewReady = false;
    streamResolvedConfig = std::nullopt;
    streamStartedAt = std::nullopt;
    streamStatus = status;
    // A recording cut off by the disconnection also switches the glasses microphone off in the kit, so it is not
    // left streaming into the next connection.
    if (micRecording.get())
        sdk_->setMicState(false, true, false, false);
    micRecording = false;
    stopMicElapsedTimer();
    stopMicPlayback();
    hotspotEnabled = false;
    wifiAdbEnabled = false;
    ++galleryConnectionGeneration_;
    ++glassesConnectionGeneration_;
    if (pendingHotspotConnection_)
        env_.hotspotConnector->disconnect(pendingHotspotConnection_->ssid);
    pendingHotspotConnection_.reset();
    galleryServerReachable = std::nullopt;
    galleryServerStatus = "Gallery server: connect glasses first";
    otaStartingAppIdentity_.reset();
    otaStartPending = false;
    latestVersionInfo_.reset();
    ++otaCheckGeneration_;
    vorlenLiveVersions = VorlenLiveVersions{};
    resetOtaDisplayProgress();
    otaStatus = std::nullopt;
    otaDisplayPercent = std::nullopt;
    otaStatusMessage = std::nullopt;
    otaUpdateAvailable = false;
    if (activePhotoRequestId_) {
        activePhotoRequestId_.reset();
        ++pollGeneration_;
        cameraStatus = "Disconnected before photo upload completed";
    }
    if (activeVideoRequestId_ || videoRecording.get()) {
        activeVideoRequestId_.reset();
        ++videoPollGeneration_;
        videoRecording = false;
        auto details = videoPreviewDetails.get().value_or(VideoPreviewDetails{"", "error", webhookUrl.get(), {}});
        details.error = "Disconnected before video upload completed";
        details.state = "error";
        videoPreviewDetails = details;
        cameraStatus = "Disconnected before video upload completed";
    }
}

// ---- display test and input settings

void BluetoothViewModel::requireDisplaySupport(const std::string& action)
{
    requireConnected(action);
    if (supportsDisplay(glassesValues.get()))
        return;
    throw ExampleActionError("This glasses model has no display, so " + action + " is unavailable.");
}

void BluetoothViewModel::displayHello()
{
    runAction("Display Hello", [this] {
        requireDisplaySupport("display text");
        auto sdk = sdk_;
        spawnDetached(
            [sdk]() -> awaitable<void> { co_await sdk->displayText("Hello from Vorlen Bluetooth SDK", 0, 0, 24); });
    });
}

void BluetoothViewModel::clearDisplay()
{
    runAction("Clear Display", [this] {
        requireDisplaySupport("clear the display");
        auto sdk = sdk_;
        spawnDetached([sdk]() -> awaitable<void> { co_await sdk->clearDisplay(); });
    });
}

void BluetoothViewModel::setGalleryModeEnabled(bool enabled)
{
    runAsyncAction(enabled ? "Save in gallery mode" : "Report button events", [this, enabled]() -> awaitable<void> {
        requireConnected("change gallery mode");
        auto ack = co_await sdk_->setGalleryModeEnabled(enabled);
        append("LIVE", "settings_ack " + describeSettingsAck(ack));
        galleryModeEnabled = enabled;
    });
}

void BluetoothViewModel::setTouchGestureDefaultBehaviorEnabled(TouchGesture gesture, bool enabled)
{
    if (touchGesturePending.get())
        return;
    const auto generation = glassesConnectionGeneration_;
    touchGesturePending = gesture;
    std::string title =
        std::string(enabled ? "Enable" : "Disable") + " " + std::string(rawValue(gesture)) + " default action";
    runAsyncAction(title, [this, gesture, enabled, generation]() -> awaitable<void> {
        auto complete = [this, generation] {
            if (glassesConnectionGeneration_ == generation)
                touchGesturePending = std::nullopt;
        };
        try {
            requireConnected("change touchpad default actions");
            auto ack = co_await sdk_->setTouchGestureDefaultBehaviorEnabled(gesture, enabled);
            if (glassesConnectionGeneration_ == generation) {
                append("LIVE", "settings_ack " + describeSettingsAck(ack));
                auto map = touchGestureDefaults.get();
                map[gesture] = enabled;
                touchGestureDefaults = map;
            }
        } catch (...) {
            complete();
            throw;
        }
        complete();
    });
}

void BluetoothViewModel::setVoiceActivityDetectionEnabled(bool enabled)
{
    runAction(enabled ? "Enable voice activity detection" : "Disable voice activity detection", [this, enabled] {
        requireConnected("change voice activity detection");
        voiceActivityDetectionEnabled = enabled;
        auto sdk = sdk_;
        spawnDetached([sdk, enabled]() -> awaitable<void> { co_await sdk->setVoiceActivityDetectionEnabled(enabled); });
    });
}

// ---- Wi-Fi, hotspot and Wi-Fi debugging

void BluetoothViewModel::requestWifiScan()
{
    runAsyncAction("Scan Wi-Fi", [this]() -> awaitable<void> {
        requireConnected("scan Wi-Fi");
        auto results = co_await sdk_->requestWifiScan();
        auto n = results.size();
        append("LIVE", "Wi-Fi scan returned " + std::to_string(n) + (n == 1 ? " network" : " networks"));
    });
}

void BluetoothViewModel::sendWifiCredentials(const std::string& ssid, const std::string& password,
                                             bool requiresPassword)
{
    runAsyncAction("Connect Wi-Fi " + ssid, [this, ssid, password, requiresPassword]() -> awaitable<void> {
        requireConnected("send Wi-Fi credentials");
        if (requiresPassword && password.empty())
            throw ExampleActionError("Enter the Wi-Fi password before connecting to " + ssid + ".");
        // A password typed for an open network is never sent.
        std::string sent;
        if (requiresPassword)
            sent = password;
        auto answer = co_await sdk_->sendWifiCredentials(ssid, sent);
        append("LIVE", "Wi-Fi " + summarize(answer.values()));
    });
}

void BluetoothViewModel::forgetCurrentWifiNetwork()
{
    runAsyncAction("Forget current Wi-Fi", [this]() -> awaitable<void> {
        requireConnected("forget Wi-Fi network");
        auto wifi = connectedWifiStatus(glassesValues.get());
        if (!wifi)
            throw ExampleActionError("No connected Wi-Fi network to forget.");
        auto result = co_await sdk_->forgetWifiNetwork(wifi->ssid);
        append("LIVE", "Wi-Fi " + summarize(result));
    });
}

void BluetoothViewModel::toggleHotspot()
{
    runAsyncAction(hotspotEnabled.get() ? "Disable hotspot" : "Enable hotspot", [this]() -> awaitable<void> {
        requireConnected("toggle hotspot");
        bool on = enabledHotspotStatus(glassesValues.get()).has_value();
        auto answer = co_await sdk_->setHotspotState(!on);
        append("LIVE", "hotspot " + summarize(withoutPassword(answer.values())));
    });
}

void BluetoothViewModel::setWifiAdbState(bool enabled)
{
    runAsyncAction(enabled ? "Enable Wi-Fi ADB" : "Disable Wi-Fi ADB", [this, enabled]() -> awaitable<void> {
        requireConnected("toggle Wi-Fi ADB");
        auto generation = glassesConnectionGeneration_;
        co_await sdk_->setWifiAdbState(enabled);
        if (glassesConnectionGeneration_ == generation && glassesConnected()) {
            wifiAdbEnabled = enabled;
            append("LIVE", std::string("Wi-Fi ADB ") + (enabled ? "enabled" : "disabled"));
        }
    });
}

void BluetoothViewModel::refreshGalleryServerStatusForCurrentHotspot(const std::string& fallback)
{
    if (galleryServerReachable.get() == std::optional<bool>(true) &&
        galleryServerUrl(glassesValues.get(), hotspotEnabled.get()))
        return;
    if (!hotspotEnabled.get() && photoDestination.get() == PhotoDestination::glassesStorage)
        galleryServerReachable = false;
    else
        galleryServerReachable = std::nullopt;
    if (auto url = galleryServerUrl(glassesValues.get(), hotspotEnabled.get()))
        galleryServerStatus = "Gallery server: " + *url;
    else
        galleryServerStatus = fallback;
}

// ---- firmware update

bool BluetoothViewModel::isOtaInProgress() const
{
    if (otaStartPending.get())
        return true;
    const auto& status = otaStatus.get();
    return status && (status->status() == "in_progress" || status->status() == "step_complete");
}

void BluetoothViewModel::checkForOtaUpdate()
{
    hideOtaNoUpdateCard();
    runAsyncAction("Check OTA", [this]() -> awaitable<void> {
        requireConnected("check OTA");
        requireGlassesWifi("check for OTA updates");
        if (isOtaInProgress()) {
            append("TX", "OTA check skipped while update is in progress");
            co_return;
        }
        (void)co_await checkForOtaUpdateResult(true);
    });
}

awaitable<std::optional<bool>> BluetoothViewModel::checkForOtaUpdateResult(bool showNoUpdateCard)
{
    const auto generation = otaCheckGeneration_;
    bool available = co_await sdk_->checkForOtaUpdate();
    if (otaCheckGeneration_ == generation && glassesConnected())
        co_return handleOtaCheckResult(available, showNoUpdateCard);
    append("LIVE", "OTA check result ignored after connection changed");
    co_return std::nullopt;
}

bool BluetoothViewModel::handleOtaCheckResult(bool available, bool showNoUpdateCard)
{
    if (isOtaInProgress()) {
        append("LIVE", "OTA check result ignored while update is in progress");
        return available;
    }
    otaStartingAppIdentity_.reset();
    resetOtaDisplayProgress();
    if (available) {
        hideOtaNoUpdateCard();
        otaStatus = std::nullopt;
        otaDisplayPercent = std::nullopt;
        otaStatusMessage = std::nullopt;
        otaUpdateAvailable = true;
        append("LIVE", "OTA update available");
    } else {
        otaStatus = std::nullopt;
        otaDisplayPercent = std::nullopt;
        otaStatusMessage = std::string("Glasses firmware is up to date");
        otaUpdateAvailable = false;
        if (showNoUpdateCard)
            showOtaNoUpdateCard();
        append("LIVE", "OTA up to date");
    }
    return available;
}

void BluetoothViewModel::showOtaNoUpdateCard()
{
    hideOtaNoUpdateCard();
    otaNoUpdateVisible = true;
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    otaNoUpdateHideTask_ = DelayedWork::after(std::chrono::seconds(10), [weak] {
        if (auto self = weak.lock()) {
            self->otaNoUpdateVisible = false;
            self->otaNoUpdateHideTask_.reset();
        }
    });
}

void BluetoothViewModel::hideOtaNoUpdateCard()
{
    if (otaNoUpdateHideTask_)
        otaNoUpdateHideTask_->cancel();
    otaNoUpdateHideTask_.reset();
    otaNoUpdateVisible = false;
}

void BluetoothViewModel::resetOtaDisplayProgress()
{
    otaDisplayProgressSessionKey_.reset();
    otaDisplayOverallPercent_.reset();
}

void BluetoothViewModel::startOtaUpdate()
{
    if (otaStartPending.get()) {
        append("TX", "OTA start skipped; a start is already in flight");
        return;
    }
    otaStartPending = true;
    runAsyncAction("Start OTA", [this]() -> awaitable<void> {
        try {
            requireConnected("start OTA");
            requireGlassesWifi("start OTA updates");
        } catch (...) {
            otaStartPending = false;
            throw;
        }
        postOtaCheckedSessionKey_.reset();
        otaStartingAppIdentity_ = otaAppIdentity(glassesValues.get());
        resetOtaDisplayProgress();
        otaDisplayPercent = std::nullopt;
        try {
            (void)co_await sdk_->startOtaUpdate();
        } catch (...) {
            otaStartPending = false;
            throw;
        }
        append("LIVE", "OTA start acknowledged");
    });
}

void BluetoothViewModel::applyOtaStatus(const OtaStatusEvent& report)
{
    hideOtaNoUpdateCard();
    if (!isDisplayableOtaStatus(report)) {
        otaStartingAppIdentity_.reset();
        resetOtaDisplayProgress();
        otaStartPending = false;
        otaStatus = std::nullopt;
        otaDisplayPercent = std::nullopt;
        otaStatusMessage = std::string("No active OTA");
        append("LIVE", "OTA idle");
        return;
    }
    otaDisplayPercent = updateOtaDisplayPercent(report);
    otaStartPending = false;
    otaStatus = report;
    otaStatusMessage = std::nullopt;
    if (report.status() == "complete" || report.status() == "failed") {
        otaStartingAppIdentity_.reset();
        otaUpdateAvailable = false;
    }
    append("LIVE", "OTA " + (report.status().empty() ? std::string("status") : report.status()) + " " +
                       std::to_string(report.overallPercent()) + "%");
    schedulePostOtaCheck(report);
}

std::int64_t BluetoothViewModel::updateOtaDisplayPercent(const OtaStatusEvent& report)
{
    const auto key = otaSessionKey(report);
    const auto clamped = std::clamp<std::int64_t>(report.overallPercent(), 0, 100);
    std::optional<std::int64_t> previous;
    if (otaDisplayProgressSessionKey_ == key)
        previous = otaDisplayOverallPercent_;
    std::int64_t value = clamped;
    if (report.status() == "complete")
        value = 100;
    else if (report.status() == "in_progress" || report.status() == "step_complete")
        value = std::max(previous.value_or(clamped), clamped);
    value = std::clamp<std::int64_t>(value, 0, 100);
    otaDisplayProgressSessionKey_ = key;
    otaDisplayOverallPercent_ = value;
    return value;
}

void BluetoothViewModel::schedulePostOtaCheck(const OtaStatusEvent& report)
{
    if (report.status() != "complete")
        return;
    const auto key = otaSessionKey(report);
    if (postOtaCheckInProgress_ || postOtaCheckedSessionKey_ == key)
        return;
    postOtaCheckInProgress_ = true;
    autoOtaCheckInProgress_ = true;
    runAsyncAction("Verify OTA", [this, key]() -> awaitable<void> {
        bool completed = false;
        auto finish = [this, key, &completed] {
            postOtaCheckInProgress_ = false;
            autoOtaCheckInProgress_ = false;
            if (completed) {
                postOtaCheckedSessionKey_ = key;
                autoOtaCheckedConnectionKey_ = otaAutoCheckKey(glassesValues.get(), latestOtaVersionInfoSignature_);
            }
        };
        try {
            if (glassesConnected() && glassesWifiConnected()) {
                auto result = co_await checkForOtaUpdateResult(true);
                completed = result.has_value();
            } else {
                append("LIVE", "OTA complete; skipped verification because glasses Wi-Fi is unavailable");
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
    });
}

void BluetoothViewModel::maybeAutoCheckOta()
{
    if (!glassesConnected()) {
        autoOtaCheckedConnectionKey_.reset();
        autoOtaCheckInProgress_ = false;
        latestVersionInfo_.reset();
        latestOtaVersionInfoSignature_.reset();
        postOtaCheckInProgress_ = false;
        postOtaCheckedSessionKey_.reset();
        return;
    }
    if (!glassesWifiConnected())
        return;
    if (autoOtaCheckInProgress_ || isOtaInProgress())
        return;
    const auto key = otaAutoCheckKey(glassesValues.get(), latestOtaVersionInfoSignature_);
    if (autoOtaCheckedConnectionKey_ == key)
        return;
    autoOtaCheckInProgress_ = true;
    runAsyncAction("Auto-check OTA", [this, key]() -> awaitable<void> {
        bool completed = false;
        auto finish = [this, key, &completed] {
            autoOtaCheckInProgress_ = false;
            if (!completed)
                return;
            autoOtaCheckedConnectionKey_ = key;
            if (otaAutoCheckKey(glassesValues.get(), latestOtaVersionInfoSignature_) != key && glassesConnected() &&
                glassesWifiConnected() && !isOtaInProgress())
                maybeAutoCheckOta();
        };
        try {
            requireConnected("check OTA");
            requireGlassesWifi("check for OTA updates");
            auto result = co_await checkForOtaUpdateResult(false);
            completed = result.has_value();
        } catch (...) {
            finish();
            throw;
        }
        finish();
    });
}

void BluetoothViewModel::refreshVorlenLiveVersionInfo()
{
    if (!isVorlenLiveRuntime(glassesValues.get()))
        return;
    const auto connectionKey = otaConnectionKey(glassesValues.get());
    spawnDetached([this, connectionKey]() -> awaitable<void> {
        auto stillSame = [this, &connectionKey] {
            return isVorlenLiveRuntime(glassesValues.get()) && otaConnectionKey(glassesValues.get()) == connectionKey;
        };
        std::optional<VersionInfoResult> info;
        std::exception_ptr failure;
        try {
            info = co_await sdk_->requestVersionInfo();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!stillSame())
            co_return;
        if (info)
            applyVersionInfo(*info);
        else
            append("LIVE", "version info refresh failed: " + errorDescription(failure));
        maybeAutoCheckOta();
    });
}

void BluetoothViewModel::applyVersionInfo(const VersionInfoResult& info)
{
    if (!glassesConnected())
        return;
    latestVersionInfo_ = info;
    latestOtaVersionInfoSignature_ = otaVersionInfoSignature(info);
    vorlenLiveVersions = resolveVorlenLiveVersions(glassesValues.get(), info);
}

void BluetoothViewModel::handleVersionInfoEvent(const VersionInfoResult& info)
{
    applyVersionInfo(info);
    auto identity = otaAppIdentity(info);
    const auto& status = otaStatus.get();
    if (identity && otaStartingAppIdentity_ && *otaStartingAppIdentity_ != *identity && status &&
        status->status() == "in_progress" && status->phase() == "install") {
        otaStartingAppIdentity_.reset();
        resetOtaDisplayProgress();
        autoOtaCheckedConnectionKey_.reset();
        hideOtaNoUpdateCard();
        otaStartPending = false;
        otaStatus = std::nullopt;
        otaDisplayPercent = std::nullopt;
        otaStatusMessage = std::string("OTA installed; checking for additional updates");
        otaUpdateAvailable = false;
        append("LIVE", "OTA install restarted ASG client as " + *identity);
    }
    maybeAutoCheckOta();
}

// ---- what the kit reports

void BluetoothViewModel::didUpdateGlasses(const GlassesRuntimeState& glasses)
{
    const bool nowConnected = glasses.connected();
    if (nowConnected)
        scanHint = std::nullopt;
    const bool wasConnected = glassesConnected();
    if (!nowConnected || !wasConnected)
        latestVersionInfo_.reset();
    glassesValues = glasses;
    hotspotEnabled = enabledHotspotStatus(glassesValues.get()).has_value();
    vorlenLiveVersions = resolveVorlenLiveVersions(glassesValues.get(), latestVersionInfo_);
    const bool freshCameraGlasses = !wasConnected && isVorlenLiveRuntime(glassesValues.get());
    if (!nowConnected) {
        applyDisconnectedState("Disconnected");
    } else if (!wasConnected) {
        refreshVorlenLiveVersionInfo();
        if (scanMode.get())
            pushScanButtonPreset();
        if (photoDestination.get() == PhotoDestination::glassesStorage)
            prepareGlassesPhotoPreview();
    }
    refreshGalleryServerStatusForCurrentHotspot(hotspotEnabled.get() ? galleryServerStatus.get()
                                                                     : std::string("Gallery server: hotspot off"));
    if (!freshCameraGlasses)
        maybeAutoCheckOta();
    append("STORE", summarize(glasses));
}

void BluetoothViewModel::didUpdateSdkState(const PhoneSdkRuntimeState& state)
{
    applySdkState(state);
    append("BLE", summarize(state));
}

void BluetoothViewModel::didUpdateScan(const BluetoothScanState& scan)
{
    discoveredDevices = scan.devices;
}

void BluetoothViewModel::didDiscover(const Device& device)
{
    append("BLE", "discovered " + device.name());
}

void BluetoothViewModel::didChangeDefaultDevice(const std::optional<Device>& device)
{
    savePersistedDefaultDevice(defaults_, device);
    bluetoothValues = sdk_->sdkState();
    if (device)
        append("BLE", "saved default " + device->name());
}

void BluetoothViewModel::didLog(const std::string& message)
{
    append("LIVE", message);
}

void BluetoothViewModel::didFail(const BluetoothSdkError& error)
{
    append("TX", error.description());
}

void BluetoothViewModel::didReceive(const BluetoothEvent& event)
{
    const auto& payload = event.payload();
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ButtonPressEvent>) {
                append("LIVE", "button " + e.buttonId + ": " + e.pressType);
            } else if constexpr (std::is_same_v<T, TouchEvent>) {
                append("LIVE", std::string(e.isSwipe() ? "swipe " : "touch ") +
                                   e.gestureName().value_or(summarize(e.values())));
            } else if constexpr (std::is_same_v<T, VoiceActivityDetectionStatusEvent>) {
                voiceActivityDetectionEnabled = e.voiceActivityDetectionEnabled();
                append("LIVE", e.voiceActivityDetectionEnabled() ? "voice activity detection enabled"
                                                                 : "voice activity detection disabled");
            } else if constexpr (std::is_same_v<T, SpeakingStatusEvent>) {
                speaking = e.speaking();
            } else if constexpr (std::is_same_v<T, WifiStatusEvent>) {
                applyWifiStatus(e);
            } else if constexpr (std::is_same_v<T, HotspotStatusEvent>) {
                handleRawEvent("hotspot_status_change", e.values());
            } else if constexpr (std::is_same_v<T, HotspotErrorEvent>) {
                handleRawEvent("hotspot_error", e.values);
            } else if constexpr (std::is_same_v<T, VideoRecordingStatusEvent>) {
                handleVideoRecordingStatus(e);
            } else if constexpr (std::is_same_v<T, MediaUploadEvent>) {
                handleMediaUpload(e);
            } else if constexpr (std::is_same_v<T, StreamStatusEvent>) {
                handleStreamStatus(e.status);
            } else if constexpr (std::is_same_v<T, OtaStatusEvent>) {
                applyOtaStatus(e);
            } else if constexpr (std::is_same_v<T, VersionInfoResult>) {
                handleVersionInfoEvent(e);
            } else if constexpr (std::is_same_v<T, RawEvent>) {
                handleRawEvent(e.name, e.values);
            } else if constexpr (std::is_same_v<T, MicHealthEvent> || std::is_same_v<T, PhotoStatusEvent> ||
                                 std::is_same_v<T, CameraStatusEvent> || std::is_same_v<T, KeepAliveAckEvent> ||
                                 std::is_same_v<T, BesCrashDetectedEvent> ||
                                 std::is_same_v<T, LocalTranscriptionEvent>) {
                append("LIVE", event.description());
            }
            // Photo responses, LED answers, start acknowledgements and settings acknowledgements are awaited by
            // the commands that asked for them.
        },
        payload);
}

void BluetoothViewModel::applyWifiStatus(const WifiStatusEvent& event)
{
    if (glassesValues.get())
        glassesValues = withWifi(*glassesValues.get(), event.status);
    else
        glassesValues = sdk_->glasses();
    maybeAutoCheckOta();
    if (const auto* on = event.status.connected())
        append("STORE", "Wi-Fi " + on->ssid);
    else
        append("STORE", "Wi-Fi disconnected");
}

void BluetoothViewModel::handleRawEvent(const std::string& name, const MessageDictionary& values)
{
    if (name == "button_press") {
        append("LIVE", "button " + stringValue(values, "buttonId").value_or("") + ": " +
                           stringValue(values, "pressType").value_or(""));
    } else if (name == "touch_event") {
        append("LIVE", "touch " + summarize(values));
    } else if (name == "battery_status") {
        const auto level = intValue(values, "level").value_or(-1);
        const auto charging = boolValue(values, "charging").value_or(false);
        if (glassesValues.get())
            glassesValues = withBattery(*glassesValues.get(), level, charging);
        append("STORE", "battery " + std::to_string(level) + "%");
    } else if (name == "hotspot_status_change") {
        auto status = HotspotStatus::fromValues(values).value_or(HotspotStatus::disabled());
        hotspotEnabled = enabledHotspotStatus(status).has_value();
        if (glassesValues.get())
            glassesValues = withHotspot(*glassesValues.get(), status);
        refreshGalleryServerStatusForCurrentHotspot("Gallery server: hotspot off");
        append("STORE", "hotspot " + summarize(withoutPassword(values)));
    } else if (name == "hotspot_error") {
        hotspotEnabled = false;
        galleryServerReachable = false;
        galleryServerStatus = "Gallery server: hotspot error";
        if (glassesValues.get())
            glassesValues = withHotspot(*glassesValues.get(), HotspotStatus::disabled());
        append("TX", "hotspot error " + summarize(values));
    } else if (name == "photo_response") {
        // Answered through the photo request itself.
    } else if (name == "stream_status") {
        handleStreamStatus(StreamStatus::fromValues(values));
    } else {
        append("LIVE", name + " " + summarize(values));
    }
}

void BluetoothViewModel::didReceiveMicPcm(const MicPcmEvent& event)
{
    if (!micRecording.get())
        return;
    const auto& pcm = event.pcm();
    micPcmData_.insert(micPcmData_.end(), pcm.begin(), pcm.end());
    pcmFrames = pcmFrames.get() + 1;
    pcmBytes = pcmBytes.get() + static_cast<std::int64_t>(pcm.size());
}

void BluetoothViewModel::didReceiveMicLc3(const MicLc3Event& event)
{
    if (!micRecording.get())
        return;
    append("LIVE", "received LC3 mic frame while PCM recording is enabled (" + std::to_string(event.lc3().size()) +
                       " bytes, " + std::to_string(event.frameDurationMs()) + "ms)");
}

// ---- microphone recording and playback

void BluetoothViewModel::toggleMic()
{
    if (micRecording.get())
        runAction("Stop microphone", [this] { stopMicRecording(); });
    else
        runAction("Start microphone", [this] { startMicRecording(); });
}

void BluetoothViewModel::startMicRecording()
{
    requireConnected("stream microphone audio");
    stopMicPlayback();
    micPcmData_.clear();
    micRecordingUrl_.reset();
    micPlaybackHint = std::nullopt;
    lastMicDurationSeconds = std::nullopt;
    lastMicBytes = 0;
    pcmFrames = 0;
    pcmBytes = 0;
    micElapsedSeconds = 0;
    micStartedAt_ = Clock::now();
    sdk_->setMicState(true, true, false, false);
    micRecording = true;
    startMicElapsedTimer();
}

void BluetoothViewModel::startMicElapsedTimer()
{
    micElapsedTask_.reset();
    micElapsedTask_ = std::make_unique<RepeatingTimer>();
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    micElapsedTask_->start(std::chrono::milliseconds(250), [weak] {
        auto self = weak.lock();
        if (!self || !self->micStartedAt_)
            return;
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *self->micStartedAt_).count();
        self->micElapsedSeconds = std::max<std::int64_t>(elapsed, 0);
    });
}

void BluetoothViewModel::stopMicElapsedTimer()
{
    micElapsedTask_.reset();
    micStartedAt_.reset();
}

void BluetoothViewModel::stopMicRecording()
{
    if (glassesConnected())
        sdk_->setMicState(false, true, false, false);
    micRecording = false;
    stopMicElapsedTimer();
    const auto n = micPcmData_.size();
    if (n == 0) {
        micRecordingUrl_.reset();
        lastMicDurationSeconds = std::nullopt;
        lastMicBytes = 0;
        micPlaybackHint =
            std::string("No speech audio captured. Keep the glasses connected, speak while recording, and try again.");
        append("LIVE", "microphone stopped with no PCM data");
        return;
    }
    try {
        const auto file = env_.temporaryFolder / micRecordingFileName;
        writeFileAtomically(file, wavData(micPcmData_));
        micRecordingUrl_ = file;
        const double bytesPerSecond = static_cast<double>(micSampleRate) * micChannelCount * micBitsPerSample / 8;
        const auto audioSeconds = static_cast<std::int64_t>(std::ceil(static_cast<double>(n) / bytesPerSecond));
        lastMicDurationSeconds = std::max(micElapsedSeconds.get(), audioSeconds);
        lastMicBytes = static_cast<std::int64_t>(n);
        micPlaybackHint = std::nullopt;
        append("LIVE", "saved microphone WAV " + std::to_string(n) + " bytes");
    } catch (const std::exception& e) {
        micRecordingUrl_.reset();
        lastMicDurationSeconds = std::nullopt;
        lastMicBytes = 0;
        micPlaybackHint = "Failed to save microphone WAV: " + std::string(e.what());
        append("TX", "failed to save microphone WAV: " + std::string(e.what()));
    }
}

void BluetoothViewModel::playMicRecording()
{
    if (micPlaying.get())
        runAction("Stop mic playback", [this] { stopMicPlayback(); });
    else
        runAction("Play mic recording", [this] { startMicPlayback(false); });
}

void BluetoothViewModel::startMicPlayback(bool restart)
{
    if (!micRecordingUrl_ || lastMicBytes.get() <= 0)
        throw ExampleActionError("Record microphone audio before playback.");
    stopMicPlayback();
    try {
        auto outputName = requireGlassesAudioRoute();
        if (!env_.players)
            throw ExampleActionError("Could not start mic playback.");
        std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
        WavPlayerCallbacks callbacks;
        callbacks.finished = [weak](bool) {
            Runtime::shared().post([weak] {
                if (auto self = weak.lock())
                    self->stopMicPlayback();
            });
        };
        callbacks.decodeError = [weak](std::optional<std::string> description) {
            auto text = description.value_or("decode error");
            Runtime::shared().post([weak, text] {
                if (auto self = weak.lock()) {
                    self->append("TX", "mic playback failed: " + text);
                    self->stopMicPlayback();
                }
            });
        };
        auto player = env_.players->makePlayer(*micRecordingUrl_, std::move(callbacks));
        player->prepareToPlay();
        if (restart)
            player->setCurrentTime(0);
        micPlayer_ = std::move(player);
        micPlaying = true;
        micPlaybackHint = std::nullopt;
        sdk_->setOwnAppAudioPlaying(true);
        if (micPlayer_->play()) {
            append("LIVE", "playing through " + outputName);
            return;
        }
        stopMicPlayback();
        throw ExampleActionError("Could not start mic playback.");
    } catch (...) {
        auto description = errorDescription(std::current_exception());
        stopMicPlayback();
        micPlaybackHint = description;
        throw;
    }
}

std::string BluetoothViewModel::requireGlassesAudioRoute()
{
    if (!env_.audioRoute)
        throw ExampleActionError("No audio output is available.");
    env_.audioRoute->setPlaybackCategory();
    env_.audioRoute->activate();
    for (const auto& output : env_.audioRoute->currentOutputs())
        if (isBluetoothAudioOutput(output))
            return output.name;
    throw ExampleActionError("Pair/select the glasses in iOS Settings > Bluetooth before playback. iOS apps cannot "
                             "trigger classic Bluetooth audio pairing.");
}

void BluetoothViewModel::stopMicPlayback()
{
    const bool wasPlaying = micPlaying.get();
    if (micPlayer_)
        micPlayer_->stop();
    micPlayer_.reset();
    if (wasPlaying)
        sdk_->setOwnAppAudioPlaying(false);
    micPlaying = false;
    if (wasPlaying)
        micPlaybackHint = std::nullopt;
    if (env_.audioRoute)
        env_.audioRoute->deactivate();
}

void BluetoothViewModel::openBluetoothSettings()
{
    append("LIVE", "Open iOS Settings > Bluetooth and select the glasses as the audio output.");
    micPlaybackHint = std::string("Select the glasses in iOS Bluetooth settings, then return here and press Play.");
    if (!env_.urlOpener->open("App-Prefs:root=Bluetooth"))
        env_.urlOpener->openAppSettings();
}

// ---- RGB LED

BluetoothViewModel::LedPattern BluetoothViewModel::rgbLedRequest(const std::string& mode, const std::string& color)
{
    auto c = rgbLedColorFromRawValue(color);
    if (mode == "Solid")
        return {RgbLedAction::on, c, 30000, 0, 1};
    if (mode == "Pulse")
        return {RgbLedAction::on, c, 900, 900, 6};
    if (mode == "Blink")
        return {RgbLedAction::on, c, 250, 250, 12};
    return {RgbLedAction::off, std::nullopt, 0, 0, 0};
}

void BluetoothViewModel::selectLedMode(const std::string& mode)
{
    runAsyncAction("RGB LED " + mode, [this, mode]() -> awaitable<void> {
        requireConnected("control the RGB LED");
        ledMode = mode;
        co_await sendRgbLedRequest(mode, ledColor.get());
    });
}

void BluetoothViewModel::selectLedColor(const std::string& color)
{
    runAsyncAction("RGB LED color " + upper(color), [this, color]() -> awaitable<void> {
        requireConnected("control the RGB LED");
        if (!validLedColors_.count(color))
            throw ExampleActionError("Unsupported RGB LED color: " + color);
        ledColor = color;
        if (ledMode.get() != "Off")
            co_await sendRgbLedRequest(ledMode.get(), color);
    });
}

awaitable<void> BluetoothViewModel::sendRgbLedRequest(std::string mode, std::string color)
{
    auto pattern = rgbLedRequest(mode, color);
    RgbLedRequest request{uniqueTimedRequestId("rgb-"),
                          std::string("com.vorlen.bluetoothsdk.example.ios"),
                          pattern.action,
                          pattern.color,
                          pattern.onDurationMs,
                          pattern.offDurationMs,
                          pattern.count};
    auto answer = co_await sdk_->rgbLedControl(std::move(request));
    append("LIVE", "RGB LED ack " + answer.requestId());
}

} // namespace vorlen::example
