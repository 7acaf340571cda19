#pragma once

#include "vorlen/platform/Clock.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {
class TestLoop;
}

namespace vorlen::testing {

// What the kit sends over the bridge while the recorder lives, in order: events with their bodies (the "type"
// member included) and the messages of "log" events. It registers itself as a sink when made and is gone from
// the bridge when destroyed. Make it a member after the KitTestEnvironment, which clears the bridge's sinks.
// The lists are the test's own: it may clear them between steps.
class BridgeRecorder {
public:
    struct Event {
        std::string name;
        nlohmann::json body;
        bool operator==(const Event&) const = default;
    };
    using Hook = std::function<void(const std::string& name, const nlohmann::json& body)>;

    // Whether "log" events also stand in events() beside their messages in logs().
    enum class Logs { apart, alsoAsEvents };

    explicit BridgeRecorder(Logs logs = Logs::apart);
    ~BridgeRecorder();
    BridgeRecorder(const BridgeRecorder&) = delete;
    BridgeRecorder& operator=(const BridgeRecorder&) = delete;

    // Runs after each event (log events too) is recorded, on the main loop, inside the sender's call; it may call
    // back into the kit. One hook at a time; an empty one removes it.
    void onEvent(Hook hook);

    std::vector<Event>& events() { return events_; }
    const std::vector<Event>& events() const { return events_; }
    std::vector<std::string>& logs() { return logs_; }
    const std::vector<std::string>& logs() const { return logs_; }

    std::vector<std::string> names() const;
    std::vector<nlohmann::json> bodies() const;
    // The bodies of the events of this name, oldest first.
    std::vector<nlohmann::json> all(std::string_view name) const;
    std::optional<nlohmann::json> last(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    // Log messages equal to `line`.
    std::size_t logCount(std::string_view line) const;

    // Moves virtual time on until an event of this name is recorded that was not there when the call began;
    // false once `virtualLimit` has passed without one.
    bool waitFor(TestLoop& loop, std::string_view name, Clock::duration virtualLimit);

    void clear();

private:
    void record(const std::string& name, const nlohmann::json& body);

    Logs logsMode_;
    std::vector<Event> events_;
    std::vector<std::string> logs_;
    // Every event recorded so far by name, kept across clear(): what waitFor counts.
    std::map<std::string, std::size_t, std::less<>> recordedByName_;
    std::shared_ptr<Hook> hook_;
    std::string sinkId_;
};

} // namespace vorlen::testing
