/*
 * Gives the navigation command numbers a typed form and checks raw numbers against them. A value
 * read from a message passes through the check before it is handled as a command; outgoing code
 * can use the enumerators directly.
 */
#pragma once

#include <cstdint>
#include <optional>

namespace vorlen::g2 {

// Command in field 1 of navigation messages.
enum class NavigationCmd : std::int32_t {
    appSendHeartbeat = 0,
    appRequestStartUp = 5,
    appSendBasicInfo = 7,
    appRequestExit = 12,
    osNotifyExit = 13,
    osNotifyReviewChanged = 14,
    osNotifyCompassChanged = 15,
    osNotifyCompassCalibrateStart = 16,
    osNotifyCompassCalibrateComplete = 17,
};

// The numbering has gaps, so membership is tested case by case: 7 gives appSendBasicInfo, 6 gives
// nothing. A new enumerator needs its own case here, otherwise it is rejected.
inline std::optional<NavigationCmd> navigationCmdFromRaw(std::int32_t raw)
{
    switch (static_cast<NavigationCmd>(raw)) {
    case NavigationCmd::appSendHeartbeat:
    case NavigationCmd::appRequestStartUp:
    case NavigationCmd::appSendBasicInfo:
    case NavigationCmd::appRequestExit:
    case NavigationCmd::osNotifyExit:
    case NavigationCmd::osNotifyReviewChanged:
    case NavigationCmd::osNotifyCompassChanged:
    case NavigationCmd::osNotifyCompassCalibrateStart:
    case NavigationCmd::osNotifyCompassCalibrateComplete:
        return static_cast<NavigationCmd>(raw);
    }
    return std::nullopt;
}

} // namespace vorlen::g2
