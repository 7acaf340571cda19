#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlen::g2::G2NotificationProto {

using Bytes = std::vector<std::uint8_t>;

Bytes iosNotification(std::int32_t magicRandom, const std::string& appID, const std::string& displayName);
Bytes notificationCtrl(std::int32_t magicRandom, std::int32_t notifEnable = 1, std::int32_t autoDispEnable = 1,
                       std::int32_t dispTime = 5, std::int32_t avoidDisturbEnable = 0);

} // namespace vorlen::g2::G2NotificationProto
