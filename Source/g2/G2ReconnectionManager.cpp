#include "vorlen/g2/G2ReconnectionManager.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <boost/asio/redirect_error.hpp>

#include <string>

namespace vorlen::g2 {

// One loop's own state; a stopped loop keeps it to itself, so it never touches the next loop's count.
struct G2ReconnectionManager::Loop {
    explicit Loop(Runtime& runtime) : timer(runtime.executor()) {}
    Timer timer;
    bool cancelled = false;
    int attempts = 0;
};

G2ReconnectionManager::G2ReconnectionManager(double intervalSeconds, int maxAttempts, Runtime& runtime)
    : intervalSeconds_(intervalSeconds), maxAttempts_(maxAttempts), runtime_(&runtime)
{
}

G2ReconnectionManager::~G2ReconnectionManager()
{
    stop();
}

void G2ReconnectionManager::start(Attempt onAttempt)
{
    stop();
    loop_ = std::make_shared<Loop>(*runtime_);
    runtime_->spawn(run(loop_, std::move(onAttempt), intervalSeconds_, maxAttempts_), "G2 reconnection");
}

void G2ReconnectionManager::stop()
{
    if (!loop_)
        return;
    loop_->cancelled = true;
    loop_->timer.cancel();
    loop_.reset();
}

bool G2ReconnectionManager::isRunning() const
{
    return loop_ && !loop_->cancelled;
}

int G2ReconnectionManager::attempts() const
{
    return loop_ ? loop_->attempts : 0;
}

awaitable<void> G2ReconnectionManager::run(std::shared_ptr<Loop> loop, Attempt attempt, double intervalSeconds,
                                           int maxAttempts)
{
    for (;;) {
        if (loop->cancelled)
            co_return;
        if (maxAttempts > 0 && loop->attempts >= maxAttempts) {
            Bridge::log("G2: Max reconnection attempts (" + std::to_string(maxAttempts) + ") reached");
            co_return;
        }
        ++loop->attempts;
        Bridge::log("G2: Reconnection attempt " + std::to_string(loop->attempts));
        if (co_await attempt()) {
            Bridge::log("G2: Reconnection successful, stopping");
            co_return;
        }
        if (loop->cancelled)
            co_return;
        loop->timer.expires_after(seconds(intervalSeconds));
        boost::system::error_code ec;
        co_await loop->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (ec || loop->cancelled)
            co_return;
    }
}

} // namespace vorlen::g2
