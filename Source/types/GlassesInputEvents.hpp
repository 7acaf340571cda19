#pragma once

#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/TouchGesture.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vorlen {

// Discrete glasses happenings. Each keeps its message dictionary unchanged as `values`; computed members read it
// anew on every call.

struct ButtonPressEvent {
    std::string buttonId;
    std::string pressType;
    std::optional<std::int64_t> timestamp;

    std::string description() const;
};

class TouchEvent {
public:
    explicit TouchEvent(MessageDictionary values);

    std::optional<std::string> deviceModel() const;
    std::optional<std::string> gestureName() const;
    std::optional<std::int64_t> timestamp() const;
    // The gesture name contains "swipe" in any letter case.
    bool isSwipe() const;
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    JsonValue values_;
};

class VoiceActivityDetectionStatusEvent {
public:
    explicit VoiceActivityDetectionStatusEvent(MessageDictionary values);

    bool voiceActivityDetectionEnabled() const { return voiceActivityDetectionEnabled_; }
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    bool voiceActivityDetectionEnabled_;
    JsonValue values_;
};

class SpeakingStatusEvent {
public:
    explicit SpeakingStatusEvent(MessageDictionary values);

    bool speaking() const { return speaking_; }
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    bool speaking_;
    JsonValue values_;
};

// The microphone health record with the reason of the report; the time stamp falls back to the construction time.
class MicHealthEvent {
public:
    explicit MicHealthEvent(MessageDictionary values);

    const std::string& reason() const { return reason_; }
    std::int64_t sequenceGapEvents() const { return sequenceGapEvents_; }
    std::int64_t decodeFailures() const { return decodeFailures_; }
    const std::optional<std::int64_t>& lastLc3ReceivedAt() const { return lastLc3ReceivedAt_; }
    const std::optional<std::int64_t>& lastPcmProducedAt() const { return lastPcmProducedAt_; }
    std::int64_t timestamp() const { return timestamp_; }
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    std::string reason_;
    std::int64_t sequenceGapEvents_;
    std::int64_t decodeFailures_;
    std::optional<std::int64_t> lastLc3ReceivedAt_;
    std::optional<std::int64_t> lastPcmProducedAt_;
    std::int64_t timestamp_;
    JsonValue values_;
};

class SettingsAckEvent {
public:
    explicit SettingsAckEvent(MessageDictionary values);

    std::string requestId() const;
    std::optional<TouchGesture> gesture() const;
    std::string setting() const;
    std::string status() const;
    // The acknowledgement's time stamp, else the current time at each read.
    std::int64_t timestamp() const;
    std::optional<std::int64_t> fov() const;
    std::optional<std::int64_t> roiPosition() const;
    bool hardwareApplied() const;
    std::optional<std::string> errorCode() const;
    std::optional<std::string> errorMessage() const;
    std::optional<bool> enabled() const;
    std::optional<bool> listening() const;
    std::optional<std::string> url() const;
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    JsonValue values_;
};

class RgbLedControlResponseEvent {
public:
    explicit RgbLedControlResponseEvent(MessageDictionary values);

    std::string requestId() const;
    std::string state() const;
    std::optional<std::string> errorCode() const;
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    JsonValue values_;
};

} // namespace vorlen
