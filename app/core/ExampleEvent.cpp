/*
 * Builds log entries stamped with local time and a fresh id, and keeps the log bounded. The log
 * functions hold no entries themselves: appended takes a list and returns the trimmed one for the
 * caller to keep. Older reports give way only if the entry's report field, which make leaves
 * unset, is filled in before appending.
 */
#include "core/ExampleEvent.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/RandomUuid.hpp"

#include <cstdio>
#include <ctime>

namespace vorlen::example {

std::string exampleEventTime(std::int64_t wallMillis)
{
    std::time_t seconds = static_cast<std::time_t>(wallMillis / 1000);
    // Division truncates toward zero, so instants before 1970 need rounding down: -1500 gives -1,
    // then -2.
    if (wallMillis < 0 && wallMillis % 1000 != 0)
        --seconds;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

ExampleEvent::ExampleEvent(std::string time, std::string tag, std::string text)
    : id(randomUuidString()), time(std::move(time)), tag(std::move(tag)), text(std::move(text))
{
}

ExampleEvent ExampleEvent::make(std::string tag, std::string text)
{
    return ExampleEvent(exampleEventTime(Clock::wallMillis()), std::move(tag), std::move(text));
}

std::vector<ExampleEvent> EventLog::appended(std::vector<ExampleEvent> entries, ExampleEvent event)
{
    // Copied first, because the move below may empty the event's own field.
    const auto report = event.report;
    entries.insert(entries.begin(), std::move(event));
    std::size_t kept = 0;
    std::size_t strangers = 0;
    std::size_t reports = 0;
    std::erase_if(entries, [&](const ExampleEvent& entry) {
        // The new entry is at the front, so it counts as the first report and stays.
        if (report && entry.report == report && ++reports > 1)
            return true;
        if (entry.stranger && ++strangers > strangerCapacity)
            return true;
        // Entries dropped above never reach this count, so they use up none of the 30 places.
        return ++kept > capacity;
    });
    return entries;
}

std::optional<std::string> EventLog::reportKind(const std::string& tag, const std::string& text)
{
    // The phone receiver's frame count (every 30 frames, so every second of a stream) and the ring's battery level
    // with the value lines of its 30-second read; a gesture's lines, or any event's, are never among them.
    static const struct {
        const char* tag;
        const char* start;
        bool wholeLine;
    } kinds[] = {
        {"GST", "Rendered ", false},
        {"LIVE", "R1: Battery: ", false},
        {"LIVE", "R1: Battery (std): ", false},
        {"LIVE", "R1: didUpdateValueFor1: 2A19", true},
        {"LIVE", "R1: didUpdateValueFor: 2A19 data: ", false},
    };
    for (const auto& kind : kinds) {
        if (tag != kind.tag || text.rfind(kind.start, 0) != 0)
            continue;
        if (kind.wholeLine && text.size() != std::char_traits<char>::length(kind.start))
            continue;
        // The changing value is left out, so successive readings share one key.
        return tag + " " + kind.start;
    }
    return std::nullopt;
}

} // namespace vorlen::example
