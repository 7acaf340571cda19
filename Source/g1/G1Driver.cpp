#include "vorlen/g1/G1Driver.hpp"

#include "vorlen/g1/G1.hpp"
#include "vorlen/manager/DriverFactory.hpp"
#include "vorlen/types/DeviceTypes.hpp"

namespace vorlen::g1 {

void installDriver()
{
    DriverFactory::install(DeviceTypes::G1, {[] { return std::shared_ptr<SGCManager>(G1::make()); }, {}});
}

} // namespace vorlen::g1
