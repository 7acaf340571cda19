#include "vorlen/live/CameraGlassesLink.hpp"

#include "vorlen/manager/DriverFactory.hpp"
#include "vorlen/types/DeviceTypes.hpp"

namespace vorlen::live {

namespace {

ModelHooks cameraGlasses()
{
    return DriverFactory::hooks(DeviceTypes::LIVE);
}

} // namespace

bool CameraGlassesLink::enableTransportBridging()
{
    auto hooks = cameraGlasses();
    return hooks.transportBridging ? hooks.transportBridging() : true;
}

void CameraGlassesLink::setEnableTransportBridging(bool enabled)
{
    if (auto hooks = cameraGlasses(); hooks.setTransportBridging)
        hooks.setTransportBridging(enabled);
}

void CameraGlassesLink::clearStaleIosBondPrompt()
{
    if (auto hooks = cameraGlasses(); hooks.clearStaleBondPrompt)
        hooks.clearStaleBondPrompt();
}

} // namespace vorlen::live
