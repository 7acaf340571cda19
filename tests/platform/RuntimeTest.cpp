#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;

TEST(Clock, VirtualTimeStandsStillUntilAdvanced)
{
    TestLoop loop;
    auto t0 = Clock::now();
    auto wall0 = Clock::wallMillis();
    Clock::advance(1500ms);
    EXPECT_EQ(Clock::now() - t0, 1500ms);
    EXPECT_EQ(Clock::wallMillis() - wall0, 1500);
    Clock::setWallMillis(1'700'000'000'000);
    EXPECT_EQ(Clock::wallMillis(), 1'700'000'000'000);
    EXPECT_EQ(Clock::uptime(), 1500ms);
}

TEST(Runtime, ThirtySecondWaitTakesWellUnderASecond)
{
    TestLoop loop;
    bool done = false;
    auto realStart = std::chrono::steady_clock::now();
    // The lambda must outlive its coroutine, so it is named.
    auto body = [&]() -> awaitable<void> {
        co_await sleepFor(30s);
        done = true;
    };
    loop.runtime().spawn(body());
    loop.advance(29s);
    EXPECT_FALSE(done);
    loop.advance(1s);
    EXPECT_TRUE(done);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1s);
}

TEST(Runtime, DelayedWorkRunsInDeadlineOrderAndCancelledNeverRuns)
{
    TestLoop loop;
    std::vector<std::string> order;
    std::vector<Clock::duration> at;
    auto start = Clock::now();
    auto b = DelayedWork::after(2s, [&] {
        order.push_back("b");
        at.push_back(Clock::now() - start);
    });
    auto a = DelayedWork::after(1s, [&] {
        order.push_back("a");
        at.push_back(Clock::now() - start);
    });
    auto c = DelayedWork::after(1500ms, [&] { order.push_back("c"); });
    EXPECT_TRUE(c.pending());
    c.cancel();
    EXPECT_FALSE(c.pending());
    loop.advance(10s);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(at, (std::vector<Clock::duration>{1s, 2s}));
}

TEST(Runtime, DelayedWorkHandleOwnsItsWork)
{
    TestLoop loop;
    std::vector<std::string> ran;
    {
        auto dropped = DelayedWork::after(1s, [&] { ran.push_back("dropped"); });
        EXPECT_TRUE(dropped.pending());
    }
    auto replaced = DelayedWork::after(1s, [&] { ran.push_back("replaced"); });
    replaced = DelayedWork::after(2s, [&] { ran.push_back("replacement"); });
    auto moved = DelayedWork::after(1s, [&] { ran.push_back("moved"); });
    auto keeper = std::move(moved); // moving hands the work on, it does not cancel it
    // A handle may drop itself from inside its own work.
    std::optional<DelayedWork> self;
    self = DelayedWork::after(1200ms, [&] {
        self.reset();
        ran.push_back("self");
    });
    loop.advance(10s);
    EXPECT_EQ(ran, (std::vector<std::string>{"moved", "self", "replacement"}));
    EXPECT_FALSE(keeper.pending());
}

TEST(Runtime, PostDelayedRunsWithoutAHandle)
{
    TestLoop loop;
    std::vector<Clock::duration> at;
    auto start = Clock::now();
    postDelayed(1500ms, [&] { at.push_back(Clock::now() - start); });
    loop.advance(1s);
    EXPECT_TRUE(at.empty());
    loop.advance(1s);
    EXPECT_EQ(at, (std::vector<Clock::duration>{1500ms}));
}

TEST(Runtime, PostedWorkRunsInFifoOrder)
{
    TestLoop loop;
    std::vector<int> seen;
    for (int i = 0; i < 50; ++i)
        loop.runtime().post([&seen, i] { seen.push_back(i); });
    loop.poll();
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[i], i);
}

