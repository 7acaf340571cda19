#pragma once

#include "vorlen/g2/link/G2ConnectionRecords.hpp"
#include "vorlen/g2/link/G2Link.hpp"
#include "vorlen/g2/pairing/G2ConnectionSession.hpp"
#include "vorlen/g2/pairing/G2ReconnectionManager.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ScopedTask.hpp"
#include "vorlen/utils/StoreEffects.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vorlen::g2 {

class G2Glasses;
class G2PeriodicLoops;
class G2WriteQueues;

// The G2's two-arm connection attempt: its session and generation, the authentication and set-up sequence once both
// arms are initialized, the completion when both are authenticated, the pairing time-out, the notice of a missing
// arm, and the reconnection attempts after a loss. All of it runs on the main loop.
class G2Pairing : public G2LinkProgress {
public:
    using Side = G2ConnectionSession::Side;
    static constexpr auto pairingTimeout = std::chrono::seconds(15);
    static constexpr auto authStepDelay = std::chrono::milliseconds(200);

    // The set-up sequence sends the dashboard's settings; the completion starts the heartbeats and tells the glasses,
    // a time-out starts the connection over, and each reconnection attempt scans.
    G2Pairing(G2Glasses& glasses, G2Link& link, G2WriteQueues& queues, DashboardContentCapability& dashboard,
              G2PeriodicLoops& loops, DriverHostPtr host);
    G2Pairing(const G2Pairing&) = delete;
    G2Pairing& operator=(const G2Pairing&) = delete;

    const G2ConnectionSession& session() const { return connectionSession_; }
    void armInitialized(Side side) override { connectionSession_.initialize(side); }
    void startAuthenticationIfReady() override;
    // An arm's authentication answer ("L" or "R").
    void authenticated(std::string_view sourceKey, bool success);
    void finishConnectionIfReady();
    // Armed once per attempt while a serial is searched for.
    void startPairingTimeout() override;
    void updatePartialConnection() override;
    void startReconnectionTimer();
    void stopReconnection() { reconnectionManager_.stop(); }
    // The connection reset's first part: a new attempt, no missing-arm notice, no sequence, no time-out.
    void connectionReset();

private:
    G2WriteQueues& queues() const { return queues_; }
    const G2Link& link() const { return link_; }
    bool disconnecting() const;
    static awaitable<void> runAuthSequence(std::weak_ptr<G2Pairing> weak, std::uint64_t generation);
    static awaitable<bool> waitForAuthStep(std::weak_ptr<G2Pairing> weak, std::uint64_t generation);
    void cancelPairingTimeout();
    void publishPartialConnection();

    G2Glasses& glasses_;
    G2Link& link_;
    G2WriteQueues& queues_;
    DashboardContentCapability& dashboard_;
    G2PeriodicLoops& loops_;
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
