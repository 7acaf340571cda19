#include "core/BluetoothViewModel.hpp"

#include "core/BluetoothViewModelDetail.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"

namespace vorlen::example {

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
        std::shared_ptr<ScanSession> session;
        try {
            session = sdk_->scan(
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
        } catch (...) {
            // The Bluetooth notice and the action line say why; the scan hint is for glasses held elsewhere.
            rethrowExplainingBluetooth(std::current_exception());
        }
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
        try {
            sdk_->connect(*device, detail::defaultConnectOptions);
        } catch (...) {
            rethrowExplainingBluetooth(std::current_exception());
        }
    });
}

void BluetoothViewModel::connect()
{
    runAction("Connect", [this] {
        try {
            sdk_->connectDefault(detail::defaultConnectOptions);
        } catch (...) {
            rethrowExplainingBluetooth(std::current_exception());
        }
    });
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
    forgetLitLed();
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
    wifiAdbFailure = std::nullopt;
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
        const auto base =
            videoPreviewDetails.get().value_or(VideoPreviewDetails::pending("", "error", webhookUrl.get()));
        videoPreviewDetails = base.updated({.error = "Disconnected before video upload completed", .state = "error"});
        cameraStatus = "Disconnected before video upload completed";
    }
}

} // namespace vorlen::example
