/*
 * Replaces the display tokens in a text with the current date, time, battery level and a fixed
 * connection word. parse reads the clock and the battery through the injected sources, has format
 * build each date string with ICU, and then applies the token table in order to a copy of the
 * text.
 */
#include "vorlen/manager/display/DisplayPlaceholders.hpp"

#include "vorlen/platform/Clock.hpp"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <utility>

namespace vorlen {

namespace {

// Builds the result beside the source and goes on searching behind each match, so inserted text is
// not searched again for the same token.
void replaceAll(std::string& text, std::string_view token, std::string_view replacement)
{
    std::string out;
    std::size_t from = 0;
    while (true) {
        const auto at = text.find(token, from);
        if (at == std::string::npos) {
            break;
        }
        out.append(text, from, at - from);
        out.append(replacement);
        from = at + token.size();
    }
    // The position moves only past a match, so 0 means that none was found and the text stays as
    // it is.
    if (from == 0) {
        return;
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

} // namespace

DisplayPlaceholders::DisplayPlaceholders(BatteryReader battery, DisplayTimeSource time)
    : battery_(std::move(battery)), time_(std::move(time))
{
}

std::int64_t DisplayPlaceholders::nowMillis() const
{
    return time_.nowMillis ? time_.nowMillis() : Clock::wallMillis();
}

std::string DisplayPlaceholders::format(std::string_view pattern, std::int64_t millis) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale =
        time_.localeId.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(time_.localeId.c_str());
    const auto icuPattern =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size())));
    icu::SimpleDateFormat formatter(icuPattern, locale, status);
    // If ICU cannot build the formatter the result is empty, and parse then drops the token from
    // the text.
    if (U_FAILURE(status)) {
        return {};
    }
    if (!time_.timeZoneId.empty()) {
        // The formatter takes ownership of the zone. For an unknown ID ICU supplies a zone that
        // behaves like GMT.
        formatter.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(time_.timeZoneId)));
    }
    icu::UnicodeString formatted;
    formatter.format(static_cast<UDate>(millis), formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

std::string DisplayPlaceholders::parse(std::string_view text) const
{
    std::string result(text);
    if (text.find('$') == std::string_view::npos) {
        return result;
    }
    // One reading of the clock for all four patterns, so a text never mixes two moments.
    const auto now = nowMillis();
    const auto noDateTime = format("M/dd, h:mm", now);
    const auto time12 = format("hh:mm", now);
    const auto time24 = format("HH:mm", now);
    const auto date = format("MM/dd", now);
    const auto level = battery_ ? battery_() : -1;
    // A level of 80 gives "80%"; -1 makes the token vanish.
    const std::string battery = level == -1 ? std::string() : std::to_string(level) + "%";

    const std::array<std::pair<std::string_view, std::string_view>, 6> table{{
        {"$DATE$", date},
        {"$TIME12$", time12},
        {"$TIME24$", time24},
        {"$no_datetime$", noDateTime},
        {"$GBATT$", battery},
        {"$CONNECTION_STATUS$", "Connected"},
    }};
    // Order matters where tokens share a "$": in "$DATE$TIME12$" the date takes the middle one,
    // and "TIME12$" stays as plain text.
    for (const auto& [token, replacement] : table) {
        replaceAll(result, token, replacement);
    }
    return result;
}

} // namespace vorlen
