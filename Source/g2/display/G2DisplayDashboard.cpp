// The glasses' own dashboard: its settings, widgets, calendar, position and brightness, and its opening and
// closing over the page.
#include "vorlen/g2/display/G2Display.hpp"

#include "vorlen/g2/G2Glasses.hpp"

#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/g2/pairing/G2SetupMessages.hpp"
#include "vorlen/g2/proto/DashboardProto.hpp"
#include "vorlen/g2/proto/G2SettingProto.hpp"
#include "vorlen/g2/proto/MenuProto.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/g2/proto/RidaRazProto.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>

namespace vorlen::g2 {

namespace {

// "2023-11-14 22:13:20 +0000" for a moment in seconds since 1970.
std::string utcDateText(double secondsSince1970)
{
    const auto whole = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm utc{};
    if (!gmtime_r(&whole, &utc))
        return std::to_string(secondsSince1970);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

} // namespace

// ---- the glasses' dashboard

std::int32_t G2Display::dashboardHalfDayFormat() const
{
    return G2SetupMessages::dashboardHalfDayFormat(storeOptionalFlag("bluetooth", "twelve_hour_time"));
}

std::int32_t G2Display::dashboardTemperatureUnit() const
{
    return G2SetupMessages::dashboardTemperatureUnit(storeOptionalFlag("bluetooth", "metric_system"));
}

void G2Display::sendDashboardDisplaySettings()
{
    queues().sendDashboardCommand(G2SetupMessages::dashboardDisplaySettings(
        queues().sendManager.nextMagicRandom(), dashboardHalfDayFormat(), dashboardTemperatureUnit()));
}

void G2Display::setCalendarWidgetFirst()
{
    static constexpr std::array<std::uint8_t, 5> order{3, 1, 2, 4, 5};
    ProtobufWriter widgets;
    widgets.writeInt32Field(1, 4);
    widgets.writeInt32Field(2, 3);
    widgets.writeBytesField(3, std::array<std::uint8_t, 3>{1, 2, 3});
    widgets.writeInt32Field(4, static_cast<std::int32_t>(order.size()));
    widgets.writeBytesField(5, order);
    widgets.writeInt32Field(6, dashboardHalfDayFormat());
    widgets.writeInt32Field(7, dashboardTemperatureUnit());
    ProtobufWriter settings;
    settings.writeMessageField(2, widgets.data);
    ProtobufWriter outer;
    outer.writeInt32Field(1, static_cast<std::int32_t>(DashboardProto::CommandId::dashboardReceive));
    outer.writeInt32Field(2, queues().sendManager.nextMagicRandom());
    outer.writeMessageField(4, settings.data);
    queues().sendDashboardCommand(outer.data);
    Bridge::log("G2: setCalendarWidgetFirst — widgetDisplayOrder [3, 1, 2, 4, 5]");
}

void G2Display::showDashboard()
{
    Bridge::log("G2: showDashboard()");
    dashboardShowing_ = 1;
    dashboardOpening_ = true;
    queues().sendRidaRazCommand(RidaRazProto::shutdownMessage(0));
    pageCreated_ = false;
    ridaRazMicActive_ = false;
    postDelayed(host_->runtime(), dashboardDepthDelay, [weak = weakSelf()] {
        const auto self = weak.lock();
        if (!self)
            return;
        const auto stored = self->host_->store().get("bluetooth", "dashboard_depth");
        self->setDashboardDepthOnly(stored ? intValue(*stored).value_or(0) : 0);
    });
}

void G2Display::sendCalendarEvents(const Dictionary& events)
{
    const auto list = events.is_array() ? events : Dictionary::array();
    Bridge::log("G2: sendCalendarEvents — " + std::to_string(list.size()) + " events");
    if (list.empty()) {
        queues().sendDashboardCommand(DashboardProto::calendarClear(queues().sendManager.nextMagicRandom(), 1, 1));
        return;
    }
    const auto total = static_cast<std::int32_t>(std::min<std::size_t>(list.size(), INT32_MAX));
    for (std::int32_t i = 0; i < total; ++i) {
        const auto& record = list[static_cast<std::size_t>(i)];
        if (!record.is_object())
            continue;
        const auto title = record.find("title");
        const auto time = record.find("time");
        const auto endDate = record.find("endDate");
        if (title == record.end() || !title->is_string() || time == record.end() || !time->is_string() ||
            endDate == record.end() || !endDate->is_number())
            continue;
        std::optional<std::string> location;
        if (const auto it = record.find("location"); it != record.end() && it->is_string())
            location = it->get<std::string>();
        sendCalendarEvent(title->get<std::string>(), location, time->get<std::string>(), endDate->get<double>(), i + 1,
                          total, i);
    }
}

void G2Display::sendCalendarEvent(const std::string& title, const std::optional<std::string>& location,
                                  const std::optional<std::string>& time, double endDate, std::int32_t scheduleId,
                                  std::int32_t scheduleTotal, std::int32_t scheduleNum)
{
    constexpr double int64Limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(endDate) || endDate >= int64Limit || endDate < -int64Limit) {
        Bridge::log("G2: sendCalendarEvent(" + title + ") - end date out of range, skipped");
        return;
    }
    Bridge::log("G2: sendCalendarEvent(" + title + ", endDate=" + utcDateText(endDate) + ")");
    const auto seconds = static_cast<std::int64_t>(endDate); // toward zero
    // The offset at the event's end, so an event past a daylight-saving change shows its own local time.
    const auto offset = zoneOffsetAt(seconds);
    std::int64_t local = 0;
    if (__builtin_add_overflow(seconds, offset, &local) || local > std::numeric_limits<std::int32_t>::max() ||
        local < std::numeric_limits<std::int32_t>::min()) {
        Bridge::log("G2: sendCalendarEvent(" + title + ") - end timestamp does not fit 32 bits, skipped");
        return;
    }
    queues().sendDashboardCommand(DashboardProto::calendarPush(queues().sendManager.nextMagicRandom(), 1, scheduleId,
                                                               title, location, time, static_cast<std::int32_t>(local),
                                                               1, scheduleTotal, scheduleNum));
}

void G2Display::setDashboardPosition(std::int64_t height, std::int64_t depth)
{
    Bridge::log("G2: setDashboardPosition(height=" + std::to_string(height) + ", depth=" + std::to_string(depth) + ")");
    setDashboardHeightOnly(height);
    setDashboardDepthOnly(depth);
}

void G2Display::setDashboardHeightOnly(std::int64_t height)
{
    const auto level = static_cast<std::int32_t>(std::clamp<std::int64_t>(height, 0, 12));
    Bridge::log("G2: setDashboardHeightOnly(" + std::to_string(level) + ")");
    queues().sendG2SettingCommand(G2SettingProto::setScreenHeight(queues().sendManager.nextMagicRandom(), level));
}

void G2Display::setDashboardDepthOnly(std::int64_t depth)
{
    const auto level = static_cast<std::int32_t>(std::clamp<std::int64_t>(depth, 0, 2));
    Bridge::log("G2: setDashboardDepthOnly(" + std::to_string(level) + ")");
    queues().sendG2SettingCommand(G2SettingProto::setScreenDepth(queues().sendManager.nextMagicRandom(), level));
}

void G2Display::setBrightness(std::int64_t level, bool autoMode)
{
    Bridge::log("G2: setBrightness(" + std::to_string(level) + ", auto=" + (autoMode ? "true" : "false") + ")");
    const auto magic = queues().sendManager.nextMagicRandom();
    queues().sendG2SettingCommand(G2SettingProto::setBrightness(magic, static_cast<std::int32_t>(level), autoMode));
}

void G2Display::dashboardToggled()
{
    Bridge::log("G2: dashboard toggle - dashboardShowing=" + std::to_string(dashboardShowing_) +
                " opening=" + (dashboardOpening_ ? "true" : "false"));
    if (dashboardOpening_) {
        dashboardOpening_ = false;
        return;
    }
    dashboardShowing_ = 0;
    recoverPageAndMic("dashboard-close");
}

void G2Display::setDashboardMenu(const Dictionary& items)
{
    std::vector<MenuProto::MenuItem> menu;
    if (items.is_array())
        for (const auto& item : items) {
            if (!item.is_object())
                continue;
            const auto name = item.find("name");
            const auto package = item.find("packageName");
            if (name == item.end() || !name->is_string() || package == item.end() || !package->is_string())
                continue;
            const auto running = item.find("running");
            menu.push_back({package->get<std::string>(), name->get<std::string>(),
                            running != item.end() && running->is_boolean() && running->get<bool>()});
        }
    Bridge::log("G2: setDashboardMenu \xE2\x80\x94 sending " + std::to_string(menu.size()) + " items");
    auto [message, ids] = MenuProto::sendMenuInfo(queues().sendManager.nextMagicRandom(), menu);
    menuAppIdToPackageName_ = std::move(ids);
    activeMenuAppId_ =
        menuAppIdToPackageName_.empty() ? std::nullopt : std::optional(menuAppIdToPackageName_.begin()->first);
    queues().sendMenuCommand(message);
}

} // namespace vorlen::g2
