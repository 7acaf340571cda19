#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vorlen {

// Where the display's date and time come from. Unset members mean the platform clock and the system's own
// time zone and locale; tests fix all three.
struct DisplayTimeSource {
    // Wall-clock milliseconds since 1970.
    std::function<std::int64_t()> nowMillis;
    // An IANA zone such as "Europe/Berlin".
    std::string timeZoneId;
    // An ICU locale such as "en_US".
    std::string localeId;
};

// Replaces the display placeholders ("$DATE$", "$TIME12$", "$TIME24$", "$no_datetime$", "$GBATT$",
// "$CONNECTION_STATUS$") in texts bound for the glasses.
class DisplayPlaceholders {
public:
    // The glasses' battery level in per cent; -1 when there is no reading or no driver.
    using BatteryReader = std::function<std::int64_t()>;

    explicit DisplayPlaceholders(BatteryReader battery, DisplayTimeSource time = {});

    // The text with every token replaced; a text without "$" comes back untouched, without any formatting.
    std::string parse(std::string_view text) const;

    // `millis` formatted with a fixed date pattern in the source's time zone and locale.
    std::string format(std::string_view pattern, std::int64_t millis) const;

private:
    std::int64_t nowMillis() const;

    BatteryReader battery_;
    DisplayTimeSource time_;
};

} // namespace vorlen
