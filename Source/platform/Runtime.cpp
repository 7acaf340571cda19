#include "vorlen/platform/Runtime.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ScopedTask.hpp"

#include <mutex>

namespace vorlen {
namespace {

std::mutex sharedMutex;
std::unique_ptr<Runtime>& sharedSlot()
{
    static std::unique_ptr<Runtime> slot;
    return slot;
}

} // namespace

struct LoopHandle::Gate {
    mutable std::shared_mutex mutex;
    Runtime* runtime = nullptr;
};

struct Runtime::Loop {
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
};

Runtime::Runtime()
    : gate_(std::make_shared<LoopHandle::Gate>()), loop_(std::make_unique<Loop>()),
      mainThread_(std::this_thread::get_id())
{
    gate_->runtime = this;
}

Runtime::~Runtime()
{
    stopping_.store(true);
    setRunning(false);
    {
        // Waits for posts through handles that are under way; later ones are dropped.
        std::unique_lock lock(gate_->mutex);
        gate_->runtime = nullptr;
    }
    // Work still queued is destroyed with the loop, here. Once no thread runs the loop (a loop thread that has
    // ended), the thread letting it go owns all of its state, so that work is destroyed as on the main loop.
    std::thread::id none{};
    mainThread_.compare_exchange_strong(none, std::this_thread::get_id());
    // The loop goes while loop_ still names it, as in a member's destruction, but before mainThread_ does.
    delete loop_.get();
    (void)loop_.release();
}

asio::io_context& Runtime::io()
{
    return loop_->io;
}

Runtime::Strand Runtime::makeStrand()
{
    return asio::make_strand(loop_->io);
}

bool LoopHandle::post(std::function<void()> work) const
{
    if (!gate_)
        return false;
    std::shared_lock lock(gate_->mutex);
    if (!gate_->runtime)
        return false;
    gate_->runtime->post(std::move(work));
    return true;
}

bool LoopHandle::isMain() const
{
    if (!gate_)
        return false;
    std::shared_lock lock(gate_->mutex);
    return gate_->runtime && gate_->runtime->isMain();
}

void Runtime::adoptCurrentThread()
{
    mainThread_.store(std::this_thread::get_id());
    setRunning(true);
}

bool Runtime::running() const
{
    std::lock_guard lock(loopState_->mutex);
    return loopState_->running;
}

void Runtime::setRunning(bool running)
{
    std::lock_guard lock(loopState_->mutex);
    loopState_->running = running;
    loopState_->changed.notify_all();
}

Runtime& Runtime::shared()
{
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<Runtime>();
    return *slot;
}

bool Runtime::onSharedMainThread()
{
    std::lock_guard lock(sharedMutex);
    const auto& slot = sharedSlot();
    return !slot || slot->isMain();
}

void Runtime::resetShared()
{
    std::unique_ptr<Runtime> old;
    {
        std::lock_guard lock(sharedMutex);
        old = std::move(sharedSlot());
    }
    // Destroyed outside the lock: pending handlers may reach for shared().
    old.reset();
}

void Runtime::post(std::function<void()> work)
{
    asio::post(loop_->io, std::move(work));
}

void Runtime::dispatch(std::function<void()> work)
{
    if (isMain())
        work();
    else
        post(std::move(work));
}

void Runtime::run()
{
    adoptCurrentThread();
    stopping_.store(false);
    loop_->work.emplace(loop_->io.get_executor());
    loop_->io.restart();
    // A handler of the host's (a completion handler, work it posted) may throw; the loop logs it and goes on, so that
    // one careless callback does not end the host. Asio leaves the queue as it was, so run() picks up after it.
    while (true) {
        try {
            loop_->io.run();
            break;
        } catch (const std::exception& e) {
            Logger("Runtime").error(std::string("a callback on the loop threw: ") + e.what() + "; the loop goes on");
        } catch (...) {
            Logger("Runtime").error("a callback on the loop threw; the loop goes on");
        }
    }
    // No thread is main once the loop ends: a later thread may get the same id as the one that ran it.
    mainThread_.store(std::thread::id{});
    setRunning(false);
}

void Runtime::stop()
{
    stopping_.store(true);
    loop_->work.reset();
    loop_->io.stop();
    // Also for a loop driven by hand: whoever waits in runSync gives up now.
    setRunning(false);
}

void Runtime::spawn(awaitable<void> task, std::string name)
{
    asio::co_spawn(loop_->io, inLaterTurn(std::move(task)),
                   [name = std::move(name)](std::exception_ptr e) { reportTaskEnd(name, e); });
}

struct DelayedWork::State {
    explicit State(asio::io_context& io) : timer(io) {}
    Timer timer;
    std::function<void()> work;
    bool done = false;
};

DelayedWork DelayedWork::after(Runtime& runtime, Clock::duration delay, std::function<void()> work)
{
    DelayedWork handle;
    handle.state_ = std::make_shared<State>(runtime.io());
    handle.state_->work = std::move(work);
    handle.state_->timer.expires_after(delay);
    handle.state_->timer.async_wait([s = handle.state_](const boost::system::error_code& ec) {
        if (s->done)
            return;
        s->done = true;
        auto w = std::move(s->work);
        s->work = nullptr;
        if (!ec && w)
            w();
    });
    return handle;
}

DelayedWork& DelayedWork::operator=(DelayedWork&& other) noexcept
{
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void DelayedWork::cancel()
{
    if (!state_ || state_->done)
        return;
    state_->done = true;
    state_->work = nullptr;
    state_->timer.cancel();
}

bool DelayedWork::pending() const
{
    return state_ && !state_->done;
}

void postDelayed(Runtime& runtime, Clock::duration delay, std::function<void()> work)
{
    // The timer lives in its own handler until it fires.
    auto timer = std::make_shared<Timer>(runtime.io());
    timer->expires_after(delay);
    timer->async_wait([timer, work = std::move(work)](const boost::system::error_code& ec) {
        if (!ec && work)
            work();
    });
}

struct RepeatingTimer::State {
    explicit State(asio::io_context& io) : timer(io) {}
    Timer timer;
    Clock::duration interval{};
    std::function<void()> tick;
    bool stopped = false;
};

void RepeatingTimer::start(Clock::duration interval, std::function<void()> tick)
{
    stop();
    auto s = std::make_shared<State>(runtime_->io());
    s->interval = interval;
    s->tick = std::move(tick);
    state_ = s;
    struct Loop {
        std::shared_ptr<State> s;
        void operator()(const boost::system::error_code& ec) const
        {
            if (ec || s->stopped)
                return;
            s->timer.expires_at(s->timer.expiry() + s->interval);
            s->timer.async_wait(Loop{s});
            auto tick = s->tick; // the tick may stop or restart the timer
            tick();
        }
    };
    s->timer.expires_after(interval);
    s->timer.async_wait(Loop{s});
}

void RepeatingTimer::stop()
{
    if (!state_)
        return;
    state_->stopped = true;
    state_->timer.cancel();
    state_.reset();
}

awaitable<void> sleepFor(Clock::duration d)
{
    Timer timer(co_await asio::this_coro::executor);
    timer.expires_after(d);
    co_await timer.async_wait(asio::use_awaitable);
}

awaitable<std::exception_ptr> detail::outcomeOf(awaitable<void> op)
{
    std::exception_ptr error;
    try {
        co_await std::move(op);
    } catch (...) {
        error = std::current_exception();
    }
    co_return error;
}

awaitable<bool> withTimeout(awaitable<void> op, Clock::duration timeout)
{
    using namespace asio::experimental::awaitable_operators;
    auto r = co_await (detail::outcomeOf(std::move(op)) || sleepFor(timeout));
    if (r.index() != 0)
        co_return false;
    if (auto error = std::get<0>(r))
        std::rethrow_exception(error);
    co_return true;
}

} // namespace vorlen
