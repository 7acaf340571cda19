#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace vorlen {

// The glasses' own forwarding of phone notifications, as a driver is asked to configure it.
struct NativeNotificationConfig {
    bool enabled = false;
    bool autoDisplay = true;
    std::int64_t durationSeconds = 5;
    bool doNotDisturb = false;
    std::vector<std::string> blockedApps{};

    bool operator==(const NativeNotificationConfig&) const = default;
};

struct NativeNotificationStatus {
    bool supported = false;
    std::string source;
    std::string authorization;
    std::string state;
    NativeNotificationConfig config;
    std::string error;

    // The status of a driver without the feature.
    static NativeNotificationStatus unavailable();
};

class NativeNotificationError : public std::exception {
public:
    enum class Case { unsupported, notConnected, invalidDuration };

    explicit NativeNotificationError(Case c) : case_(c) {}
    Case errorCase() const noexcept { return case_; }
    const char* what() const noexcept override;

private:
    Case case_;
};

// Throws NativeNotificationError invalidDuration unless the display time is 1 to 30 seconds.
void validate(const NativeNotificationConfig& config);
// validate(), then unsupported when applications are blocked: the phone's notification service cannot filter.
void validateForAncs(const NativeNotificationConfig& config);

// "enabled", "autoDisplay", "durationSeconds", "doNotDisturb", "blockedApps".
nlohmann::json dictionary(const NativeNotificationConfig& config);
// "supported", "source", "authorization", "state", "config" (the configuration's form), "error".
nlohmann::json dictionary(const NativeNotificationStatus& status);

} // namespace vorlen
