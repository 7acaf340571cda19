#include "vorlen/types/MicPcmEvent.hpp"

#include "vorlen/types/DescriptionText.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

std::optional<ByteBuffer> byteBufferValue(const MessageDictionary& values, std::string_view key)
{
    const auto* entry = dictionaryEntry(values, key);
    if (entry == nullptr || !entry->is_binary()) {
        return std::nullopt;
    }
    const auto& binary = entry->get_binary();
    return ByteBuffer(binary.begin(), binary.end());
}

namespace {

std::optional<std::string> micTextEntry(const MessageDictionary& values, std::string_view key)
{
    return stringValue(values, key);
}

std::int64_t intOr(const MessageDictionary& values, std::string_view key, std::int64_t fallback)
{
    return intValue(dictionaryEntry(values, key)).value_or(fallback);
}

MessageDictionary objectOrEmpty(MessageDictionary values)
{
    return values.is_object() ? std::move(values) : MessageDictionary::object();
}

} // namespace

std::string_view rawValue(MicPreference preference)
{
    switch (preference) {
    case MicPreference::automatic:
        return "auto";
    case MicPreference::phone:
        return "phone";
    case MicPreference::glasses:
        return "glasses";
    case MicPreference::bluetooth:
        return "bluetooth";
    }
    return "auto";
}

std::optional<MicPreference> micPreferenceFromRawValue(std::string_view text)
{
    for (auto p : {MicPreference::automatic, MicPreference::phone, MicPreference::glasses, MicPreference::bluetooth}) {
        if (rawValue(p) == text) {
            return p;
        }
    }
    return std::nullopt;
}

MessageDictionary MicHealth::dictionary() const
{
    MessageDictionary out = MessageDictionary::object();
    out["sequenceGapEvents"] = sequenceGapEvents;
    out["decodeFailures"] = decodeFailures;
    putIfNotNil(out, "lastLc3ReceivedAt", lastLc3ReceivedAt);
    putIfNotNil(out, "lastPcmProducedAt", lastPcmProducedAt);
    return out;
}

LocalTranscriptionEvent LocalTranscriptionEvent::fromValues(const MessageDictionary& values)
{
    const auto* isFinal = dictionaryEntry(values, "isFinal");
    return LocalTranscriptionEvent{stringValue(values, "text").value_or(""),
                                   isFinal != nullptr && isFinal->is_boolean() && isFinal->get<bool>(), values};
}

std::string LocalTranscriptionEvent::description() const
{
    return "LocalTranscriptionEvent(text: " + text + ", isFinal: " + describe(isFinal) + ")";
}

MicPcmEvent::MicPcmEvent(MessageDictionary values)
    : pcm_(byteBufferValue(values, "pcm").value_or(ByteBuffer{})),
      sampleRate_(intOr(values, "sampleRate", defaultSampleRate)),
      bitsPerSample_(intOr(values, "bitsPerSample", defaultBitsPerSample)),
      channels_(intOr(values, "channels", defaultChannels)),
      encoding_(micTextEntry(values, "encoding").value_or(std::string(defaultEncoding))),
      voiceActivityDetectionEnabled_(
          boolValue(values, "voiceActivityDetectionEnabled").value_or(defaultVoiceActivityDetectionEnabled)),
      values_(objectOrEmpty(std::move(values)))
{
    values_.get()["type"] = "mic_pcm";
    values_.get()["pcm"] = MessageDictionary::binary(pcm_);
    values_.get()["sampleRate"] = sampleRate_;
    values_.get()["bitsPerSample"] = bitsPerSample_;
    values_.get()["channels"] = channels_;
    values_.get()["encoding"] = encoding_;
    values_.get()["voiceActivityDetectionEnabled"] = voiceActivityDetectionEnabled_;
}

std::string MicPcmEvent::description() const
{
    return "MicPcmEvent(bytes: " + std::to_string(pcm_.size()) + ", sampleRate: " + describe(sampleRate_) +
           ", bitsPerSample: " + describe(bitsPerSample_) + ", channels: " + describe(channels_) +
           ", encoding: " + encoding_ + ", voiceActivityDetectionEnabled: " + describe(voiceActivityDetectionEnabled_) +
           ")";
}

