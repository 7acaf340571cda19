/*
 * Drives RetryLoop in virtual time and compares when attempts ran, and under which numbers, with
 * worked schedules. RetryLoopTest covers start(), where the loop awaits a coroutine and goes on
 * while it answers false; RetryLoopFailureTest covers failed(), where the caller reports a failure
 * and is told the next attempt's number and pause, or nothing at the limit. Both fixtures record
 * into shared vectors that the tests compare after moving the clock with advance(). The records
 * add up over all loops in a test, so table-driven tests clear them before each case.
 */
#include "vorlen/platform/RetryLoop.hpp"

#include "vorlen/platform/TestLoop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

class RetryLoopTest : public ::testing::Test {
protected:
    // Records when each attempt began and its number; answers true on call `succeedOn` (0: never) and takes
    // `takes` of virtual time.
    RetryLoop::Attempt attempt(int succeedOn = 0, Clock::duration takes = 0s)
    {
        // The coroutine reads its captures through the closure object, so that object has to
        // outlive a coroutine suspended in the sleep below.
        return [this, succeedOn, takes](int number) -> awaitable<bool> {
            began.push_back(Clock::now() - start);
            numbers.push_back(number);
            // With no duration the attempt never suspends, so it begins and ends within one
            // handler.
            if (takes > 0s)
                co_await sleepFor(takes);
            // A cancelled sleep throws and skips this line, so `finished` counts just the attempts
            // that ran to their end.
            ++finished;
            // Compares the calls recorded since `began` was last cleared, not `number`, which
            // starts again at 1 with a new loop.
            co_return succeedOn != 0 && static_cast<int>(began.size()) == succeedOn;
        };
    }

    TestLoop loop;
    // Declared after `loop` because members are initialised in that order, and the time has to be
    // read once the test loop is in place.
    Clock::time_point start = Clock::now();
    std::vector<Clock::duration> began;
    std::vector<int> numbers;
    int finished = 0;
};

} // namespace

TEST_F(RetryLoopTest, ScheduleDecidesWhenAttemptsComeAndWhenTheLimitEndsTheLoop)
{
    struct Case {
        // Filled by position: the interval, the attempt limit (0 and -1 both mean none), whether
        // the first attempt comes at once, the growth factor and the longest pause.
        RetryLoop::Schedule schedule;
        Clock::duration takes;
        std::vector<Clock::duration> times;
        bool exhausted;
        // Measured from start(), and compared only where `exhausted` is true.
        Clock::duration exhaustedAt;
    };
    const Case cases[] = {
        {{30s, 0, true}, 0s, {0s, 30s, 60s, 90s}, false, 0s},
        {{30s, -1, false}, 0s, {30s, 60s, 90s}, false, 0s},
        // The limit is noticed one interval after the last attempt.
        {{30s, 2, true}, 0s, {0s, 30s}, true, 60s},
        {{20s, 3, false}, 0s, {20s, 40s, 60s}, true, 80s},
        // The interval runs from the end of an attempt.
        {{10s, 0, false}, 2s, {10s, 22s, 34s, 46s, 58s, 70s, 82s, 94s}, false, 0s},
        // Back-off: 1, 2, 4, 8 and 16 s, then the 30 s cap.
        {{1s, 0, false, 2.0, 30s}, 0s, {1s, 3s, 7s, 15s, 31s, 61s, 91s}, false, 0s},
        // Pauses of 2, 6 and 18 s; the limit is noticed after the next one, 54 s.
        {{2s, 4, true, 3.0}, 0s, {0s, 2s, 8s, 26s}, true, 80s},
    };
    for (const auto& c : cases) {
        began.clear();
        // Virtual time runs on from one case to the next, so times are taken relative to a new
        // start.
        start = Clock::now();
        // Destroyed at the end of each pass, which ends the loops without a limit before the next
        // case records anything.
        RetryLoop retry(c.schedule);
        std::optional<Clock::duration> exhaustedAt;
        retry.start(attempt(0, c.takes), [&] { exhaustedAt = Clock::now() - start; });
        EXPECT_TRUE(began.empty()) << "start returns before any attempt";
        // Just past the last time listed, 94 s, and short of the attempt that would follow it at
        // 106 s.
        loop.advance(95s);
        EXPECT_THAT(began, ElementsAreArray(c.times));
        EXPECT_EQ(retry.exhausted(), c.exhausted);
        EXPECT_EQ(exhaustedAt.has_value(), c.exhausted);
        if (c.exhausted) {
            EXPECT_EQ(*exhaustedAt, c.exhaustedAt);
            EXPECT_FALSE(retry.running());
            // Running out of attempts leaves the loop started but not running, with its count kept
            // at the limit.
            EXPECT_TRUE(retry.started());
            EXPECT_EQ(retry.attempts(), c.schedule.maxAttempts);
        }
    }
}

