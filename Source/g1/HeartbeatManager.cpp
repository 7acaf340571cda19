#include "vorlen/g1/HeartbeatManager.hpp"

#include <boost/asio/redirect_error.hpp>

namespace vorlen::g1 {

struct HeartbeatManager::Loop {
    explicit Loop(asio::io_context& io) : timer(io) {}
    Timer timer;
    bool stopped = false;
};

HeartbeatManager::HeartbeatManager(double intervalSeconds) : intervalSeconds_(intervalSeconds) {}

HeartbeatManager::~HeartbeatManager()
{
    stop();
}

void HeartbeatManager::start(std::function<awaitable<void>()> onTick)
{
    stop();
    auto& runtime = Runtime::shared();
    auto loop = std::make_shared<Loop>(runtime.io());
    loop_ = loop;
    runtime.spawn(
        [](std::shared_ptr<Loop> loop, Clock::duration interval,
           std::function<awaitable<void>()> onTick) -> awaitable<void> {
            while (!loop->stopped) {
                loop->timer.expires_after(interval);
                boost::system::error_code ec;
                co_await loop->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                if (ec || loop->stopped)
                    break;
                co_await onTick();
            }
        }(loop, seconds(intervalSeconds_), std::move(onTick)),
        "G1 heartbeat");
}

void HeartbeatManager::stop()
{
    if (!loop_)
        return;
    loop_->stopped = true;
    loop_->timer.cancel();
    loop_.reset();
}

bool HeartbeatManager::running() const
{
    return loop_ != nullptr;
}

} // namespace vorlen::g1
