#pragma once

#include "vorlen/utils/HostEvents.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::testing {

// The events a driver sends through its host, kept in order instead of reaching the bridge: each with its body as
// the bridge would deliver it ("type" included). Discovered devices and Wi-Fi scan results still go to the kit's
// store, and log lines to the bridge. Safe to send to from any thread; read it on the test's thread.
class RecordingHostEvents : public HostEvents {
public:
    struct Event {
        std::string name;
        nlohmann::json body;
        bool operator==(const Event&) const = default;
    };

    std::vector<Event> events() const;
    std::vector<std::string> names() const;
    // The bodies of the events of this name, oldest first.
    std::vector<nlohmann::json> all(std::string_view name) const;
    std::optional<nlohmann::json> last(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    void clear();

protected:
    void deliver(std::string_view name, nlohmann::json body) override;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

} // namespace vorlen::testing