TEST(RetryLoopScheduleTest, ABackOffGrowsToItsCapWithoutOverflowing)
{
    const RetryLoop::Schedule capped{1s, 0, true, 2.0, 30s};
    EXPECT_EQ(capped.delay(0), 1s);
    EXPECT_EQ(capped.delay(4), 16s);
    // Doubling gives 1 s * 2^5 = 32 s, the first value the cap cuts.
    EXPECT_EQ(capped.delay(5), 30s);
    EXPECT_EQ(capped.delay(100000), 30s);
    const RetryLoop::Schedule uncapped{1s, 0, true, 10.0};
    // 10 to the power 100000 is beyond the range of a double as well as of the clock's duration,
    // so a result that wrapped round to a negative or small pause would fail here.
    EXPECT_GT(uncapped.delay(100000), 24h * 365);
    EXPECT_EQ((RetryLoop::Schedule{5s}.delay(7)), 5s) << "no back-off: every pause is the interval";
}

TEST_F(RetryLoopTest, SuccessEndsTheLoopAndKeepsTheCountUntilStop)
{
    RetryLoop retry({5s, 0, true});
    retry.start(attempt(3));
    // Attempts come at 0, 5 and 10 s and the third succeeds; the other 50 s would show a fourth.
    loop.advance(60s);
    EXPECT_THAT(numbers, ElementsAre(1, 2, 3));
    EXPECT_FALSE(retry.running());
    EXPECT_TRUE(retry.started());
    EXPECT_FALSE(retry.exhausted());
    EXPECT_EQ(retry.attempts(), 3);
    retry.stop();
    EXPECT_FALSE(retry.started());
    EXPECT_EQ(retry.attempts(), 0);
}

TEST_F(RetryLoopTest, StopInAPauseEndsAtOnceAndStopInAnAttemptLetsItFinish)
{
    RetryLoop retry({30s, 0, true});
    retry.start(attempt(0, 5s));
    // The first attempt lasts until 5 s, and the next would be due at 35 s.
    loop.advance(10s); // in the pause after the first attempt
    retry.stop();
    // Checked before the loop gets another turn: stop() takes effect within the call.
    EXPECT_FALSE(retry.running());
    loop.advance(100s);
    EXPECT_EQ(began.size(), 1u);

    retry.start(attempt(0, 5s));
    loop.advance(2s); // inside the attempt
    retry.stop();
    loop.advance(100s);
    // One attempt from each loop, as the records are not cleared in between. The second still had
    // 3 s to go when stop() was called, and its false answer leads to no further attempt.
    EXPECT_EQ(finished, 2) << "the attempt ran to its end";
    EXPECT_EQ(began.size(), 2u);
}

TEST_F(RetryLoopTest, StartReplacesTheLoopAndCountsFromOne)
{
    RetryLoop retry({30s, 0, true});
    retry.start(attempt());
    loop.advance(40s);
    EXPECT_EQ(retry.attempts(), 2);
    retry.start(attempt());
    // Runs what is ready without moving the clock. The new loop's count rises when its first
    // attempt begins, not in start().
    loop.poll();
    EXPECT_EQ(retry.attempts(), 1);
    loop.advance(40s);
    // The old loop would have tried at 60 s.
    EXPECT_THAT(began, ElementsAre(0s, 30s, 40s, 70s));
    EXPECT_THAT(numbers, ElementsAre(1, 2, 1, 2));
}

TEST_F(RetryLoopTest, ALoopOutlivingItsOwnerMakesNoFurtherAttempt)
{
    {
        RetryLoop retry({1s, 0, true});
        retry.start(attempt(0, 3s));
        loop.advance(2s); // inside the attempt
    }
    // The attempt ends at 3 s with false, after its owner went at 2 s; a loop still going would
    // try again at 4 s.
    loop.advance(30s);
    EXPECT_EQ(began.size(), 1u);
    EXPECT_EQ(finished, 1);
}

