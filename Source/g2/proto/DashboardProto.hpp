#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlen::g2::DashboardProto {

using Bytes = std::vector<std::uint8_t>;

enum class CommandId : std::int32_t { dashboardRespond = 1, dashboardReceive = 2, appRespond = 3, appReceive = 4 };

Bytes schedule(std::int32_t scheduleId, const std::optional<std::string>& title,
               const std::optional<std::string>& location, const std::optional<std::string>& time,
               std::int32_t endTimestamp);
Bytes rScheduleWidget(std::int32_t scheduleTotal, std::int32_t scheduleNum, std::span<const std::uint8_t> schedule,
                      std::int32_t scheduleAuthority);
Bytes calendarPush(std::int32_t magicRandom, std::int32_t packageId, std::int32_t scheduleId,
                   const std::optional<std::string>& title, const std::optional<std::string>& location,
                   const std::optional<std::string>& time, std::int32_t endTimestamp, std::int32_t scheduleAuthority,
                   std::int32_t scheduleTotal, std::int32_t scheduleNum);
Bytes calendarClear(std::int32_t magicRandom, std::int32_t packageId, std::int32_t scheduleAuthority);

} // namespace vorlen::g2::DashboardProto
