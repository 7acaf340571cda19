#pragma once

#include "vorlen/live/pairing/VorlenLivePairingStateMachine.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {
class Defaults;
class DriverHost;
} // namespace vorlen

namespace vorlen::live {

// The camera glasses' pairing record, one per model row (and one of its own for a driver made outside a kit):
// restores the machine once from the defaults, runs each event as one update step, writes the record back when its
// stored form changes and publishes the state when it changes. Main thread only; it takes no lock.
class VorlenLivePairingStateStore {
public:
    static constexpr std::string_view defaultsKey = "vorlen_live_pairing_v4";

    // Without a database the store uses the defaults of the host it publishes to (see publishTo), at each access.
    explicit VorlenLivePairingStateStore(Defaults* defaults = nullptr, bool publishes = true);

    // The state is published to the store and events of `host` from now on, and kept in its defaults when the store
    // was given none; until then, and once that host is gone, the kit's own. The record outlives its drivers, so it
    // never keeps a host alive.
    void publishTo(const std::shared_ptr<DriverHost>& host);

    // Milliseconds since 1970, the clock of every pairing time: the wall clock as read at the session's start, moved
    // on by the steady clock, so that a clock set back or forward neither lengthens nor ends a pause.
    static std::int64_t nowMs();

    const VorlenLivePairingState& state() const { return machine_.state; }
    const VorlenLivePairingStateMachine& machine() const { return machine_; }
    bool allowsAutomaticReconnect() const { return machine_.allowsAutomaticReconnect(); }
    bool isPaused() const { return machine_.isPaused(); }
    bool isRejected() const { return machine_.state.isRejected(); }
    bool verificationArmed() const { return machine_.verificationArmed; }
    bool awaitingTakeoverCheck() const { return machine_.awaitingTakeoverCheck(); }
    std::int64_t remainingPauseMs() const { return machine_.remainingPauseMs(nowMs()); }
    std::int64_t remainingPauseMs(std::int64_t now) const { return machine_.remainingPauseMs(now); }
    std::string describe() const { return machine_.state.describe(); }
    bool restored() const { return restored_; }

    // The first call restores (migrating the legacy keys), persists and publishes, and returns the restore's
    // transition; later calls only write the state-store entry again and return nothing.
    std::optional<VorlenLivePairingTransition> ensureRestored(const std::string& savedDeviceId);
    std::optional<VorlenLivePairingTransition> ensureRestored(const std::string& savedDeviceId, std::int64_t nowMs);

    using Step = std::function<VorlenLivePairingTransition(VorlenLivePairingStateMachine&)>;
    // `source` names the caller in the log line only.
    VorlenLivePairingTransition update(std::string_view source, const Step& step);

private:
    Defaults& defaults() const;
    void persist();
    void publish(bool emitEvent = true);

    Defaults* defaults_;
    bool publishes_;
    std::weak_ptr<DriverHost> host_;
    VorlenLivePairingStateMachine machine_;
    bool restored_ = false;
};

} // namespace vorlen::live
