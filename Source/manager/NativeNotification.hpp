#pragma once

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
    std::vector<std::string> blockedApps;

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

} // namespace vorlen
