#pragma once

#include "vorlen/audio/GlassesAudioSetup.hpp"
#include "vorlen/live/channel/LiveMessageChannel.hpp"
#include "vorlen/live/channel/MessageChunkReassembler.hpp"
#include "vorlen/live/channel/VorlenLiveWriteQueue.hpp"
#include "vorlen/live/firmware/LiveFirmwareProgress.hpp"
#include "vorlen/live/link/LiveLink.hpp"
#include "vorlen/live/link/VorlenLiveConnectionAttemptPolicy.hpp"
#include "vorlen/live/link/VorlenLiveNotificationIngress.hpp"
#include "vorlen/live/media/BleIncidentLogRelay.hpp"
#include "vorlen/live/media/BlePhotoTransfer.hpp"
#include "vorlen/live/media/BlePhotoUploadService.hpp"
#include "vorlen/live/media/LiveMedia.hpp"
#include "vorlen/live/media/VorlenLiveFileTransferSession.hpp"
#include "vorlen/live/media/VorlenLiveL2capChannel.hpp"
#include "vorlen/live/network/LiveNetwork.hpp"
#include "vorlen/live/network/LiveNetworkReports.hpp"
#include "vorlen/live/notifications/LiveNotificationRelay.hpp"
#include "vorlen/live/pairing/LivePairing.hpp"
#include "vorlen/live/pairing/VorlenLivePairingAdvertisement.hpp"
#include "vorlen/live/wire/FilePacketInfo.hpp"
#include "vorlen/manager/microphone/MicOffConfirmation.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/PendingResponse.hpp"
#include "vorlen/platform/RetryLoop.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/BleUuid.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>

