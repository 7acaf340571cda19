#include "vorlen/g1/ReconnectionManager.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <boost/asio/redirect_error.hpp>

#include <string>

namespace vorlen::g1 {

struct ReconnectionManager::Loop {
    explicit Loop(asio::io_context& io) : timer(io) {}
    Timer timer;
    bool stopped = false;
};

struct ReconnectionManager::State {
    int attempts = 0;
    std::shared_ptr<Loop> running;
};

ReconnectionManager::ReconnectionManager(double intervalSeconds, int maxAttempts)
    : intervalSeconds_(intervalSeconds), maxAttempts_(maxAttempts), state_(std::make_shared<State>())
{
}

ReconnectionManager::~ReconnectionManager()
{
    stop();
}

bool ReconnectionManager::isRunning() const
{
    return state_->running != nullptr;
}

int ReconnectionManager::attemptCount() const
{
    return state_->attempts;
}

void ReconnectionManager::start(std::function<awaitable<bool>()> onAttempt)
{
    if (isRunning())
        return;
    auto& runtime = Runtime::shared();
    auto loop = std::make_shared<Loop>(runtime.io());
    state_->attempts = 0;
    state_->running = loop;
    runtime.spawn(
        [](std::shared_ptr<State> state, std::shared_ptr<Loop> loop, Clock::duration interval, int maxAttempts,
           std::function<awaitable<bool>()> onAttempt) -> awaitable<void> {
            while (!loop->stopped) {
                if (maxAttempts > 0 && state->attempts >= maxAttempts) {
                    Bridge::log("G1: Max reconnection attempts (" + std::to_string(maxAttempts) + ") reached");
                    break;
                }
                ++state->attempts;
                Bridge::log("G1: Reconnection attempt " + std::to_string(state->attempts));
                if (co_await onAttempt()) {
                    Bridge::log("G1: Reconnection successful, stopping");
                    break;
                }
                if (loop->stopped)
                    break;
                loop->timer.expires_after(interval);
                boost::system::error_code ec;
                co_await loop->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                if (ec)
                    break;
            }
            if (state->running == loop)
                state->running.reset();
        }(state_, loop, seconds(intervalSeconds_), maxAttempts_, std::move(onAttempt)),
        "G1 reconnection");
}

void ReconnectionManager::stop()
{
    if (state_->running) {
        state_->running->stopped = true;
        state_->running->timer.cancel();
        state_->running.reset();
    }
    state_->attempts = 0;
}

} // namespace vorlen::g1
