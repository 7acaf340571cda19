#include "vorlen/r1/R1ReconnectionManager.hpp"

#include <boost/asio/redirect_error.hpp>

#include <chrono>
#include <cmath>

namespace vorlen::r1 {

// One started loop. It owns what the loop touches, so a loop outliving its manager (asleep or in an attempt when
// the driver went away) finds itself cancelled and touches nothing else.
struct R1ReconnectionManager::Run {
    bool cancelled = false;
    bool alive = true;
    Timer* sleeping = nullptr;

    void cancel()
    {
        cancelled = true;
        if (sleeping)
            sleeping->cancel();
    }
};

namespace {
// Whole nanoseconds of the interval, as the loop sleeps. A value out of range (which no caller gives) is held to a
// century, so that the deadline never overflows the clock.
Clock::duration intervalOf(double seconds)
{
    constexpr Clock::duration longest = std::chrono::hours(24 * 365 * 100);
    if (!(seconds > 0))
        return Clock::duration::zero();
    const double nanos = std::trunc(seconds * 1e9);
    if (nanos >= static_cast<double>(longest.count()))
        return longest;
    return Clock::duration(static_cast<Clock::rep>(nanos));
}
} // namespace

R1ReconnectionManager::R1ReconnectionManager(double intervalSeconds, std::int64_t maxAttempts, Runtime& runtime)
    : runtime_(&runtime), intervalSeconds_(intervalSeconds), maxAttempts_(maxAttempts)
{
}

R1ReconnectionManager::~R1ReconnectionManager()
{
    if (run_)
        run_->cancel();
}

void R1ReconnectionManager::start(Attempt onAttempt)
{
    stop();
    state_->attempts = 0;
    run_ = std::make_shared<Run>();
    runtime_->spawn(loop(run_, state_, std::move(onAttempt), intervalOf(intervalSeconds_), maxAttempts_),
                    "R1ReconnectionManager");
}

void R1ReconnectionManager::stop()
{
    if (run_)
        run_->cancel();
    run_.reset();
    state_->attempts = 0;
}

bool R1ReconnectionManager::running() const
{
    return run_ && run_->alive;
}

awaitable<void> R1ReconnectionManager::loop(std::shared_ptr<Run> run, std::shared_ptr<State> state, Attempt onAttempt,
                                            Clock::duration interval, std::int64_t limit)
{
    struct Ended {
        Run& run;
        ~Ended() { run.alive = false; }
    } ended{*run};
    while (!run->cancelled) {
        Timer timer(co_await asio::this_coro::executor);
        timer.expires_after(interval);
        run->sleeping = &timer;
        boost::system::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        run->sleeping = nullptr;
        if (run->cancelled)
            co_return;
        ++state->attempts;
        if (limit >= 1 && state->attempts > limit)
            co_return;
        const bool done = co_await onAttempt();
        if (done || run->cancelled)
            co_return;
    }
}

} // namespace vorlen::r1
