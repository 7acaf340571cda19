#include "vorlen/sdk/NativeNotificationSettings.hpp"

#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"

namespace vorlen {

void VorlenBluetoothSDK::configureNativeNotifications(const NativeNotificationConfig& config)
{
    Runtime::shared().runSync([&config] {
        validate(config);
        auto driver = deviceManager()->sgc();
        if (!driver)
            throw NativeNotificationError(NativeNotificationError::Case::notConnected);
        driver->configureNativeNotifications(config);
    });
}

NativeNotificationStatus VorlenBluetoothSDK::getNativeNotificationStatus()
{
    return Runtime::shared().runSync([] {
        auto driver = deviceManager()->sgc();
        return driver ? driver->getNativeNotificationStatus() : NativeNotificationStatus::unavailable();
    });
}

} // namespace vorlen