TEST_F(RetryLoopTest, StartedInsideTheLoopItReturnsFirstAndAStopInTheFirstAttemptSticks)
{
    RetryLoop retry({5s, 0, true});
    // A value the test cannot produce, so the check also fails if the posted handler never ran.
    std::size_t beganInsideStart = 99;
    loop.runtime().post([&] {
        // The first attempt finds the link already up and stops the loop.
        retry.start([&](int number) -> awaitable<bool> {
            numbers.push_back(number);
            // The loop has to see this stop after the attempt answers false; otherwise it would
            // pause 5 s and try again.
            retry.stop();
            co_return false;
        });
        // Still zero although start() was called from a running handler: the first attempt waits
        // for a later turn.
        beganInsideStart = numbers.size();
    });
    loop.poll();
    EXPECT_EQ(beganInsideStart, 0u);
    EXPECT_FALSE(retry.started());
    loop.advance(30s);
    EXPECT_THAT(numbers, ElementsAre(1));
}

TEST_F(RetryLoopTest, RestartedOrStoppedAndStartedInsideItsOwnAttemptOnlyTheNewLoopGoesOn)
{
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stop, then start" : "start alone");
        began.clear();
        numbers.clear();
        start = Clock::now();
        // Back-off from 1 s, capped at 3 s, three attempts.
        RetryLoop retry({1s, 3, true, 2.0, 3s});
        std::vector<int> old;
        int exhaustedCalls = 0;
        std::size_t beganInsideStart = 99;
        retry.start([&](int number) -> awaitable<bool> {
            old.push_back(number);
            if (number == 2) {
                if (stopFirst)
                    retry.stop();
                // Replaces the loop that is awaiting this very attempt. Just the new loop gets a
                // callback, so `exhaustedCalls` counts nothing from the old one.
                retry.start(attempt(), [&] { ++exhaustedCalls; });
                beganInsideStart = began.size();
                EXPECT_TRUE(retry.started());
                // The old loop's count of 2 is gone, and the new loop has not begun an attempt
                // yet.
                EXPECT_EQ(retry.attempts(), 0);
            }
            // Keeps the replaced attempt alive past the restart, so its false answer arrives while
            // the new loop is already in use.
            co_await sleepFor(500ms);
            co_return false;
        });
        loop.advance(60s);
        EXPECT_THAT(old, ElementsAre(1, 2)) << "the old loop makes no attempt after the restart";
        EXPECT_EQ(beganInsideStart, 0u);
        // Old attempts at 0 and 1.5 s; the new loop begins at 1.5 s and pauses 1 and 2 s.
        EXPECT_THAT(began, ElementsAre(1500ms, 2500ms, 4500ms));
        EXPECT_THAT(numbers, ElementsAre(1, 2, 3));
        // After the third attempt at 4.5 s the pause would be 4 s, is capped at 3 s, and the limit
        // is noticed at 7.5 s.
        EXPECT_EQ(exhaustedCalls, 1);
        EXPECT_TRUE(retry.exhausted());
        EXPECT_EQ(retry.attempts(), 3);
    }
}

// Attempts begun by failures: a connect that fails later through a callback. Each failure the caller reports starts
// the next attempt after the pause start() would make before it.
class RetryLoopFailureTest : public RetryLoopTest {
protected:
    // Records each attempt; one that fails at once reports its failure from inside itself.
    RetryLoop::Step step(RetryLoop& retry, bool failsAtOnce)
    {
        // Holds `retry` by reference, so a step that reports failures must not run after that
        // object is gone.
        return [this, &retry, failsAtOnce](int number) {
            began.push_back(Clock::now() - start);
            numbers.push_back(number);
            if (failsAtOnce)
                fail(retry, failsAtOnce);
        };
    }

    void fail(RetryLoop& retry, bool failsAtOnce)
    {
        // Hands over a fresh step each time, so one call with `failsAtOnce` set keeps the chain
        // going until failed() returns nothing.
        const auto next = retry.failed(step(retry, failsAtOnce));
        if (next)
            scheduled.push_back(*next);
        else
            exhaustedAt.push_back(Clock::now() - start);
    }

    // What failed() announced, kept apart from `numbers` and `began`, which show what really ran.
    std::vector<RetryLoop::Scheduled> scheduled;
    std::vector<Clock::duration> exhaustedAt;
};

