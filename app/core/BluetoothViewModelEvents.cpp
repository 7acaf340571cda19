#include "core/BluetoothViewModel.hpp"

#include "core/BluetoothViewModelDetail.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/OtaIdentity.hpp"
#include "core/StatusLabels.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>
#include <utility>

namespace vorlen::example {

namespace {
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
} // namespace

std::string summarize(const GlassesRuntimeState& state)
{
    std::vector<std::string> parts{"connection: " + std::string(rawValue(state.connection())),
                                   std::string("ready: ") + (state.ready() ? "true" : "false")};
    if (auto battery = state.battery(); battery && battery->level)
        parts.push_back("battery: " + std::to_string(*battery->level) + "%");
    // Glasses other than the camera glasses have no Wi-Fi to be "not connected" to, as their Device card says.
    const std::optional<GlassesRuntimeState> glasses(state);
    const bool lacksWifi = lacksCameraGlassesFeatures(glasses) && !connectedWifiStatus(glasses);
    if (state.wifi())
        parts.push_back("wifi: " + (lacksWifi ? std::string("none on these glasses") : wifiLabel(state)));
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

// The kit keeps a gallery-mode flag whatever the glasses; beside glasses without the mode it would mislead.
std::string summarize(const PhoneSdkRuntimeState& state, bool galleryModeAvailable)
{
    return std::string("searching: ") + (state.searching ? "true" : "false") +
           ", wifiScanResults: " + std::to_string(state.wifiScanResults.size()) +
           (galleryModeAvailable
                ? std::string(", galleryModeEnabled: ") + (state.galleryMode.enabled ? "true" : "false")
                : std::string(", galleryMode: none on these glasses"));
}

// ---- what the kit reports

void BluetoothViewModel::didUpdateGlasses(const GlassesRuntimeState& glasses)
{
    const bool nowConnected = glasses.connected();
    if (nowConnected && leavingGlasses_) {
        append("STORE", summarize(glasses));
        return;
    }
    if (!nowConnected)
        leavingGlasses_ = false;
    if (nowConnected) {
        scanHint = std::nullopt;
        unpairNote = std::nullopt;
        if (const auto& pairing = pairingDevice.get();
            pairing && !ControllerTypes::contains(deviceType(pairing->model())))
            endPairing();
    }
    const bool wasConnected = glassesConnected();
    const bool wentOffWifi = wasConnected && !nowConnected && glassesWifiReported.get() && !glassesWifiConnected();
    if (!nowConnected || !wasConnected)
        latestVersionInfo_.reset();
    glassesValues = glasses;
    hotspotEnabled = enabledHotspotStatus(glassesValues.get()).has_value();
    vorlenLiveVersions = resolveVorlenLiveVersions(glassesValues.get(), latestVersionInfo_);
    const bool freshCameraGlasses = !wasConnected && isVorlenLiveRuntime(glassesValues.get());
    if (!nowConnected) {
        applyDisconnectedState("Disconnected");
        if (wasConnected)
            awaitOtaReturn(wentOffWifi);
    } else if (!wasConnected) {
        endOtaReturnWait();
        const bool firstSinceUnpair = std::exchange(unpairedSinceConnect_, false);
        // The line the disconnection left would contradict the glasses now connected.
        const auto& stream = streamStatus.get();
        if (!streamActive() && (stream == "Disconnected" || stream == "Disconnecting" || stream == "Unpaired" ||
                                (stream.starts_with(detail::streamEndedBefore) && !streamStopOwed.get())))
            streamStatus = "Ready to start stream";
        // So would a tap's "Connect glasses first to ..." made while none were connected.
        if (std::exchange(wifiStatusOfNoGlasses_, false)) {
            wifiStatus = std::nullopt;
            wifiStatusFailed = false;
        }
        // As would a camera line of no glasses, of a tap while none were connected, or of the glasses unpaired.
        if (firstSinceUnpair || cameraStatus.get() == detail::noGlassesCameraStatus ||
            cameraStatus.get().rfind("Connect glasses first to ", 0) == 0)
            setPhotoDestinationStatus(photoDestination.get());
        forgetMicCutHint();
        resumeDirectStreamStatus();
        refreshVorlenLiveVersionInfo();
        askAfterInterruptedOta();
        readBackVideoRecordingOnConnect();
        confirmGalleryModeOnConnect();
        if (scanMode.get())
            pushScanButtonPreset();
        if (photoDestination.get() == PhotoDestination::glassesStorage)
            prepareGlassesPhotoPreview();
        if (ringAfterGlasses_)
            connectPairedRing();
        keepConnectedGlassesAsDefault();
    }
    // Gone glasses keep the disconnected state's line: no switch-off was sent, and their hotspot may be on still.
    if (nowConnected)
        refreshGalleryServerStatusForCurrentHotspot(hotspotEnabled.get() ? galleryServerStatus.get()
                                                                         : std::string("Gallery server: hotspot off"));
    if (!freshCameraGlasses)
        maybeAutoCheckOta();
    followSavedGlassesSearch();
    refreshRing();
    append("STORE", summarize(glasses));
}

void BluetoothViewModel::didUpdateSdkState(const PhoneSdkRuntimeState& state)
{
    applySdkState(state);
    refreshRing();
    // Only the camera glasses have a gallery mode: the glasses in hand, else those of the model picked to scan for.
    append("BLE", summarize(state, !glassesInHandLackCamera(glassesValues.get(), state, selectedScanModel.get())));
}

void BluetoothViewModel::didUpdateScan(const BluetoothScanState& scan)
{
    // The simulated glasses listed by the app are none of the kit's results, which stay empty for them.
    if (listsSimulatedGlasses_ && scan.devices.empty())
        return;
    // The kit keeps the last scan's results after a stop: those of another model than the one picked are not listed.
    const bool ringUnlisted = ringUnlistedAtScan_ == scanNumber_;
    noteScanSignals(scan);
    // Only a search running now: the kit lists the last one's results again after its end.
    if (scan.active)
        noteSavedGlassesFound(scan.devices);
    std::vector<Device> devices;
    for (const auto& device : scan.devices)
        if (device.model() == selectedScanModel.get() &&
            !(ringUnlisted && ControllerTypes::contains(deviceType(device.model()))))
            devices.push_back(device);
    discoveredDevices = std::move(devices);
}

void BluetoothViewModel::noteScanSignals(const BluetoothScanState& scan)
{
    // Only the glasses in hand have their reading shown: those connected or saved, or any the latest scan listed to be
    // picked. Older scans' readings go and a long list is cut, so a crowded room's repeated scans do not grow what
    // every snapshot sends.
    constexpr std::size_t maxScanSignals = 64;
    const auto& old = scanSignals.get();
    const auto& phone = bluetoothValues.get();
    const auto& glasses = glassesValues.get();
    std::vector<std::pair<DeviceModel, std::string>> inHand;
    if (const auto info = connectedGlassesInfo(glasses); isGlassesConnected(glasses) && info && info->deviceModel)
        inHand.emplace_back(*info->deviceModel, deviceLabel(glasses, phone));
    if (phone && phone->defaultDevice)
        inHand.emplace_back(phone->defaultDevice->model(), deviceName(*phone->defaultDevice));

    const auto find = [](const std::vector<ScanSignal>& in, DeviceModel model, const std::string& name) {
        return std::find_if(in.begin(), in.end(),
                            [&](const ScanSignal& known) { return known.model == model && known.name == name; });
    };
    const auto reading = [&](const Device& device) {
        const auto name = deviceName(device);
        // The kit lists the last scan's results again after its end: a reading it did not take anew keeps its time.
        if (const auto it = find(old, device.model(), name);
            it != old.end() && it->rssi == *device.rssi() && !scan.active)
            return *it;
        return ScanSignal{device.model(), name, *device.rssi(), Clock::wallMillis()};
    };
    std::vector<ScanSignal> signals;
    for (const auto& held : inHand) {
        // Named copies, not a structured binding: clang 14 cannot capture bindings in the lambda below.
        const DeviceModel model = held.first;
        const std::string& name = held.second;
        if (find(signals, model, name) != signals.end())
            continue;
        const auto listed = std::find_if(scan.devices.begin(), scan.devices.end(), [&](const Device& device) {
            return device.rssi() && device.model() == model && deviceName(device) == name;
        });
        if (listed != scan.devices.end())
            signals.push_back(reading(*listed));
        else if (const auto it = find(old, model, name); it != old.end())
            signals.push_back(*it);
    }
    for (const auto& device : scan.devices) {
        if (signals.size() >= maxScanSignals)
            break;
        if (device.rssi() && find(signals, device.model(), deviceName(device)) == signals.end())
            signals.push_back(reading(device));
    }
    if (signals != old)
        scanSignals = std::move(signals);
}

void BluetoothViewModel::didDiscover(const Device& device)
{
    append("BLE", "discovered " + device.name());
    noteSavedGlassesFound({device});
}

void BluetoothViewModel::didChangeDefaultDevice(const std::optional<Device>& device)
{
    savePersistedDefaultDevice(defaults_, device);
    if (device)
        dropStartStoreProblem(savedGlassesProblem_);
    bluetoothValues = sdk_->sdkState();
    // Glasses are paired again, connected or not: the camera line speaks of them, not of none.
    if (device && cameraStatus.get() == detail::noGlassesCameraStatus)
        setPhotoDestinationStatus(photoDestination.get());
    if (device)
        append("BLE", "saved default " + device->name());
}

// The kit reattaches glasses it remembers on its own (a scan's first look does, when the run handed it no default, as
// after a saved record the start could not read) and makes their model and address its default, but not their name:
// a default the app cannot save, which its report of takes the old record away. The glasses' name completes it.
void BluetoothViewModel::keepConnectedGlassesAsDefault()
{
    const auto info = connectedGlassesInfo(glassesValues.get());
    const auto kept = sdk_->sdkState().defaultDevice;
    if (!info || !info->bluetoothName || info->bluetoothName->empty() || !kept || !kept->name().empty() ||
        info->deviceModel != kept->model())
        return;
    sdk_->setDefaultDevice(Device(kept->model(), *info->bluetoothName, kept->identifier(), std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt));
}

void BluetoothViewModel::didLog(const std::string& message)
{
    // The ring driver's words for each connect of the ring, for one that reaches the ring by its kept identity
    // rather than by a search, and for the ring found and linked on its way to ready, or let go.
    if (message.rfind("R1: connectById(", 0) == 0 && ringReconnectingStraight.get())
        ringReconnectingStraight = false;
    else if (message.rfind("R1: Reconnecting by UUID to ", 0) == 0)
        ringReconnectingStraight = true;
    const auto said = [&](std::string_view start) { return message.starts_with(start); };
    if (said("R1: Connected to "))
        ringLinked_ = true;
    else if (said("R1: connectById(") || said("R1: findCompatibleDevices()") || said("R1: disconnect()") ||
             said("R1: Disconnected") || said("R1: Failed to connect"))
        ringLinked_ = false;
    // The kit's Bluetooth trace lines are counted and filtered with the other Bluetooth events.
    append(message.rfind("BLE_TRACE ", 0) == 0 ? "BLE" : "LIVE", message);
}

void BluetoothViewModel::didFail(const BluetoothSdkError& error)
{
    append("TX", error.description());
}

void BluetoothViewModel::didChangeBluetoothAvailability()
{
    refreshBluetoothUnavailable();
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
                // Detection switched off reports nothing more: what it last reported ends with it.
                if (!e.voiceActivityDetectionEnabled())
                    speaking = std::nullopt;
                append("LIVE", e.voiceActivityDetectionEnabled() ? "voice activity detection enabled"
                                                                 : "voice activity detection disabled");
            } else if constexpr (std::is_same_v<T, SpeakingStatusEvent>) {
                // A report the glasses sent before a Disconnect the app already shows speaks of nobody in hand, and one
                // sent as the detection or the microphone went off of nothing the glasses still listen to.
                if (glassesConnected() && voiceActivityDetectionEnabled.get() && micRecording.get())
                    speaking = e.speaking();
            } else if constexpr (std::is_same_v<T, WifiStatusEvent>) {
                applyWifiStatus(e);
            } else if constexpr (std::is_same_v<T, HotspotStatusEvent>) {
                handleRawEvent("hotspot_status_change", e.values());
            } else if constexpr (std::is_same_v<T, HotspotErrorEvent>) {
                handleRawEvent("hotspot_error", e.values);
            } else if constexpr (std::is_same_v<T, VideoRecordingStatusEvent>) {
                if (e.requestId() != videoStatusQueryId_ || e.status() != "recording_status")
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
    glassesWifiReported = isGlassesConnected(glassesValues.get());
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
        append("STORE", "hotspot " + summarize(detail::withoutPassword(values)));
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

} // namespace vorlen::example
