#pragma once

#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/GlassesInputEvents.hpp"
#include "vorlen/types/HotspotStatus.hpp"
#include "vorlen/types/MicPcmEvent.hpp"
#include "vorlen/types/OtaStatusEvent.hpp"
#include "vorlen/types/PhotoResponse.hpp"
#include "vorlen/types/StreamStatusEvent.hpp"
#include "vorlen/types/VersionInfoResult.hpp"
#include "vorlen/types/VideoRecordingRequest.hpp"
#include "vorlen/types/WifiStatus.hpp"

#include <string>
#include <variant>

namespace vorlen {

// An event for which the kit has no typed case: its name and body.
struct RawEvent {
    std::string name;
    JsonValue values;
};

// The one type through which the kit hands glasses happenings to the host. The alternative held is the case.
class BluetoothEvent {
public:
    using Payload =
        std::variant<ButtonPressEvent, TouchEvent, VoiceActivityDetectionStatusEvent, SpeakingStatusEvent,
                     MicHealthEvent, WifiStatusEvent, HotspotStatusEvent, HotspotErrorEvent, PhotoResponseEvent,
                     PhotoStatusEvent, CameraStatusEvent, VideoRecordingStatusEvent, MediaUploadEvent,
                     RgbLedControlResponseEvent, StreamStatusEvent, KeepAliveAckEvent, OtaStartAckEvent, OtaStatusEvent,
                     BesCrashDetectedEvent, SettingsAckEvent, VersionInfoResult, LocalTranscriptionEvent, RawEvent>;

    template <typename T>
    requires std::is_constructible_v<Payload, T&&> BluetoothEvent(T&& payload) : payload_(std::forward<T>(payload)) {}

    static BluetoothEvent raw(std::string name, MessageDictionary values);

    const Payload& payload() const { return payload_; }
    template <typename T> const T* get() const { return std::get_if<T>(&payload_); }

    // The payload's description; for raw events "{name}: {dictionary text form}".
    std::string description() const;

private:
    Payload payload_;
};

} // namespace vorlen
