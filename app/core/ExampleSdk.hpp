#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"
#include "vorlen/types/BluetoothEvent.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/CameraFov.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/types/MicPcmEvent.hpp"
#include "vorlen/types/OtaStatusEvent.hpp"
#include "vorlen/types/PhotoRequest.hpp"
#include "vorlen/types/PhotoResponse.hpp"
#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/RgbLedRequest.hpp"
#include "vorlen/types/ScanSession.hpp"
#include "vorlen/types/StreamRequest.hpp"
#include "vorlen/types/StreamStatusEvent.hpp"
#include "vorlen/types/TouchGesture.hpp"
#include "vorlen/types/VersionInfoResult.hpp"
#include "vorlen/types/VideoRecordingRequest.hpp"
#include "vorlen/types/VorlenBluetoothState.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {

// The ring beside the glasses as the kit's store tells of it: the "controller" keys the ring's driver writes under
// "glasses", and the ring identifier it writes under "bluetooth".
struct RingStatus {
    bool connected = false;
    std::optional<std::int64_t> batteryLevel; // percent, while connected and once the ring reported one
    std::string name;                         // the ring identifier of its advertised name; empty before one is known
    friend bool operator==(const RingStatus&, const RingStatus&) = default;
};

// The strength the phone measured of glasses' advertisement when a scan last listed them, and when (wall clock, ms).
struct ScanSignal {
    DeviceModel model;
    std::string name; // as the scan listed them
    std::int64_t rssi;
    std::int64_t atWallMillis;
    friend bool operator==(const ScanSignal&, const ScanSignal&) = default;
};

// What the view model hears from the kit, on the main loop.
class ExampleSdkListener {
public:
    virtual ~ExampleSdkListener() = default;
    virtual void didUpdateGlasses(const GlassesRuntimeState& glasses) = 0;
    virtual void didUpdateSdkState(const PhoneSdkRuntimeState& state) = 0;
    virtual void didUpdateScan(const BluetoothScanState& scan) = 0;
    virtual void didDiscover(const Device& device) = 0;
    virtual void didReceive(const BluetoothEvent& event) = 0;
    virtual void didReceiveMicPcm(const MicPcmEvent& event) = 0;
    virtual void didReceiveMicLc3(const MicLc3Event& event) = 0;
    virtual void didChangeDefaultDevice(const std::optional<Device>& device) = 0;
    virtual void didLog(const std::string& message) = 0;
    virtual void didFail(const BluetoothSdkError& error) = 0;
    // The phone's Bluetooth became usable or stopped being so; the kit reports nothing else when only that changed.
    virtual void didChangeBluetoothAvailability() = 0;
};

// The members of the kit facade that the view model calls. Synchronous members throw BluetoothSdkError;
// asynchronous ones are coroutines on the main loop that complete with the glasses' answer or throw.
class ExampleSdk {
public:
    using ResultsCallback = std::function<void(const std::vector<Device>&)>;
    using DiagnosticCallback = std::function<void(const ScanDiagnostic&)>;

    virtual ~ExampleSdk() = default;

    // Held weakly.
    virtual void setListener(std::weak_ptr<ExampleSdkListener> listener) = 0;
    virtual void invalidate() = 0;

    virtual GlassesRuntimeState glasses() const = 0;
    virtual PhoneSdkRuntimeState sdkState() const = 0;
    // Why Bluetooth cannot be used on this machine, as far as the kit's backend can tell; none while it can.
    virtual BluetoothUnavailableReason bluetoothUnavailableReason() const = 0;
    virtual void setDefaultDevice(const std::optional<Device>& device) = 0;
    // A kit without a ring reports none.
    virtual RingStatus ring() const { return {}; }
    // Lets the ring go, and forgets it as the one the kit brings back with the glasses; a kit without a ring has none.
    virtual void forgetRing() {}
    // Whether the phone holds a link to glasses of the model, made by the kit's connect or by anyone: the glasses are
    // there, whether or not they ever became ready. A kit that cannot tell reports none.
    virtual bool holdsLinkToGlassesOf(DeviceModel) const { return false; }

