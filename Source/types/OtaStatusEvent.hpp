#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vorlen {

// Firmware update and BES crash reports of the glasses. Each keeps its message dictionary as `values`.

class OtaStartAckEvent {
public:
    explicit OtaStartAckEvent(MessageDictionary values);

    const std::optional<std::int64_t>& timestamp() const { return timestamp_; }
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    std::optional<std::int64_t> timestamp_;
    JsonValue values_;
};

// Progress of a firmware update, read once from snake_case keys; numbers are kept as sent.
class OtaStatusEvent {
public:
    explicit OtaStatusEvent(MessageDictionary values);

    const std::string& sessionId() const { return sessionId_; }
    std::int64_t totalSteps() const { return totalSteps_; }
    std::int64_t currentStep() const { return currentStep_; }
    const std::string& stepType() const { return stepType_; }
    const std::string& phase() const { return phase_; }
    std::int64_t stepPercent() const { return stepPercent_; }
    std::int64_t overallPercent() const { return overallPercent_; }
    const std::string& status() const { return status_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::optional<std::int64_t>& glassesTimeMs() const { return glassesTimeMs_; }
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    std::string sessionId_;
    std::int64_t totalSteps_;
    std::int64_t currentStep_;
    std::string stepType_;
    std::string phase_;
    std::int64_t stepPercent_;
    std::int64_t overallPercent_;
    std::string status_;
    std::optional<std::string> errorMessage_;
    std::optional<std::int64_t> glassesTimeMs_;
    JsonValue values_;
};

// A crash report of the BES chip; "reportId" is normalised to a non-empty text or null.
class BesCrashDetectedEvent {
public:
    explicit BesCrashDetectedEvent(MessageDictionary values);

    std::string incidentKey() const;
    std::string reason() const;
    std::string state() const;
    std::optional<std::string> reportId() const;
    MessageDictionary summary() const;
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    JsonValue values_;
};

class OtaQueryResult {
public:
    explicit OtaQueryResult(MessageDictionary values);

    std::string type() const;
    std::optional<std::string> status() const;
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

private:
    JsonValue values_;
};

} // namespace vorlen
