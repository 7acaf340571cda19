#include "vorlen/platform/OffLoopWork.hpp"

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/SerialWorker.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

struct Drive {
    const char* name;
    std::function<void(TestLoop&, const std::vector<std::string>& order)> run;
    Clock::duration elapsedAfter;
};

// A decode on a worker thread that only ends when another thread lets it, and a 10 s timer on the loop. Each way of
// driving the loop must hold virtual time until the job's result has run, then move on to the timer.
TEST(OffLoopWork, VirtualTimeStandsStillWhileAWorkerJobRunsAndMovesToTheNextTimerOnceItEnds)
{
    const Drive drives[] = {
        {"advance", [](TestLoop& loop, const auto&) { loop.advance(30s); }, 30s},
        {"advanceUntil",
         [](TestLoop& loop, const auto& order) {
             ASSERT_TRUE(loop.advanceUntil([&] { return order.size() == 2; }, 30s));
         },
         10s},
    };
    for (const auto& drive : drives) {
        SCOPED_TRACE(drive.name);
        TestLoop loop;
        const auto start = Clock::now();
        std::vector<std::string> order;
        std::optional<Clock::duration> resultAt, timerAt, seenByJob;
        auto timer = DelayedWork::after(10s, [&] {
            order.push_back("timer");
            timerAt = Clock::now() - start;
        });
        std::latch release(1);
        std::thread releaser;
        {
            SerialWorker worker("decode", SerialWorker::AtStop::runQueued);
            worker.post([&, loopHandle = loop.runtime().handle()] {
                release.wait();
                seenByJob = Clock::now() - start;
                loopHandle.post([&] {
                    order.push_back("result");
                    resultAt = Clock::now() - start;
                });
            });
            // The loop's first handler inside the drive call lets the job go, from a thread of its own.
            loop.runtime().post([&] { releaser = std::thread([&] { release.count_down(); }); });
            drive.run(loop, order);
            releaser.join();
        }
        EXPECT_THAT(order, ::testing::ElementsAre("result", "timer"));
        EXPECT_EQ(seenByJob, Clock::duration::zero());
        EXPECT_EQ(resultAt, Clock::duration::zero());
        EXPECT_EQ(timerAt, Clock::duration(10s));
        EXPECT_EQ(Clock::now() - start, drive.elapsedAfter);
    }
}

TEST(OffLoopWork, AJobThatNeverEndsHoldsVirtualTimeAndFailsTheDriveClearly)
{
    TestLoop loop;
    loop.setOffLoopWaitLimit(50ms);
    const auto start = Clock::now();
    bool fired = false;
    auto timer = DelayedWork::after(1s, [&] { fired = true; });
    std::latch release(1);
    SerialWorker worker("stuck-decoder", SerialWorker::AtStop::runQueued);
    worker.post([&] { release.wait(); });
    try {
        loop.advance(5s);
        ADD_FAILURE() << "virtual time moved past a job in flight";
    } catch (const OffLoopWorkStuck& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("1 x stuck-decoder"));
    }
    EXPECT_EQ(Clock::now(), start);
    EXPECT_FALSE(fired);
    release.count_down();
    worker.stop();
    loop.advance(5s);
    EXPECT_TRUE(fired);
}

// A network wait whose fake peer keeps silent on purpose is the outside world taking its time; a job never is.
TEST(OffLoopWork, OnlyJobsAndNetworkWaitsWithoutASilentPeerKeepItBusy)
{
    struct Case {
        int jobs, networkWaits, silentPeers;
        bool busy;
    };
    const Case cases[] = {
        {0, 0, 0, false}, {1, 0, 0, true}, {0, 1, 0, true}, {0, 1, 1, false}, {1, 1, 1, true}, {0, 2, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.jobs) + " jobs, " + std::to_string(c.networkWaits) + " waits, " +
                     std::to_string(c.silentPeers) + " silent");
        std::vector<OffLoopWork::Token> tokens;
        for (int i = 0; i < c.jobs; ++i)
            tokens.push_back(OffLoopWork::begin("job"));
        for (int i = 0; i < c.networkWaits; ++i)
            tokens.push_back(OffLoopWork::begin("transfer", OffLoopWork::Kind::networkWait));
        std::vector<std::optional<OffLoopWork::PeerSilence>> silences(static_cast<std::size_t>(c.silentPeers));
        for (auto& s : silences)
            s.emplace();
        EXPECT_EQ(OffLoopWork::busy(), c.busy);
        tokens.clear();
        EXPECT_FALSE(OffLoopWork::busy());
    }
}

} // namespace
