#include "ui/SimulatedDefault.hpp"

#include "core/ExampleStorage.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/types/Device.hpp"

#include <string>

namespace vorlen::example {

bool saveSimulatedDefaultIfNone(Defaults& defaults)
{
    if (loadPersistedDefaultDevice(defaults))
        return false;
    const std::string name{deviceType(DeviceModel::simulated)};
    savePersistedDefaultDevice(defaults, Device(DeviceModel::simulated, name, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    return true;
}

} // namespace vorlen::example
