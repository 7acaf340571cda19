/*
 * Turns display requests into calls on the device manager's display or router, or into writes to
 * the "bluetooth" category of the store. The settings share applyDisplaySetting and finish as soon
 * as the write returns, so their completion says nothing about what the glasses show. The
 * gallery-server switch takes another path: performSettingsCommand gets a sender and hands back an
 * acknowledgement. The debug helpers at the end pass the firmware address through to the facade.
 */
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"

#include "vorlen/sdk/FacadeManager.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include <nlohmann/json.hpp>

// Thin display operations: a dictionary or a call for the device manager, or a store write whose apply step pushes
// the value to the glasses. None of them waits for the glasses except the gallery-server command.

namespace vorlen {

namespace {

void applyDisplaySetting(const char* key, nlohmann::json value)
{
    DeviceStore::shared().apply(ObservableStore::bluetoothCategory, key, std::move(value));
}

} // namespace

awaitable<void> VorlenBluetoothSDK::displayTextImpl(DisplayTextRequest request)
{
    deviceManager()->display().displayText(request.dictionary());
    co_return;
}

awaitable<void> VorlenBluetoothSDK::displayEventImpl(DisplayEventRequest request)
{
    deviceManager()->display().displayEvent(request.values);
    co_return;
}

awaitable<void> VorlenBluetoothSDK::clearDisplayImpl()
{
    deviceManager()->display().clearDisplay();
    co_return;
}

// The manager and the awaitable are named locals, so both stay in the coroutine frame until the
// wait ends.
awaitable<void> VorlenBluetoothSDK::setDashboardContentImpl(std::string content)
{
    auto manager = deviceManager();
    auto showing = manager->display().setDashboardContent(std::move(content));
    co_await std::move(showing);
}

// Not a coroutine: the caller is held until the router call has run on the loop.
void VorlenBluetoothSDK::showDashboard()
{
    Runtime::shared().runSync([] { deviceManager()->router().showDashboard(); });
}

void VorlenBluetoothSDK::showNotificationsPanel()
{
    Runtime::shared().runSync([] { deviceManager()->router().showNotificationsPanel(); });
}

// An absent autoMode leaves the stored automatic setting alone: level 60 alone writes one key,
// while level 60 with false writes "auto_brightness" first and then "brightness". The level is not
// range-checked here.
awaitable<void> VorlenBluetoothSDK::setBrightnessImpl(std::int64_t level, std::optional<bool> autoMode)
{
    if (autoMode)
        applyDisplaySetting("auto_brightness", *autoMode);
    applyDisplaySetting("brightness", level);
    co_return;
}

awaitable<void> VorlenBluetoothSDK::setAutoBrightnessImpl(bool enabled)
{
    applyDisplaySetting("auto_brightness", enabled);
    co_return;
}

awaitable<void> VorlenBluetoothSDK::setDashboardPositionImpl(std::int64_t height, std::int64_t depth)
{
    applyDisplaySetting("dashboard_height", height);
    applyDisplaySetting("dashboard_depth", depth);
    co_return;
}

// The list is written as one value in the order given, so it replaces the former menu as a whole;
// an empty vector stores an empty array.
awaitable<void> VorlenBluetoothSDK::setDashboardMenuImpl(std::vector<DashboardMenuItem> items)
{
    auto list = nlohmann::json::array();
    for (const auto& item : items)
        list.push_back(item.dictionary());
    applyDisplaySetting("menu_apps", std::move(list));
    co_return;
}

awaitable<void> VorlenBluetoothSDK::setCalendarEventsImpl(std::vector<CalendarEvent> events)
{
    auto list = nlohmann::json::array();
    for (const auto& event : events)
        list.push_back(event.dictionary());
    applyDisplaySetting("calendar_events", std::move(list));
    co_return;
}

awaitable<void> VorlenBluetoothSDK::setHeadUpAngleImpl(std::int64_t angle)
{
    applyDisplaySetting("head_up_angle", angle);
    co_return;
}

awaitable<void> VorlenBluetoothSDK::setScreenDisabledImpl(bool disabled)
{
    applyDisplaySetting("screen_disabled", disabled);
    co_return;
}

// The store callback does nothing, so the acknowledgement reaches the caller but changes no stored
// value through it. The sender captures the switch by value because it may run after this frame
// has moved on, and it passes on the request id it is given.
awaitable<SettingsAckEvent> VorlenBluetoothSDK::setGalleryServerEnabledImpl(bool enabled)
{
    // Named first: operands made inside a co_await expression may not live long enough.
    std::function<void(const SettingsAckEvent&)> updateStore = [](const SettingsAckEvent&) {};
    std::function<void(const std::string&)> send = [enabled](const std::string& requestId) {
        deviceManager()->router().sendGalleryServerEnabled(requestId, enabled);
    };
    auto command = performSettingsCommand("gallery_server", std::move(updateStore), std::move(send));
    co_return co_await std::move(command);
}

void VorlenBluetoothSDKDebug::setOtaVersionUrl(const std::string& url, VorlenBluetoothSDK& sdk)
{
    Runtime::shared().runSync([&] { sdk.setOtaVersionUrl(url); });
}

// The facade's own getter calls runSync too, so one runSync nests in another here; runSync has to
// allow that on the loop's thread.
std::string VorlenBluetoothSDKDebug::getOtaVersionUrl(VorlenBluetoothSDK& sdk)
{
    return Runtime::shared().runSync([&] { return sdk.getOtaVersionUrl(); });
}

} // namespace vorlen
