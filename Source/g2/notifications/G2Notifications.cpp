// The glasses' own phone notifications: their configuration and status, and the notifications they report.
#include "vorlen/g2/notifications/G2Notifications.hpp"

#include "vorlen/g2/G2Glasses.hpp"
#include "vorlen/g2/G2StoreFlags.hpp"
#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/g2/evenai/G2EvenAI.hpp"
#include "vorlen/g2/link/G2Link.hpp"
#include "vorlen/g2/proto/EvenAIProto.hpp"
#include "vorlen/g2/proto/G2NotificationProto.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <boost/asio/redirect_error.hpp>

namespace vorlen::g2 {

namespace {

constexpr auto panelStepWait = std::chrono::milliseconds(400);

} // namespace

G2Notifications::G2Notifications(G2Glasses& glasses, G2WriteQueues& queues, const G2Link& link, G2EvenAI& evenAI,
                                 DriverHostPtr host)
    : glasses_(glasses), queues_(queues), link_(link), evenAI_(evenAI), host_(std::move(host))
{
}

bool G2Notifications::storeFlag(std::string_view category, std::string_view key) const
{
    return g2::storeFlag(*host_, category, key);
}

// One authorized arm is enough: with the left connected but not authorized and the right connected
// and authorized, the result is "authorized". "unknown" means that neither arm is connected.
std::string G2Notifications::authorization() const
{
    bool any = false;
    for (const auto& arm : {link_.leftPeripheral(), link_.rightPeripheral()}) {
        if (!arm || arm->state() != PeripheralState::connected)
            continue;
        any = true;
        if (arm->ancsAuthorized())
            return "authorized";
    }
    return any ? "not_authorized" : "unknown";
}

NativeNotificationStatus G2Notifications::status() const
{
    // The first match decides, so before full boot the state is "unavailable" even if an error is
    // stored. "submitted" tells only that the configuration is enabled; the phone's authorization
    // is reported in its own field.
    std::string state;
    if (!storeFlag("glasses", "fullyBooted"))
        state = "unavailable";
    else if (!notificationError_.empty())
        state = "failed";
    else
        state = notificationConfig_.enabled ? "submitted" : "disabled";
    return NativeNotificationStatus{true, "ancs", authorization(), state, notificationConfig_, notificationError_};
}

void G2Notifications::publishStatus()
{
    host_->events().sendTypedMessage("native_notification_status", dictionary(status()));
}

void G2Notifications::configure(const NativeNotificationConfig& config)
{
    // Checked before it is stored, so a configuration that the check throws on leaves the current
    // one in place.
    validateForAncs(config);
    notificationConfig_ = config;
    applyControls();
}

void G2Notifications::applyControls()
{
    // The old magic is forgotten first, so a late answer carrying it cannot put its error into the
    // state cleared here. This happens even when the glasses have not booted and nothing is sent.
    notificationControlMagic_.reset();
    ++notificationEpoch_;
    notificationError_.clear();
    if (!storeFlag("glasses", "fullyBooted")) {
        publishStatus();
        return;
    }
    // The glasses are told to enable only when the phone has authorized it too. The stored
    // configuration keeps the host's choice, so a later call can still turn it on.
    const bool on = notificationConfig_.enabled && authorization() == "authorized";
    const auto magic = queues_.sendManager.nextMagicRandom();
    notificationControlMagic_ = magic;
    const auto message = G2NotificationProto::notificationCtrl(
        magic, on ? 1 : 0, notificationConfig_.autoDisplay ? 1 : 0,
        static_cast<std::int32_t>(notificationConfig_.durationSeconds), notificationConfig_.doNotDisturb ? 1 : 0);
    queues_.sendToGlasses(
        queues_.sendManager.buildPackets(static_cast<std::uint8_t>(ServiceID::notification), message, true), false,
        true, notificationEpoch_);
    publishStatus();
}

void G2Notifications::controlAnswered(std::optional<std::int32_t> magic, std::optional<std::int32_t> status,
                                      std::optional<std::int32_t> code)
{
    if (magic != notificationControlMagic_)
        return;
    // Only status 1 with a nonzero code counts as a rejection: code 5 gives
    // "configuration_rejected_5", which status() shows as "failed" once booted. The error stays
    // until the next applyControls().
    if (status == 1 && code && *code != 0) {
        notificationError_ = "configuration_rejected_" + std::to_string(*code);
        publishStatus();
    }
}

awaitable<void> G2Notifications::showNotificationsPanel()
{
    // Held through all three steps, so a driver let go meanwhile still finishes opening the panel.
    const auto self = glasses_.shared_from_this();
    Bridge::log("G2: showNotificationsPanel()");
    queues_.sendEvenAICommand(EvenAIProto::aiCtrl(queues_.sendManager.nextMagicRandom(), 2));
    // An undisturbed run spaces the steps 400 ms apart, so the skill is triggered about 800 ms
    // after the first command. A timer error lands in ec instead of being thrown.
    const auto pause = []() -> awaitable<void> {
        Timer timer(co_await asio::this_coro::executor);
        timer.expires_after(panelStepWait);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    };
    co_await pause();
    queues_.sendEvenAICommand(EvenAIProto::aiAsk(queues_.sendManager.nextMagicRandom(), " ", false));
    co_await pause();
    evenAI_.triggerSkill(3, 1, " ", 1, 1);
}

} // namespace vorlen::g2
