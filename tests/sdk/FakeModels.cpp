#include "manager/FakeController.hpp"
#include "manager/FakeDriver.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/types/DeviceTypes.hpp"

// Two models as small as a model library can be, listed in the installer list the tests generate.

namespace vorlen::fake_glasses {

void installDriver()
{
    DriverFactory::install({std::string(DeviceTypes::G1),
                            200,
                            [](const DriverHostPtr&) { return std::make_shared<testing::FakeDriver>(); },
                            {}});
}

} // namespace vorlen::fake_glasses

namespace vorlen::fake_ring {

void installDriver()
{
    DriverFactory::installController([](const DriverHostPtr&) { return std::make_shared<testing::FakeController>(); });
}

} // namespace vorlen::fake_ring
