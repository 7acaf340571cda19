/*
 * Keeps delivered events in one list behind a mutex and answers queries with copies, so a result
 * stays valid while other threads go on delivering.
 */
#include "support/RecordingHostEvents.hpp"

namespace vorlen::testing {

void RecordingHostEvents::deliver(std::string_view name, nlohmann::json body)
{
    // Replaces a "type" the body already has. A null body turns into an object here; an array or a
    // string would throw.
    body["type"] = std::string(name);
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(body)});
}

std::vector<RecordingHostEvents::Event> RecordingHostEvents::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingHostEvents::names() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& event : events_)
        out.push_back(event.name);
    return out;
}

std::vector<nlohmann::json> RecordingHostEvents::all(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& event : events_)
        if (event.name == name)
            out.push_back(event.body);
    return out;
}

std::optional<nlohmann::json> RecordingHostEvents::last(std::string_view name) const
{
    // Takes no lock itself: all() locks the mutex, which is not recursive, so holding it here
    // would deadlock.
    auto bodies = all(name);
    if (bodies.empty())
        return std::nullopt;
    return bodies.back();
}

std::size_t RecordingHostEvents::count(std::string_view name) const
{
    return all(name).size();
}

void RecordingHostEvents::clear()
{
    std::lock_guard lock(mutex_);
    events_.clear();
}

} // namespace vorlen::testing
