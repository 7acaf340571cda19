/*
 * Holds the wanted content, the content the glasses last accepted or refused, and the flags that
 * gate sending, all changed through event calls. The owner passes a `Send` ticket back to
 * `timeout` and the glasses' answer to `response`; a matching call ends the flight, which lets the
 * next command out or asks for a reconnect. `disconnected` returns no actions, so sending resumes
 * with a later `readiness`.
 */
#pragma once

#include "vorlen/nimo/NimoFrameCodec.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlen::nimo {

// Decides what goes to the glasses' canvas app and when: no I/O, no timers. Every event returns the actions its
// owner carries out in order. At most one command is in flight, each with a ticket so stale time-outs do nothing.
class NimoCanvasSession {
public:
    struct Send {
        int key = 0;
        Bytes frame;
        std::uint64_t ticket = 0;
        bool operator==(const Send&) const = default;
    };
    struct Reconnect {
        std::string reason;
        bool operator==(const Reconnect&) const = default;
    };
    struct Rejected {
        int status = 0;
        bool operator==(const Rejected&) const = default;
    };
    using Action = std::variant<Send, Reconnect, Rejected>;
    using Actions = std::vector<Action>;

    Actions offer(const Bytes& content, const std::optional<std::string>& scope, bool force = false);
    Actions activate();
    Actions readiness(bool ready, bool confirmed = false);
    Actions retryNotReady();
    Actions nativeApp(int appId, bool entered);
    Actions exit();
    bool acceptsResponse(int key, const Bytes& payload) const;
    Actions response(int key, const Bytes& payload);
    Actions timeout(std::uint64_t ticket);
    void disconnected();

    // For inspection.
    bool ready() const { return ready_; }
    bool active() const { return active_; }
    bool locked() const { return locked_; }
    bool launchBlocked() const { return launchBlocked_; }
    bool waitingReadiness() const { return waitingReadiness_; }
    bool exitRequested() const { return exitRequested_; }
    const std::optional<Bytes>& desired() const { return desired_; }
    const std::optional<Bytes>& accepted() const { return accepted_; }
    const std::optional<Bytes>& rejected() const { return rejected_; }
    std::optional<int> flightKey() const { return flight_ ? std::optional<int>(flight_->key) : std::nullopt; }

private:
    struct Flight {
        int key = 0;
        Bytes frame;
        std::uint64_t ticket = 0;
    };

    Actions pump();
    Actions resetLink(const std::string& reason);

    bool ready_ = false;
    // The last readiness the link reported. `ready_` also drops on a status 7 refusal, and
    // `retryNotReady` raises it again only while this one holds.
    bool transportReady_ = false;
    bool active_ = false;
    bool locked_ = false;
    bool launchBlocked_ = false;
    bool waitingReadiness_ = false;
    // Set by a not-ready report that follows a refusal; the next ready report then counts without
    // being confirmed.
    bool observedNotReady_ = false;
    // Limits how often a confirmed ready report overrides a refusal; an accepted update sets it
    // back to zero.
    int readinessRetries_ = 0;
    int probeRetries_ = 0;
    bool exitRequested_ = false;
    std::optional<Bytes> desired_;
    std::optional<Bytes> accepted_;
    std::optional<Bytes> rejected_;
    std::optional<std::string> scope_;
    // Moves on when unchanged content must be sent again; `sentRevision_` is its value at the last
    // update sent.
    std::uint64_t forceRevision_ = 0;
    std::uint64_t sentRevision_ = 0;
    std::uint64_t ticket_ = 0;
    std::optional<Flight> flight_;
};

} // namespace vorlen::nimo
