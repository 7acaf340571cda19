#pragma once

#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/g2/channel/G2ImageAck.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/WritePipe.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlen::g2 {

// One queued packet; notification-control packets carry the epoch they were queued under.
struct PendingWrite {
    Bytes data;
    std::optional<std::int64_t> notificationEpoch;
    // On a message's last packet: told true once the packet is handed to the link, false when it is dropped unwritten.
    std::function<void(bool written)> written = nullptr;
};

// Every packet the driver sends goes through here: one queue and one drain loop per arm, one packet written
// without response through the arm's pipe and then a fixed 6 ms pause. The loops belong to one connection attempt
// and end as soon as the session's generation moves on, so a reset never has to wait for them.
class G2WriteQueues {
public:
    static constexpr std::uint64_t writePaceNanos = 6'000'000;
    static constexpr std::size_t depthLogThreshold = 20;

    // A packet that finds no room on the link waits this long; then the drain stops with it still queued, and the
    // link's ready-to-send report starts it again.
    static constexpr auto roomTimeout = std::chrono::seconds(1);

    struct Hooks {
        std::function<std::uint64_t()> generation;
        std::function<std::int64_t()> notificationEpoch;
        // The arm's write path while it is connected and its write characteristic is known; nothing while the arm
        // is missing, and its queued packets are then discarded.
        std::function<WritePipe*(bool right)> pipe;
    };

    G2WriteQueues(Hooks hooks, Runtime& runtime);
    ~G2WriteQueues();
    G2WriteQueues(const G2WriteQueues&) = delete;
    G2WriteQueues& operator=(const G2WriteQueues&) = delete;

    // The right arm's queue gets the packets first and starts first; a message's packets stay contiguous.
    void sendToGlasses(const std::vector<Bytes>& packets, bool left = false, bool right = true,
                       std::optional<std::int64_t> notificationEpoch = std::nullopt,
                       std::function<void(bool written)> written = nullptr);
    // Starts the arm's drain unless one runs; also what a ready-to-send report from the link calls, after the pipe's.
    void startDrain(bool right);
    // The connection reset's part: both queues emptied and both flags cleared. The caller raises the generation,
    // which ends the loops still sleeping.
    void clear();

    std::size_t depth(bool right) const;
    bool draining(bool right) const;

    // Framing per glasses service; each takes the next sync id.
    // `written` (right arm only) hears whether the message's last packet was handed to the link.
    void sendRidaRazCommand(std::span<const std::uint8_t> message, bool left = false, bool right = true,
                            std::function<void(bool written)> written = nullptr);
    void sendDevSettingsCommand(std::span<const std::uint8_t> message, bool left = false, bool right = true);
    void sendNavigationCommand(std::span<const std::uint8_t> message);
    void sendG2SettingCommand(std::span<const std::uint8_t> message);
    void sendOnboardingCommand(std::span<const std::uint8_t> message);
    void sendEvenAICommand(std::span<const std::uint8_t> message);
    void sendNotificationCommand(std::span<const std::uint8_t> message);
    void sendMenuCommand(std::span<const std::uint8_t> message);
    void sendGestureCtrlCommand(std::span<const std::uint8_t> message);
    void sendRidaRazCtrlCommand(std::span<const std::uint8_t> message);
    void sendDashboardCommand(std::span<const std::uint8_t> message);

    G2SendManager sendManager;
    // The one pending wait for an image fragment's acknowledgement; notifications are matched against it.
    std::shared_ptr<ImgAckBox> imageAcks = std::make_shared<ImgAckBox>();

private:
    struct State;
    static awaitable<void> drainLoop(std::weak_ptr<State> state, bool right, std::uint64_t generation);
    void sendService(ServiceID service, std::span<const std::uint8_t> message, bool left, bool right, bool reserveFlag,
                     std::function<void(bool written)> written = nullptr);

    Runtime* runtime_;
    std::shared_ptr<State> state_;
};

} // namespace vorlen::g2
