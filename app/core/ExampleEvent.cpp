#include "core/ExampleEvent.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/RandomUuid.hpp"

#include <cstdio>
#include <ctime>

namespace vorlen::example {

std::string exampleEventTime(std::int64_t wallMillis)
{
    std::time_t seconds = static_cast<std::time_t>(wallMillis / 1000);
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
    entries.insert(entries.begin(), std::move(event));
    std::size_t kept = 0;
    std::size_t strangers = 0;
    std::erase_if(entries, [&](const ExampleEvent& entry) {
        if (entry.stranger && ++strangers > strangerCapacity)
            return true;
        return ++kept > capacity;
    });
    return entries;
}

} // namespace vorlen::example
