#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// The kit's default of the glasses' voice activity detection flag (BluetoothSdkDefaults sits above this library).
inline constexpr bool defaultVoiceActivityDetectionEnabled = false;

using ByteBuffer = std::vector<std::uint8_t>;

// The byte buffer held under the key, only when it is one (text and number lists are not converted).
std::optional<ByteBuffer> byteBufferValue(const MessageDictionary& values, std::string_view key);

enum class MicPreference { automatic, phone, glasses, bluetooth };

std::string_view rawValue(MicPreference preference);
std::optional<MicPreference> micPreferenceFromRawValue(std::string_view text);

// Counters and time stamps (ms since 1970) with which the device manager watches the microphone path.
struct MicHealth {
    std::int64_t sequenceGapEvents;
    std::int64_t decodeFailures;
    std::optional<std::int64_t> lastLc3ReceivedAt;
    std::optional<std::int64_t> lastPcmProducedAt;

    MessageDictionary dictionary() const;
};

struct LocalTranscriptionEvent {
    std::string text;
    bool isFinal;
    JsonValue values;

    // Text under "text" (else ""), a boolean under "isFinal" (else false), the whole body as values.
    static LocalTranscriptionEvent fromValues(const MessageDictionary& values);
    std::string description() const;
};

// One block of microphone PCM; values holds the input with the resolved format entries.
class MicPcmEvent {
public:
    static constexpr std::int64_t defaultSampleRate = 16000;
    static constexpr std::int64_t defaultBitsPerSample = 16;
    static constexpr std::int64_t defaultChannels = 1;
    static constexpr std::string_view defaultEncoding = "pcm_s16le";

    explicit MicPcmEvent(MessageDictionary values);

    const ByteBuffer& pcm() const { return pcm_; }
    std::int64_t sampleRate() const { return sampleRate_; }
    std::int64_t bitsPerSample() const { return bitsPerSample_; }
    std::int64_t channels() const { return channels_; }
    const std::string& encoding() const { return encoding_; }
    bool voiceActivityDetectionEnabled() const { return voiceActivityDetectionEnabled_; }
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    ByteBuffer pcm_;
    std::int64_t sampleRate_;
    std::int64_t bitsPerSample_;
    std::int64_t channels_;
    std::string encoding_;
    bool voiceActivityDetectionEnabled_;
    JsonValue values_;
};

// One block of LC3 frames; values holds the input with the resolved format entries.
class MicLc3Event {
public:
    static constexpr std::int64_t defaultSampleRate = 16000;
    static constexpr std::int64_t defaultChannels = 1;
    static constexpr std::string_view defaultEncoding = "lc3";
    static constexpr std::int64_t defaultFrameDurationMs = 10;
    static constexpr std::int64_t defaultFrameSizeBytes = 60;

    explicit MicLc3Event(MessageDictionary values);

    // frameSizeBytes * 8 * (1000 / frameDurationMs); 0 when the duration is 0 or the product
    // overflows.
    static std::int64_t computedBitrate(std::int64_t frameSizeBytes, std::int64_t frameDurationMs);

    const ByteBuffer& lc3() const { return lc3_; }
    std::int64_t sampleRate() const { return sampleRate_; }
    std::int64_t channels() const { return channels_; }
    const std::string& encoding() const { return encoding_; }
    std::int64_t frameDurationMs() const { return frameDurationMs_; }
    std::int64_t frameSizeBytes() const { return frameSizeBytes_; }
    std::int64_t bitrate() const { return bitrate_; }
    bool packetizedFromGlasses() const { return packetizedFromGlasses_; }
    bool voiceActivityDetectionEnabled() const { return voiceActivityDetectionEnabled_; }
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    ByteBuffer lc3_;
    std::int64_t sampleRate_;
    std::int64_t channels_;
    std::string encoding_;
    std::int64_t frameDurationMs_;
    std::int64_t frameSizeBytes_;
    std::int64_t bitrate_;
    bool packetizedFromGlasses_;
    bool voiceActivityDetectionEnabled_;
    JsonValue values_;
};

struct GlassesMediaVolumeGetResult {
    std::optional<std::int64_t> level;
    std::optional<std::int64_t> statusCode;
    JsonValue values;

    static GlassesMediaVolumeGetResult fromValues(const MessageDictionary& values);
    std::string description() const;
};

struct GlassesMediaVolumeSetResult {
    std::optional<std::int64_t> statusCode;
    JsonValue values;

    static GlassesMediaVolumeSetResult fromValues(const MessageDictionary& values);
    std::string description() const;
};

} // namespace vorlen
