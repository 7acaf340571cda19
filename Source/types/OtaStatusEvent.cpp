#include "vorlen/types/OtaStatusEvent.hpp"

#include <nlohmann/json.hpp>

#include "vorlen/types/DescriptionText.hpp"

namespace vorlen {

namespace {

std::optional<std::int64_t> otaIntAt(const MessageDictionary& values, std::string_view key)
{
    return intValue(dictionaryEntry(values, key));
}

std::string otaTextAt(const MessageDictionary& values, std::string_view key)
{
    return stringValue(values, key).value_or("");
}

} // namespace

OtaStartAckEvent::OtaStartAckEvent(MessageDictionary values)
    : timestamp_(otaIntAt(values, "timestamp")), values_(std::move(values))
{
}

std::string OtaStartAckEvent::description() const
{
    return "OtaStartAckEvent(timestamp: " + describeOr(timestamp_, "unknown") + ")";
}

OtaStatusEvent::OtaStatusEvent(MessageDictionary values)
    : sessionId_(otaTextAt(values, "session_id")), totalSteps_(otaIntAt(values, "total_steps").value_or(0)),
      currentStep_(otaIntAt(values, "current_step").value_or(0)), stepType_(otaTextAt(values, "step_type")),
      phase_(otaTextAt(values, "phase")), stepPercent_(otaIntAt(values, "step_percent").value_or(0)),
      overallPercent_(otaIntAt(values, "overall_percent").value_or(0)), status_(otaTextAt(values, "status")),
      errorMessage_(stringValue(values, "error_message")), glassesTimeMs_(otaIntAt(values, "glasses_time_ms")),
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
    return otaTextAt(values_.get(), "incidentKey");
}
std::string BesCrashDetectedEvent::reason() const
{
    return otaTextAt(values_.get(), "reason");
}
std::string BesCrashDetectedEvent::state() const
{
    return otaTextAt(values_.get(), "state");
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
    return otaTextAt(values_.get(), "type");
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
