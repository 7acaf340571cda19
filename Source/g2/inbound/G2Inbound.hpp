#pragma once

#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::g2 {

class G2ConnectionSession;
class G2Display;
class G2Glasses;
class G2Notifications;
class G2Pairing;
class G2Ring;
class G2WriteQueues;

// What the glasses report on their own, from both arms' notify characteristics: the reassembly of their messages
// and the dispatch per service, the authentication and ring reports, device information, page events, touches and
// IMU samples, gesture control, Even AI and navigation, and the microphone's audio frames. All of it runs on the
// main loop.
class G2Inbound {
public:
    // Reports go to the part they concern: authentication to the pairing (a refused one starts the connection
    // over), the ring's to the ring, page events and IMU samples to the display, control answers to the notifications.
    G2Inbound(G2Glasses& glasses, G2WriteQueues& queues, G2Display& display, G2Pairing& pairing, G2Ring& ring,
              G2Notifications& notifications, DriverHostPtr host);
    G2Inbound(const G2Inbound&) = delete;
    G2Inbound& operator=(const G2Inbound&) = delete;

    // One value of an arm's notify characteristic ("L" or "R").
    void handleNotifyData(std::span<const std::uint8_t> value, const std::string& sourceKey);
    void handleAudioData(std::span<const std::uint8_t> value);
    // The connection reset's part: partial messages are dropped.
    void connectionReset() { receiveManager_ = G2ReceiveManager{}; }

private:
    G2WriteQueues& queues() const { return queues_; }
    const G2ConnectionSession& session() const;
    bool disconnecting() const;
    bool storeFlag(std::string_view category, std::string_view key) const;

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

    G2Glasses& glasses_;
    G2WriteQueues& queues_;
    G2Display& display_;
    G2Pairing& pairing_;
    G2Ring& ring_;
    G2Notifications& notifications_;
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