std::int64_t MicLc3Event::computedBitrate(std::int64_t frameSizeBytes, std::int64_t frameDurationMs)
{
    // The bodies the kit sends always carry a bit rate; for a foreign body a zero duration or a product beyond
    // 64 bits has no meaningful rate, so it reads 0 instead of dividing by zero or overflowing.
    if (frameDurationMs == 0) {
        return 0;
    }
    const std::int64_t framesPerSecond = 1000 / frameDurationMs;
    std::int64_t bits = 0;
    std::int64_t rate = 0;
    if (__builtin_mul_overflow(frameSizeBytes, std::int64_t{8}, &bits) ||
        __builtin_mul_overflow(bits, framesPerSecond, &rate)) {
        return 0;
    }
    return rate;
}

MicLc3Event::MicLc3Event(MessageDictionary values)
    : lc3_(byteBufferValue(values, "lc3").value_or(ByteBuffer{})),
      sampleRate_(intOr(values, "sampleRate", defaultSampleRate)),
      channels_(intOr(values, "channels", defaultChannels)),
      encoding_(micTextEntry(values, "encoding").value_or(std::string(defaultEncoding))),
      frameDurationMs_(intOr(values, "frameDurationMs", defaultFrameDurationMs)),
      frameSizeBytes_(intOr(values, "frameSizeBytes", defaultFrameSizeBytes)),
      bitrate_(
          intValue(dictionaryEntry(values, "bitrate")).value_or(computedBitrate(frameSizeBytes_, frameDurationMs_))),
      packetizedFromGlasses_(boolValue(values, "packetizedFromGlasses").value_or(false)),
      voiceActivityDetectionEnabled_(
          boolValue(values, "voiceActivityDetectionEnabled").value_or(defaultVoiceActivityDetectionEnabled)),
      values_(objectOrEmpty(std::move(values)))
{
    values_.get()["type"] = "mic_lc3";
    values_.get()["lc3"] = MessageDictionary::binary(lc3_);
    values_.get()["sampleRate"] = sampleRate_;
    values_.get()["channels"] = channels_;
    values_.get()["encoding"] = encoding_;
    values_.get()["frameDurationMs"] = frameDurationMs_;
    values_.get()["frameSizeBytes"] = frameSizeBytes_;
    values_.get()["bitrate"] = bitrate_;
    values_.get()["packetizedFromGlasses"] = packetizedFromGlasses_;
    values_.get()["voiceActivityDetectionEnabled"] = voiceActivityDetectionEnabled_;
}

std::string MicLc3Event::description() const
{
    return "MicLc3Event(bytes: " + std::to_string(lc3_.size()) + ", sampleRate: " + describe(sampleRate_) +
           ", channels: " + describe(channels_) + ", frameDurationMs: " + describe(frameDurationMs_) +
           ", frameSizeBytes: " + describe(frameSizeBytes_) + ", bitrate: " + describe(bitrate_) +
           ", packetizedFromGlasses: " + describe(packetizedFromGlasses_) +
           ", voiceActivityDetectionEnabled: " + describe(voiceActivityDetectionEnabled_) + ")";
}

GlassesMediaVolumeGetResult GlassesMediaVolumeGetResult::fromValues(const MessageDictionary& values)
{
    return {intValue(dictionaryEntry(values, "level")), intValue(dictionaryEntry(values, "statusCode")), values};
}

std::string GlassesMediaVolumeGetResult::description() const
{
    return "GlassesMediaVolumeGetResult(level: " + describeOr(level, "unknown") +
           ", statusCode: " + describeOr(statusCode, "unknown") + ")";
}

GlassesMediaVolumeSetResult GlassesMediaVolumeSetResult::fromValues(const MessageDictionary& values)
{
    return {intValue(dictionaryEntry(values, "statusCode")), values};
}

std::string GlassesMediaVolumeSetResult::description() const
{
    return "GlassesMediaVolumeSetResult(statusCode: " + describeOr(statusCode, "unknown") + ")";
}

} // namespace vorlen
