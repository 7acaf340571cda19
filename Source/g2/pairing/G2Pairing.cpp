// The G2's two-arm connection attempt: authentication, set-up and completion, the pairing time-out, the
// missing-arm notice and the reconnection attempts.
#include "vorlen/g2/pairing/G2Pairing.hpp"

#include "vorlen/g2/G2Glasses.hpp"
#include "vorlen/g2/G2StoreFlags.hpp"

#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/g2/link/G2Discovery.hpp"
#include "vorlen/g2/loops/G2PeriodicLoops.hpp"
#include "vorlen/g2/pairing/G2SetupMessages.hpp"
#include "vorlen/g2/proto/DevSettingsProto.hpp"
#include "vorlen/g2/proto/EvenAIProto.hpp"
#include "vorlen/g2/proto/OnboardingProto.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <nlohmann/json.hpp>

namespace vorlen::g2 {

namespace {

// The partial-connection updates and the visibility check both take their time from here, so they
// compare readings of one clock.
double uptimeSeconds()
{
    return toSeconds(Clock::uptime());
}

} // namespace

G2Pairing::G2Pairing(G2Glasses& glasses, G2Link& link, G2WriteQueues& queues, DashboardContentCapability& dashboard,
                     G2PeriodicLoops& loops, DriverHostPtr host)
    : glasses_(glasses), link_(link), queues_(queues), dashboard_(dashboard), loops_(loops), host_(std::move(host)),
      reconnectionManager_(host_->runtime())
{
}

bool G2Pairing::disconnecting() const
{
    return glasses_.isDisconnecting();
}

void G2Pairing::connectionReset()
{
    // The generation moves on first, so delayed callbacks and an authentication sequence from the
    // old attempt find themselves stale even if they still run. The cleared notice is published at
    // once, so the store does not keep showing an arm missing from that attempt.
    connectionSession_.reset();
    partialConnectionTimer_.cancel();
    partialConnection_ = G2PartialConnection{};
    publishPartialConnection();
    authTask_.reset();
    cancelPairingTimeout();
}

void G2Pairing::authenticated(std::string_view sourceKey, bool success)
{
    // Keys other than "L" and "R" are ignored. Completion is tried here and at the end of the
    // set-up sequence, because either the last arm's answer or the set-up may come last.
    if (const auto side = G2ConnectionSession::sideFromRawValue(sourceKey)) {
        connectionSession_.authenticated(*side, success);
        finishConnectionIfReady();
    }
}

// ---- authentication and completion

void G2Pairing::startAuthenticationIfReady()
{
    // Gives a generation once per attempt, so calling this after each set-up step of either arm
    // still starts a single sequence.
    const auto generation = connectionSession_.beginAuthentication();
    if (!generation)
        return;
    Bridge::log("G2: Both sides initialized, starting auth sequence");
    // A newer sequence, or a reset, cancels this one at its next wait.
    authTask_ = ScopedTask::spawn(host_->runtime(), runAuthSequence(glasses_.handleOf(*this), *generation), "G2 auth");
}

// Holds no strong reference during the pause, so a waiting sequence does not keep the pairing
// alive. False means the pairing is gone, a reset has moved the generation on, or a disconnect is
// under way; the caller then gives up.
awaitable<bool> G2Pairing::waitForAuthStep(std::weak_ptr<G2Pairing> weak, std::uint64_t generation)
{
    co_await pauseFor(authStepDelay);
    const auto self = weak.lock();
    if (!self || self->connectionSession_.generation() != generation)
        co_return false;
    co_return !self->disconnecting();
}

awaitable<void> G2Pairing::runAuthSequence(std::weak_ptr<G2Pairing> weak, std::uint64_t generation)
{
    {
        // This strong reference ends with the block, before the first wait.
        const auto self = weak.lock();
        if (!self || self->connectionSession_.generation() != generation || self->disconnecting())
            co_return;
        Bridge::log("G2: Running auth sequence");
        // Without a write path on the left arm only this message is skipped; the later steps still
        // run.
        if (self->link().hasWritePath(false))
            self->queues().sendDevSettingsCommand(
                DevSettingsProto::authCmd(self->queues().sendManager.nextMagicRandom()), true, false);
    }
    if (!co_await waitForAuthStep(weak, generation))
        co_return;
    if (auto self = weak.lock())
        self->queues().sendDevSettingsCommand(DevSettingsProto::authCmd(self->queues().sendManager.nextMagicRandom()),
                                              false, true);
    if (!co_await waitForAuthStep(weak, generation))
        co_return;
    if (auto self = weak.lock())
        self->queues().sendDevSettingsCommand(
            DevSettingsProto::pipeRoleChange(self->queues().sendManager.nextMagicRandom()), false, true);
    if (!co_await waitForAuthStep(weak, generation))
        co_return;
    if (auto self = weak.lock())
        self->queues().sendDevSettingsCommand(DevSettingsProto::timeSync(self->queues().sendManager.nextMagicRandom()),
                                              true, true);
    if (!co_await waitForAuthStep(weak, generation))
        co_return;
    const auto self = weak.lock();
    if (!self)
        co_return;
    // No wait lies between the sends below, so one strong reference can be held to the end and the
    // generation needs no new check between them.
    auto& queues = self->queues();
    auto& magic = queues.sendManager;
    queues.sendOnboardingCommand(OnboardingProto::skipOnboarding(magic.nextMagicRandom()));
    Bridge::log("G2: Sent onboarding skip (FINISH)");
    queues.sendGestureCtrlCommand(G2SetupMessages::gestureControlA(magic.nextMagicRandom()));
    queues.sendToGlasses(magic.buildPackets(G2SetupMessages::GESTURE_B_SERVICE_ID,
                                            G2SetupMessages::gestureControlB(magic.nextMagicRandom()), true));
    self->dashboard_.sendDashboardDisplaySettings();
    queues.sendEvenAICommand(EvenAIProto::setHeyEven(magic.nextMagicRandom(), false));
    Bridge::log("G2: Disabled Hey Even wakeword");
    Bridge::log("G2: Sent full Even-compatible init sequence");
    // The set-up counts as complete once its messages have been handed over; no answer to them is
    // awaited. If both arms have already authenticated, the next call finishes the connection.
    self->connectionSession_.completeSetup(generation);
    self->finishConnectionIfReady();
}

void G2Pairing::finishConnectionIfReady()
{
    if (!connectionSession_.isReady() || disconnecting())
        return;
    // The session does not notice a dropped link, so the live state of both arms is checked as
    // well.
    if (!link().armConnected(false) || !link().armConnected(true))
        return;
    // Once the store says fullyBooted, a repeated authentication answer neither restarts the loops
    // nor calls glassesReady() again.
    if (storeFlag(*host_, "glasses", "fullyBooted"))
        return;
    cancelPairingTimeout();
    updatePartialConnection();
    loops_.startHeartbeats();
    reconnectionManager_.stop();
    Bridge::log("G2: Both arms authenticated and initialization complete, glasses ready");
    // The right arm's name is preferred and the left's is the fallback. The chosen name is also
    // the key to the serial found by the scan.
    auto name = link().rightPeripheral()->name();
    if (!name)
        name = link().leftPeripheral()->name();
    std::optional<std::string> scanned;
    if (name)
        scanned = link().serialForName(*name);
    auto& store = host_->store();
    const auto persisted = store.get("bluetooth", "device_name");
    const std::string persistedName = persisted && persisted->is_string() ? persisted->get<std::string>() : "";
    // Without a resolved serial, the stored device_name and serialNumber stay as they were.
    if (const auto serial = G2SerialResolution::resolve(scanned, link().deviceSearchId(), persistedName)) {
        store.apply("bluetooth", "device_name", *serial);
        store.apply("glasses", "serialNumber", *serial);
        Bridge::log("G2: Set device_name to " + *serial);
    }
    store.apply("glasses", "bluetoothName", name.value_or(""));
    store.apply("glasses", "deviceModel", std::string(DeviceTypes::G2));
    // Comes last, so that whatever it sets off finds the serial, name and model already in the
    // store.
    glasses_.glassesReady();
}

// ---- pairing time-out, missing arm and reconnection

void G2Pairing::startPairingTimeout()
{
    // Repeated scans in one attempt do not push the deadline back, because the armed flag turns
    // later calls away. With no serial searched for there is nothing to time.
    if (pairingTimeoutArmed_ || connectionSession_.isReady() || link().deviceSearchId().empty() ||
        link().deviceSearchId() == G2SerialResolution::unset)
        return;
    pairingTimeoutArmed_ = true;
    const auto generation = connectionSession_.generation();
    pairingTimeoutTimer_ = DelayedWork::after(
        host_->runtime(), pairingTimeout, [weak = std::weak_ptr<G2Pairing>(glasses_.handleOf(*this)), generation] {
            const auto self = weak.lock();
            // needsRecovery() is false when the attempt has become ready or a reset has moved the
            // generation on, so a timer that fires late does nothing.
            if (!self || self->disconnecting() || !self->connectionSession_.needsRecovery(generation))
                return;
            // Neither arm was found: no pairing was tried, so none failed; the search starts again.
            if (!self->link().leftPeripheral() && !self->link().rightPeripheral()) {
                Bridge::log("G2: No arm of " + self->link().deviceSearchId() + " found yet; still looking");
                self->glasses_.recoverConnection();
                return;
            }
            Bridge::log("G2: Pair initialization timed out; retrying both arms");
            // Refreshed first so that the error reflects which arms are connected now. The error
            // is read before the recovery, since a connectionReset() clears partialConnection_.
            self->updatePartialConnection();
            const auto error = self->partialConnection_.timeoutError();
            self->glasses_.recoverConnection();
            self->host_->events().sendPairFailureEvent(error);
        });
}

void G2Pairing::cancelPairingTimeout()
{
    pairingTimeoutTimer_.cancel();
    // The callback does not clear this flag when it fires, so startPairingTimeout() stays closed
    // until this method has run, as it does in connectionReset().
    pairingTimeoutArmed_ = false;
}

void G2Pairing::updatePartialConnection()
{
    // At most one delayed notice is kept: each change of an arm's connection drops the earlier one
    // and starts the delay again if an arm is missing.
    partialConnectionTimer_.cancel();
    partialConnection_.update(link().armConnected(false), link().armConnected(true), uptimeSeconds());
    publishPartialConnection();
    if (!partialConnection_.missingSide)
        return;
    // Visibility depends on the time passed in, so an arm that stays missing needs a second
    // publication after the delay, even if no further event arrives. If the right arm is still
    // missing then, the callback looks at both links afresh before publishing.
    const auto generation = connectionSession_.generation();
    partialConnectionTimer_ = DelayedWork::after(
        host_->runtime(), G2PartialConnection::noticeDelay,
        [weak = std::weak_ptr<G2Pairing>(glasses_.handleOf(*this)), generation] {
            const auto self = weak.lock();
            if (!self || self->disconnecting() || self->connectionSession_.generation() != generation)
                return;
            self->partialConnection_.update(self->link().armConnected(false), self->link().armConnected(true),
                                            uptimeSeconds());
            self->publishPartialConnection();
        });
}

void G2Pairing::publishPartialConnection()
{
    const auto visible = partialConnection_.visibleMissingSide(uptimeSeconds());
    // Null is written when no missing arm is visible, which removes an earlier "left" or "right"
    // from the store.
    nlohmann::json value = nullptr;
    if (visible)
        value = *visible == Side::left ? "left" : "right";
    host_->store().apply("glasses", "g2MissingArm", value);
}

void G2Pairing::startReconnectionTimer()
{
    reconnectionManager_.start([weak = std::weak_ptr<G2Pairing>(glasses_.handleOf(*this))]() -> awaitable<bool> {
        const auto self = weak.lock();
        // A pairing that is gone, disconnecting or already ready has nothing left to reconnect, so
        // the attempt reports true without scanning.
        if (!self || self->disconnecting() || self->connectionSession_.isReady())
            co_return true;
        Bridge::log("G2: Attempting reconnection...");
        // Starting a scan is not yet a connection, so the attempt reports false whether or not the
        // scan could start, for instance with Bluetooth off. Success shows in a later attempt
        // through isReady(), or earlier when finishConnectionIfReady() stops the manager.
        self->link_.startScan();
        co_return false;
    });
}

} // namespace vorlen::g2
