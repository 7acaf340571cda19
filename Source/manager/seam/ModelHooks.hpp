#pragma once

#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/types/Device.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vorlen {

class DriverHost;
class SGCManager;

// What the device manager and the facade let a model decide beyond its driver. Any model fills the ones it needs
// in its registration and keeps their state; an unset one gives the answer written beside it.
struct ModelHooks {
    // The device manager's active driver at the moment of the call (null when there is none).
    using ActiveDriver = std::function<std::shared_ptr<SGCManager>()>;

    // ---- readiness

    // Runs when the model's glasses became ready, after the connection confirmation and before the microphone
    // is chosen, with the host the manager makes its drivers with. Nothing without it.
    std::function<void(ActiveDriver activeDriver, const DriverHostPtr& host)> onReady;
    // Runs once the ready glasses were saved as the default device, with the host the kit gives its drivers.
    // Nothing without it.
    std::function<void(DriverHost& host)> onSavedAsDefault;
    // The range the stored dashboard depth is clamped to before it is pushed; 1 to 4 without it.
    std::optional<std::pair<std::int64_t, std::int64_t>> dashboardDepthRange;
    // Whether the kit sets the glasses' clock once per connection; it does without it.
    bool syncsSystemTime = true;

    // ---- connection

    // What the default device is reconnected by, from its saved name and address; the name without it.
    std::function<std::string(const std::string& name, const std::string& address)> reconnectTarget;
    // Whether a connection by name reuses the model's driver while it has not been let go; a new driver is made
    // without it.
    bool reusesDriverAcrossConnects = false;
    // The host's connect options, before the facade connects to glasses (a chosen device or the default one).
    std::function<void(const ConnectOptions& options)> applyConnectOptions;
    // Before the facade connects to a chosen glasses device: forgets what the model remembered of earlier
    // attempts, in the defaults of the host the kit gives its drivers.
    std::function<void(DriverHost& host)> prepareConnect;

    // ---- what the host keeps of the glasses beyond its drivers

    // Cancels the firmware update from a file that the host keeps for the model's glasses while no driver of the
    // model is active; nothing without it, and nothing when none runs.
    std::function<void(DriverHost& host)> cancelFileUpdate;

    // ---- the pairing record, which outlives any one driver

    struct Pairing {
        // Whether the glasses turned the pairing down: the default device is not reconnected.
        std::function<bool()> isRejected;
        // Whether pairing is paused: the default device is reconnected without scanning.
        std::function<bool()> isPaused;
        // The record's forget step, run for every model when the glasses are forgotten, with whatever else the
        // model keeps of a pairing (the camera glasses' owner and firmware flags), with the host the kit gives
        // its drivers: the store it clears and the events it tells.
        std::function<void(DriverHost& host)> forgetPairing;
        // Forgets the model's saved peripheral when its glasses are forgotten without a driver, from the defaults
        // of the host the kit gives its drivers.
        std::function<void(DriverHost& host)> clearSavedPeripheral;
    };
    Pairing pairing;
};

} // namespace vorlen
