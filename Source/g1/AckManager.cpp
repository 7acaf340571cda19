#include "vorlen/g1/AckManager.hpp"

#include "vorlen/g1/G1Packets.hpp"

#include <boost/asio/redirect_error.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

namespace vorlen::g1 {

struct AckManager::Waiter {
    explicit Waiter(const asio::any_io_executor& executor) : timer(executor) {}
    Timer timer;
    std::uint8_t opcode = 0;
    std::optional<bool> result;
};

struct AckManager::State {
    std::map<std::string, std::shared_ptr<Waiter>> pending;
};

namespace {

template <typename Map, typename Waiter> void eraseIfOwn(Map& pending, const std::string& key, const Waiter& waiter)
{
    const auto it = pending.find(key);
    if (it != pending.end() && it->second == waiter)
        pending.erase(it);
}

} // namespace

AckManager::AckManager() : state_(std::make_shared<State>()) {}

AckManager::~AckManager()
{
    cancelAll();
}

awaitable<bool> AckManager::waitForAck(std::string key, std::uint8_t opcode, std::int64_t timeoutMs,
                                       std::function<void()> onRegistered, std::function<void()> onTimeout)
{
    // The frame keeps the table, so a registry destroyed during the wait leaves nothing dangling.
    auto state = state_;
    auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    waiter->opcode = opcode;
    auto& slot = state->pending[key];
    if (slot) {
        // One wait per key; a second one ends the first rather than leaving it to hang.
        slot->result = false;
        slot->timer.cancel();
    }
    slot = waiter;
    waiter->timer.expires_after(std::chrono::milliseconds(std::max<std::int64_t>(0, timeoutMs)));
    if (onRegistered)
        onRegistered();
    if (!waiter->result) {
        boost::system::error_code ec;
        co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (!waiter->result) {
            eraseIfOwn(state->pending, key, waiter);
            // Only an elapsed time-out is reported; a cancelled caller just ends.
            if (!ec && onTimeout)
                onTimeout();
            co_return false;
        }
    }
    co_return *waiter->result;
}

bool AckManager::receiveAck(const std::string& key, std::uint8_t replyOpcode)
{
    const auto it = state_->pending.find(key);
    if (it == state_->pending.end())
        return false;
    const auto waiter = it->second;
    if (replyOpcode != waiter->opcode && !answersAnyCommand(replyOpcode))
        return false;
    state_->pending.erase(it);
    waiter->result = true;
    waiter->timer.cancel();
    return true;
}

bool AckManager::isPending(const std::string& key) const
{
    return state_->pending.contains(key);
}

void AckManager::cancelAll()
{
    auto pending = std::move(state_->pending);
    state_->pending.clear();
    for (auto& [key, waiter] : pending) {
        waiter->result = false;
        waiter->timer.cancel();
    }
}

} // namespace vorlen::g1