TEST_F(RetryLoopFailureTest, EachFailureSchedulesTheNextAttemptAndTheOneAfterTheLimitEndsTheLoopAtOnce)
{
    struct Case {
        RetryLoop::Schedule schedule;
        std::vector<Clock::duration> times;
        std::vector<Clock::duration> pauses;
    };
    const Case cases[] = {
        // Back-off from 1 s capped at 3 s: pauses of 1, 2, 3 and 3 s; the fifth failure, at 9 s, finds the limit.
        {{1s, 4, false, 2.0, 3s}, {1s, 3s, 6s, 9s}, {1s, 2s, 3s, 3s}},
        // The first attempt at once, then the interval.
        {{10s, 3, true}, {0s, 10s, 20s}, {0s, 10s, 10s}},
    };
    for (const auto& c : cases) {
        began.clear();
        numbers.clear();
        scheduled.clear();
        exhaustedAt.clear();
        start = Clock::now();
        RetryLoop retry(c.schedule);
        fail(retry, true);
        EXPECT_TRUE(began.empty()) << "failed() returns before the attempt";
        // A loop whose attempt is still waiting already counts as running.
        EXPECT_TRUE(retry.running());
        loop.advance(60s);
        EXPECT_THAT(began, ElementsAreArray(c.times));
        std::vector<int> counted(c.times.size());
        std::iota(counted.begin(), counted.end(), 1);
        EXPECT_EQ(numbers, counted);
        std::vector<Clock::duration> pauses;
        std::vector<int> scheduledNumbers;
        for (const auto& s : scheduled) {
            pauses.push_back(s.pause);
            scheduledNumbers.push_back(s.attempt);
        }
        EXPECT_THAT(pauses, ElementsAreArray(c.pauses));
        EXPECT_EQ(scheduledNumbers, numbers);
        ASSERT_EQ(exhaustedAt.size(), 1u);
        // No extra pause here, unlike start(), which notices its limit one interval after the last
        // attempt.
        EXPECT_EQ(exhaustedAt[0], c.times.back()) << "the failure of the last attempt ends the loop";
        EXPECT_TRUE(retry.exhausted());
        EXPECT_FALSE(retry.running());
        EXPECT_EQ(retry.attempts(), c.schedule.maxAttempts);

        // The next failure starts the schedule again.
        const auto again = retry.failed(step(retry, false));
        // Stops the test before the reads below if nothing was scheduled. The attempt itself never
        // runs, as `retry` is destroyed before the clock moves again.
        ASSERT_TRUE(again);
        EXPECT_EQ(again->attempt, 1);
        EXPECT_EQ(again->pause, c.pauses.front());
        EXPECT_FALSE(retry.exhausted());
    }
}

TEST_F(RetryLoopFailureTest, AFailureInAPauseReplacesTheWaitingAttemptAndCancelPendingKeepsTheCount)
{
    RetryLoop retry({1s, 0, false, 2.0});
    fail(retry, false); // attempt 1 after 1 s
    loop.advance(500ms);
    fail(retry, false); // attempt 2 after 2 s, in its place
    loop.advance(3s);
    // A number is given out when the attempt is scheduled, so the replaced attempt 1 leaves a gap.
    EXPECT_THAT(numbers, ElementsAre(2));
    EXPECT_THAT(began, ElementsAre(2500ms));

    fail(retry, false); // attempt 3 after 4 s
    loop.advance(1s);
    // Drops attempt 3, due at 7.5 s, at 4.5 s. Unlike stop() it keeps the count, so the next
    // failure gets number 4 and a pause of 1 s * 2^3 = 8 s.
    retry.cancelPending();
    EXPECT_TRUE(retry.running());
    EXPECT_EQ(retry.attempts(), 3);
    loop.advance(10s);
    EXPECT_THAT(numbers, ElementsAre(2));
    fail(retry, false);
    EXPECT_EQ(scheduled.back().attempt, 4);
    EXPECT_EQ(scheduled.back().pause, 8s);

    retry.stop();
    EXPECT_FALSE(retry.started());
    EXPECT_EQ(retry.attempts(), 0);
    // Longer than the 8 s pause, so attempt 4 would show up if stop() had left it waiting.
    loop.advance(10s);
    EXPECT_THAT(numbers, ElementsAre(2)) << "stop drops the waiting attempt too";
    fail(retry, false);
    EXPECT_EQ(scheduled.back().attempt, 1);
    EXPECT_EQ(scheduled.back().pause, 1s);
}

