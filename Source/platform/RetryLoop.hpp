#pragma once

#include "vorlen/platform/ScopedTask.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

// Calls an attempt until it answers true, the loop is stopped or the attempt limit is reached, with one pause
// between the end of an attempt and the next: the interval, or a growing one under a back-off schedule. What an attempt
// does, and what is logged, is the caller's. Main loop only.
//
// An attempt whose end is an outside event instead (a connect whose failure a callback reports) is driven by failed():
// each failure the caller sees starts the next attempt after the schedule's next pause.
class RetryLoop {
public:
    struct Schedule {
        Clock::duration interval;
        // 0 or less: no limit.
        int maxAttempts = 0;
        // The first attempt comes at once; else one interval after start().
        bool firstAttemptAtOnce = true;
        // Back-off: each pause is this many times the one before it (1: every pause is `interval`)...
        double backoff = 1.0;
        // ...and none is longer than this, when set.
        std::optional<Clock::duration> maxInterval = std::nullopt;

        // The loop's pause number `pause`, from 0: `interval` grown by the back-off and capped.
        Clock::duration delay(int pause) const;
    };
    // Given the attempt's number, from 1; true ends the loop.
    using Attempt = std::function<awaitable<bool>(int attempt)>;
    // An attempt begun by failed(), given its number; the caller hears of its failure later.
    using Step = std::function<void(int attempt)>;
    struct Scheduled {
        int attempt;
        Clock::duration pause;
    };

    explicit RetryLoop(Schedule schedule, Runtime& runtime = Runtime::shared());
    RetryLoop(const RetryLoop&) = delete;
    RetryLoop& operator=(const RetryLoop&) = delete;

    // Replaces any loop with a fresh one counting from 1 and returns before the first attempt. `exhausted` is
    // called when the loop ends by its limit, one interval after the last attempt.
    void start(Attempt attempt, std::function<void()> exhausted = nullptr);
    // Ends the loop: a pause ends at once without another attempt; an attempt that runs is left to finish, and its
    // answer is ignored.
    void stop();

    // A failure, of the last attempt or of the caller's own first try: schedules the next attempt after the pause
    // start() would make before it (a loop start() began is replaced) and returns before it runs; a failure while an
    // attempt still waits for its pause replaces that attempt.
    // The count runs on across failures until stop(). Nothing is scheduled once the limit is reached: the loop then
    // ends at once, and the failure after that starts it again from 1.
    std::optional<Scheduled> failed(Step step);
    // Drops an attempt failed() scheduled that still waits for its pause; the count stays, so the next failure goes
    // on from it.
    void cancelPending() { task_.reset(); }

    // Started and not stopped; the loop may have ended by itself.
    bool started() const { return run_ != nullptr; }
    // Started, not stopped, and not ended by itself.
    bool running() const;
    // Attempts begun by the current loop; 0 after stop().
    int attempts() const;
    // The current loop ended because of its limit.
    bool exhausted() const;
    const Schedule& schedule() const { return schedule_; }

private:
    struct Run;
    static awaitable<void> loop(std::shared_ptr<Run> run, Schedule schedule, Attempt attempt,
                                std::function<void()> exhausted);
    static awaitable<void> afterPause(Clock::duration pause, int attempt, Step step);

    Schedule schedule_;
    Runtime* runtime_;
    std::shared_ptr<Run> run_;
    ScopedTask task_;
};

} // namespace vorlen
