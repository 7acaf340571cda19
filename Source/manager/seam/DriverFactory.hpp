#pragma once

#include "vorlen/manager/seam/ControllerManager.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/manager/seam/ModelHooks.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// Which driver belongs to a model name. Each model registers its own row; this library knows no model. A
// wearable name is tested against the rows in ascending rank, by substring, and the first row whose name it
// contains wins (a row without a creator then creates nothing).
//
// The ranks the kit's models give, which keep the order in which names are told apart:
//   100 simulated glasses, 200 G1, 300 G2, 400 camera glasses (Vorlen Live), 500 NIMO, 600 AR99.
// A name that contains none of them (the Frame glasses, Vuzix Z100) creates nothing. A new model picks a rank
// that puts it before any row whose name its own names contain.
//
// How a model plugs in:
// - its driver derives from SGCManager (and the capability interfaces of Capabilities.hpp it has) and takes the
//   DriverHost it is created with: microphone audio, readiness reports and "am I active" go through the host,
//   never through the device manager;
// - its library offers an idempotent `void vorlen::<model>::installDriver()` that calls install() with its row:
//   the model name, its rank, a creator of the host and the ModelHooks it fills;
// - a folder Source/<model>/ named in VORLEN_MODELS (Source/CMakeLists.txt) becomes the library vorlen_<model>,
//   and the facade runs every built model's installDriver() at start-up (installBuiltDrivers()); a host without
//   the facade, and each test, calls the installers it needs, and a test may install a model of its own;
// - its simulated peer lives in Source/sim/peers/<model>/.
// The ring's installDriver() calls installController() instead. tests/sdk/BarsModelTest.cpp is a worked
// example: a test model installed at rank 700 that the facade connects to and shows text on.
class DriverFactory {
public:
    using Creator = std::function<std::shared_ptr<SGCManager>(const DriverHostPtr& host)>;
    using ControllerCreator = std::function<std::shared_ptr<ControllerManager>(const DriverHostPtr& host)>;

    // One model's row.
    struct Model {
        // The model's name, a DeviceTypes constant, which a wearable name must contain.
        std::string name;
        int rank = 0;
        Creator creator;
        ModelHooks hooks{};
    };

    // Registers the model unless it already is, so installers can run again without replacing what is in place.
    // False for a model without a name.
    static bool install(Model model);
    static bool isInstalled(std::string_view model);
    // The installed model's hooks; empty ones when the model is not installed.
    static ModelHooks hooks(std::string_view model);
    // The hooks of the row a wearable name matches, as createDriver() matches it.
    static ModelHooks hooksFor(std::string_view wearable);
    // The hooks of every installed model, in rank order.
    static std::vector<ModelHooks> allHooks();

    // Puts a creator into an installed model's row, keeping its rank and hooks (a test's stand-in driver).
    // False when the model is not installed.
    static bool setCreator(std::string_view model, Creator creator);
    // The ring's creator, for the name ControllerTypes::R1 exactly: install leaves one in place, set replaces it.
    static void installController(ControllerCreator creator);
    static void setControllerCreator(ControllerCreator creator);

    // Null when the winning row has no driver or no row matches.
    static std::shared_ptr<SGCManager> createDriver(std::string_view wearable, const DriverHostPtr& host);
    static std::shared_ptr<ControllerManager> createController(std::string_view controller, const DriverHostPtr& host);

    // No model installed, no ring (tests).
    static void resetForTesting();
};

} // namespace vorlen
