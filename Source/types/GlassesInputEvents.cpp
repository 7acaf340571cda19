#include "vorlen/types/GlassesInputEvents.hpp"

#include <nlohmann/json.hpp>

#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/DescriptionText.hpp"
#include "vorlen/types/MicPcmEvent.hpp"
#include "vorlen/types/UnicodeText.hpp"

namespace vorlen {

namespace {

std::optional<std::int64_t> intAt(const MessageDictionary& values, std::string_view key)
{
    return intValue(dictionaryEntry(values, key));
}

} // namespace

std::string ButtonPressEvent::description() const
{
    return "ButtonPressEvent(buttonId: " + buttonId + ", pressType: " + pressType + ")";
}

std::optional<std::string> TouchEvent::deviceModel() const
{
    return stringValue(values_.get(), "deviceModel");
}
std::optional<std::string> TouchEvent::gestureName() const
{
    return stringValue(values_.get(), "gestureName");
}
std::optional<std::int64_t> TouchEvent::timestamp() const
{
    return intAt(values_.get(), "timestamp");
}

bool TouchEvent::isSwipe() const
{
    const auto name = gestureName();
    return name && unicode::lowercased(*name).find("swipe") != std::string::npos;
}

std::string TouchEvent::description() const
{
    return "TouchEvent(gestureName: " + describeOr(gestureName(), "unknown") + ")";
}

VoiceActivityDetectionStatusEvent::VoiceActivityDetectionStatusEvent(MessageDictionary values)
    : voiceActivityDetectionEnabled_(
          boolValue(values, "voiceActivityDetectionEnabled").value_or(defaultVoiceActivityDetectionEnabled)),
      values_(std::move(values))
{
}

std::string VoiceActivityDetectionStatusEvent::description() const
{
    return "VoiceActivityDetectionStatusEvent(voiceActivityDetectionEnabled: " +
           describe(voiceActivityDetectionEnabled_) + ")";
}

SpeakingStatusEvent::SpeakingStatusEvent(MessageDictionary values)
    : speaking_(boolValue(values, "speaking").value_or(false)), values_(std::move(values))
{
}

std::string SpeakingStatusEvent::description() const
{
    return "SpeakingStatusEvent(speaking: " + describe(speaking_) + ")";
}

MicHealthEvent::MicHealthEvent(MessageDictionary values)
    : reason_(stringValue(values, "reason").value_or("")),
      sequenceGapEvents_(intAt(values, "sequenceGapEvents").value_or(0)),
      decodeFailures_(intAt(values, "decodeFailures").value_or(0)),
      lastLc3ReceivedAt_(intAt(values, "lastLc3ReceivedAt")), lastPcmProducedAt_(intAt(values, "lastPcmProducedAt")),
      timestamp_(intAt(values, "timestamp").value_or(Clock::wallMillis())), values_(std::move(values))
{
}

std::string MicHealthEvent::description() const
{
    return "MicHealthEvent(reason: " + reason_ + ", sequenceGapEvents: " + describe(sequenceGapEvents_) +
           ", decodeFailures: " + describe(decodeFailures_) + ")";
}

std::string SettingsAckEvent::requestId() const
{
    return stringValue(values_.get(), "requestId").value_or("");
}

std::optional<TouchGesture> SettingsAckEvent::gesture() const
{
    const auto text = stringValue(values_.get(), "gesture");
    return text ? touchGestureFromRawValue(*text) : std::nullopt;
}

std::string SettingsAckEvent::setting() const
{
    return stringValue(values_.get(), "setting").value_or("");
}
std::string SettingsAckEvent::status() const
{
    return stringValue(values_.get(), "status").value_or("applied");
}

std::int64_t SettingsAckEvent::timestamp() const
{
    if (const auto value = intAt(values_.get(), "timestamp")) {
        return *value;
    }
    return Clock::wallMillis();
}

std::optional<std::int64_t> SettingsAckEvent::fov() const
{
    return intAt(values_.get(), "fov");
}

std::optional<std::int64_t> SettingsAckEvent::roiPosition() const
{
    if (const auto value = intAt(values_.get(), "roiPosition")) {
        return value;
    }
    return intAt(values_.get(), "roi_position");
}

bool SettingsAckEvent::hardwareApplied() const
{
    if (const auto value = boolValue(values_.get(), "hardwareApplied")) {
        return *value;
    }
    return boolValue(values_.get(), "hardware_applied").value_or(false);
}

std::optional<std::string> SettingsAckEvent::errorCode() const
{
    return stringValue(values_.get(), "errorCode");
}
std::optional<std::string> SettingsAckEvent::errorMessage() const
{
    return stringValue(values_.get(), "errorMessage");
}
std::optional<bool> SettingsAckEvent::enabled() const
{
    return boolValue(values_.get(), "enabled");
}
std::optional<bool> SettingsAckEvent::listening() const
{
    return boolValue(values_.get(), "listening");
}
std::optional<std::string> SettingsAckEvent::url() const
{
    return stringValue(values_.get(), "url");
}

std::string SettingsAckEvent::description() const
{
    return "SettingsAckEvent(setting: " + setting() + ", status: " + status() + ")";
}

std::string RgbLedControlResponseEvent::requestId() const
{
    return stringValue(values_.get(), "requestId").value_or("");
}
std::string RgbLedControlResponseEvent::state() const
{
    return stringValue(values_.get(), "state").value_or("error");
}
std::optional<std::string> RgbLedControlResponseEvent::errorCode() const
{
    return stringValue(values_.get(), "errorCode");
}

std::string RgbLedControlResponseEvent::description() const
{
    return "RgbLedControlResponseEvent(requestId: " + requestId() + ", state: " + state() + ")";
}

TouchEvent::TouchEvent(MessageDictionary values) : values_(std::move(values)) {}

SettingsAckEvent::SettingsAckEvent(MessageDictionary values) : values_(std::move(values)) {}

RgbLedControlResponseEvent::RgbLedControlResponseEvent(MessageDictionary values) : values_(std::move(values)) {}

} // namespace vorlen
