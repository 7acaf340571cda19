/*
 * Checks notification configurations, names the errors and builds the JSON forms. A check returns
 * silently or throws, and the status form embeds the configuration form through the other overload
 * of dictionary().
 */
#include "vorlen/manager/seam/NativeNotification.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

NativeNotificationStatus NativeNotificationStatus::unavailable()
{
    // Filled by position, so the order must follow the struct's declaration. The nested
    // configuration takes its defaults, whose 5 seconds pass validate().
    return NativeNotificationStatus{false, "unsupported", "unknown", "unavailable", NativeNotificationConfig{}, ""};
}

const char* NativeNotificationError::what() const noexcept
{
    switch (case_) {
    case Case::unsupported:
        return "unsupported";
    case Case::notConnected:
        return "notConnected";
    case Case::invalidDuration:
        return "invalidDuration";
    }
    // Reached only by a value outside the enumerators.
    return "unsupported";
}

namespace {

constexpr std::int64_t shortestDurationSeconds = 1;
constexpr std::int64_t longestDurationSeconds = 30;

} // namespace

void validate(const NativeNotificationConfig& config)
{
    // Both ends are allowed: 1 and 30 pass, 0 and 31 throw.
    if (config.durationSeconds < shortestDurationSeconds || config.durationSeconds > longestDurationSeconds)
        throw NativeNotificationError(NativeNotificationError::Case::invalidDuration);
}

void validateForAncs(const NativeNotificationConfig& config)
{
    // The duration goes first: 0 seconds together with a blocked app reports invalidDuration, not
    // unsupported.
    validate(config);
    if (!config.blockedApps.empty())
        throw NativeNotificationError(NativeNotificationError::Case::unsupported);
}

nlohmann::json dictionary(const NativeNotificationConfig& config)
{
    return nlohmann::json{{"enabled", config.enabled},
                          {"autoDisplay", config.autoDisplay},
                          {"durationSeconds", config.durationSeconds},
                          {"doNotDisturb", config.doNotDisturb},
                          {"blockedApps", config.blockedApps}};
}

nlohmann::json dictionary(const NativeNotificationStatus& status)
{
    return nlohmann::json{{"supported", status.supported},         {"source", status.source},
                          {"authorization", status.authorization}, {"state", status.state},
                          {"config", dictionary(status.config)},   {"error", status.error}};
}

} // namespace vorlen
