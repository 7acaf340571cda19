#pragma once

#include "vorlen/types/MicPcmEvent.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// The events a driver, the device manager or the store sends to the host: each member builds its event's body and
// hands the name and body to deliver(), the one sink. The kit's events (kit()) deliver as the bridge does, to the
// bridge's sinks with the trace line; Bridge's static senders are these members of kit(). A test's host gives its
// drivers events of its own that record instead.
//
// A few members keep their result in the kit's store on the main loop instead of sending an event (discovered
// devices, Wi-Fi scan results) or read the store for the body (the microphone's state), whichever events they are.
// Held by shared_ptr: an event sent after a post (the Wi-Fi scan result) reaches events that are still there.
class HostEvents : public std::enable_shared_from_this<HostEvents> {
public:
    using Bytes = std::vector<std::uint8_t>;

    HostEvents() = default;
    virtual ~HostEvents() = default;
    HostEvents(const HostEvents&) = delete;
    HostEvents& operator=(const HostEvents&) = delete;

    // The kit's own events, delivered through the bridge.
    static HostEvents& kit();

    // Any event by name; a body that is not a dictionary is sent empty.
    void sendTypedMessage(std::string_view name, nlohmann::json body);

    // ---- pairing, microphone and status events

    struct PairingInfo {
        bool hadPreviousBond = false;
        std::optional<std::string> pairingCode{};
        bool classicBondReady = false;
        bool securePairingCapable = true;
        std::int64_t protocolVersion = 1;
        bool ownershipTransfer = false;
        bool ownerCommitted = false;
        std::optional<bool> autoAudio{};
    };

    void sendExtractionProgress(std::int64_t percentage, std::int64_t bytesRead, std::int64_t totalBytes);
    void sendHeadUp(bool up);
    void sendPairFailureEvent(std::string_view error, std::optional<std::string> code = std::nullopt);
    void sendPairingInfo(const PairingInfo& info);
    void sendMicPcm(Bytes pcm);
    void sendMicLc3(Bytes lc3);
    void sendMicHealth(const MicHealth& health, std::string_view reason);
    void saveSetting(std::string_view key, nlohmann::json value);
    // Also keeps the flag in the store.
    void sendVoiceActivityDetectionStatus(bool enabled);
    void sendSpeakingStatus(bool speaking);
    void sendBatteryStatus(std::int64_t level, bool charging);

    // The microphone events' bodies, with the store's microphone state.
    static nlohmann::json micPcmEventBody(Bytes pcm);
    static nlohmann::json micLc3EventBody(Bytes lc3);

    // ---- discovered devices (kept in the store's "searchResults" after a post, not sent as events)

    struct DiscoveredDeviceDetails {
        std::string deviceAddress{};
        std::optional<std::int64_t> rssi{};
        std::optional<std::string> projectName{};
        std::optional<bool> pairingMode{};
        std::optional<std::string> pairingCode{};
        std::optional<bool> securePairingCapable{};
    };

    void sendDiscoveredDevice(std::string model, std::string name, DiscoveredDeviceDetails details);
    void sendDiscoveredDevice(std::string model, std::string name);
    void removeDiscoveredDevice(std::string model, std::string name);

    static nlohmann::json mergeStableSearchResults(const nlohmann::json& list, const nlohmann::json& newResult,
                                                   std::string_view fallbackModel);
    static std::optional<std::string> searchResultKey(const nlohmann::json& entry, std::string_view fallbackModel);

    // ---- input, sensor and device-state events

    struct WearState {
        bool worn = false;
        std::optional<std::int64_t> elapsedMs{};
        std::optional<std::int64_t> timeoutMs{};
        std::optional<bool> enabled{};
        std::optional<bool> armed{};
        std::optional<bool> inhibited{};
    };

