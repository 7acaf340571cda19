#include "vorlen/platform/RetryLoop.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vorlen {

// One loop's own counters; a stopped loop keeps them to itself, so it never touches the next loop's.
struct RetryLoop::Run {
    int attempts = 0;
    bool ended = false;
    bool exhausted = false;
    bool byFailures = false;
};

namespace {

// The pause before attempt `attempt`, as the loop of start() makes them.
Clock::duration pauseBefore(const RetryLoop::Schedule& schedule, int attempt)
{
    if (!schedule.firstAttemptAtOnce)
        return schedule.delay(attempt - 1);
    return attempt <= 1 ? Clock::duration::zero() : schedule.delay(attempt - 2);
}

} // namespace

Clock::duration RetryLoop::Schedule::delay(int pause) const
{
    // Worked out in floating point so that a long back-off saturates at the cap (or a decade) instead of overflowing.
    const auto limit =
        maxInterval ? *maxInterval : std::chrono::duration_cast<Clock::duration>(std::chrono::hours(87600));
    const double grown = static_cast<double>(interval.count()) * std::pow(backoff, std::max(pause, 0));
    if (!(grown < static_cast<double>(limit.count())))
        return std::max(limit, Clock::duration::zero());
    return std::max(Clock::duration(static_cast<Clock::rep>(grown)), Clock::duration::zero());
}

RetryLoop::RetryLoop(Schedule schedule, Runtime& runtime) : schedule_(schedule), runtime_(&runtime) {}

void RetryLoop::start(Attempt attempt, std::function<void()> exhausted)
{
    stop();
    run_ = std::make_shared<Run>();
    task_ = ScopedTask::spawn(*runtime_, loop(run_, schedule_, std::move(attempt), std::move(exhausted)), "retry loop");
}

void RetryLoop::stop()
{
    task_.reset();
    run_.reset();
}

std::optional<RetryLoop::Scheduled> RetryLoop::failed(Step step)
{
    if (!run_ || run_->ended || !run_->byFailures) {
        stop();
        run_ = std::make_shared<Run>();
        run_->byFailures = true;
    }
    if (schedule_.maxAttempts > 0 && run_->attempts >= schedule_.maxAttempts) {
        task_.reset();
        run_->ended = run_->exhausted = true;
        return std::nullopt;
    }
    const Scheduled next{++run_->attempts, pauseBefore(schedule_, run_->attempts)};
    task_ = ScopedTask::spawn(*runtime_, afterPause(next.pause, next.attempt, std::move(step)), "retry attempt");
    return next;
}

awaitable<void> RetryLoop::afterPause(Clock::duration pause, int attempt, Step step)
{
    co_await pauseFor(pause);
    step(attempt);
}

bool RetryLoop::running() const
{
    return run_ && !run_->ended;
}

int RetryLoop::attempts() const
{
    return run_ ? run_->attempts : 0;
}

bool RetryLoop::exhausted() const
{
    return run_ && run_->exhausted;
}

awaitable<void> RetryLoop::loop(std::shared_ptr<Run> run, Schedule schedule, Attempt attempt,
                                std::function<void()> exhausted)
{
    struct Ended {
        Run& run;
        ~Ended() { run.ended = true; }
    } ended{*run};
    int pauses = 0;
    for (bool first = true;; first = false) {
        if (!first || !schedule.firstAttemptAtOnce)
            co_await pauseFor(schedule.delay(pauses++));
        if (schedule.maxAttempts > 0 && run->attempts >= schedule.maxAttempts) {
            run->exhausted = true;
            if (exhausted)
                exhausted();
            co_return;
        }
        ++run->attempts;
        // A stop during the attempt lets it finish; its answer no longer matters.
        const bool done = co_await shielded(attempt(run->attempts));
        if (done || (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
            co_return;
    }
}

} // namespace vorlen
