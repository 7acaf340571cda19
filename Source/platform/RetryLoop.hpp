#pragma once

#include "vorlen/platform/ScopedTask.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

// Calls an attempt until it answers true, the loop is stopped or the attempt limit is reached, with one pause
// between the end of an attempt and the next: the interval, or a growing one under a back-off schedule. What an attempt
// does, and what is logged, is the caller's. Main loop only.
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

    explicit RetryLoop(Schedule schedule, Runtime& runtime = Runtime::shared());
    RetryLoop(const RetryLoop&) = delete;
    RetryLoop& operator=(const RetryLoop&) = delete;

    // Replaces any loop with a fresh one counting from 1 and returns before the first attempt. `exhausted` is
    // called when the loop ends by its limit, one interval after the last attempt.
    void start(Attempt attempt, std::function<void()> exhausted = nullptr);
    // Ends the loop: a pause ends at once without another attempt; an attempt that runs is left to finish, and its
    // answer is ignored.
    void stop();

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

    Schedule schedule_;
    Runtime* runtime_;
    std::shared_ptr<Run> run_;
    ScopedTask task_;
};

} // namespace vorlen
