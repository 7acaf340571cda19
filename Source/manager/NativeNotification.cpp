#include "vorlen/manager/NativeNotification.hpp"

namespace vorlen {

NativeNotificationStatus NativeNotificationStatus::unavailable()
{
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
    return "unsupported";
}

} // namespace vorlen
