#include "vorlen/nimo/NimoMicSide.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;

const Clock::time_point start = Clock::time_point{} + 1000s;

TEST(NimoMicSideTest, LeftOnlyStreamingIsUsedFromTheFirstPacket)
{
    NimoMicSide side;
    EXPECT_TRUE(side.accept(false, start));
    EXPECT_TRUE(side.accept(false, start + 20ms));
    EXPECT_FALSE(side.preferRightMic());
}

TEST(NimoMicSideTest, RightWinsWhileItFlowsAndLeftTakesOverAtTwoSeconds)
{
    NimoMicSide side;
    EXPECT_TRUE(side.accept(false, start));
    EXPECT_TRUE(side.accept(true, start + 100ms));
    EXPECT_FALSE(side.accept(false, start + 150ms));
    EXPECT_TRUE(side.accept(true, start + 200ms));
    EXPECT_FALSE(side.accept(false, start + 2200ms - 1ns));
    // Exactly 2.0 s after the last right packet.
    EXPECT_TRUE(side.accept(false, start + 2200ms));
    // Once the left is in use no time is checked until the right returns.
    EXPECT_TRUE(side.accept(false, start + 2210ms));
    EXPECT_TRUE(side.accept(true, start + 2300ms));
    EXPECT_FALSE(side.accept(false, start + 2310ms));
}

} // namespace
} // namespace vorlen::nimo
