/*
 * Checks that VORLEN_ASSERT_MAIN_THREAD passes on the loop's thread, aborts on another one with a
 * message naming the state, thread and source position, and lets any thread through while no loop
 * exists.
 */
#include "vorlen/platform/MainThreadCheck.hpp"

#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace vorlen;

TEST(MainThreadCheckDeathTest, PassesOnTheLoopsThreadAndAbortsElsewhereNamingWhatAndWhere)
{
    // This style re-runs the test binary for the death statement, which suits a statement that
    // starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestLoop loop;
    VORLEN_ASSERT_MAIN_THREAD("the test's own state");
    EXPECT_DEATH(std::thread([] { VORLEN_ASSERT_MAIN_THREAD("the test's own state"); }).join(),
                 "vorlen: the test's own state used off the main loop's thread .thread [0-9]+, at "
                 ".*MainThreadCheckTest.cpp:[0-9]+.");
}

TEST(MainThreadCheck, WithoutALoopThereIsNothingToCheckAgainst)
{
    Runtime::resetShared();
    std::thread([] { VORLEN_ASSERT_MAIN_THREAD("state before any loop"); }).join();
    VORLEN_ASSERT_MAIN_THREAD("state before any loop");
}
