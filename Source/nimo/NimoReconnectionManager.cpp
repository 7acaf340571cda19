#include "vorlen/nimo/NimoReconnectionManager.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <boost/asio/redirect_error.hpp>

#include <chrono>
#include <string>

namespace vorlen::nimo {

struct NimoReconnectionManager::Loop {
    explicit Loop(asio::io_context& io) : timer(io) {}
    Timer timer;
    bool cancelled = false;
    bool finished = false;
};

void NimoReconnectionManager::start(Attempt attempt)
{
    stop();
    auto& runtime = Runtime::shared();
    loop_ = std::make_shared<Loop>(runtime.io());
    runtime.spawn(run(loop_, std::move(attempt), intervalSeconds_), "NimoReconnection");
}

void NimoReconnectionManager::stop()
{
    if (!loop_)
        return;
    loop_->cancelled = true;
    loop_->timer.cancel();
    loop_.reset();
}

bool NimoReconnectionManager::running() const
{
    return loop_ && !loop_->finished;
}

awaitable<void> NimoReconnectionManager::run(std::shared_ptr<Loop> loop, Attempt attempt, std::uint64_t intervalSeconds)
{
    for (std::uint64_t count = 0; !loop->cancelled;) {
        loop->timer.expires_after(std::chrono::seconds(intervalSeconds));
        boost::system::error_code ignored;
        co_await loop->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (loop->cancelled)
            break;
        ++count;
        Bridge::log("NIMO: Reconnection attempt " + std::to_string(count));
        if (co_await attempt()) {
            Bridge::log("NIMO: Reconnection successful, stopping");
            break;
        }
    }
    loop->finished = true;
}

} // namespace vorlen::nimo
