#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vorlen::g1 {

// The writes that wait for an arm's acknowledgement, one per key ("L", "R", "L-7"). Every wait is its own
// registration with its own time-out, so a time-out of an earlier wait never ends a later one under the same key.
// A wait also names the opcode of its command: a reply resolves it only when it carries that opcode, or is one
// of the replies whose command is unknown (0x39, 0x50), so a heartbeat echo or a late reply to another command
// never counts as this command's delivery. Main loop only.
class AckManager {
public:
    AckManager();
    ~AckManager();
    AckManager(const AckManager&) = delete;
    AckManager& operator=(const AckManager&) = delete;

    // Registers the wait, then calls `onRegistered` (which writes the packet) so that no reply can come before
    // its waiter. True when acknowledged in time; false after `onTimeout` when the time-out came first, and false
    // without it when the wait was cancelled, replaced or the registry cleared.
    awaitable<bool> waitForAck(std::string key, std::uint8_t opcode, Clock::duration timeout,
                               std::function<void()> onRegistered, std::function<void()> onTimeout = nullptr);
    // Resolves the wait under the key when the reply's opcode answers it; false when nothing was resolved.
    bool receiveAck(const std::string& key, std::uint8_t replyOpcode);
    bool isPending(const std::string& key) const;
    // Ends every wait with false: the driver is going away.
    void cancelAll();

private:
    struct Waiter;
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vorlen::g1
