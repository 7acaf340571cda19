// The glasses' own phone notifications: their configuration and status, and the notifications they report.
#include "vorlen/g2/notifications/G2Notifications.hpp"

#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/g2/proto/G2NotificationProto.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/HostEvents.hpp"

namespace vorlen::g2 {

G2Notifications::G2Notifications(Hooks hooks, DriverHostPtr host) : hooks_(std::move(hooks)), host_(std::move(host)) {}

std::string G2Notifications::authorization() const
{
    bool any = false;
    for (const auto& arm : hooks_.arms()) {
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
    validateForAncs(config);
    notificationConfig_ = config;
    applyControls();
}

void G2Notifications::applyControls()
{
    notificationControlMagic_.reset();
    ++notificationEpoch_;
    notificationError_.clear();
    if (!storeFlag("glasses", "fullyBooted")) {
        publishStatus();
        return;
    }
    const bool on = notificationConfig_.enabled && authorization() == "authorized";
    const auto magic = hooks_.queues().sendManager.nextMagicRandom();
    notificationControlMagic_ = magic;
    const auto message = G2NotificationProto::notificationCtrl(
        magic, on ? 1 : 0, notificationConfig_.autoDisplay ? 1 : 0,
        static_cast<std::int32_t>(notificationConfig_.durationSeconds), notificationConfig_.doNotDisturb ? 1 : 0);
    hooks_.queues().sendToGlasses(
        hooks_.queues().sendManager.buildPackets(static_cast<std::uint8_t>(ServiceID::notification), message, true),
        false, true, notificationEpoch_);
    publishStatus();
}

void G2Notifications::controlAnswered(std::optional<std::int32_t> magic, std::optional<std::int32_t> status,
                                      std::optional<std::int32_t> code)
{
    if (magic != notificationControlMagic_)
        return;
    if (status == 1 && code && *code != 0) {
        notificationError_ = "configuration_rejected_" + std::to_string(*code);
        publishStatus();
    }
}

} // namespace vorlen::g2
