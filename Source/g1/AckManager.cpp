#include "vorlen/g1/AckManager.hpp"

#include "vorlen/g1/G1Packets.hpp"
#include "vorlen/platform/WaitTable.hpp"

#include <boost/system/system_error.hpp>

#include <algorithm>

namespace vorlen::g1 {

struct AckManager::State {
    // Each wait is tagged with the opcode of its command.
    WaitTable<std::string, bool, std::uint8_t> pending;
};

AckManager::AckManager() : state_(std::make_shared<State>()) {}

AckManager::~AckManager()
{
    cancelAll();
}

awaitable<bool> AckManager::waitForAck(std::string key, std::uint8_t opcode, Clock::duration timeout,
                                       std::function<void()> onRegistered, std::function<void()> onTimeout)
{
    // The frame keeps the table, so a registry destroyed during the wait leaves nothing dangling.
    auto state = state_;
    // Only an elapsed time-out is reported; a cancelled caller just ends.
    auto reporter =
        onTimeout ? PendingResponse<bool>::TimeoutReporter([onTimeout](const std::string&) { onTimeout(); }) : nullptr;
    auto response = PendingResponse<bool>::make("acknowledgement " + key, std::nullopt, std::move(reporter));
    // One wait per key; a second one ends the first rather than leaving it to hang.
    if (const auto replaced = state->pending.add(key, response, opcode))
        replaced->resolve(false);
    if (onRegistered)
        onRegistered();
    bool acknowledged = false;
    try {
        acknowledged = co_await response->wait(timeout);
    } catch (const BluetoothSdkError&) {
        // Timed out or cancelled: not acknowledged.
    } catch (const boost::system::system_error&) {
        // Cancelled before the wait began.
    }
    state->pending.removeOwn(key, response);
    co_return acknowledged;
}

bool AckManager::receiveAck(const std::string& key, std::uint8_t replyOpcode)
{
    const auto* entry = state_->pending.find(key);
    if (!entry || (replyOpcode != entry->tag && !answersAnyCommand(replyOpcode)))
        return false;
    state_->pending.take(key)->resolve(true);
    return true;
}

bool AckManager::isPending(const std::string& key) const
{
    return state_->pending.contains(key);
}

void AckManager::cancelAll()
{
    for (const auto& response : state_->pending.takeAll())
        response->resolve(false);
}

} // namespace vorlen::g1
