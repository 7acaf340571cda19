#pragma once

#include "vorlen/manager/ControllerManager.hpp"
#include "vorlen/manager/SGCManager.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorlen {

// Which driver belongs to a model name. The rows are tested in a fixed order
// (simulated glasses, G1, G2, camera glasses, NIMO, AR99, Frame) by substring;
// the first row the name contains wins, so a row whose driver is not installed
// creates nothing. The driver libraries install their creators without touching
// the manager; only the simulated glasses are installed from the start.
class DriverFactory {
public:
    using Creator = std::function<std::shared_ptr<SGCManager>()>;
    using ControllerCreator = std::function<std::shared_ptr<ControllerManager>()>;

    // The model must be one of the table's rows; false otherwise.
    static bool setCreator(std::string_view model, Creator creator);
    // The ring's creator, for the name ControllerTypes::R1 exactly.
    static void setControllerCreator(ControllerCreator creator);

    // Null when the winning row has no driver or no row matches.
    static std::shared_ptr<SGCManager> createDriver(std::string_view wearable);
    static std::shared_ptr<ControllerManager> createController(std::string_view controller);

    // Back to the built-in table (tests).
    static void resetForTesting();
};

} // namespace vorlen
