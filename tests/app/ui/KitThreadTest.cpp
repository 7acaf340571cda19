#include "ui/KitThread.hpp"

#include "vorlen/platform/Runtime.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

namespace vorlen::example {
namespace {

// A static object first built after the hook, as a driver's tables are at its first link: it is still there when the
// kit ends, and never goes under the process's end, which the hook cuts short.
struct LateStatic {
    ~LateStatic()
    {
        std::fputs("a static object went before the kit had ended\n", stderr);
        std::_Exit(9);
    }
};

enum class Caller { mainThread, loopThread, otherThread };

// In the death test's own process: the kit's loop on its thread, the hook armed from this one (main's), a static object
// built after it, and exit(3) from `caller`.
[[noreturn]] void exitWhileTheKitRuns(Caller caller)
{
    KitThread kit(Runtime::shared());
    kit.stopAtExit([caller] {
        // Only on main's thread may main's end run.
        if (caller != Caller::mainThread)
            std::_Exit(8);
        std::fputs("main's end ran\n", stderr);
    });
    // On another thread such an object would go before the hook could run, so none is built for that case.
    if (caller != Caller::otherThread) {
        static LateStatic late;
        (void)late;
    }
    if (caller == Caller::mainThread)
        std::exit(3);
    if (caller == Caller::loopThread)
        Runtime::shared().post([] { std::exit(3); });
    else
        std::thread([] { std::exit(3); }).detach();
    for (;;)
        pause();
}

// exit() on main's thread (Qt's xcb platform calls exit(1) when the X server goes) ends the kit after main's own first
// steps, before any static object goes; on the loop's thread, or another, the process ends at once with exit's status.
TEST(KitThreadExit, AnExitOnAnyThreadEndsWithItsStatusBeforeTheStaticObjectsGo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileTheKitRuns(Caller::mainThread), ::testing::ExitedWithCode(3), "main's end ran");
    EXPECT_EXIT(exitWhileTheKitRuns(Caller::loopThread), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(exitWhileTheKitRuns(Caller::otherThread), ::testing::ExitedWithCode(3), "");
}

} // namespace
} // namespace vorlen::example