    // onComplete hears the last results when the scan ends, by its time-out or by a stop.
    virtual std::shared_ptr<ScanSession> scan(DeviceModel model, double timeoutSeconds, ResultsCallback onResults,
                                              DiagnosticCallback onDiagnostic, ResultsCallback onComplete) = 0;
    virtual void connect(const Device& device, ConnectOptions options) = 0;
    virtual void connectDefault(ConnectOptions options) = 0;
    virtual void disconnect() = 0;
    // Ends the glasses' connect and leaves the ring beside them as it is; a kit without a ring just disconnects.
    virtual void cancelGlassesConnect() { disconnect(); }
    virtual awaitable<void> unpair() = 0;

    virtual awaitable<void> displayText(std::string text, std::int64_t x, std::int64_t y, std::int64_t size) = 0;
    virtual awaitable<void> clearDisplay() = 0;
    virtual awaitable<SettingsAckEvent> setGalleryModeEnabled(bool enabled) = 0;
    virtual awaitable<SettingsAckEvent> setTouchGestureDefaultBehaviorEnabled(TouchGesture gesture, bool enabled) = 0;
    virtual awaitable<void> setVoiceActivityDetectionEnabled(bool enabled) = 0;

    virtual void setMicState(bool enabled, bool useGlassesMic, bool sendTranscript, bool sendLc3Data) = 0;
    // The kit's verdict on the microphone switch-off the last setMicState(false) sent; its error when it failed.
    virtual awaitable<void> waitForMicOff() = 0;
    virtual void setOwnAppAudioPlaying(bool playing) = 0;

    virtual awaitable<std::vector<WifiScanResult>> requestWifiScan() = 0;
    virtual awaitable<WifiStatusEvent> sendWifiCredentials(std::string ssid, std::string password) = 0;
    // The forget result's dictionary.
    virtual awaitable<MessageDictionary> forgetWifiNetwork(std::string ssid) = 0;
    virtual awaitable<HotspotStatusEvent> setHotspotState(bool enabled) = 0;
    virtual awaitable<void> setWifiAdbState(bool enabled) = 0;
    // False where setWifiAdbState can only fail with WifiAdbUnavailableError, known before any call.
    virtual bool providesWifiAdb() const = 0;

    virtual awaitable<bool> checkForOtaUpdate() = 0;
    virtual awaitable<OtaStartAckEvent> startOtaUpdate() = 0;
    // The glasses' latest update report; it also reaches the listener as an OtaStatusEvent.
    virtual awaitable<OtaQueryResult> sendOtaQueryStatus() = 0;
    virtual awaitable<VersionInfoResult> requestVersionInfo() = 0;

    virtual awaitable<RgbLedControlResponseEvent> rgbLedControl(RgbLedRequest request) = 0;

    virtual awaitable<StreamStatusEvent> startStream(StreamRequest request) = 0;
    virtual awaitable<StreamStatusEvent> stopStream() = 0;
    virtual awaitable<PhotoResponseEvent> requestPhoto(PhotoRequest request) = 0;
    virtual awaitable<SettingsAckEvent> setPhotoCaptureDefaults(PhotoCaptureDefaults defaults) = 0;
    virtual awaitable<CameraFovResult> setCameraFov(CameraFov fov) = 0;
    // The field of view the kit gives camera glasses each time they become ready, until an apply stores the one the
    // glasses confirmed in its place. Sends nothing by itself.
    virtual void setConnectionCameraFov(const CameraFov& fov) = 0;
    virtual awaitable<CameraStatusEvent> warmUpCamera(std::optional<std::string> requestId, PhotoSize size,
                                                      PhotoMode mode, std::optional<double> exposureTimeNs,
                                                      std::int64_t durationMs, std::optional<bool> zsl,
                                                      std::optional<bool> mfnr) = 0;
    virtual awaitable<VideoRecordingStatusEvent> startVideoRecording(VideoRecordingRequest request) = 0;
    virtual awaitable<VideoRecordingStatusEvent> stopVideoRecording(std::string requestId,
                                                                    std::optional<std::string> webhookUrl,
                                                                    std::optional<std::string> authToken) = 0;
    virtual awaitable<VideoRecordingStatusEvent> queryVideoRecordingStatus(std::string requestId) = 0;
};

// The app's own Wi-Fi debugging stand-in: this build of the kit has no such operation, so it always fails.
class WifiAdbUnavailableError : public std::runtime_error {
public:
    WifiAdbUnavailableError();
    static constexpr const char* domain = "VorlenExample";
    static constexpr int code = 1627;
};

} // namespace vorlen::example
