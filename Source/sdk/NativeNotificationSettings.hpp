#pragma once

#include "vorlen/manager/NativeNotification.hpp"

#include <nlohmann/json.hpp>

namespace vorlen {

// Checks and dictionary forms of the native-notification values.

// Throws NativeNotificationError invalidDuration unless the display time is 1 to 30 seconds.
void validate(const NativeNotificationConfig& config);
// validate(), then unsupported when applications are blocked: the phone's notification service cannot filter.
void validateForAncs(const NativeNotificationConfig& config);

// "enabled", "autoDisplay", "durationSeconds", "doNotDisturb", "blockedApps".
nlohmann::json dictionary(const NativeNotificationConfig& config);
// "supported", "source", "authorization", "state", "config" (the configuration's form), "error".
nlohmann::json dictionary(const NativeNotificationStatus& status);

} // namespace vorlen
