#pragma once

#include "vorlen/manager/seam/Capabilities.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/manager/seam/NativeNotification.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::g2 {

class G2EvenAI;
class G2Glasses;
class G2Link;
class G2WriteQueues;

// The glasses' own phone notifications: the configuration the host chose, its control message and the glasses'
// answer to it, the status published to the host, and the notifications the glasses report. Control packets are
// queued under an epoch, so a newer configuration or a reset drops the ones still waiting. All of it runs on the main
// loop.
class G2Notifications : public NativeNotificationCapability {
public:
    // The phone's authorization is read from the link's arms; the panel is opened through Even AI.
    G2Notifications(G2Glasses& glasses, G2WriteQueues& queues, const G2Link& link, G2EvenAI& evenAI,
                    DriverHostPtr host);
    G2Notifications(const G2Notifications&) = delete;
    G2Notifications& operator=(const G2Notifications&) = delete;

    void configureNativeNotifications(const NativeNotificationConfig& config) override { configure(config); }
    NativeNotificationStatus getNativeNotificationStatus() override { return status(); }
    awaitable<void> showNotificationsPanel() override;
    void configure(const NativeNotificationConfig& config);
    NativeNotificationStatus status() const;
    void publishStatus();
    // Sends the configuration again (a new link, a change of the phone's authorization).
    void applyControls();
    // The glasses' answer to a control message: the answer's sync id, its status and error code.
    void controlAnswered(std::optional<std::int32_t> magic, std::optional<std::int32_t> status,
                         std::optional<std::int32_t> code);
    std::int64_t epoch() const { return notificationEpoch_; }
    // The connection reset's part: control packets still queued are dropped, and no answer is awaited.
    void connectionReset()
    {
        ++notificationEpoch_;
        notificationControlMagic_.reset();
    }

private:
    bool storeFlag(std::string_view category, std::string_view key) const;
    std::string authorization() const;

    G2Glasses& glasses_;
    G2WriteQueues& queues_;
    const G2Link& link_;
    G2EvenAI& evenAI_;
    DriverHostPtr host_;
    std::int64_t notificationEpoch_ = 0;
    std::optional<std::int32_t> notificationControlMagic_;
    NativeNotificationConfig notificationConfig_;
    std::string notificationError_;
};

} // namespace vorlen::g2