namespace vorlen::live {

class VorlenLivePairingStateStore;
struct VorlenLivePairingTransition;

// Registers the camera glasses with the driver factory: the creator, the pairing-record hooks of the device
// manager and the stale-bond prompt reset. Runs any number of times.
void installDriver();

// The maker's camera glasses over Bluetooth LE. One instance per DeviceManager::initSGC; only the statics are
// process-wide. Everything runs on the kit's one main loop: the Bluetooth backend posts its callbacks to a strand of
// that loop, and each callback posts the driver's handling as a task of its own, holding the driver weakly, so that
// it runs after the backend's call has returned. No other thread touches the driver.
//
// The families whose state a part keeps are that part's (photos and incident logs the media part's, Wi-Fi, hotspot
// and gallery status the network part's, the firmware update the firmware part's, the connection policy the
// link's); the driver hands the part out when it is made, and keeps its own names for those commands as forwards.
class VorlenLive : public SGCManager,
                   public StreamCapability,
                   public VideoRecordingCapability,
                   public CameraSettingsCapability,
                   public SwitchSettingsCapability,
                   public RgbLedCapability,
                   public ShutdownCapability,
                   public RebootCapability,
                   public SystemTimeCapability,
                   public CameraControlCapability,
                   public MediaVolumeCapability,
                   public TrackedVersionInfoCapability,
                   public WearDetectionCapability,
                   public std::enable_shared_from_this<VorlenLive>,
                   private LivePartOwner,
                   private LivePairing::Hooks,
                   private LiveLink::Hooks,
                   private LiveMessageChannel::Receiver,
                   private LiveFirmwareProgress::Hooks,
                   private LiveNotificationRelay::Hooks {
public:
    static const BleUuid& SERVICE_UUID() { return LiveLink::SERVICE_UUID(); }
    static const BleUuid& TX_CHAR_UUID() { return LiveLink::TX_CHAR_UUID(); }
    static const BleUuid& RX_CHAR_UUID() { return LiveLink::RX_CHAR_UUID(); }
    static const BleUuid& FILE_READ_UUID() { return LiveLink::FILE_READ_UUID(); }
    static const BleUuid& FILE_WRITE_UUID() { return LiveLink::FILE_WRITE_UUID(); }
    static const BleUuid& LC3_READ_UUID() { return LiveLink::LC3_READ_UUID(); }
    static const BleUuid& LC3_WRITE_UUID() { return LiveLink::LC3_WRITE_UUID(); }
    static constexpr std::chrono::seconds MICBEAT_INTERVAL{1800};
    static constexpr std::int64_t LC3_FRAME_SIZE = 40;
    static constexpr std::chrono::milliseconds READINESS_CHECK_INTERVAL{2500};
    static constexpr std::chrono::seconds HEARTBEAT_INTERVAL{30};
    static constexpr std::chrono::seconds BES_OTA_HEARTBEAT_LEASE{120};
    static constexpr std::int64_t BATTERY_REQUEST_EVERY_N_HEARTBEATS = 10;
    // Store keys in "glasses" whose change re-evaluates the classic-audio setup.
    static constexpr std::string_view audioSetupInputKeys[] = {
        "fullyBooted", "bluetoothClassicConnected", "bluetoothClassicProfilesConnected", "bluetoothAudioRouted"};

    // System uptime in whole milliseconds: the clock of discovery and pairing timing.
    static std::int64_t monotonicNowMs() { return LiveLink::monotonicNowMs(); }

    static LivePairing::SecurePairingTrailer
    parseSecurePairingTrailer(const std::optional<VorlenLivePairingAdvertisement>& block)
    {
        return LiveLink::parseSecurePairingTrailer(block);
    }

    // Forgets the saved glasses' name and identifiers and the secure-trailer memory.
    static void clearSavedPeripheral(Defaults& defaults);
    static VorlenLiveSecureTrailerMemory& secureTrailerMemory();
    static void setEnableTransportBridging(bool enabled);
    static bool enableTransportBridging();

    // Without a pairing record of the model's row, the driver keeps one of its own.
    explicit VorlenLive(DriverHostPtr host = DriverHost::detached(),
                        std::shared_ptr<VorlenLivePairingStateStore> pairingStore = nullptr);
    // The pairing record the driver works on.
    VorlenLivePairingStateStore& pairingStore() const { return pairing_.store(); }
    ~VorlenLive() override;

    const std::string& connectionState() const { return link_.connectionState(); }
    int currentMtu() const { return link_.currentMtu(); }
    bool isScanning() const { return link_.isScanning(); }
    bool requiresAncs() const { return link_.requiresAncs(); }
    bool isConnecting() const { return link_.isConnecting(); }
    bool pairingWatchScanActive() const { return link_.pairingWatchScanActive(); }
    bool hasPendingDirectReconnect() const { return link_.hasPendingDirectReconnect(); }
    std::int64_t heartbeatCounter() const { return heartbeatCounter_; }
    bool awaitingSecurePairingConfirmation() const { return pairing_.awaitingSecurePairingConfirmation(); }
    const GlassesAudioSetupTracker& audioSetup() const { return audioSetup_; }
    const PeripheralPtr& connectedPeripheral() const { return link_.connectedPeripheral(); }
    // The delegate the driver gives its central manager and peripherals: its Bluetooth callbacks.
    std::shared_ptr<PeripheralDelegate> peripheralDelegate() const override;

    // ---- readiness, called by the receive dispatch once the glasses answer "glasses_ready"
    // What the waits decide at "glasses_ready": ready now, or wait for the owner's commit or for "pairing_info".
    VorlenLiveConnectionAttemptPolicy::Readiness applyReadinessAtGlassesReady()
    {
        return pairing_.applyReadinessAtGlassesReady();
    }
    // Ends the readiness phase: the pairing record hears of the session, the audio setup starts, the store says
    // fully booted and connected, and the state becomes "CONNECTED".
    void markFullyBooted() override;
    void startHeartbeat();
    void stopHeartbeat() override;
    void sendHeartbeat();
    // A firmware-update progress report of the BES chip: while it installs, heartbeats stay silent for 120 s.
    void leaseHeartbeatToBesOta(bool installRunning) override;
    void requestBatteryStatus();
    void requestWifiStatus();
    bool isExplicitPairingAttempt() const { return pairing_.isExplicitPairingAttempt(); }
    std::optional<bool> selectedTargetSecureCapability() const { return pairing_.selectedTargetSecureCapability(); }
    void armSecurePairingWait() { pairing_.armSecurePairingWait(); }
    void cancelSecurePairingWait() { pairing_.cancelSecurePairingWait(); }
    void armUnknownCapabilityWait() { pairing_.armUnknownCapabilityWait(); }
    void cancelUnknownCapabilityWait() { pairing_.cancelUnknownCapabilityWait(); }
    void armSecureFirmwareRefresh() { pairing_.armSecureFirmwareRefresh(); }
    void cancelSecureFirmwareRefresh() { pairing_.cancelSecureFirmwareRefresh(); }
    // Re-evaluates the classic-audio setup; without a session-ready value the stored "fullyBooted" counts.
    void refreshAudioSetup(const std::string& trigger, std::optional<bool> sessionReady = std::nullopt);
    bool phoneAudioUp() const;

    // One LC3 notification: F1, sequence, frames; well-formed ones go to the device manager.
    void processLc3AudioPacket(std::span<const std::uint8_t> packet);
    // A command dictionary for the glasses' BES chip, framed and written; true when it was written.
    bool sendRawQ417Command(const nlohmann::json& command, bool wakeUp = false) override;
    void sendEnableCustomAudioTxMessage(bool enable);
    void startMicBeat();
    void stopMicBeat() override;

    // ---- driver protocol
    bool hasMic() const override { return true; }
    bool publishesAudioSetup() const override { return true; }
    bool isMicSuspendedForAudio() const override { return micSuspendedForAudio_; }
    void setMicEnabled(bool enabled) override;
    std::vector<std::string> sortMicRanking(std::vector<std::string> list) override { return list; }
    void sendJson(const Dictionary& message, bool wakeUp, bool requireAck);
    void setRequiresAncs(bool requiresAncs) { link_.setRequiresAncs(requiresAncs); }
    bool isManagerKilled() const { return link_.isKilled(); }
    void connectById(const std::string& id) override { link_.connectById(id); }
    void findCompatibleDevices() override { link_.findCompatibleDevices(); }
    void stopScan() override { link_.stopScan(); }
    void disconnect() override { link_.disconnect(); }
    void forget() override { link_.forget(); }
    void cleanup() override { link_.destroy(); }
    std::optional<std::string> getConnectedBluetoothName() override { return link_.getConnectedBluetoothName(); }

    // ---- message channel: send path, write queue, receive path, wire negotiation
    // True when every frame of the message was queued.
    bool sendJson(const Dictionary& message, bool wakeUp, bool requireAck, bool bridgeLogging);
    bool sendJsonBinary(const std::string& jsonString, std::int64_t messageId, const std::string& trackingId,
                        bool wakeUp, bool requireAck, bool bridgeLogging);
    // One notified value or L2CAP frame from the glasses.
    void processReceivedData(std::span<const std::uint8_t> data);
    std::int64_t pendingBleCommandCount() const;
    bool isNewVersion() const { return channel_.isNewVersion(); }
    bool useBinaryWireProtocol() const { return channel_.useBinaryWireProtocol(); }
    bool peerQ417Le() const { return channel_.peerQ417Le(); }
    std::int64_t wireSessionGeneration() const { return channel_.wireSessionGeneration(); }
    std::int64_t streamControlVersion() const { return streamControlVersion_; }
    const std::optional<std::string>& glassesSessionId() const { return glassesSessionId_; }

    // ---- media, settings and features
    void requestPhoto(const PhotoRequest& request);
    void startStream(const Dictionary& message) override;
    void stopStream() override;
    void sendStreamKeepAlive(const Dictionary& message) override;
    void replayStreamControlReady() override;
    void startRecordVideo();
    void stopRecordVideo();
    void startVideoStream();
    void stopVideoStream();
    void startVideoRecording(const std::string& requestId, bool save, bool sound) override;
    void stopVideoRecording(const std::string& requestId) override;
    void sendButtonPhotoSettings() override;
    void sendButtonVideoRecordingSettings() override;
    void sendButtonMaxRecordingTime() override;
    void sendCameraFovSetting() override;
    void setBrightness(std::int64_t, bool) override {}
    void clearDisplay() override {}
    awaitable<void> sendText(std::string) override { co_return; }
    awaitable<void> sendTextWall(std::string) override { co_return; }
    awaitable<void> sendDoubleTextWall(std::string, std::string) override { co_return; }
    awaitable<bool> displayBitmap(std::string, std::optional<std::int32_t>, std::optional<std::int32_t>,
                                  std::optional<std::int32_t>, std::optional<std::int32_t>) override
    {
        co_return true;
    }
    void showDashboard() override {}
    void setDashboardPosition(std::int64_t, std::int64_t) override {}
    void setHeadUpAngle(std::int64_t) override {}
    void getBatteryStatus() override {}
    void exit() override {}
    void sendShutdown() override;
    void sendReboot() override;
    void sendRgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                           const std::string& action, const std::optional<std::string>& color,
                           std::int64_t onDurationMs, std::int64_t offDurationMs, std::int64_t count) override;
    void ping() override;
    void requestWifiScan(const std::optional<std::string>& scanId);
    void sendWifiCredentials(const std::string& ssid, const std::string& password);
    void forgetWifiNetwork(const std::string& ssid);
    void sendHotspotState(bool enabled);
    void sendOtaStart(const std::optional<std::string>& otaVersionUrl);
    void sendOtaQueryStatus();
    void keepAwake();
    void sendUserEmailToGlasses(const std::string& email);
    void sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl);
    void sendBesCrashReported(const std::string& incidentKey, const std::string& reportId);
    // Uploads of held firmware logs that an earlier driver left on storage; run after each glasses-ready.
    void resumePersistedBesUploads();
    // The media part: its relay clock and held-log waits are replaceable for tests.
    LiveMedia& media() { return media_; }
    void queryGalleryStatus();
    void sendGalleryMode() override;
    void requestVersionInfo() override;
    void warmUpCamera(const std::string& requestId, PhotoSize size, PhotoMode mode,
                      std::optional<double> exposureTimeNs, std::int64_t durationMs, std::optional<bool> zsl,
                      std::optional<bool> mfnr) override;
    void stopCameraWarmUp(const std::string& requestId) override;
    void sendGalleryServerEnabled(const std::string& requestId, bool enabled) override;
    void sendTouchGestureDefaultBehaviorEnabled(const std::string& requestId, TouchGesture gesture,
                                                bool enabled) override;
    void sendGalleryMode(const std::string& requestId, bool active) override;
    void sendButtonPhotoSettings(const std::string& requestId, const PhotoCaptureDefaults& settings) override;
    void sendButtonVideoRecordingSettings(const std::string& requestId, std::int64_t width, std::int64_t height,
                                          std::int64_t fps) override;
    void sendButtonMaxRecordingTime(const std::string& requestId, std::int64_t minutes) override;
    void sendCameraFovSetting(const std::optional<std::string>& requestId, std::int64_t fov,
                              std::int64_t roiPosition) override;
    void sendCameraFovOverride(const std::string& requestId, const std::string& leaseId, std::int64_t fov,
                               std::int64_t roiPosition, std::int64_t ttlMs) override;
    void releaseCameraFovOverride(const std::string& requestId, const std::string& leaseId) override;
    void sendCameraTuningConfig(const std::string& requestId, bool anrOn, bool gainOn) override;
    void sendWifiAdbState(bool enabled, const std::string& expectedBluetoothMac);
    void sendWifiAdbState(bool enabled);
    void requestVersionInfo(const std::optional<std::string>& requestId) override;
    void getGlassesMediaVolume(VolumeCompletion completion) override;
    void setGlassesMediaVolume(std::int64_t level, VolumeCompletion completion) override;

