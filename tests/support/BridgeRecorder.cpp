/*
 * Subscribes to the bridge and stores each event it hears, so that tests can query or wait for
 * them. Every event passes through record(), which fills the lists, raises the count for its name
 * and then runs the hook. Queries read the lists, while waiting relies on the counts alone.
 */
#include "support/BridgeRecorder.hpp"

#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vorlen::testing {

BridgeRecorder::BridgeRecorder(Logs logs) : logsMode_(logs)
{
    // The sink captures this, so the destructor has to remove it before the members go.
    sinkId_ = Bridge::addEventSink([this](const std::string& name, const nlohmann::json& body) { record(name, body); });
}

BridgeRecorder::~BridgeRecorder()
{
    Bridge::removeEventSink(sinkId_);
}

void BridgeRecorder::onEvent(Hook hook)
{
    // An empty hook is stored as null, so record() needs to test only the pointer.
    hook_ = hook ? std::make_shared<Hook>(std::move(hook)) : nullptr;
}

void BridgeRecorder::record(const std::string& name, const nlohmann::json& body)
{
    if (name == "log") {
        // A missing or non-string message is kept as an empty string, so logs_ still gains one
        // entry per "log" event.
        const auto message = body.find("message");
        logs_.push_back(message != body.end() && message->is_string() ? message->get<std::string>() : std::string());
    }
    if (name != "log" || logsMode_ == Logs::alsoAsEvents)
        events_.push_back({name, body});
    ++recordedByName_[name];
    // Held for the call: the hook may replace itself.
    if (auto hook = hook_)
        (*hook)(name, body);
}

std::vector<std::string> BridgeRecorder::names() const
{
    std::vector<std::string> out;
    std::ranges::transform(events_, std::back_inserter(out), &Event::name);
    return out;
}

std::vector<nlohmann::json> BridgeRecorder::bodies() const
{
    std::vector<nlohmann::json> out;
    std::ranges::transform(events_, std::back_inserter(out), &Event::body);
    return out;
}

std::vector<nlohmann::json> BridgeRecorder::all(std::string_view name) const
{
    std::vector<nlohmann::json> out;
    for (const auto& e : events_)
        if (e.name == name)
            out.push_back(e.body);
    return out;
}

std::optional<nlohmann::json> BridgeRecorder::last(std::string_view name) const
{
    // Searches from the back, so the newest match is found first.
    const auto it = std::find_if(events_.rbegin(), events_.rend(), [&](const Event& e) { return e.name == name; });
    if (it == events_.rend())
        return std::nullopt;
    return it->body;
}

std::size_t BridgeRecorder::count(std::string_view name) const
{
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; }));
}

std::size_t BridgeRecorder::logCount(std::string_view line) const
{
    return static_cast<std::size_t>(std::count(logs_.begin(), logs_.end(), line));
}

bool BridgeRecorder::waitFor(TestLoop& loop, std::string_view name, Clock::duration virtualLimit)
{
    const auto recorded = [&] {
        const auto it = recordedByName_.find(name);
        return it == recordedByName_.end() ? std::size_t{0} : it->second;
    };
    // Only a rise above this number ends the wait: with one event already recorded, a second is
    // needed.
    const auto before = recorded();
    return loop.advanceUntil([&] { return recorded() > before; }, virtualLimit);
}

void BridgeRecorder::clear()
{
    // The counts stay: resetting them during a wait could leave them at or below its starting
    // number despite a new event.
    events_.clear();
    logs_.clear();
}

} // namespace vorlen::testing