TEST(Runtime, WorkFromAnotherThreadRunsOnMainThread)
{
    TestLoop loop;
    auto mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    std::atomic<bool> wasMain{false};
    std::thread worker([&] {
        EXPECT_FALSE(loop.runtime().isMain());
        loop.runtime().post([&] {
            ranOn = std::this_thread::get_id();
            wasMain = loop.runtime().isMain();
        });
    });
    worker.join();
    EXPECT_TRUE(loop.runUntil([&] { return wasMain.load(); }));
    EXPECT_EQ(ranOn, mainId);
}

TEST(Runtime, RunSyncFromAnotherThreadReturnsValueAndRethrows)
{
    TestLoop loop;
    int value = 0;
    bool threw = false;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        value = loop.runtime().runSync([&] { return loop.runtime().isMain() ? 42 : -1; });
        try {
            loop.runtime().runSync([]() -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            threw = true;
        }
        finished = true;
    });
    EXPECT_TRUE(loop.runUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(threw);
}

TEST(Runtime, RunSyncGivesUpWhenTheLoopStops)
{
    Runtime runtime;
    std::thread worker([&] { EXPECT_THROW(runtime.runSync([] { return 1; }), RuntimeStopped); });
    runtime.stop();
    worker.join();
}

// A thread that outlives the loop (an audio tap) posts through a handle: posts
// under way finish before the loop goes, later ones are dropped.
TEST(Runtime, HandlePostsUntilTheLoopGoesThenDrops)
{
    auto runtime = std::make_unique<Runtime>();
    const auto handle = runtime->handle();
    std::atomic<int> accepted{0};
    std::atomic<bool> refused{false};
    std::thread poster([&] {
        while (handle.post([] {}))
            ++accepted;
        refused = true;
    });
    while (accepted.load() < 100)
        std::this_thread::yield();
    runtime.reset();
    poster.join();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(handle.post([] {}));
    EXPECT_FALSE(handle.isMain());
}

TEST(Runtime, MainThreadQuestionNeverCreatesALoop)
{
    Runtime::resetShared();
    bool onMain = false;
    std::thread other([&] { onMain = Runtime::onSharedMainThread(); });
    other.join();
    EXPECT_TRUE(onMain);                        // no loop, nothing to compare with
    EXPECT_TRUE(Runtime::onSharedMainThread()); // and the other thread made none of its own
    TestLoop loop;
    std::thread again([&] { onMain = Runtime::onSharedMainThread(); });
    again.join();
    EXPECT_FALSE(onMain);
    EXPECT_TRUE(Runtime::onSharedMainThread());
}

TEST(Runtime, RunSyncOnALoopThatIsNotRunningThrowsAtOnce)
{
    // Never run, and run once to its end: a caller on another thread must not wait for either.
    Runtime never;
    Runtime ended;
    ended.post([&] { ended.stop(); });
    ended.run();
    for (Runtime* runtime : {&never, &ended}) {
        EXPECT_FALSE(runtime->running());
        bool ran = false;
        std::thread worker([&] { EXPECT_THROW(runtime->runSync([&] { ran = true; }), RuntimeStopped); });
        worker.join();
        EXPECT_FALSE(ran);
    }
}

TEST(Runtime, RunSyncWaitingWhenTheLoopStopsThrows)
{
    Runtime runtime;
    std::atomic<bool> workerDone{false};
    std::thread worker;
    // The loop stops from inside its own work; the waiting call is woken by that, not by its work.
    runtime.post([&] {
        worker = std::thread([&] {
            EXPECT_THROW(runtime.runSync([] { return 1; }), RuntimeStopped);
            workerDone = true;
        });
        runtime.stop();
    });
    runtime.run();
    worker.join();
    EXPECT_TRUE(workerDone);
}

