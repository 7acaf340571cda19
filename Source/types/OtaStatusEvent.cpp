#include "vorlen/types/OtaStatusEvent.hpp"

#include <nlohmann/json.hpp>

#include "vorlen/types/DescriptionText.hpp"

namespace vorlen {

namespace {

std::optional<std::int64_t> intAt(const MessageDictionary& values, std::string_view key)
{
    return intValue(dictionaryEntry(values, key));
}

std::string textAt(const MessageDictionary& values, std::string_view key)
{
    return stringValue(values, key).value_or("");
}

} // namespace

OtaStartAckEvent::OtaStartAckEvent(MessageDictionary values)
    : timestamp_(intAt(values, "timestamp")), values_(std::move(values))
{
}

std::string OtaStartAckEvent::description() const
{
    return "OtaStartAckEvent(timestamp: " + describeOr(timestamp_, "unknown") + ")";
}

OtaStatusEvent::OtaStatusEvent(MessageDictionary values)
    : sessionId_(textAt(values, "session_id")), totalSteps_(intAt(values, "total_steps").value_or(0)),
      currentStep_(intAt(values, "current_step").value_or(0)), stepType_(textAt(values, "step_type")),
      phase_(textAt(values, "phase")), stepPercent_(intAt(values, "step_percent").value_or(0)),
      overallPercent_(intAt(values, "overall_percent").value_or(0)), status_(textAt(values, "status")),
      errorMessage_(stringValue(values, "error_message")), glassesTimeMs_(intAt(values, "glasses_time_ms")),
      values_(std::move(values))
{
}

std::string OtaStatusEvent::description() const
{
    return "OtaStatusEvent(status: " + status_ + ", overallPercent: " + std::to_string(overallPercent_) + ")";
}

BesCrashDetectedEvent::BesCrashDetectedEvent(MessageDictionary values) : values_(std::move(values))
{
    if (!values_.get().is_object()) {
        values_.get() = MessageDictionary::object();
    }
    const auto reportId = stringValue(values_.get(), "reportId");
    if (!reportId || reportId->empty()) {
        values_.get()["reportId"] = nullptr;
    }
}

std::string BesCrashDetectedEvent::incidentKey() const
{
    return textAt(values_.get(), "incidentKey");
}
std::string BesCrashDetectedEvent::reason() const
{
    return textAt(values_.get(), "reason");
}
std::string BesCrashDetectedEvent::state() const
{
    return textAt(values_.get(), "state");
}
std::optional<std::string> BesCrashDetectedEvent::reportId() const
{
    return stringValue(values_.get(), "reportId");
}

MessageDictionary BesCrashDetectedEvent::summary() const
{
    const auto* entry = dictionaryEntry(values_.get(), "summary");
    return entry != nullptr && entry->is_object() ? *entry : MessageDictionary::object();
}

std::string BesCrashDetectedEvent::description() const
{
    return "BesCrashDetectedEvent(incidentKey: " + incidentKey() + ", state: " + state() + ")";
}

std::string OtaQueryResult::type() const
{
    return textAt(values_.get(), "type");
}
std::optional<std::string> OtaQueryResult::status() const
{
    return stringValue(values_.get(), "status");
}

std::string OtaQueryResult::description() const
{
    return "OtaQueryResult(type: " + type() + ", status: " + describeOr(status(), "unknown") + ")";
}

OtaQueryResult::OtaQueryResult(MessageDictionary values) : values_(std::move(values)) {}

} // namespace vorlen
