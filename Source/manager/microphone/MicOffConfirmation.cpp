#include "vorlen/manager/microphone/MicOffConfirmation.hpp"

#include <boost/asio/redirect_error.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace vorlen {

namespace {
struct Waiter {
    explicit Waiter(const asio::any_io_executor& executor) : timer(executor) {}
    Timer timer;
    bool ended = false;
};
} // namespace

struct MicOffConfirmation::State {
    std::uint64_t number = 0;
    bool open = false;
    std::optional<BluetoothSdkError> failure;
    DelayedWork bound;
    // One wake-up per waiter; an ending wakes them all.
    std::vector<std::shared_ptr<Waiter>> waiters;

    void end(std::uint64_t ending, std::optional<BluetoothSdkError> verdict)
    {
        // Only the latest switch-off's own verdict counts: an answer to an older one is no answer to it.
        if (ending != number || !open)
            return;
        open = false;
        failure = std::move(verdict);
        bound.cancel();
        for (auto& waiter : std::exchange(waiters, {})) {
            waiter->ended = true;
            waiter->timer.cancel();
        }
    }
};

MicOffConfirmation::MicOffConfirmation(Runtime& runtime) : runtime_(runtime), state_(std::make_shared<State>()) {}

MicOffConfirmation::~MicOffConfirmation()
{
    // The driver goes with its link: a switch-off still open has no verdict to come.
    linkLost();
}

std::uint64_t MicOffConfirmation::sent()
{
    const auto number = ++state_->number;
    state_->open = true;
    state_->failure.reset();
    state_->bound = DelayedWork::after(runtime_, bound, [weak = std::weak_ptr<State>(state_), number] {
        if (auto state = weak.lock())
            state->end(number, BluetoothSdkError("mic_off_timeout",
                                                 "The glasses gave no verdict on the microphone's switch-off within "
                                                 "5 s.",
                                                 std::nullopt));
    });
    return number;
}

void MicOffConfirmation::confirmed(std::uint64_t number)
{
    end(number, std::nullopt);
}

void MicOffConfirmation::failed(std::uint64_t number, std::string code, std::string message)
{
    end(number, BluetoothSdkError(std::move(code), std::move(message), std::nullopt));
}

void MicOffConfirmation::linkLost()
{
    linkLost(state_->number);
}

void MicOffConfirmation::linkLost(std::uint64_t number)
{
    end(number, BluetoothSdkError("mic_off_link_lost",
                                  "The link to the glasses was lost before the microphone's switch-off was confirmed.",
                                  std::nullopt));
}

bool MicOffConfirmation::open() const
{
    return state_->open;
}

void MicOffConfirmation::end(std::uint64_t number, std::optional<BluetoothSdkError> failure)
{
    state_->end(number, std::move(failure));
}

awaitable<void> MicOffConfirmation::wait() const
{
    // Holds the state, not the driver: a driver let go meanwhile has ended the wait with its verdict.
    return waitOn(state_);
}

awaitable<void> MicOffConfirmation::waitOn(std::shared_ptr<State> state)
{
    // A switch-off sent while the waiter wakes takes the place of the one that ended: the wait goes on for it.
    while (state->open) {
        auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
        waiter->timer.expires_after(std::chrono::hours(24));
        state->waiters.push_back(waiter);
        boost::system::error_code ec;
        co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (!waiter->ended) {
            std::erase(state->waiters, waiter);
            throw BluetoothSdkError("request_cancelled", "The wait for the microphone's switch-off was cancelled.",
                                    std::nullopt);
        }
    }
    if (state->failure)
        throw *state->failure;
}

} // namespace vorlen