TEST(Runtime, FirstOfOperationAndTimeout)
{
    TestLoop loop;
    std::optional<int> fast, slow;
    bool fastDone = false, slowDone = false;
    auto op = [](Clock::duration d, int v) -> awaitable<int> {
        co_await sleepFor(d);
        co_return v;
    };
    auto fastBody = [&]() -> awaitable<void> {
        fast = co_await withTimeout(op(1s, 7), 5s);
        fastDone = true;
    };
    auto slowBody = [&]() -> awaitable<void> {
        slow = co_await withTimeout(op(10s, 8), 5s);
        slowDone = true;
    };
    loop.runtime().spawn(fastBody());
    loop.runtime().spawn(slowBody());
    loop.advance(1s);
    EXPECT_TRUE(fastDone);
    EXPECT_EQ(fast, 7);
    EXPECT_FALSE(slowDone);
    loop.advance(4s);
    EXPECT_TRUE(slowDone);
    EXPECT_EQ(slow, std::nullopt);
}

namespace {

// A raced operation: after `takes` it answers 7, or fails with "refused". Cancelled, it either ends with
// operation_aborted, as the kit's waits do, or ends as it would have (an HTTP transfer turns a cancel into its own
// error; a wait on a timer that ignores the abort answers all the same), after the race was decided.
struct RacedOperation {
    Clock::duration takes;
    bool throws;
    bool endsAsUsualWhenCancelled;
    bool ended = false;

    awaitable<void> wait()
    {
        Timer timer(co_await asio::this_coro::executor);
        timer.expires_after(takes);
        boost::system::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        ended = true;
        if (ec && !endsAsUsualWhenCancelled)
            throw boost::system::system_error(ec);
        if (throws)
            throw std::runtime_error("refused");
    }
    awaitable<int> value()
    {
        co_await wait();
        co_return 7;
    }
};

} // namespace

// withTimeout ends at the first of the answer, the operation's error and the bound, with one verdict; what the
// operation does once the bound has passed changes nothing.
TEST(Runtime, WithTimeoutEndsAtTheFirstOfAnswerErrorAndBound)
{
    constexpr auto bound = 5s;
    struct Case {
        const char* name;
        Clock::duration takes;
        bool throws;
        bool endsAsUsualWhenCancelled;
        std::optional<int> value; // the answer expected, when no error is
        std::optional<std::string> error;
        Clock::duration endsAfter;
    };
    const Case cases[] = {
        {"finishesInTime", 1s, false, false, 7, std::nullopt, 1s},
        {"throwsBeforeTheBound", 2s, true, false, std::nullopt, "refused", 2s},
        {"neverFinishes", 24h, false, false, std::nullopt, std::nullopt, bound},
        {"throwsAfterTheBound", 8s, true, true, std::nullopt, std::nullopt, bound},
        {"finishesAfterTheBound", 8s, false, true, std::nullopt, std::nullopt, bound},
    };
    for (const auto& c : cases) {
        for (const bool voidForm : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (voidForm ? " (void)" : " (value)"));
            TestLoop loop;
            RacedOperation op{c.takes, c.throws, c.endsAsUsualWhenCancelled};
            int verdicts = 0;
            std::optional<int> value;
            std::optional<std::string> error;
            std::optional<Clock::duration> endedAfter;
            const auto start = Clock::now();
            auto body = [&]() -> awaitable<void> {
                try {
                    if (voidForm) {
                        if (co_await withTimeout(op.wait(), bound))
                            value = 7;
                    } else {
                        value = co_await withTimeout(op.value(), bound);
                    }
                } catch (const std::runtime_error& e) {
                    error = e.what();
                }
                ++verdicts;
                endedAfter = Clock::now() - start;
            };
            loop.runtime().spawn(body());
            loop.advance(c.endsAfter - 1ms);
            EXPECT_EQ(verdicts, 0);
            loop.advance(1ms);
            EXPECT_EQ(verdicts, 1);
            EXPECT_EQ(endedAfter, c.endsAfter);
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(error, c.error);
            // The operation was ended with the verdict, not left running; nothing it does later counts.
            EXPECT_TRUE(op.ended);
            loop.advance(30s);
            EXPECT_EQ(verdicts, 1);
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(error, c.error);
        }
    }
}

