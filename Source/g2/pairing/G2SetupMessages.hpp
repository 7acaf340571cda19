#pragma once

#include "vorlen/g2/channel/G2Envelope.hpp"

#include <cstdint>
#include <optional>

namespace vorlen::g2 {

// Messages of the connection set-up burst that no service builder has; their fixed fields are sent as they stand.
namespace G2SetupMessages {
// Service 0x0C, sent beside the gesture-control service.
inline constexpr std::uint8_t GESTURE_B_SERVICE_ID = 0x0C;

// {1: 0, 2: magic}
Bytes gestureControlA(std::int32_t magicRandom);
// {1: 2, 2: magic, 4: {1: 1, 2: 0}}
Bytes gestureControlB(std::int32_t magicRandom);
// {1: 2, 2: magic, 4: {2: {1: 4, 2: 3, 3: 01 02 03, 4: 4, 5: 03 01 02 04 05, 6: clock, 7: unit}}}
Bytes dashboardDisplaySettings(std::int32_t magicRandom, std::int32_t halfDayFormat, std::int32_t temperatureUnit);

// Clock format from "bluetooth"/"twelve_hour_time": 1 for 12 hour (also when unset), 0 for 24 hour.
inline std::int32_t dashboardHalfDayFormat(std::optional<bool> twelveHourTime)
{
    return twelveHourTime.value_or(true) ? 1 : 0;
}
// Temperature unit from "bluetooth"/"metric_system": 1 for metric, 2 otherwise (also when unset).
inline std::int32_t dashboardTemperatureUnit(std::optional<bool> metricSystem)
{
    return metricSystem.value_or(false) ? 1 : 2;
}
} // namespace G2SetupMessages

} // namespace vorlen::g2
