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
    // Later than any identifier other tests of this process were given.
    const std::int64_t t = 7258118400000; // 2200-01-01
    const auto at = [](std::int64_t ms) { return "rgb-" + std::to_string(ms); };
    Clock::setWallMillis(t);
    EXPECT_EQ(uniqueTimedRequestId("rgb-"), at(t));
    EXPECT_EQ(uniqueTimedRequestId("rgb-"), at(t) + "-1");
    EXPECT_EQ(uniqueTimedRequestId("rgb-"), at(t) + "-2");
    EXPECT_EQ(uniqueTimedRequestId("led-"), "led-" + std::to_string(t)); // each prefix counts on its own
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(uniqueTimedRequestId("rgb-"), at(t + 1));

    // A clock set back never hands out an identifier twice.
    std::set<std::string> seen{at(t), at(t) + "-1", at(t) + "-2", at(t + 1)};
    Clock::setWallMillis(t);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(seen.insert(uniqueTimedRequestId("rgb-")).second);
}
