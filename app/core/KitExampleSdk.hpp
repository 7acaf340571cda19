/*
 * Declares the adapter that stands between the view model and the kit's facade, being an
 * ExampleSdk to the one and a delegate to the other. Calls travel down through kit_ and events
 * travel up through listener_, with a separate registration for Bluetooth changes. An instance is
 * made by create(), given its listener by setListener(), and closed by invalidate(). Ownership
 * runs downwards only: the adapter owns the facade and holds the listener and the Bluetooth
 * watcher weakly.
 */
#pragma once

#include "core/ExampleSdk.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKDelegate.hpp"

#include <nlohmann/json.hpp>

#include <memory>

namespace vorlen {
// A forward declaration is enough, since the class only holds a weak_ptr to it; the full header is
// needed where the watcher is called.
class BluetoothAvailability;
}

namespace vorlen::example {

// The view model's kit: every call goes to the real facade, and the facade's delegate callbacks go on to the
// listener. Lives on the kit's main loop; the facade holds it (its delegate) weakly, it holds the facade.
class KitExampleSdk : public ExampleSdk,
                      public VorlenBluetoothSDKDelegate,
                      public std::enable_shared_from_this<KitExampleSdk> {
public:
    // Becomes the facade's delegate at once.
    static std::shared_ptr<KitExampleSdk> create(std::shared_ptr<VorlenBluetoothSDK> kit);

    // std::make_shared needs a public constructor, so this tag marks it as meant for create(). An
    // adapter built another way would be neither the facade's delegate nor registered for
    // Bluetooth changes.
    struct Private {};
    KitExampleSdk(Private, std::shared_ptr<VorlenBluetoothSDK> kit);

    // The reference is good only as long as something holds the facade; keep the adapter alive
    // while using it.
    VorlenBluetoothSDK& kit() const { return *kit_; }

    // ---- ExampleSdk
    void setListener(std::weak_ptr<ExampleSdkListener> listener) override;
    void invalidate() override;

    // Returns a snapshot by value. It does not follow later changes, which arrive through
    // didUpdateGlasses().
    GlassesRuntimeState glasses() const override;
    PhoneSdkRuntimeState sdkState() const override;
    BluetoothUnavailableReason bluetoothUnavailableReason() const override;
    void setDefaultDevice(const std::optional<Device>& device) override;
    RingStatus ring() const override;
    void forgetRing() override;
    // Can be true while glasses() shows nothing connected, because it looks at the system's
    // connected peripherals and not at the kit's state.
    bool holdsLinkToGlassesOf(DeviceModel model) const override;

    std::shared_ptr<ScanSession> scan(DeviceModel model, double timeoutSeconds, ResultsCallback onResults,
                                      DiagnosticCallback onDiagnostic, ResultsCallback onComplete) override;
    void connect(const Device& device, ConnectOptions options) override;
    void connectDefault(ConnectOptions options) override;
    void disconnect() override;
    void cancelGlassesConnect() override;
    // Here and in the other awaitable operations nothing happens until the result is awaited; a
    // discarded awaitable sends no request.
    awaitable<void> unpair() override;

    awaitable<void> displayText(std::string text, std::int64_t x, std::int64_t y, std::int64_t size) override;
    awaitable<void> clearDisplay() override;
    awaitable<SettingsAckEvent> setGalleryModeEnabled(bool enabled) override;
    awaitable<SettingsAckEvent> setTouchGestureDefaultBehaviorEnabled(TouchGesture gesture, bool enabled) override;
    awaitable<void> setVoiceActivityDetectionEnabled(bool enabled) override;

    // Four bools in a row: the compiler accepts them in a wrong order, so check the order at each
    // call.
    void setMicState(bool enabled, bool useGlassesMic, bool sendTranscript, bool sendLc3Data) override;
    awaitable<void> waitForMicOff() override;
    void setOwnAppAudioPlaying(bool playing) override;

    // The Wi-Fi and hotspot operations throw BluetoothSdkError "unsupported_device" at the
    // co_await when the glasses are known to be another model.
    awaitable<std::vector<WifiScanResult>> requestWifiScan() override;
    awaitable<WifiStatusEvent> sendWifiCredentials(std::string ssid, std::string password) override;
    awaitable<MessageDictionary> forgetWifiNetwork(std::string ssid) override;
    awaitable<HotspotStatusEvent> setHotspotState(bool enabled) override;
    // The app's own operation: this build has no Wi-Fi debugging, so it always fails with WifiAdbUnavailableError.
    awaitable<void> setWifiAdbState(bool enabled) override;
    // Belongs with setWifiAdbState(): as long as that one always fails, this has to stay false.
    bool providesWifiAdb() const override { return false; }

    awaitable<bool> checkForOtaUpdate() override;
    awaitable<OtaStartAckEvent> startOtaUpdate() override;
    awaitable<OtaQueryResult> sendOtaQueryStatus() override;
    awaitable<VersionInfoResult> requestVersionInfo() override;

    awaitable<RgbLedControlResponseEvent> rgbLedControl(RgbLedRequest request) override;
    awaitable<StreamStatusEvent> startStream(StreamRequest request) override;
    awaitable<StreamStatusEvent> stopStream() override;
    awaitable<PhotoResponseEvent> requestPhoto(PhotoRequest request) override;
    awaitable<SettingsAckEvent> setPhotoCaptureDefaults(PhotoCaptureDefaults defaults) override;
    awaitable<CameraFovResult> setCameraFov(CameraFov fov) override;
    // Stores a value for later connections, whereas setCameraFov() sends one to the present
    // glasses and awaits the result.
    void setConnectionCameraFov(const CameraFov& fov) override;
    awaitable<CameraStatusEvent> warmUpCamera(std::optional<std::string> requestId, PhotoSize size, PhotoMode mode,
                                              std::optional<double> exposureTimeNs, std::int64_t durationMs,
                                              std::optional<bool> zsl, std::optional<bool> mfnr) override;
    awaitable<VideoRecordingStatusEvent> startVideoRecording(VideoRecordingRequest request) override;
    awaitable<VideoRecordingStatusEvent> queryVideoRecordingStatus(std::string requestId) override;
    awaitable<VideoRecordingStatusEvent> stopVideoRecording(std::string requestId,
                                                            std::optional<std::string> webhookUrl,
                                                            std::optional<std::string> authToken) override;

    // ---- VorlenBluetoothSDKDelegate (didUpdate and didStopScan keep their empty defaults)
    void didUpdateGlasses(VorlenBluetoothSDK& sdk, const GlassesRuntimeState& glasses) override;
    // These callbacks are called by the facade, not by the app. Each hands its event to the
    // listener, if one is alive, before it returns.
    void didUpdateSdkState(VorlenBluetoothSDK& sdk, const PhoneSdkRuntimeState& state) override;
    void didUpdateScan(VorlenBluetoothSDK& sdk, const BluetoothScanState& scan) override;
    void didDiscover(VorlenBluetoothSDK& sdk, const Device& device) override;
    void didReceive(VorlenBluetoothSDK& sdk, const BluetoothEvent& event) override;
    void didReceiveMicPcm(VorlenBluetoothSDK& sdk, const MicPcmEvent& event) override;
    void didReceiveMicLc3(VorlenBluetoothSDK& sdk, const MicLc3Event& event) override;
    void didChangeDefaultDevice(VorlenBluetoothSDK& sdk, const std::optional<Device>& device) override;
    void didLog(VorlenBluetoothSDK& sdk, const std::string& message) override;
    void didFail(VorlenBluetoothSDK& sdk, const BluetoothSdkError& error) override;

private:
    // Returns quietly when the command may go on and throws otherwise, so it must come before the
    // kit is asked.
    void requireCameraGlasses() const;
    // May be called repeatedly; after the first call there is no id left to remove.
    void stopWatchingBluetooth();

    // Never null after create(), and not reassigned, so methods use it without a check. Coroutines
    // copy it before they suspend.
    std::shared_ptr<VorlenBluetoothSDK> kit_;
    // Weak, so a listener that owns the adapter forms no cycle with it. Lock it for each use and
    // expect it to be empty.
    std::weak_ptr<ExampleSdkListener> listener_;
    // Registered at creation and removed by invalidate(); the listener holds the adapter weakly, so one left behind
    // (a process that ends with the adapter never invalidated) reaches nothing.
    std::weak_ptr<BluetoothAvailability> availability_;
    // Empty when nothing is registered. The id has a meaning only for the watcher in
    // availability_, so the two are set together and must be used together.
    std::optional<BleUuid> availabilityListener_;
};

} // namespace vorlen::example
