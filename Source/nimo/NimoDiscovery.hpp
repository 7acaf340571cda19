#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::nimo {

// Whether an advertised name is NIMO glasses: it begins with "nimo" in any case and does not end with "_ble",
// which names the glasses' other radio.
inline bool isNimoName(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.starts_with("nimo") && !lower.ends_with("_ble");
}

// One scan for NIMO glasses: peripherals the system already holds connected, those its connection events announce
// and advertising ones, each passed on every time it passes the name filter.
template <typename PeripheralRef> class NimoDiscovery {
public:
    struct Bindings {
        // Subscribes to the system's connection events.
        std::function<void()> registerEvents;
        std::function<std::vector<PeripheralRef>()> connected;
        std::function<void()> scan;
        // Stops the scan and the event subscription.
        std::function<void()> stop;
        std::function<std::optional<std::string>(const PeripheralRef&)> name;
        std::function<void(const PeripheralRef&, const std::string& name, std::optional<int> rssi)> found;
    };

    explicit NimoDiscovery(Bindings bindings) : bindings_(std::move(bindings)) {}

    void start()
    {
        active_ = true;
        call(bindings_.registerEvents);
        if (bindings_.connected)
            for (const auto& peripheral : bindings_.connected())
                receive(peripheral, std::nullopt, std::nullopt);
        // A peripheral found among the connected ones may have ended the scan already.
        if (active_)
            call(bindings_.scan);
    }

    void receive(const PeripheralRef& peripheral, const std::optional<std::string>& advertisedName,
                 std::optional<int> rssi)
    {
        if (!active_)
            return;
        std::optional<std::string> name = advertisedName;
        if (!name && bindings_.name)
            name = bindings_.name(peripheral);
        if (!name || !isNimoName(*name))
            return;
        if (bindings_.found)
            bindings_.found(peripheral, *name, rssi);
    }

    void cancel()
    {
        active_ = false;
        call(bindings_.stop);
    }

    bool active() const { return active_; }

private:
    static void call(const std::function<void()>& f)
    {
        if (f)
            f();
    }

    bool active_ = false;
    Bindings bindings_;
};

} // namespace vorlen::nimo