TEST_F(RetryLoopFailureTest, AFailureReplacesALoopStartBeganAndAnAttemptOutlivingItsOwnerNeverRuns)
{
    {
        RetryLoop retry({5s, 0, true});
        retry.start(attempt());
        loop.advance(6s);
        EXPECT_EQ(retry.attempts(), 2);
        // The attempts made by start() do not carry over: the count begins at 1 again, and the
        // loop's own try at 10 s never comes.
        fail(retry, false);
        EXPECT_EQ(scheduled.back().attempt, 1);
        EXPECT_EQ(scheduled.back().pause, 0s) << "the first attempt comes at once under this schedule";
        loop.advance(20s);
        EXPECT_THAT(numbers, ElementsAre(1, 2, 1)) << "the loop of start() made no attempt after the failure";

        // Schedules attempt 2 after 5 s; the owner goes after 1 s, with that attempt still
        // waiting.
        fail(retry, false);
        loop.advance(1s);
    }
    loop.advance(30s);
    EXPECT_THAT(numbers, ElementsAre(1, 2, 1));
}

// Failures at awkward moments: each case drives the loop from inside a step or around start() and says which
// attempts then run.
TEST_F(RetryLoopFailureTest, FailuresInsideAStepOrBesideStartOnlyTheLatestGoesOn)
{
    struct Case {
        const char* name;
        // Takes the owning pointer by reference so that a case can destroy the loop from inside
        // its step. Steps run after `drive` returns, while the pointer in the loop below is still
        // alive.
        std::function<void(std::unique_ptr<RetryLoop>&)> drive;
        std::vector<int> ran;
    };
    const auto record = [this](int number) { numbers.push_back(number); };
    const Case cases[] = {
        {"a failure inside the last attempt's own step ends the loop",
         [&](std::unique_ptr<RetryLoop>& retry) {
             retry->failed([&](int n) {
                 record(n);
                 // The limit is 1 and attempt 1 is the one running, so nothing is scheduled and
                 // the inner step never records.
                 EXPECT_FALSE(retry->failed([&](int m) { record(m); }).has_value());
                 EXPECT_TRUE(retry->exhausted());
             });
         },
         {1}},
        {"the owner destroyed inside its own step",
         [&](std::unique_ptr<RetryLoop>& retry) {
             retry->failed([&](int n) {
                 record(n);
                 // The loop is destroyed while it runs this step, so nothing may touch it once the
                 // step returns.
                 retry.reset();
             });
         },
         {1}},
        {"start() inside a step replaces the failures' count",
         [&](std::unique_ptr<RetryLoop>& retry) {
             retry->failed([&](int n) {
                 record(n);
                 retry->start([&](int m) -> awaitable<bool> {
                     // Adding 10 tells attempts of start() from those of failed(): 11 is the first
                     // attempt of start().
                     record(10 + m);
                     co_return true;
                 });
             });
         },
         {1, 11}},
        {"a failure in the turn of start() replaces its loop before the first attempt",
         [&](std::unique_ptr<RetryLoop>& retry) {
             retry->start([&](int m) -> awaitable<bool> {
                 record(10 + m);
                 co_return true;
             });
             retry->failed(record);
         },
         {1}},
        {"start() in the turn of a failure drops the attempt it scheduled",
         [&](std::unique_ptr<RetryLoop>& retry) {
             retry->failed(record);
             retry->start([&](int m) -> awaitable<bool> {
                 record(10 + m);
                 co_return true;
             });
         },
         {11}},
        {"a failure after stop() counts from 1 again",
         [&](std::unique_ptr<RetryLoop>& retry) {
             retry->failed(record);
             // Already meets the limit of 1, so the count has to begin afresh for the failure
             // after stop().
             retry->failed(record);
             retry->stop();
             EXPECT_EQ(retry->failed(record)->attempt, 1);
         },
         {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        numbers.clear();
        auto retry = std::make_unique<RetryLoop>(RetryLoop::Schedule{1s, 1, false});
        c.drive(retry);
        // The expected attempts are due after 1 s; the rest of the time would reveal one that
        // should have been dropped.
        loop.advance(10s);
        EXPECT_EQ(numbers, c.ran);
    }
}
