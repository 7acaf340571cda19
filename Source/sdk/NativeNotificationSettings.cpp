#include "vorlen/sdk/NativeNotificationSettings.hpp"

#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"

namespace vorlen {

namespace {

constexpr std::int64_t shortestDurationSeconds = 1;
constexpr std::int64_t longestDurationSeconds = 30;

} // namespace

void validate(const NativeNotificationConfig& config)
{
    if (config.durationSeconds < shortestDurationSeconds || config.durationSeconds > longestDurationSeconds)
        throw NativeNotificationError(NativeNotificationError::Case::invalidDuration);
}

void validateForAncs(const NativeNotificationConfig& config)
{
    validate(config);
    if (!config.blockedApps.empty())
        throw NativeNotificationError(NativeNotificationError::Case::unsupported);
}

nlohmann::json dictionary(const NativeNotificationConfig& config)
{
    return nlohmann::json{{"enabled", config.enabled},
                          {"autoDisplay", config.autoDisplay},
                          {"durationSeconds", config.durationSeconds},
                          {"doNotDisturb", config.doNotDisturb},
                          {"blockedApps", config.blockedApps}};
}

nlohmann::json dictionary(const NativeNotificationStatus& status)
{
    return nlohmann::json{{"supported", status.supported},         {"source", status.source},
                          {"authorization", status.authorization}, {"state", status.state},
                          {"config", dictionary(status.config)},   {"error", status.error}};
}

void VorlenBluetoothSDK::configureNativeNotifications(const NativeNotificationConfig& config)
{
    Runtime::shared().runSync([&config] {
        validate(config);
        auto driver = DeviceManager::shared()->sgc;
        if (!driver)
            throw NativeNotificationError(NativeNotificationError::Case::notConnected);
        driver->configureNativeNotifications(config);
    });
}

NativeNotificationStatus VorlenBluetoothSDK::getNativeNotificationStatus()
{
    return Runtime::shared().runSync([] {
        auto driver = DeviceManager::shared()->sgc;
        return driver ? driver->getNativeNotificationStatus() : NativeNotificationStatus::unavailable();
    });
}

} // namespace vorlen
