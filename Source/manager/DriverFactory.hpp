#pragma once

#include "vorlen/manager/ControllerManager.hpp"
#include "vorlen/manager/ModelDrivers.hpp"
#include "vorlen/manager/SGCManager.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorlen {

// What the device manager and the facade call for one model besides its driver. The model's library fills the
// ones it has and keeps their state; unset ones do nothing.
struct ModelHooks {
    // The camera glasses' pairing record.
    LivePairingHooks pairing;
    // The camera glasses' process-wide connect setting, which the facade copies from the host's connect options.
    std::function<void(bool enabled)> setTransportBridging;
    std::function<bool()> transportBridging;
    // Forgets when the camera glasses last showed the stale-bond prompt.
    std::function<void()> clearStaleBondPrompt;
};

// Which driver belongs to a model name. The rows are tested in a fixed order
// (simulated glasses, G1, G2, camera glasses, NIMO, AR99, Frame) by substring;
// the first row the name contains wins, so a row whose model is not installed
// creates nothing.
//
// How a model plugs in: its folder Source/<model>/ (live, g1, g2, nimo, ar99,
// r1) becomes the library vorlen_<model> on manager/ and platform/, through
// the row Source/CMakeLists.txt already has for it; a folder that does not
// exist is no library. The library offers `void vorlen::<model>::installDriver()`
// in its namespace, which calls install() with the model's row, its creator and
// the hooks it fills, and may run any number of times. The facade runs every
// built model's installDriver() at start-up from a list the build generates
// (installBuiltDrivers()); a host without the facade, and each test, calls the
// installers it needs. The ring's installDriver() calls installController()
// instead. The manager reaches a model only through this table, SGCManager and
// the capability interfaces the driver derives from (Capabilities.hpp); calls
// beyond the driver go into ModelHooks.
// The model's simulated peer lives in tests/peers/<model>/ on peers::PeerBase.
class DriverFactory {
public:
    using Creator = std::function<std::shared_ptr<SGCManager>()>;
    using ControllerCreator = std::function<std::shared_ptr<ControllerManager>()>;

    struct Registration {
        Creator creator;
        ModelHooks hooks;
    };

    // Registers the model unless it already is, so installers can run again
    // without replacing what is in place. False when the model is no row.
    static bool install(std::string_view model, Registration registration);
    static bool isInstalled(std::string_view model);
    // The installed model's hooks; empty ones when the model is not installed.
    static ModelHooks hooks(std::string_view model);

    // Puts a creator into the model's row, installed or not, keeping its hooks
    // (a test's stand-in driver). False when the model is no row.
    static bool setCreator(std::string_view model, Creator creator);
    // The ring's creator, for the name ControllerTypes::R1 exactly: install
    // leaves one in place, set replaces it.
    static void installController(ControllerCreator creator);
    static void setControllerCreator(ControllerCreator creator);

    // Null when the winning row has no driver or no row matches.
    static std::shared_ptr<SGCManager> createDriver(std::string_view wearable);
    static std::shared_ptr<ControllerManager> createController(std::string_view controller);

    // No model installed, no ring (tests).
    static void resetForTesting();
};

} // namespace vorlen
