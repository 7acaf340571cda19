// Pairing, microphone and status events of HostEvents.
#include "vorlen/utils/HostEvents.hpp"

#include "vorlen/utils/Bridge.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

void HostEvents::sendExtractionProgress(std::int64_t percentage, std::int64_t bytesRead, std::int64_t totalBytes)
{
    sendTypedMessage("extraction_progress",
                     {{"percentage", percentage}, {"bytesRead", bytesRead}, {"totalBytes", totalBytes}});
}

void HostEvents::sendHeadUp(bool up)
{
    sendTypedMessage("head_up", {{"up", up}});
}

void HostEvents::sendPairFailureEvent(std::string_view error, std::optional<std::string> code)
{
    nlohmann::json body{{"error", error}};
    if (code)
        body["code"] = *code;
    sendTypedMessage("pair_failure", std::move(body));
}

void HostEvents::sendPairingInfo(const PairingInfo& info)
{
    nlohmann::json body{
        {"had_previous_bond", info.hadPreviousBond},           {"classic_bond_ready", info.classicBondReady},
        {"secure_pairing_capable", info.securePairingCapable}, {"protocol_version", info.protocolVersion},
        {"ownership_transfer", info.ownershipTransfer},        {"owner_committed", info.ownerCommitted}};
    if (info.pairingCode)
        body["pairing_code"] = *info.pairingCode;
    if (info.autoAudio)
        body["auto_audio"] = *info.autoAudio;
    sendTypedMessage("pairing_info", std::move(body));
}

nlohmann::json HostEvents::micPcmEventBody(Bytes pcm)
{
    // The capture thread reads the copy the store keeps for it, never the map itself.
    const auto snapshot = DeviceStore::shared().micSnapshot();
    nlohmann::json body = nlohmann::json::object();
    body["pcm"] = nlohmann::json::binary(std::move(pcm));
    body["sampleRate"] = Bridge::micSampleRate;
    body["bitsPerSample"] = Bridge::pcmBitsPerSample;
    body["channels"] = Bridge::micChannels;
    body["encoding"] = "pcm_s16le";
    body["voiceActivityDetectionEnabled"] = snapshot.voiceActivityDetectionEnabled;
    body["source"] = snapshot.currentMic;
    return body;
}

nlohmann::json HostEvents::micLc3EventBody(Bytes lc3)
{
    const auto snapshot = DeviceStore::shared().micSnapshot();
    std::int64_t frameSize = snapshot.lc3FrameSize.value_or(Bridge::defaultLc3FrameSizeBytes);
    // A stored size so large that the bit rate would overflow falls back to the default.
    constexpr std::int64_t bitsPerSecondPerByte = 8 * (1000 / Bridge::lc3FrameDurationMs);
    if (frameSize > INT64_MAX / bitsPerSecondPerByte || frameSize < INT64_MIN / bitsPerSecondPerByte)
        frameSize = Bridge::defaultLc3FrameSizeBytes;
    nlohmann::json body = nlohmann::json::object();
    body["lc3"] = nlohmann::json::binary(std::move(lc3));
    body["sampleRate"] = Bridge::micSampleRate;
    body["channels"] = Bridge::micChannels;
    body["encoding"] = "lc3";
    body["frameDurationMs"] = Bridge::lc3FrameDurationMs;
    body["frameSizeBytes"] = frameSize;
    body["bitrate"] = frameSize * bitsPerSecondPerByte;
    body["packetizedFromGlasses"] = false;
    body["voiceActivityDetectionEnabled"] = snapshot.voiceActivityDetectionEnabled;
    return body;
}

void HostEvents::sendMicPcm(Bytes pcm)
{
    sendTypedMessage("mic_pcm", micPcmEventBody(std::move(pcm)));
}

void HostEvents::sendMicLc3(Bytes lc3)
{
    sendTypedMessage("mic_lc3", micLc3EventBody(std::move(lc3)));
}

void HostEvents::sendMicHealth(const MicHealth& health, std::string_view reason)
{
    auto body = health.dictionary();
    body["reason"] = reason;
    body["timestamp"] = nowMillis();
    sendTypedMessage("mic_health", std::move(body));
}

void HostEvents::saveSetting(std::string_view key, nlohmann::json value)
{
    sendTypedMessage("save_setting", {{"key", key}, {"value", std::move(value)}});
}

void HostEvents::sendVoiceActivityDetectionStatus(bool enabled)
{
    DeviceStore::shared().set("glasses", "voiceActivityDetectionEnabled", enabled);
    sendTypedMessage("voice_activity_detection_status", {{"voiceActivityDetectionEnabled", enabled}});
}

void HostEvents::sendSpeakingStatus(bool speaking)
{
    sendTypedMessage("speaking_status", {{"speaking", speaking}, {"timestamp", nowMillis()}});
}

void HostEvents::sendBatteryStatus(std::int64_t level, bool charging)
{
    // This event alone keeps the time as an unrounded double.
    const double timestamp = static_cast<double>(Clock::wallMillis());
    sendTypedMessage("battery_status", {{"level", level}, {"charging", charging}, {"timestamp", timestamp}});
}

} // namespace vorlen
