/*
 * Supplies the base behaviour of a glasses driver, so that a model without a feature still gives a
 * defined answer. Layout calls pass to simpler ones or do nothing, and a dashboard change of one
 * value fills in the other from the store. Notification calls go to the driver's capability when
 * it has one. The network getters read the "glasses" values through the helpers of
 * GlassesStatusView.
 */
#include "vorlen/manager/seam/SGCManager.hpp"

#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

namespace {

// Empty both when the key is missing and when intValue() finds no integer in it, so one value_or()
// at the caller covers both.
std::optional<std::int64_t> bluetoothInteger(const char* key)
{
    auto value = DeviceStore::shared().get("bluetooth", key);
    return value ? intValue(*value) : std::nullopt;
}

} // namespace

bool SGCManager::publishesAudioSetup() const
{
    return false;
}
bool SGCManager::isMicSuspendedForAudio() const
{
    return false;
}
bool SGCManager::showBrightnessConfirmation() const
{
    return true;
}
bool SGCManager::showConnectionConfirmation() const
{
    return true;
}
bool SGCManager::sceneHandoffRequiresClear() const
{
    return true;
}

awaitable<void> SGCManager::sendPositionedText(std::string, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                               std::int32_t, std::int32_t)
{
    co_return;
}

// The last two arguments end here, as sendPositionedText() has no place for them.
awaitable<void> SGCManager::drawLayoutText(std::string text, std::int32_t x, std::int32_t y, std::int32_t width,
                                           std::int32_t height, std::int32_t borderWidth, std::int32_t borderRadius,
                                           std::string, std::optional<std::string>)
{
    co_await sendPositionedText(std::move(text), x, y, width, height, borderWidth, borderRadius);
}

// The result is displayBitmap()'s own; the last two arguments are not passed on.
awaitable<bool> SGCManager::drawLayoutBitmap(std::string base64ImageData, std::int32_t x, std::int32_t y,
                                             std::int32_t width, std::int32_t height, std::string,
                                             std::optional<std::string>)
{
    co_return co_await displayBitmap(std::move(base64ImageData), x, y, width, height);
}

awaitable<void> SGCManager::removeLayoutElement(std::string, std::optional<std::string>)
{
    co_return;
}

awaitable<void> SGCManager::onSceneReplay(std::string)
{
    co_return;
}

// Removes one element at a time, in the order given, and an exception from one leaves the rest in
// place. The list is taken by value so that it lives in the coroutine across each suspension.
awaitable<void> SGCManager::clearSceneElements(std::vector<std::string> elementIds)
{
    for (auto& id : elementIds)
        co_await removeLayoutElement(id, std::nullopt);
}

// The position is set as a pair, so the stored depth goes along: height 6 with no depth stored
// becomes setDashboardPosition(6, 2).
void SGCManager::setDashboardHeightOnly(std::int64_t height)
{
    setDashboardPosition(height, bluetoothInteger("dashboard_depth").value_or(2));
}

// The mirror case: depth 3 with no height stored becomes setDashboardPosition(4, 3).
void SGCManager::setDashboardDepthOnly(std::int64_t depth)
{
    setDashboardPosition(bluetoothInteger("dashboard_height").value_or(4), depth);
}

void SGCManager::configureNativeNotifications(const NativeNotificationConfig& config)
{
    auto notifications = capability<NativeNotificationCapability>();
    // Asking for a change the driver cannot make is an error, whereas the status query below
    // answers unavailable() and does not throw.
    if (!notifications)
        throw NativeNotificationError(NativeNotificationError::Case::unsupported);
    notifications->configureNativeNotifications(config);
}

NativeNotificationStatus SGCManager::getNativeNotificationStatus()
{
    auto notifications = capability<NativeNotificationCapability>();
    return notifications ? notifications->getNativeNotificationStatus() : NativeNotificationStatus::unavailable();
}

void SGCManager::sendPhoneNotification(const Dictionary&)
{
    throw NativeNotificationError(NativeNotificationError::Case::unsupported);
}

void SGCManager::didBecomeActive() {}

// Drops the four numbers and starts with the short form, so a driver that implements only that one
// records with its own settings.
void VideoRecordingCapability::startVideoRecording(const std::string& requestId, bool save, bool sound, std::int64_t,
                                                   std::int64_t, std::int64_t, std::int64_t)
{
    startVideoRecording(requestId, save, sound);
}

// Only the request id reaches the short form; the two optional texts are ignored.
void VideoRecordingCapability::stopVideoRecording(const std::string& requestId, const std::optional<std::string>&,
                                                  const std::optional<std::string>&)
{
    stopVideoRecording(requestId);
}

// Leaves a log line and nothing else: the caller gets no status and no exception.
void VideoRecordingCapability::queryVideoRecordingStatus(const std::string&)
{
    Bridge::log("SGC: queryVideoRecordingStatus operation not supported");
}

std::string SGCManager::wifiSsid() const
{
    return glassesText("wifiSsid");
}
bool SGCManager::wifiConnected() const
{
    return glassesFlag("wifiConnected", false);
}
std::string SGCManager::wifiLocalIp() const
{
    return glassesText("wifiLocalIp");
}
bool SGCManager::hotspotEnabled() const
{
    return glassesFlag("hotspotEnabled", false);
}
std::string SGCManager::hotspotSsid() const
{
    return glassesText("hotspotSsid");
}
std::string SGCManager::hotspotPassword() const
{
    return glassesText("hotspotPassword");
}
std::string SGCManager::hotspotGatewayIp() const
{
    return glassesText("hotspotGatewayIp");
}
// Reads 0 when no whole number is stored.
std::int64_t SGCManager::hotspotFrequency() const
{
    return glassesInteger("hotspotFrequency", 0);
}

} // namespace vorlen
