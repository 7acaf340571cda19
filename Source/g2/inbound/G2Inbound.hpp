#pragma once

#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::g2 {

class G2ConnectionSession;
class G2Display;
class G2WriteQueues;

// What the glasses report on their own, from both arms' notify characteristics: the reassembly of their messages
// and the dispatch per service, the authentication and ring reports, device information, page events, touches and
// IMU samples, gesture control, Even AI and navigation, and the microphone's audio frames. All of it runs on the
// main loop.
class G2Inbound {
public:
    struct Hooks {
        // The inbound side as part of its driver: empty once the driver is gone; holding it keeps the driver.
        std::function<std::shared_ptr<G2Inbound>()> self;
        std::function<G2WriteQueues&()> queues;
        std::function<G2Display&()> display;
        // The current connection attempt, and whether the driver is disconnecting.
        std::function<const G2ConnectionSession&()> session;
        std::function<bool()> disconnecting;
        // The host's stored flag: true only for a stored true.
        std::function<bool(std::string_view category, std::string_view key)> storeFlag;
        // An arm's authentication answer ("L" or "R"), and a refused one.
        std::function<void(std::string_view sourceKey, bool success)> authenticated;
        std::function<void()> authenticationRefused;
        // The ring through the glasses.
        std::function<void()> reconnectController;
        std::function<void()> setControllerFullyConnected;
        // The menu apps last sent, by the id the glasses report.
        std::function<const std::map<std::int32_t, std::string>&()> menuAppIdToPackageName;
        // The glasses' answer to a notification control message: its sync id, status and error code.
        std::function<void(std::optional<std::int32_t> magic, std::optional<std::int32_t> status,
                           std::optional<std::int32_t> code)>
            notificationControlAnswer;
    };

    G2Inbound(Hooks hooks, DriverHostPtr host);
    G2Inbound(const G2Inbound&) = delete;
    G2Inbound& operator=(const G2Inbound&) = delete;

    // One value of an arm's notify characteristic ("L" or "R").
    void handleNotifyData(std::span<const std::uint8_t> value, const std::string& sourceKey);
    void handleAudioData(std::span<const std::uint8_t> value);
    // The connection reset's part: partial messages are dropped.
    void connectionReset() { receiveManager_ = G2ReceiveManager{}; }

private:
    G2WriteQueues& queues() const { return hooks_.queues(); }
    const G2ConnectionSession& session() const { return hooks_.session(); }
    bool storeFlag(std::string_view category, std::string_view key) const { return hooks_.storeFlag(category, key); }

    void handleDevSettingsResponse(std::span<const std::uint8_t> payload, const std::string& sourceKey);
    void handleG2SettingResponse(std::span<const std::uint8_t> payload);
    void handleDashboardResponse(std::span<const std::uint8_t> payload);
    void handleRingStatus(std::span<const std::uint8_t> status);
    void handleRidaRazResponse(std::span<const std::uint8_t> payload);
    void handleTouchEvent(std::span<const std::uint8_t> event);
    awaitable<void> handleGestureCtrl(Bytes payload);
    void handleEvenAIResponse(std::span<const std::uint8_t> payload);
    void handleNavigationResponse(std::span<const std::uint8_t> payload);
    void handleNotificationResponse(std::span<const std::uint8_t> payload);
    // Whether a report passes its de-duplication window, on the steady clock; a passing one restarts it.
    static bool passesWindow(std::optional<Clock::time_point>& last, Clock::duration window);

    Hooks hooks_;
    DriverHostPtr host_;
    G2ReceiveManager receiveManager_;
    // De-duplication windows run on the steady clock: a phone clock set back must not silence the wearer.
    std::optional<Clock::time_point> lastClickTimestamp_;
    std::optional<Clock::time_point> lastGestureCtrlTimestamp_;
    std::optional<Clock::time_point> lastMenuSelectTimestamp_;
    std::optional<Clock::time_point> lastRidaRazResponseTimestamp_;
    std::optional<Bytes> lastAudioFrame_;
};

} // namespace vorlen::g2