private:
    class Callbacks;
    friend class Callbacks;

    // First, so every part below can take the host's loop. Each part takes the parts made before it; the few it
    // needs of those made after it are handed over in the constructor's body, before anything runs.
    DriverHostPtr host_;
    LivePairing pairing_;
    LiveLink link_;
    LiveMessageChannel channel_;
    LiveNetwork network_;
    LiveMedia media_;
    LiveFirmwareProgress firmwareProgress_;
    LiveNotificationRelay notificationRelay_;

    std::shared_ptr<void> ownerHandle() override;
    // ---- what the link asks of the driver (VorlenLive.cpp)
    std::shared_ptr<CentralManagerDelegate> centralDelegate() override;
    void sessionEnded() override;
    void readyExchangeEnded() override;
    void ledAuthorityLost() override;
    bool ownsSharedState() const override;
    // ---- what the message channel hands on (VorlenLiveMessaging.cpp)
    void wireSessionStarted() override;
    void wearTuningSupported() override;
    bool dispatchMessage(const std::string& type, const nlohmann::json& message) override;
    // ---- what the notification relay asks of the driver (VorlenLiveReports.cpp)
    bool relayAuthorized() const override;

    void observeAudioSetupInputs();
    void stopObservingAudioSetupInputs() override;
    void endAudioSetupSession() override;
    void updateConnectionState(const std::string& state) { link_.updateConnectionState(state); }
    void clearPhysicalReadiness(bool linkWent) override;
    bool storeFlag(const char* key) const;
    void startReadinessCheckLoop() override;
    void stopReadinessCheckLoop() override;
    void sendPhoneReady(const std::string& reason);
    void enableAncsRelayIfAuthorized() override;
    void pairFlow(std::string_view stage, const std::string& detail) const;
    void onValue(std::span<const std::uint8_t> value, bool fromLc3, const VorlenLiveNotificationIngress::Token& token,
                 const MaybeBleError& error);

    // ---- message channel (LiveMessageChannel, with the driver's side in VorlenLiveMessaging.cpp)
    void sendBleMtuConfig() { channel_.sendBleMtuConfig(); }
    void resetPendingAckState(const std::string& reason) { channel_.resetPendingAckState(reason); }
    void resetWireNegotiationState() { channel_.resetWireNegotiationState(); }
    void processFilePacket(const FilePacketInfo& packet) override;
    void sendAckToGlasses(std::int64_t messageId) { channel_.sendAckToGlasses(messageId); }
    void parsePeerWireCaps(const nlohmann::json& message) { channel_.parsePeerWireCaps(message); }
    void maybeSendWireHandshake() { channel_.maybeSendWireHandshake(); }
    // Receive dispatch rows and the glasses-ready sequence.
    bool dispatchReport(const std::string& type, const nlohmann::json& message);
    bool handleBesReply(const std::string& name, const nlohmann::json& message) override;
    // The pairing rows: the pairing window, the glasses' pairing capabilities and their classic audio links.
    bool dispatchPairingMessage(const std::string& type, const nlohmann::json& message);
    void handleClassicLink(const nlohmann::json& message);
    void handleGlassesReadyMessage(const nlohmann::json& message, std::optional<std::int64_t> ackId) override;
    bool isRepeatedGlassesReady(const std::string& readyId, const std::optional<std::string>& sid) const;
    void handleGlassesReady();
    void handleGlassesSessionId(const nlohmann::json& message);
    void handleVersionInfo(const std::string& type, const nlohmann::json& message);
    void advertiseFilePayloadCapabilityToBes();
    void resetOtaCache();
    void resetAncsRelayState();

    // ---- media: photos, file transfer, the file channel and incident-log relays (LiveMedia)
    // The dispatch rows and the link's code call these.
    void handleFileTransferAnnouncement(const nlohmann::json& message);
    void handleTransferTimeout(const nlohmann::json& message);
    void handleTransferFailed(const nlohmann::json& message);
    void processBlePhotoReady(const nlohmann::json& message);
    void processBlePhotoComplete(const nlohmann::json& message);
    void openL2capFileChannel();
    void closeL2capFileChannel();

    bool wearTuningQueriedThisLink_ = false;
    std::optional<std::string> readyGlassesSessionId_;
    std::optional<std::string> glassesSessionId_;
    bool readinessCompletedThisBleSession_ = false;
    // The kit was told the glasses are ready since this driver's link came up.
    bool readyOnLink_ = false;
    std::int64_t streamControlVersion_ = 0;
    // Generation of the microphone tuning the glasses last reported; older level reports are dropped.
    std::int64_t micTuningGeneration_ = 0;
    // Seconds of uptime until which the heartbeat stays quiet while the BES chip installs.

    std::shared_ptr<Callbacks> callbacks_;
    bool shouldUseGlassesMic_ = false;
    bool micIntentEnabled_ = false;
    RepeatingTimer micBeatTimer_{host_->runtime()};
    // The glasses do not answer the switch: the link's confirmation of its write is the verdict on a switch-off.
    MicOffConfirmation micOff_{host_->runtime()};
    // The switch-off setMicEnabled(false) is sending, while it sends.
    std::optional<std::uint64_t> micOffSending_;
    RepeatingTimer readinessCheckTimer_{host_->runtime()};
    std::int64_t readinessCheckCounter_ = 0;
    std::optional<std::string> pendingReadyId_;
    // Heartbeat.
    RepeatingTimer heartbeatTimer_{host_->runtime()};
    std::int64_t heartbeatCounter_ = 0;
    Clock::duration besOtaHeartbeatSuppressedUntil_{};
    // Classic-audio setup tracking.
    GlassesAudioSetupTracker audioSetup_;
    DelayedWork audioSetupDeadlineWork_;
    std::optional<std::string> audioSetupStoreListenerId_;
    // The store the listener was added to when the host lends one of its own; null for the shared store.
    DeviceStore* audioSetupOwnStore_ = nullptr;
    std::function<std::int64_t()> audioSetupNowMs_ = &VorlenLive::monotonicNowMs;
    // ---- status, Wi-Fi and IMU commands (VorlenLiveStatus.cpp, VorlenLiveWifi.cpp, VorlenLiveImu.cpp)