// A caller cancelled while it waits ends with operation_aborted, as a cancelled sleep does, and the operation with it.
TEST(Runtime, WithTimeoutCancelledByItsCallerEndsWithOperationAborted)
{
    TestLoop loop;
    RacedOperation op{60s, false, false};
    std::optional<boost::system::error_code> thrown;
    bool answered = false;
    auto body = [&]() -> awaitable<void> {
        try {
            answered = (co_await withTimeout(op.value(), 30s)).has_value();
        } catch (const boost::system::system_error& e) {
            thrown = e.code();
        }
    };
    asio::cancellation_signal signal;
    asio::co_spawn(loop.io(), body(), asio::bind_cancellation_slot(signal.slot(), asio::detached));
    loop.advance(1s);
    signal.emit(asio::cancellation_type::terminal);
    loop.poll();
    EXPECT_TRUE(op.ended);
    EXPECT_EQ(thrown, std::optional(boost::system::error_code(asio::error::operation_aborted)));
    EXPECT_FALSE(answered);
}

TEST(Runtime, RepeatingTimerTicksEveryIntervalUntilStopped)
{
    TestLoop loop;
    int ticks = 0;
    RepeatingTimer timer;
    timer.start(900s, [&] { ++ticks; });
    loop.advance(899s);
    EXPECT_EQ(ticks, 0);
    loop.advance(1s);
    EXPECT_EQ(ticks, 1);
    loop.advance(1800s);
    EXPECT_EQ(ticks, 3);
    timer.stop();
    loop.advance(1800s);
    EXPECT_EQ(ticks, 3);
}

TEST(Runtime, CancelledSleepEndsTheCoroutineQuietly)
{
    TestLoop loop;
    bool after = false;
    asio::cancellation_signal signal;
    auto body = [&]() -> awaitable<void> {
        co_await sleepFor(60s);
        after = true;
    };
    asio::co_spawn(loop.io(), body(), asio::bind_cancellation_slot(signal.slot(), asio::detached));
    loop.poll();
    signal.emit(asio::cancellation_type::terminal);
    loop.advance(120s);
    EXPECT_FALSE(after);
}

// Work still queued when a loop goes is destroyed with it; what that work owns may ask the loop whether it runs
// (the kit's facade does, to choose where to close), and must get an answer rather than freed memory.
TEST(Runtime, QueuedWorkDestroyedWithTheLoopCanStillAskWhetherItRuns)
{
    std::optional<bool> seen;
    {
        Runtime runtime;
        struct AsksOnDestruction {
            Runtime& runtime;
            std::optional<bool>& seen;
            ~AsksOnDestruction() { seen = runtime.running(); }
        };
        auto owned = std::make_shared<AsksOnDestruction>(runtime, seen);
        runtime.post([owned] { (void)owned; });
        owned.reset();
    }
    EXPECT_EQ(seen, std::optional<bool>(false));
}

TEST(Log, CaptureKeepsBytesExactly)
{
    LogCapture capture;
    Logger log("Test");
    std::string text = "MIC: 🎤 started — 16 kHz";
    log.info(text);
    Log::write(LogLevel::error, "Sub", "Cat", "second");
    auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, text);
    EXPECT_EQ(entries[0].category, "Test");
    EXPECT_EQ(entries[0].subsystem, Log::kitSubsystem);
    EXPECT_EQ(entries[1].level, LogLevel::error);
    EXPECT_EQ(capture.count("second"), 1u);
}

TEST(Runtime, ASpawnedCoroutineBeginsAfterTheSpawningHandler)
{
    TestLoop loop;
    bool began = false;
    bool beganInsideSpawn = true;
    auto body = [&]() -> awaitable<void> {
        began = true;
        co_return;
    };
    loop.runtime().post([&] {
        loop.runtime().spawn(body());
        beganInsideSpawn = began;
    });
    loop.poll();
    EXPECT_FALSE(beganInsideSpawn);
    EXPECT_TRUE(began);
}
