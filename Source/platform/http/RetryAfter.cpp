/*
 * Turns a Retry-After field value into a wait. Surrounding blanks are stripped, then an all-digit
 * value is read as seconds and anything else goes to the date parser, which splits it into words,
 * picks the form from their number and computes milliseconds since 1970. The caller's wall-clock
 * time is subtracted from that, and also settles the century of a two-digit year. Text that fits
 * neither form comes back as nullopt.
 */
#include "vorlen/platform/http/RetryAfter.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace vorlen::http {
namespace {

// Empty text is refused, so a blank field value does not pass for a delay of 0. Signs are refused
// too, which keeps "-5" from being read as seconds.
bool allDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks nothing itself: callers pass text already tested with allDigits and at most four
// characters long, so the int cannot overflow.
int number(std::string_view digits)
{
    int n = 0;
    for (char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

std::optional<int> monthOf(std::string_view name)
{
    static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t i = 0; i < months.size(); ++i)
        if (months[i] == name)
            return static_cast<int>(i) + 1;
    return std::nullopt;
}

// "08:49:37" as seconds of the day.
std::optional<int> timeOfDay(std::string_view t)
{
    if (t.size() != 8 || t[2] != ':' || t[5] != ':' || !allDigits(t.substr(0, 2)) || !allDigits(t.substr(3, 2)) ||
        !allDigits(t.substr(6, 2)))
        return std::nullopt;
    const int h = number(t.substr(0, 2)), m = number(t.substr(3, 2)), s = number(t.substr(6, 2));
    if (h > 23 || m > 59 || s > 60) // 60: a leap second
        return std::nullopt;
    return h * 3600 + m * 60 + s;
}

// Runs of separators give no empty words, so the double space in "Nov  6" does no harm and
// "06-Nov-94" splits like "06 Nov 94".
std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == ',' || s[i] == '-') {
            ++i;
            continue;
        }
        auto end = s.find_first_of(" ,-", i);
        if (end == std::string_view::npos)
            end = s.size();
        out.push_back(s.substr(i, end - i));
        i = end;
    }
    return out;
}

// Milliseconds since 1970 of an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), an rfc850-date
// ("Sunday, 06-Nov-94 08:49:37 GMT") or an asctime-date ("Sun Nov  6 08:49:37 1994").
std::optional<std::int64_t> httpDateMillis(std::string_view value, std::int64_t nowWallMillis)
{
    const auto w = words(value);
    std::string_view day, month, year, time;
    // Both GMT forms give six words with the day second; asctime names no zone, gives five and
    // puts the month before the day.
    if (w.size() == 6 && w[5] == "GMT") {
        day = w[1], month = w[2], year = w[3], time = w[4];
    } else if (w.size() == 5) {
        month = w[1], day = w[2], time = w[3], year = w[4];
    } else {
        return std::nullopt;
    }
    const auto m = monthOf(month);
    const auto seconds = timeOfDay(time);
    if (!m || !seconds || !allDigits(day) || day.size() > 2 || !allDigits(year) ||
        (year.size() != 4 && year.size() != 2))
        return std::nullopt;
    using namespace std::chrono;
    int y = number(year);
    if (year.size() == 2) {
        // RFC 9110 section 5.6.7: a two-digit year more than 50 years ahead is the latest such year in the past.
        const auto today = year_month_day(floor<days>(sys_time<milliseconds>(milliseconds(nowWallMillis))));
        const int now = static_cast<int>(today.year());
        // Seen from 2024, 94 first becomes 2094, which lies past 2074 and so drops to 1994, while
        // 30 stays 2030.
        y += now - now % 100;
        if (y > now + 50)
            y -= 100;
    }
    const year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(*m)),
                              std::chrono::day(static_cast<unsigned>(number(day)))};
    // Catches days the month lacks, such as 30 Feb, which sys_days would otherwise carry over into
    // March.
    if (!date.ok())
        return std::nullopt;
    return duration_cast<milliseconds>(sys_days(date).time_since_epoch()).count() + std::int64_t{*seconds} * 1000;
}

} // namespace

std::optional<Clock::duration> retryAfterDelay(std::string_view value, std::int64_t nowWallMillis)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (allDigits(value)) {
        // Past a day every wait this kit makes has ended anyway; no overflow either.
        constexpr std::int64_t aDay = 24 * 3600;
        std::int64_t seconds = 0;
        for (char c : value) {
            seconds = seconds * 10 + (c - '0');
            // Tested after each digit, so a long run of digits stops before the sum can overflow:
            // 86400 is returned as it is, 86401 becomes 86400.
            if (seconds > aDay)
                return std::chrono::seconds(aDay);
        }
        return std::chrono::seconds(seconds);
    }
    const auto at = httpDateMillis(value, nowWallMillis);
    if (!at)
        return std::nullopt;
    // A date centuries ahead ("never") would overflow the clock's nanoseconds; a century is as good as never.
    constexpr std::int64_t aCentury = std::int64_t{100} * 365 * 24 * 3600 * 1000;
    return std::chrono::milliseconds(std::clamp<std::int64_t>(*at - nowWallMillis, 0, aCentury));
}

} // namespace vorlen::http
