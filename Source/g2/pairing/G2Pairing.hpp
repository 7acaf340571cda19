#pragma once

#include "vorlen/g2/link/G2ConnectionRecords.hpp"
#include "vorlen/g2/pairing/G2ConnectionSession.hpp"
#include "vorlen/g2/pairing/G2ReconnectionManager.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ScopedTask.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace vorlen::g2 {

class G2Link;
class G2WriteQueues;

// The G2's two-arm connection attempt: its session and generation, the authentication and set-up sequence once both
// arms are initialized, the completion when both are authenticated, the pairing time-out, the notice of a missing
// arm, and the reconnection attempts after a loss. All of it runs on the main loop.
class G2Pairing {
public:
    using Side = G2ConnectionSession::Side;
    static constexpr auto pairingTimeout = std::chrono::seconds(15);
    static constexpr auto authStepDelay = std::chrono::milliseconds(200);

    struct Hooks {
        // The pairing as part of its driver: empty once the driver is gone; holding it keeps the driver.
        std::function<std::shared_ptr<G2Pairing>()> self;
        std::function<G2WriteQueues&()> queues;
        std::function<const G2Link&()> link;
        std::function<bool()> disconnecting;
        // The host's stored flag: true only for a stored true.
        std::function<bool(std::string_view category, std::string_view key)> storeFlag;
        // The dashboard settings the set-up sequence sends.
        std::function<void()> sendDashboardDisplaySettings;
        std::function<void()> startHeartbeats;
        // Both arms are authenticated and set up: the glasses are connected and get their state.
        std::function<void()> glassesReady;
        // The attempt timed out: the connection starts over.
        std::function<void()> recoverConnection;
        // A reconnection attempt.
        std::function<void()> startScan;
    };

    G2Pairing(Hooks hooks, DriverHostPtr host);
    G2Pairing(const G2Pairing&) = delete;
    G2Pairing& operator=(const G2Pairing&) = delete;

    const G2ConnectionSession& session() const { return connectionSession_; }
    void armInitialized(Side side) { connectionSession_.initialize(side); }
    void startAuthenticationIfReady();
    // An arm's authentication answer ("L" or "R").
    void authenticated(std::string_view sourceKey, bool success);
    void finishConnectionIfReady();
    // Armed once per attempt while a serial is searched for.
    void startPairingTimeout();
    void updatePartialConnection();
    void startReconnectionTimer();
    void stopReconnection() { reconnectionManager_.stop(); }
    // The connection reset's first part: a new attempt, no missing-arm notice, no sequence, no time-out.
    void connectionReset();

private:
    G2WriteQueues& queues() const { return hooks_.queues(); }
    const G2Link& link() const { return hooks_.link(); }
    bool disconnecting() const { return hooks_.disconnecting(); }
    static awaitable<void> runAuthSequence(std::weak_ptr<G2Pairing> weak, std::uint64_t generation);
    static awaitable<bool> waitForAuthStep(std::weak_ptr<G2Pairing> weak, std::uint64_t generation);
    void cancelPairingTimeout();
    void publishPartialConnection();

    Hooks hooks_;
    DriverHostPtr host_;
    G2ConnectionSession connectionSession_;
    G2PartialConnection partialConnection_;
    DelayedWork partialConnectionTimer_;
    DelayedWork pairingTimeoutTimer_;
    bool pairingTimeoutArmed_ = false;
    ScopedTask authTask_;
    G2ReconnectionManager reconnectionManager_;
};

} // namespace vorlen::g2
