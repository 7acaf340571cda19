#pragma once

#include "vorlen/ar99/Ar99Protocol.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vorlen::ar99 {

// The phone's time zone and clock style at one instant, as the set-time command reports them.
struct Ar99ZoneInfo {
    std::int64_t offsetMinutes = 0;
    bool uses24Hour = true;
    std::string zoneId;
};

using Ar99ZoneSource = std::function<Ar99ZoneInfo(std::int64_t timestampMs)>;

// Reads the zone and locale through ICU; empty names mean the process defaults. The hour style is 24-hour
// unless the locale's preferred hour pattern carries an AM/PM marker.
Ar99ZoneSource icuZoneSource(std::string zoneId = {}, std::string locale = {});

// Fields: the instant, 1, the 24-hour flag, the offset in minutes and the zone identifier.
Bytes buildSetTimePayload(std::int64_t timestampMs, const Ar99ZoneInfo& zone);
// Levels outside 0 to 100 are clamped.
Bytes buildBrightnessPayload(std::int64_t level);
Bytes buildFactoryResetPayload();
Bytes buildDisplaySystemFunctionPayload(std::int64_t functionType, std::int64_t action);
Bytes buildMinimalTextSetPayload(std::string_view text);
// Field 1 is "stop recording", so switching on sends 08 00.
Bytes buildControlDisplayAudioRecordPayload(bool enabled);
// Trimmed top and bottom on two lines, or the one that is not blank.
std::string joinDisplayLines(std::string_view top, std::string_view bottom);

} // namespace vorlen::ar99