    void sendButtonPress(std::string_view buttonId, std::string_view pressType);
    void sendTouchEvent(std::string_view deviceModel, std::string_view gestureName, std::int64_t timestamp,
                        std::optional<std::int32_t> source = std::nullopt);
    void sendAccelEvent(float x, float y, float z, std::int64_t timestamp);
    void sendSwipeVolumeStatus(bool enabled, std::int64_t timestamp);
    void sendSwitchStatus(std::int64_t switchType, std::int64_t value, std::int64_t timestamp);
    void sendMicTuningState(nlohmann::json state);
    void sendWearState(const WearState& state);
    void sendWearTuningState(nlohmann::json state);
    void sendMicRms(std::int64_t rms, bool gateOpen, bool speakerElevated, std::int64_t generation);
    void sendRgbLedControlResponse(std::string_view requestId, bool success,
                                   std::optional<std::string> error = std::nullopt);
    void sendSettingsAck(nlohmann::json values);
    void sendVideoRecordingStatus(nlohmann::json values);
    void sendMediaUploadEvent(std::string_view type, nlohmann::json values);
    void sendMiniappSelected(std::string_view packageName);
    void sendLocalTranscription(nlohmann::json transcription);
    void sendserialNumber(std::string_view serialNumber, std::string_view style, std::string_view color);
    void sendWSText(std::string_view text);
    void sendWSBinary(std::span<const std::uint8_t> bytes);

    // ---- version, photo and firmware-update events

    // Normalises the glasses' version reply (camelCase or snake_case keys) and
    // keeps the chunking fields under the reassembler's reserved keys.
    void sendVersionInfo(const nlohmann::json& reply, std::string_view responseChunk = "version_info");

    struct OtaStatus {
        std::string sessionId{};
        std::int64_t totalSteps = 0;
        std::int64_t currentStep = 0;
        std::string stepType{};
        std::string phase{};
        std::int64_t stepPercent = 0;
        std::int64_t overallPercent = 0;
        std::string status{};
        std::optional<std::string> errorMessage{};
        std::optional<std::int64_t> glassesTimeMs{};
        std::optional<std::int64_t> bytesDownloaded{};
    };

    void sendPhotoError(std::string_view requestId, std::string_view errorCode, std::string_view errorMessage);
    void sendPhotoResponse(nlohmann::json values);
    void sendPhotoStatus(nlohmann::json values);
    void sendCameraStatus(nlohmann::json values);
    void sendMtkUpdateComplete(std::string_view message, std::int64_t timestamp);
    void sendOtaStartAck();
    void sendOtaStatus(const OtaStatus& status);

    // ---- Wi-Fi events and scan results

    void sendWifiStatusChange(bool connected, std::optional<std::string> ssid = std::nullopt,
                              std::optional<std::string> localIp = std::nullopt,
                              std::optional<std::string> error = std::nullopt);
    void sendWifiForgetResult(std::string_view requestId, std::string_view sid, std::string_view ssid,
                              std::int64_t protocolVersion, std::string_view outcome,
                              std::optional<bool> legacyDispatched, std::optional<bool> connected,
                              std::string_view currentSsid, std::string_view localIp, std::optional<std::string> error);
    void sendSavedWifiNetworks(std::string_view requestId, std::string_view sid, std::int64_t protocolVersion,
                               std::string_view outcome, const std::vector<std::string>& networks,
                               std::optional<std::string> error = std::nullopt);
    // Names the scan whose results are wanted; in the store when this returns.
    void claimWifiScanResults(std::string_view scanId);
    // Merges one batch of networks on the loop (always after a post) and sends "wifi_scan_result".
    void updateWifiScanResults(nlohmann::json networks, bool scanComplete,
                               std::optional<std::string> scanId = std::nullopt);

protected:
    // The one sink: every event, in the order it was sent, from any thread. The kit's sends it through the bridge.
    virtual void deliver(std::string_view name, nlohmann::json body);

private:
    static std::int64_t nowMillis();
};

} // namespace vorlen
