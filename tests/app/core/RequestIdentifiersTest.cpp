#include "core/RequestIdentifiers.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace vorlen;
using namespace vorlen::example;

TEST(RequestIdentifiers, RepeatedMillisecondGetsACounterAndANewOneStartsPlain)
{
    TestLoop loop;
    // A source of its own: what other tests of this process (or an earlier repetition) were given does not count.
    TimedRequestIds ids;
    const std::int64_t t = 1700000000123;
    const auto at = [](std::int64_t ms) { return "rgb-" + std::to_string(ms); };
    Clock::setWallMillis(t);
    EXPECT_EQ(ids.next("rgb-"), at(t));
    EXPECT_EQ(ids.next("rgb-"), at(t) + "-1");
    EXPECT_EQ(ids.next("rgb-"), at(t) + "-2");
    EXPECT_EQ(ids.next("led-"), "led-" + std::to_string(t)); // each prefix counts on its own
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(ids.next("rgb-"), at(t + 1));

    // A clock set back never hands out an identifier twice.
    std::set<std::string> seen{at(t), at(t) + "-1", at(t) + "-2", at(t + 1)};
    Clock::setWallMillis(t);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(seen.insert(ids.next("rgb-")).second);
}

TEST(RequestIdentifiers, TheProcessWideSourceNeverRepeatsWhateverItGaveBefore)
{
    TestLoop loop;
    // Whatever earlier tests were given, and at whatever time: ids of one millisecond and of a clock set back differ.
    Clock::setWallMillis(1700000000123);
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(seen.insert(uniqueTimedRequestId("rgb-")).second);
    Clock::setWallMillis(1600000000000);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(seen.insert(uniqueTimedRequestId("rgb-")).second);
    for (const auto& id : seen)
        EXPECT_EQ(id.rfind("rgb-", 0), 0u) << id;
}
