#pragma once

#include "vorlen/types/MicPcmEvent.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// The kit's internal event bus from drivers, the device manager and the store
// to the facade. An event is a snake_case name and a dictionary body; sinks
// run on the main loop only: inline when the event is sent there, else after
// one post, in the order the sending thread sent them. The named senders are
// those of the kit's HostEvents, for the facade and the device manager; a
// driver sends through the events of its host instead.
class Bridge {
public:
    using EventSink = std::function<void(const std::string& name, const nlohmann::json& body)>;
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::string_view defaultEventSinkId = "default";

    static constexpr std::int64_t micSampleRate = 16000;
    static constexpr std::int64_t pcmBitsPerSample = 16;
    static constexpr std::int64_t micChannels = 1;
    static constexpr std::int64_t lc3FrameDurationMs = 10;
    static constexpr std::int64_t defaultLc3FrameSizeBytes = 60;

    // ---- sinks and delivery

    // Registers the sink under "default", replacing an earlier one.
    static void initialize(EventSink callback);
    // Registers the sink under a fresh identifier. With an owner, the sink is
    // skipped once the owner is gone.
    static std::string addEventSink(EventSink callback);
    static std::string addEventSink(EventSink callback, std::weak_ptr<const void> owner);
    // Once this returns the sink is never called again, not even for events
    // that another thread queued before.
    static void removeEventSink(const std::string& id);
    // Drops every sink (between tests).
    static void resetForTesting();
    // True on this thread while a sink runs. A sink may be running inside the
    // sender's own call (a driver's, the device manager's), so work that would
    // tear the sender down waits until the delivery has returned.
    static bool isDelivering();

    // Where every event of the kit's HostEvents ends: the trace line, then the sinks.
    static void sendTypedMessage(std::string_view name, nlohmann::json body);
    // The kit-wide log call: one system-log line and a "log" event.
    static void log(std::string_view message);

    static std::optional<nlohmann::json> tracePayloadForTypedMessage(std::string_view name, const nlohmann::json& body);
    static bool isAudioPayloadEvent(std::string_view name);

    // ---- pairing, microphone and status events

    using PairingInfo = HostEvents::PairingInfo;

    static void sendExtractionProgress(std::int64_t percentage, std::int64_t bytesRead, std::int64_t totalBytes);
    static void sendHeadUp(bool up);
    static void sendPairFailureEvent(std::string_view error, std::optional<std::string> code = std::nullopt);
    static void sendPairingInfo(const PairingInfo& info);
    static void sendMicPcm(Bytes pcm);
    static void sendMicLc3(Bytes lc3);
    static void sendMicHealth(const MicHealth& health, std::string_view reason);
    static void saveSetting(std::string_view key, nlohmann::json value);
    static void sendVoiceActivityDetectionStatus(bool enabled);
    static void sendSpeakingStatus(bool speaking);
    static void sendBatteryStatus(std::int64_t level, bool charging);

    static nlohmann::json micPcmEventBody(Bytes pcm);
    static nlohmann::json micLc3EventBody(Bytes lc3);

    // ---- discovered devices (kept in the store's "searchResults", not sent as events)

    using DiscoveredDeviceDetails = HostEvents::DiscoveredDeviceDetails;

    static void sendDiscoveredDevice(std::string model, std::string name, DiscoveredDeviceDetails details);
    static void sendDiscoveredDevice(std::string model, std::string name);
    static void removeDiscoveredDevice(std::string model, std::string name);

    static nlohmann::json mergeStableSearchResults(const nlohmann::json& list, const nlohmann::json& newResult,
                                                   std::string_view fallbackModel);
    static std::optional<std::string> searchResultKey(const nlohmann::json& entry, std::string_view fallbackModel);

    // ---- input, sensor and device-state events

    using WearState = HostEvents::WearState;

    static void sendButtonPress(std::string_view buttonId, std::string_view pressType);
    static void sendTouchEvent(std::string_view deviceModel, std::string_view gestureName, std::int64_t timestamp,
                               std::optional<std::int32_t> source = std::nullopt);
    static void sendAccelEvent(float x, float y, float z, std::int64_t timestamp);
    static void sendSwipeVolumeStatus(bool enabled, std::int64_t timestamp);
    static void sendSwitchStatus(std::int64_t switchType, std::int64_t value, std::int64_t timestamp);
    static void sendMicTuningState(nlohmann::json state);
    static void sendWearState(const WearState& state);
    static void sendWearTuningState(nlohmann::json state);
    static void sendMicRms(std::int64_t rms, bool gateOpen, bool speakerElevated, std::int64_t generation);
    static void sendRgbLedControlResponse(std::string_view requestId, bool success,
                                          std::optional<std::string> error = std::nullopt);
    static void sendSettingsAck(nlohmann::json values);
    static void sendVideoRecordingStatus(nlohmann::json values);
    static void sendMediaUploadEvent(std::string_view type, nlohmann::json values);
    static void sendMiniappSelected(std::string_view packageName);
    static void sendLocalTranscription(nlohmann::json transcription);
    static void sendserialNumber(std::string_view serialNumber, std::string_view style, std::string_view color);
    static void sendWSText(std::string_view text);
    static void sendWSBinary(std::span<const std::uint8_t> bytes);

    // ---- version, photo and firmware-update events

    // Normalises the glasses' version reply (camelCase or snake_case keys) and
    // keeps the chunking fields under the reassembler's reserved keys.
    static void sendVersionInfo(const nlohmann::json& reply, std::string_view responseChunk = "version_info");

    using OtaStatus = HostEvents::OtaStatus;

    static void sendPhotoError(std::string_view requestId, std::string_view errorCode, std::string_view errorMessage);
    static void sendPhotoResponse(nlohmann::json values);
    static void sendPhotoStatus(nlohmann::json values);
    static void sendCameraStatus(nlohmann::json values);
    static void sendMtkUpdateComplete(std::string_view message, std::int64_t timestamp);
    static void sendOtaStartAck();
    static void sendOtaStatus(const OtaStatus& status);

    // ---- Wi-Fi events and scan results

    static void sendWifiStatusChange(bool connected, std::optional<std::string> ssid = std::nullopt,
                                     std::optional<std::string> localIp = std::nullopt,
                                     std::optional<std::string> error = std::nullopt);
    static void sendWifiForgetResult(std::string_view requestId, std::string_view sid, std::string_view ssid,
                                     std::int64_t protocolVersion, std::string_view outcome,
                                     std::optional<bool> legacyDispatched, std::optional<bool> connected,
                                     std::string_view currentSsid, std::string_view localIp,
                                     std::optional<std::string> error);
    static void sendSavedWifiNetworks(std::string_view requestId, std::string_view sid, std::int64_t protocolVersion,
                                      std::string_view outcome, const std::vector<std::string>& networks,
                                      std::optional<std::string> error = std::nullopt);
    // Names the scan whose results are wanted; in the store when this returns.
    static void claimWifiScanResults(std::string_view scanId);
    // Merges one batch of networks on the main loop (always after a post) and sends "wifi_scan_result".
    static void updateWifiScanResults(nlohmann::json networks, bool scanComplete,
                                      std::optional<std::string> scanId = std::nullopt);

private:
    struct SinkEntry;
    static void setEventSink(const std::string& id, std::shared_ptr<SinkEntry> entry);
    static std::vector<std::shared_ptr<SinkEntry>> currentEventSinks();
    static void dispatchEvent(const std::string& name, const nlohmann::json& body);
};

} // namespace vorlen
