/*
 * Adapts the kit's facade to the interface the view model uses. Requests go down to the facade,
 * some of them only after requireCameraGlasses() has let them through, and their results return to
 * the awaiting caller. Events come back up through the delegate callbacks, which pass them to the
 * weakly held listener, and changes of Bluetooth availability arrive on a separate path from the
 * watcher. create() has to be the way in, because it sets up both upward paths; invalidate() takes
 * the watcher down and then the kit.
 */
#include "core/KitExampleSdk.hpp"

#include "core/GlassesPredicates.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/utils/BluetoothAvailability.hpp"
#include "vorlen/utils/ConnectedDeviceMatcher.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <utility>

namespace vorlen::example {

// The wiring is done here and not in the constructor because both the delegate and the weak
// pointer need a shared_ptr that already owns the adapter; inside the constructor none exists yet.
// kit must not be null, since it is dereferenced at once.
std::shared_ptr<KitExampleSdk> KitExampleSdk::create(std::shared_ptr<VorlenBluetoothSDK> kit)
{
    auto adapter = std::make_shared<KitExampleSdk>(Private{}, std::move(kit));
    adapter->kit_->setDelegate(adapter);
    // The kit tells its delegate of a change of Bluetooth only through the state it clears, so Bluetooth that is out
    // of use from the start would never be told; the view model hears of every change from the kit's own watcher.
    std::weak_ptr<KitExampleSdk> weak = adapter;
    auto& availability = BluetoothAvailability::shared();
    // Remembers this very watcher, so that stopWatchingBluetooth() gives the id back to the object
    // that issued it.
    adapter->availability_ = availability.weak_from_this();
    // The callback captures the adapter weakly. A strong capture would let the watcher keep the
    // adapter alive for as long as the registration stands.
    adapter->availabilityListener_ = availability.addStateListener([weak](ManagerState) {
        // Posting moves the listener's work out of the watcher's own notification and onto the
        // runtime's loop.
        Runtime::shared().post([weak] {
            // Both links are checked when the posted work runs, as the adapter or its listener may
            // have gone since the posting. self stays locked during the call, so the adapter
            // cannot be destroyed in the middle of it.
            auto self = weak.lock();
            if (auto listener = self ? self->listener_.lock() : nullptr)
                listener->didChangeBluetoothAvailability();
        });
    });
    return adapter;
}

// Only stores the facade. An adapter built without create() would receive no delegate callbacks
// and no Bluetooth changes.
KitExampleSdk::KitExampleSdk(Private, std::shared_ptr<VorlenBluetoothSDK> kit) : kit_(std::move(kit)) {}

// The watcher the adapter registered with, while it lives; a newer one never heard of it.
void KitExampleSdk::stopWatchingBluetooth()
{
    // Taking the id out first makes a second call harmless: it finds nothing and removes nothing.
    auto id = std::exchange(availabilityListener_, std::nullopt);
    if (auto availability = availability_.lock(); availability && id)
        availability->removeStateListener(*id);
}

// Other models take these requests without a word and let them run into the kit's time-out; the kit's own answer
// for a camera-glasses command on other glasses ends them at once. Without glasses the kit answers for itself.
void KitExampleSdk::requireCameraGlasses() const
{
    // One snapshot feeds both tests, so they judge the same glasses. It is wrapped in an optional
    // because the predicates take one.
    const std::optional<GlassesRuntimeState> state = kit_->glasses();
    const auto info = connectedGlassesInfo(state);
    // Glasses whose model is not known yet pass, and the kit decides. A known model other than
    // vorlenLive also passes when isVorlenLiveRuntime() accepts it by its Bluetooth name.
    if (info && info->deviceModel && !isVorlenLiveRuntime(state))
        throw BluetoothSdkError("unsupported_device", "This command requires Vorlen Live glasses.", std::nullopt);
}

// Replaces the earlier listener. Each callback locks listener_ afresh, so the new one is served
// from the next callback on, and an empty pointer silences them.
void KitExampleSdk::setListener(std::weak_ptr<ExampleSdkListener> listener)
{
    listener_ = std::move(listener);
}

void KitExampleSdk::invalidate()
{
    // Stops new notifications only. One already posted still reaches the listener if the adapter
    // and the listener are alive when it runs.
    stopWatchingBluetooth();
    kit_->invalidate();
}

GlassesRuntimeState KitExampleSdk::glasses() const
{
    return kit_->glasses();
}

PhoneSdkRuntimeState KitExampleSdk::sdkState() const
{
    return kit_->sdkState();
}

BluetoothUnavailableReason KitExampleSdk::bluetoothUnavailableReason() const
{
    // Asks whichever watcher is shared at the moment, not the one remembered in availability_.
    return BluetoothAvailability::shared().unavailableReason();
}

void KitExampleSdk::setDefaultDevice(const std::optional<Device>& device)
{
    kit_->setDefaultDevice(device);
}

RingStatus KitExampleSdk::ring() const
{
    const auto glasses = kit_->glassesStatus();
    RingStatus ring;
    ring.connected = glasses.controllerConnected();
    // The last level stays in the store after the ring has gone.
    if (const auto level = glasses.controllerBatteryLevel(); ring.connected && level >= 0)
        ring.batteryLevel = level;
    // Set whether or not the ring is connected, so a name alone does not prove a link.
    ring.name = kit_->bluetoothStatus().controllerDeviceName();
    return ring;
}

void KitExampleSdk::forgetRing()
{
    // The facade has no call of its own for it: the device manager lets the ring go and clears the ring it keeps to
    // bring back with the glasses.
    DeviceManager::shared()->forgetController();
}

// Answers from the peripherals the system has connected, matched by the model's service UUIDs, and
// not from the kit's glasses state.
bool KitExampleSdk::holdsLinkToGlassesOf(DeviceModel model) const
{
    std::vector<BleUuid> services;
    // Texts that do not parse as a UUID are dropped, so one bad entry does not spoil the others.
    for (const auto& text : ConnectedDeviceMatcher::serviceUUIDs(model))
        if (auto uuid = BleUuid::parse(text))
            services.push_back(*uuid);
    // With no usable UUID the answer is false and the watcher is not asked, as there would be
    // nothing to match by.
    return !services.empty() && !BluetoothAvailability::shared().connectedPeripherals(services).empty();
}

// The three callbacks are moved on to the kit and the adapter keeps none of them. Whoever calls
// gets the session and its results directly, apart from the scan events sent to the listener.
std::shared_ptr<ScanSession> KitExampleSdk::scan(DeviceModel model, double timeoutSeconds, ResultsCallback onResults,
                                                 DiagnosticCallback onDiagnostic, ResultsCallback onComplete)
{
    return kit_->scan(model, timeoutSeconds, std::move(onResults), std::move(onDiagnostic), std::move(onComplete));
}

void KitExampleSdk::connect(const Device& device, ConnectOptions options)
{
    kit_->connect(device, options);
}

void KitExampleSdk::connectDefault(ConnectOptions options)
{
    kit_->connectDefault(options);
}

void KitExampleSdk::disconnect()
{
    kit_->disconnect();
}

void KitExampleSdk::cancelGlassesConnect()
{
    kit_->cancelGlassesConnectionAttempt();
}

// Each coroutine holds the facade in a local, so the facade outlives the call even if the adapter goes first.

awaitable<void> KitExampleSdk::unpair()
{
    // The body starts only when the awaitable is first awaited, so the adapter must live until
    // then; from this copy on it may go.
    auto kit = kit_;
    // Awaiting here, instead of returning the kit's awaitable, keeps the coroutine frame and its
    // local kit until the operation ends. After their awaits the coroutines in this class touch no
    // member, and a new one must keep to that, since this may be gone by then.
    co_await kit->unpair(asio::use_awaitable);
}

awaitable<void> KitExampleSdk::waitForMicOff()
{
    auto kit = kit_;
    co_await kit->waitForMicOff(asio::use_awaitable);
}

// text is taken by value because the body runs later than the call; a reference could outlive the
// caller's string.
awaitable<void> KitExampleSdk::displayText(std::string text, std::int64_t x, std::int64_t y, std::int64_t size)
{
    auto kit = kit_;
    co_await kit->displayText(std::move(text), x, y, size, asio::use_awaitable);
}

awaitable<void> KitExampleSdk::clearDisplay()
{
    auto kit = kit_;
    co_await kit->clearDisplay(asio::use_awaitable);
}

awaitable<SettingsAckEvent> KitExampleSdk::setGalleryModeEnabled(bool enabled)
{
    auto kit = kit_;
    co_return co_await kit->setGalleryModeEnabled(enabled, asio::use_awaitable);
}

awaitable<SettingsAckEvent> KitExampleSdk::setTouchGestureDefaultBehaviorEnabled(TouchGesture gesture, bool enabled)
{
    auto kit = kit_;
    co_return co_await kit->setTouchGestureDefaultBehaviorEnabled(gesture, enabled, asio::use_awaitable);
}

awaitable<void> KitExampleSdk::setVoiceActivityDetectionEnabled(bool enabled)
{
    auto kit = kit_;
    co_await kit->setVoiceActivityDetectionEnabled(enabled, asio::use_awaitable);
}

void KitExampleSdk::setMicState(bool enabled, bool useGlassesMic, bool sendTranscript, bool sendLc3Data)
{
    kit_->setMicState(enabled, useGlassesMic, sendTranscript, sendLc3Data);
}

void KitExampleSdk::setOwnAppAudioPlaying(bool playing)
{
    kit_->setOwnAppAudioPlaying(playing);
}

awaitable<std::vector<WifiScanResult>> KitExampleSdk::requestWifiScan()
{
    // Throws inside the coroutine, so the error reaches the caller at its co_await and not at the
    // call, and the kit is never asked.
    requireCameraGlasses();
    auto kit = kit_;
    co_return co_await kit->requestWifiScan(asio::use_awaitable);
}

awaitable<WifiStatusEvent> KitExampleSdk::sendWifiCredentials(std::string ssid, std::string password)
{
    requireCameraGlasses();
    auto kit = kit_;
    // Both strings are moved away here and must not be read afterwards.
    co_return co_await kit->sendWifiCredentials(std::move(ssid), std::move(password), asio::use_awaitable);
}

awaitable<MessageDictionary> KitExampleSdk::forgetWifiNetwork(std::string ssid)
{
    requireCameraGlasses();
    auto kit = kit_;
    auto result = co_await kit->forgetWifiNetwork(std::move(ssid), asio::use_awaitable);
    // Only the dictionary of the kit's result goes back; the interface does not expose the event
    // around it.
    co_return result.values();
}

awaitable<HotspotStatusEvent> KitExampleSdk::setHotspotState(bool enabled)
{
    requireCameraGlasses();
    auto kit = kit_;
    co_return co_await kit->setHotspotState(enabled, asio::use_awaitable);
}

// The argument is ignored: switching on and switching off end in the same error.
awaitable<void> KitExampleSdk::setWifiAdbState(bool /*enabled*/)
{
    // Fails on the main loop, after the caller has given it up, as the kit's own operations do.
    co_await asio::post(Runtime::shared().executor(), asio::use_awaitable);
    throw WifiAdbUnavailableError();
}

awaitable<bool> KitExampleSdk::checkForOtaUpdate()
{
    auto kit = kit_;
    co_return co_await kit->checkForOtaUpdate(asio::use_awaitable);
}

// Not held back by requireCameraGlasses(), so for other models the kit's own reply settles the
// outcome.
awaitable<OtaStartAckEvent> KitExampleSdk::startOtaUpdate()
{
    auto kit = kit_;
    co_return co_await kit->startOtaUpdate(asio::use_awaitable);
}

awaitable<OtaQueryResult> KitExampleSdk::sendOtaQueryStatus()
{
    auto kit = kit_;
    co_return co_await kit->sendOtaQueryStatus(asio::use_awaitable);
}

awaitable<VersionInfoResult> KitExampleSdk::requestVersionInfo()
{
    auto kit = kit_;
    co_return co_await kit->requestVersionInfo(asio::use_awaitable);
}

awaitable<RgbLedControlResponseEvent> KitExampleSdk::rgbLedControl(RgbLedRequest request)
{
    auto kit = kit_;
    co_return co_await kit->rgbLedControl(std::move(request), asio::use_awaitable);
}

awaitable<StreamStatusEvent> KitExampleSdk::startStream(StreamRequest request)
{
    requireCameraGlasses();
    auto kit = kit_;
    co_return co_await kit->startStream(std::move(request), asio::use_awaitable);
}

// startStream() is gated and this is not: a stop request reaches the kit whatever model is
// present.
awaitable<StreamStatusEvent> KitExampleSdk::stopStream()
{
    auto kit = kit_;
    co_return co_await kit->stopStream(asio::use_awaitable);
}

awaitable<PhotoResponseEvent> KitExampleSdk::requestPhoto(PhotoRequest request)
{
    requireCameraGlasses();
    auto kit = kit_;
    co_return co_await kit->requestPhoto(std::move(request), asio::use_awaitable);
}

awaitable<SettingsAckEvent> KitExampleSdk::setPhotoCaptureDefaults(PhotoCaptureDefaults defaults)
{
    requireCameraGlasses();
    auto kit = kit_;
    co_return co_await kit->setPhotoCaptureDefaults(std::move(defaults), asio::use_awaitable);
}

awaitable<CameraFovResult> KitExampleSdk::setCameraFov(CameraFov fov)
{
    requireCameraGlasses();
    auto kit = kit_;
    co_return co_await kit->setCameraFov(std::move(fov), asio::use_awaitable);
}

// Unlike setCameraFov() it has no gate and no answer to await. Both values are written together as
// one entry, so a reader never meets a new field of view beside an old position, and a later write
// replaces the whole entry.
void KitExampleSdk::setConnectionCameraFov(const CameraFov& fov)
{
    // The facade has no call of its own for it: its driver reads the store's field of view at each readiness, the
    // same entry an apply writes, and in the same form. A plain write: glasses already there keep what they have.
    DeviceStore::shared().set("bluetooth", "camera_fov",
                              nlohmann::json{{"fov", fov.fov()}, {"roi_position", rawValue(fov.roiPosition())}});
}

awaitable<CameraStatusEvent> KitExampleSdk::warmUpCamera(std::optional<std::string> requestId, PhotoSize size,
                                                         PhotoMode mode, std::optional<double> exposureTimeNs,
                                                         std::int64_t durationMs, std::optional<bool> zsl,
                                                         std::optional<bool> mfnr)
{
    auto kit = kit_;
    // Empty optionals are passed on as they are, which leaves the unset choices to the kit.
    co_return co_await kit->warmUpCamera(std::move(requestId), size, mode, exposureTimeNs, durationMs, zsl, mfnr,
                                         asio::use_awaitable);
}

awaitable<VideoRecordingStatusEvent> KitExampleSdk::startVideoRecording(VideoRecordingRequest request)
{
    requireCameraGlasses();
    auto kit = kit_;
    co_return co_await kit->startVideoRecording(std::move(request), asio::use_awaitable);
}

awaitable<VideoRecordingStatusEvent> KitExampleSdk::stopVideoRecording(std::string requestId,
                                                                       std::optional<std::string> webhookUrl,
                                                                       std::optional<std::string> authToken)
{
    requireCameraGlasses();
    auto kit = kit_;
    // Empty webhookUrl and authToken go through unchanged; the adapter fills in nothing.
    co_return co_await kit->stopVideoRecording(std::move(requestId), std::move(webhookUrl), std::move(authToken),
                                               asio::use_awaitable);
}

awaitable<VideoRecordingStatusEvent> KitExampleSdk::queryVideoRecordingStatus(std::string requestId)
{
    requireCameraGlasses();
    auto kit = kit_;
    co_return co_await kit->queryVideoRecordingStatus(std::move(requestId), asio::use_awaitable);
}

// ---- the facade's delegate callbacks, handed on

void KitExampleSdk::didUpdateGlasses(VorlenBluetoothSDK&, const GlassesRuntimeState& glasses)
{
    // The lock keeps the listener alive for the length of the call, and an expired one means the
    // update is dropped, not stored for later. The facade argument is ignored because the adapter
    // serves a single facade. The callbacks below work the same way.
    if (auto listener = listener_.lock())
        listener->didUpdateGlasses(glasses);
}

void KitExampleSdk::didUpdateSdkState(VorlenBluetoothSDK&, const PhoneSdkRuntimeState& state)
{
    if (auto listener = listener_.lock())
        listener->didUpdateSdkState(state);
}

void KitExampleSdk::didUpdateScan(VorlenBluetoothSDK&, const BluetoothScanState& scan)
{
    if (auto listener = listener_.lock())
        listener->didUpdateScan(scan);
}

void KitExampleSdk::didDiscover(VorlenBluetoothSDK&, const Device& device)
{
    if (auto listener = listener_.lock())
        listener->didDiscover(device);
}

void KitExampleSdk::didReceive(VorlenBluetoothSDK&, const BluetoothEvent& event)
{
    if (auto listener = listener_.lock())
        listener->didReceive(event);
}

// The call is synchronous and nothing is buffered, so a slow listener holds up the kit's delivery
// of audio.
void KitExampleSdk::didReceiveMicPcm(VorlenBluetoothSDK&, const MicPcmEvent& event)
{
    if (auto listener = listener_.lock())
        listener->didReceiveMicPcm(event);
}

void KitExampleSdk::didReceiveMicLc3(VorlenBluetoothSDK&, const MicLc3Event& event)
{
    if (auto listener = listener_.lock())
        listener->didReceiveMicLc3(event);
}

// An empty device is handed on too, so the listener must handle the case of no default.
void KitExampleSdk::didChangeDefaultDevice(VorlenBluetoothSDK&, const std::optional<Device>& device)
{
    if (auto listener = listener_.lock())
        listener->didChangeDefaultDevice(device);
}

void KitExampleSdk::didLog(VorlenBluetoothSDK&, const std::string& message)
{
    if (auto listener = listener_.lock())
        listener->didLog(message);
}

// Carries the errors the kit reports to its delegate. Those thrown by requireCameraGlasses() do
// not come this way; they go to the awaiting caller.
void KitExampleSdk::didFail(VorlenBluetoothSDK&, const BluetoothSdkError& error)
{
    if (auto listener = listener_.lock())
        listener->didFail(error);
}

} // namespace vorlen::example
