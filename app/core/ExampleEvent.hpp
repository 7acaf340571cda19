#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlen::example {

// "HH:mm:ss" of a wall-clock instant (milliseconds since 1970) in the local time zone.
std::string exampleEventTime(std::int64_t wallMillis);

// One entry of the event log.
struct ExampleEvent {
    std::string id;
    std::string time;
    std::string tag;
    std::string text;
    // A line a stranger's request to the phone's servers caused: kept to a share of the log of its own.
    bool stranger = false;
    // Set on a line that reports a running count or level anew (the receiver's frames, the ring's battery): the newest
    // of its kind says all that the older ones did, so it takes their place rather than push other lines out.
    std::optional<std::string> report;

    ExampleEvent(std::string time, std::string tag, std::string text);
    // Stamped with the current wall-clock time.
    static ExampleEvent make(std::string tag, std::string text);
};

// The app's own failure with a sentence meant for the user; its description is the sentence.
class ExampleActionError : public std::runtime_error {
public:
    explicit ExampleActionError(const std::string& message) : std::runtime_error(message), message_(message) {}
    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return message_; }

private:
    std::string message_;
};

// The camera glasses' three software versions as the Device tab shows them.
struct VorlenLiveVersions {
    std::optional<std::string> appVersion;
    std::optional<std::string> besFirmwareVersion;
    std::optional<std::string> mtkFirmwareVersion;
    friend bool operator==(const VorlenLiveVersions&, const VorlenLiveVersions&) = default;
};

// The newest entries first, at most `capacity` of them, of which at most `strangerCapacity` that strangers' requests
// caused: their noise never pushes out more than that many lines about the user's own photos and streams.
struct EventLog {
    static constexpr std::size_t capacity = 30;
    static constexpr std::size_t strangerCapacity = 5;
    // The list after adding `event` in front; older entries keep their order, the oldest of its kind beyond the cap go,
    // and so does an older report of the same kind as `event`.
    static std::vector<ExampleEvent> appended(std::vector<ExampleEvent> entries, ExampleEvent event);
    // The kind of report a line of that tag is, when it is one that comes again and again with a new value.
    static std::optional<std::string> reportKind(const std::string& tag, const std::string& text);
};

} // namespace vorlen::example
