// Plain device commands, the ring paired through the glasses, Even AI, the compass and the notifications panel.
#include "vorlen/g2/G2Driver.hpp"

#include "vorlen/g2/inbound/G2Events.hpp"
#include "vorlen/g2/proto/DevSettingsProto.hpp"
#include "vorlen/g2/proto/EvenAIProto.hpp"
#include "vorlen/g2/proto/G2SettingProto.hpp"
#include "vorlen/g2/proto/MenuProto.hpp"
#include "vorlen/g2/proto/NavigationCmd.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <boost/asio/redirect_error.hpp>

#include <algorithm>

namespace vorlen::g2 {

namespace {

constexpr const char* emDash = "\xE2\x80\x94";
constexpr auto panelStepWait = std::chrono::milliseconds(400);

} // namespace

void G2::setHeadUpAngle(std::int64_t angle)
{
    const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(angle, 0, 60));
    Bridge::log("G2: setHeadUpAngle(" + std::to_string(clamped) + ")");
    queues_->sendG2SettingCommand(G2SettingProto::setHeadUpSwitch(queues_->sendManager.nextMagicRandom(), true));
    queues_->sendG2SettingCommand(G2SettingProto::setHeadUpAngle(queues_->sendManager.nextMagicRandom(), clamped));
}

void G2::setDashboardMenu(const Dictionary& items)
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
    Bridge::log(std::string("G2: setDashboardMenu ") + emDash + " sending " + std::to_string(menu.size()) + " items");
    auto [message, ids] = MenuProto::sendMenuInfo(queues_->sendManager.nextMagicRandom(), menu);
    menuAppIdToPackageName_ = std::move(ids);
    activeMenuAppId_ =
        menuAppIdToPackageName_.empty() ? std::nullopt : std::optional(menuAppIdToPackageName_.begin()->first);
    queues_->sendMenuCommand(message);
}

void G2::sendShutdown()
{
    Bridge::log("G2: sendShutdown()");
    clearDisplay();
    disconnect();
}

void G2::syncTime()
{
    Bridge::log("G2: syncTime()");
    sendSetSystemTime(Clock::wallMillis());
}

void G2::sendSetSystemTime(std::int64_t millisSince1970)
{
    Bridge::log("G2: sendSetSystemTime()");
    const auto magic = queues_->sendManager.nextMagicRandom();
    const auto message =
        zoneOffset_
            ? DevSettingsProto::timeSyncVariant(magic, 1, millisSince1970 / 1000 + zoneOffset_(millisSince1970 / 1000),
                                                false, std::nullopt, 0)
            : DevSettingsProto::timeSync(magic, millisSince1970);
    queues_->sendDevSettingsCommand(message, true, true);
}

// ---- the ring

// The store starts the address as the empty text, which names no ring.
std::optional<std::string> G2::ringMac() const
{
    const auto value = host_->store().get("glasses", "controllerMacAddress");
    if (!value || !value->is_string() || value->get<std::string>().empty())
        return std::nullopt;
    return value->get<std::string>();
}

void G2::connectController()
{
    if (!storeFlag("glasses", "fullyBooted")) {
        Bridge::log("G2: connectController - g2 not fully booted, ignoring");
        return;
    }
    const auto mac = ringMac();
    if (!mac) {
        Bridge::log("G2: connectController - no MAC address found");
        return;
    }
    const auto bytes = ringMacBytes(*mac);
    if (!bytes) {
        Bridge::log("G2: connectController - invalid MAC format: " + *mac);
        return;
    }
    queues_->sendDevSettingsCommand(
        DevSettingsProto::ringConnectInfo(queues_->sendManager.nextMagicRandom(), true, *bytes));
    Bridge::log("G2: Sent RING_CONNECT_INFO for MAC " + *mac);
}

void G2::disconnectController()
{
    if (!storeFlag("glasses", "fullyBooted")) {
        Bridge::log("G2: disconnectController - g2 not fully booted, ignoring");
        return;
    }
    const auto mac = ringMac();
    if (!mac) {
        Bridge::log("G2: disconnectController - no MAC address found");
        return;
    }
    const auto bytes = ringMacBytes(*mac);
    if (!bytes) {
        Bridge::log("G2: disconnectController - invalid MAC format: " + *mac);
        return;
    }
    queues_->sendDevSettingsCommand(
        DevSettingsProto::ringConnectInfo(queues_->sendManager.nextMagicRandom(), false, *bytes));
    auto& store = host_->store();
    store.apply("glasses", "controllerConnected", false);
    store.apply("glasses", "controllerFullyBooted", false);
    Bridge::log("G2: Sent RING_DISCONNECT_INFO for MAC " + *mac);
}

void G2::reconnectController()
{
    if (!ringMac())
        Bridge::log("G2: reconnectController - no MAC address found");
    else
        connectController();
}

void G2::setControllerFullyConnected()
{
    auto& store = host_->store();
    if (!storeFlag("glasses", "controllerConnected"))
        store.apply("glasses", "controllerConnected", true);
    if (!storeFlag("glasses", "controllerFullyBooted"))
        store.apply("glasses", "controllerFullyBooted", true);
}

// ---- Even AI, the compass and the notifications panel

void G2::triggerSkill(std::int32_t skillId, std::int32_t skillParam, const std::string& text, std::int32_t streamEnable,
                      std::int32_t fTextEnd)
{
    Bridge::log("G2: triggerSkill(" + std::to_string(skillId) + ", skillParam=" + std::to_string(skillParam) +
                ", text=\"" + text + "\", streamEnable=" + std::to_string(streamEnable) +
                ", fTextEnd=" + std::to_string(fTextEnd) + ")");
    queues_->sendEvenAICommand(EvenAIProto::triggerSkill(queues_->sendManager.nextMagicRandom(), skillId, skillParam,
                                                         text, streamEnable != 0, fTextEnd != 0));
}

void G2::startCompass()
{
    ProtobufWriter message;
    message.writeInt32Field(1, static_cast<std::int32_t>(NavigationCmd::appRequestStartUp));
    message.writeInt32Field(2, queues_->sendManager.nextMagicRandom());
    queues_->sendNavigationCommand(message.data);
}

void G2::stopCompass()
{
    ProtobufWriter message;
    message.writeInt32Field(1, static_cast<std::int32_t>(NavigationCmd::appRequestExit));
    message.writeInt32Field(2, queues_->sendManager.nextMagicRandom());
    queues_->sendNavigationCommand(message.data);
}

awaitable<void> G2::showNotificationsPanel()
{
    const auto self = shared_from_this();
    Bridge::log("G2: showNotificationsPanel()");
    queues_->sendEvenAICommand(EvenAIProto::aiCtrl(queues_->sendManager.nextMagicRandom(), 2));
    const auto pause = []() -> awaitable<void> {
        Timer timer(co_await asio::this_coro::executor);
        timer.expires_after(panelStepWait);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    };
    co_await pause();
    queues_->sendEvenAICommand(EvenAIProto::aiAsk(queues_->sendManager.nextMagicRandom(), " ", false));
    co_await pause();
    triggerSkill(3, 1, " ", 1, 1);
}

} // namespace vorlen::g2