public:
    // False when the link cannot take the request or the ids do not come together.
    bool forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                           const std::optional<std::string>& sid);
    bool requestSavedWifiNetworks(const std::string& requestId, const std::string& sid);
    void sendSetSystemTime(std::int64_t millisSince1970) override;
    // Empties the stored version fields so a refresh never shows the previous glasses' values.
    void clearCachedVersionInfo();
    void requestImuSingle();
    void startImuStream(std::int64_t rateHz, std::int64_t batchMs);
    void stopImuStream();
    void subscribeToImuGestures(const std::vector<std::string>& gestures);
    void unsubscribeFromImuGestures();

private:
    // ---- glasses-ready sequence (VorlenLiveReadySequence.cpp)
    // When true, a restored microphone intent waits while the phone plays audio.
    static constexpr bool BLOCK_AUDIO_DUPLEX = false;
    void sendCoreTokenToAsgClient();
    void sendStoredUserEmailToAsgClient();
    void sendUserSettings();
    void restoreMicAfterReconnect();
    bool micSuspendedForAudio_ = false;
    // ---- touch, swipe and LED controls (VorlenLiveControls.cpp)
    void sendRgbLedControlAuthority(bool claim);
    void setTouchEventReporting(bool enabled);
    void setSwipeVolumeControl(bool enabled);
    void sendTouchGestureDefaultCommand(const std::string& requestId, TouchGesture gesture, bool enabled);
    static std::int64_t ledIndex(const std::optional<std::string>& color);
    bool rgbLedAuthorityClaimed_ = false;
    // ---- media volume (VorlenLiveVolume.cpp); requests, replies and the time-out all run on the main loop
    static constexpr std::chrono::milliseconds glassesMediaVolumeTimeout{2000};
    bool sendGlassesMediaVolumeSetCommand(std::int64_t level);
    using VolumeReply = PendingResponse<nlohmann::json>;
    // Puts a new awaited reply in `slot` and hands `completion` its outcome; the slot empties when the wait ends.
    std::shared_ptr<VolumeReply> awaitGlassesMediaVolume(std::shared_ptr<VolumeReply>& slot,
                                                         VolumeCompletion completion);
    void handleSrGetvol(const nlohmann::json& message);
    void handleSrVol(const nlohmann::json& message);
    // The awaited read and change; at most one of the two at a time.
    std::shared_ptr<VolumeReply> glassesMediaVolumeGet_;
    std::shared_ptr<VolumeReply> glassesMediaVolumeSet_;
    ScopedTask glassesMediaVolumeWait_;
    // ---- Wi-Fi debugging admission (LiveNetwork)
    // Processes notified bytes with their session token at hand, for what the dispatch records about the peer.
    void receiveBleNotification(std::span<const std::uint8_t> data, const VorlenLiveNotificationIngress::Token& token)
    {
        network_.receiveBleNotification(data, token);
    }
    void recordWifiAdbPeerIdentity(const std::string& mac) { network_.recordWifiAdbPeerIdentity(mac); }
    // ---- camera, button, video-recording, switch, microphone-tuning and wear settings
