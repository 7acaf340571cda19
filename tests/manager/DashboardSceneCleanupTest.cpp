/*
 * Drives a cleanup that gathers scene element identifiers and removes them from the glasses when
 * the dashboard is next rendered. Tests add identifiers with `defer`, then start waiter coroutines
 * that block in `clearPendingFor` and write to a trace once they go on. The recording driver's
 * call list and the trace together show what was removed and in what order. Time moves through the
 * test loop, so a delay set on the driver holds a pass open while a test adds identifiers, starts
 * more waiters or swaps the driver.
 */
#include "DisplayTestDriver.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/manager/display/DashboardSceneCleanup.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <memory>

namespace vorlen {
namespace {

using displaytest::RecordingDisplayDriver;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

SceneElement withId(std::string id)
{
    SceneElement e;
    e.id = std::move(id);
    return e;
}

struct CleanupFixture : ::testing::Test {
    // Starts a waiter for view `index` that notes when it goes on.
    void startWaiter(int index, std::vector<std::string>& trace, std::string name)
    {
        // The trace is captured by reference, so the test's vector has to outlive the waiter; the
        // index and name are copied.
        waiters.push_back([this, index, &trace, name]() -> awaitable<void> {
            co_await cleanup.clearPendingFor(index);
            trace.push_back(name + " goes on");
        });
        // The lambda is kept in `waiters`, so it outlives its coroutine.
        loop.runtime().spawn(waiters.back()());
    }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    std::shared_ptr<RecordingDisplayDriver> driver = std::make_shared<RecordingDisplayDriver>();
    std::shared_ptr<SGCManager> current = driver;
    // The cleanup gets a getter instead of a driver, so a test can change `current`, or set it to
    // null, and the next read sees it.
    DashboardSceneCleanup cleanup{[this] { return current; }};
    // A list, because adding a waiter must not move the earlier lambdas: a suspended coroutine
    // still reaches its captures through its lambda object.
    std::list<std::function<awaitable<void>()>> waiters;
};

TEST_F(CleanupFixture, StartsIdleAndDefersWhilePendingOrRunning)
{
    EXPECT_FALSE(cleanup.pending());
    EXPECT_FALSE(cleanup.running());
    EXPECT_FALSE(cleanup.deferred());
    // The repeated "b" is kept once and the identifiers come out sorted, whatever order they went
    // in.
    cleanup.defer({withId("b"), withId("a"), withId("b")});
    EXPECT_TRUE(cleanup.pending());
    EXPECT_TRUE(cleanup.deferred());
    EXPECT_THAT(cleanup.pendingElementIds(), ElementsAre("a", "b"));
}

TEST_F(CleanupFixture, MainViewRenderingLeavesAPendingCleanupAlone)
{
    cleanup.defer({withId("a")});
    std::vector<std::string> trace;
    startWaiter(0, trace, "main");
    loop.poll();
    // View 0 goes on without touching the driver, and the identifiers stay pending for a later
    // dashboard rendering.
    EXPECT_THAT(trace, ElementsAre("main goes on"));
    EXPECT_TRUE(cleanup.pending());
    EXPECT_THAT(driver->calls, IsEmpty());
}

TEST_F(CleanupFixture, DashboardRenderingRemovesThePendingElementsOnce)
{
    cleanup.defer({withId("a"), withId("b")});
    std::vector<std::string> trace;
    startWaiter(1, trace, "dashboard");
    loop.poll();
    // Both identifiers go out in one call, not one call each.
    EXPECT_THAT(driver->calls, ElementsAre("clearSceneElements:a,b"));
    EXPECT_THAT(trace, ElementsAre("dashboard goes on"));
    EXPECT_FALSE(cleanup.deferred());
    EXPECT_THAT(cleanup.pendingElementIds(), IsEmpty());

    // With nothing pending any more, a second dashboard rendering adds no driver call.
    startWaiter(1, trace, "again");
    loop.poll();
    EXPECT_EQ(driver->calls.size(), 1u);
}

TEST_F(CleanupFixture, IdentifiersAddedWhileRunningAreRemovedBeforeTheWaitersGoOn)
{
    // With a delay set, the driver also records "clearSceneElements done" when the call ends,
    // which shows that the passes do not overlap.
    driver->delays["clearSceneElements"] = 100ms;
    cleanup.defer({withId("a")});
    std::vector<std::string> trace;
    startWaiter(1, trace, "dashboard");
    // 10 ms into a 100 ms call, so the first pass is still running when "late" is added.
    loop.advance(10ms);
    ASSERT_TRUE(cleanup.running());
    startWaiter(0, trace, "main"); // waits for the running task whatever its view
    cleanup.defer({withId("late")});
    loop.advance(1s);
    EXPECT_THAT(driver->calls, ElementsAre("clearSceneElements:a", "clearSceneElements done", "clearSceneElements:late",
                                           "clearSceneElements done"));
    EXPECT_THAT(trace, ElementsAre("dashboard goes on", "main goes on"));
    EXPECT_FALSE(cleanup.deferred());
}

TEST_F(CleanupFixture, PendingWithAnEmptySetStillAsksTheDriver)
{
    // The pending flag counts apart from the set: with no identifiers the driver is still called,
    // with an empty list.
    cleanup.setPending(true);
    std::vector<std::string> trace;
    startWaiter(1, trace, "dashboard");
    loop.poll();
    EXPECT_THAT(driver->calls, ElementsAre("clearSceneElements:"));
}

TEST_F(CleanupFixture, WithoutADriverThatClearsTheIdentifiersAreDropped)
{
    struct Case {
        const char* name;
        bool driverPresent;
        bool handoffRequiresClear;
    };
    // In both cases the waiter goes on and the identifiers are forgotten, so they do not turn up
    // later on a driver that never drew them.
    for (const auto& c : {Case{"no driver", false, true}, Case{"driver keeps scenes", true, false}}) {
        SCOPED_TRACE(c.name);
        current = c.driverPresent ? driver : nullptr;
        driver->handoffRequiresClear = c.handoffRequiresClear;
        cleanup.defer({withId("a")});
        std::vector<std::string> trace;
        startWaiter(1, trace, "dashboard");
        loop.poll();
        EXPECT_THAT(trace, ElementsAre("dashboard goes on"));
        EXPECT_THAT(driver->calls, IsEmpty());
        EXPECT_FALSE(cleanup.deferred());
        EXPECT_THAT(cleanup.pendingElementIds(), IsEmpty());
    }
}

TEST_F(CleanupFixture, TheTaskRunsToItsEndWhenTheDriverIsReplaced)
{
    driver->delays["clearSceneElements"] = 100ms;
    cleanup.defer({withId("a")});
    std::vector<std::string> trace;
    startWaiter(1, trace, "dashboard");
    loop.advance(10ms);
    auto next = std::make_shared<RecordingDisplayDriver>();
    current = next;
    // "b" arrives while the old driver is still busy with "a", so it falls to a second pass, which
    // goes to the new driver. That one has no delay and so records no "done".
    cleanup.defer({withId("b")});
    loop.advance(1s);
    // The second pass reads the driver afresh.
    EXPECT_THAT(driver->calls, ElementsAre("clearSceneElements:a", "clearSceneElements done"));
    EXPECT_THAT(next->calls, ElementsAre("clearSceneElements:b"));
    EXPECT_THAT(trace, ElementsAre("dashboard goes on"));
}

TEST_F(CleanupFixture, DetachedCleanupReachesNoDriver)
{
    cleanup.defer({withId("a")});
    // After detaching, the waiter must still be released, or the rendering behind it would hang.
    cleanup.detach();
    std::vector<std::string> trace;
    startWaiter(1, trace, "dashboard");
    loop.poll();
    EXPECT_THAT(driver->calls, IsEmpty());
    EXPECT_THAT(trace, ElementsAre("dashboard goes on"));
}

} // namespace
} // namespace vorlen
