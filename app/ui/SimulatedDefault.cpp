#include "ui/SimulatedDefault.hpp"

#include "core/ExampleStorage.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/types/Device.hpp"

#include <string>

namespace vorlen::example {

bool saveSimulatedDefaultIfNone(Defaults& defaults)
{
    // Saved glasses are kept, and so is a record of them that cannot be read back: the user can still mend it.
    if (loadPersistedDefaultDevice(defaults) || persistedDefaultDeviceProblem(defaults))
        return false;
    const std::string name{deviceType(DeviceModel::simulated)};
    savePersistedDefaultDevice(defaults, Device(DeviceModel::simulated, name, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    return true;
}

} // namespace vorlen::example