public:
    static constexpr std::int64_t voiceActivityDetectionSwitchType = 8;
    static constexpr std::int64_t loudnessGateSwitchType = 10;
    static constexpr std::int64_t autoPowerOffSwitchType = 11;
    // The tuning fields taken from the stored "mic_tuning", in the order they are read.
    static constexpr std::string_view micTuningFields[] = {"gain", "open",    "close",    "attack",
                                                           "hang", "sp_open", "sp_close", "sp_hold"};
    void queryVideoRecordingStatus(const std::string& requestId) override;
    void startVideoRecording(const std::string& requestId, bool save, bool sound, std::int64_t width,
                             std::int64_t height, std::int64_t fps, std::int64_t maxRecordingTimeMinutes) override;
    void stopVideoRecording(const std::string& requestId, const std::optional<std::string>& webhookUrl,
                            const std::optional<std::string>& authToken) override;
    // The glasses-ready push of the stored minutes, without request id.
    void sendButtonMaxRecordingTime(std::int64_t minutes);
    void sendVoiceActivityDetectionSetting() override;
    void sendLoudnessGateSetting() override;
    void sendAutoPowerOffSetting() override;
    void sendMicTuningSetting() override;
    void requestMicTuningState();
    void setMicRmsTelemetry(bool on);
    void queryWearState() override;
    void setWearReporting(bool enabled) override;
    void setWearTuning(std::int64_t intervalMs, std::int64_t count, std::int64_t majority) override;
    void requestWearTuning() override;
    void resetWearTuning() override;

private:
    bool isConnectedForSettings(const char* notConnectedLine) const;
    bool bleWritePathReady() const { return link_.connectedPeripheral() && link_.txCharacteristic(); }
    void sendSwitchSetting(std::int64_t switchType, bool enabled);
    void sendMicTuningCommand(const std::string& command, const nlohmann::json& body);
    void sendWearCommandIfReady(const std::string& command, const nlohmann::json& body);
    // Forgets what was pushed on the link being left (or in the wire epoch whose queued writes are dropped), so the
    // tuning and the wear query go out again.
    void resetSettingsLinkState() override;
    // Signature of the last microphone tuning sent on this link.
    std::optional<std::string> lastSentMicTuningBody_;
};

} // namespace vorlen::live
