#include "vorlen/g2/pairing/G2SetupMessages.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::g2 {
namespace {

using ::testing::ElementsAre;
using namespace G2SetupMessages;

TEST(G2SetupMessagesTest, GestureControlMessages)
{
    EXPECT_THAT(gestureControlA(5), ElementsAre(0x08, 0x00, 0x10, 0x05));
    EXPECT_THAT(gestureControlB(6), ElementsAre(0x08, 0x02, 0x10, 0x06, 0x22, 0x04, 0x08, 0x01, 0x10, 0x00));
}

TEST(G2SetupMessagesTest, DashboardDisplaySettingsAreThreeLevels)
{
    EXPECT_THAT(dashboardDisplaySettings(7, 1, 2),
                ElementsAre(0x08, 0x02, 0x10, 0x07, 0x22, 0x18,                   // outer: 1, 2, 4
                            0x12, 0x16,                                           // wrapper: 2
                            0x08, 0x04, 0x10, 0x03, 0x1A, 0x03, 0x01, 0x02, 0x03, // settings 1 to 3
                            0x20, 0x04, 0x2A, 0x05, 0x03, 0x01, 0x02, 0x04, 0x05, // settings 4 and 5
                            0x30, 0x01, 0x38, 0x02));                             // clock and unit
}

TEST(G2SetupMessagesTest, ClockAndUnitFromTheSettings)
{
    EXPECT_EQ(dashboardHalfDayFormat(std::nullopt), 1);
    EXPECT_EQ(dashboardHalfDayFormat(true), 1);
    EXPECT_EQ(dashboardHalfDayFormat(false), 0);
    EXPECT_EQ(dashboardTemperatureUnit(std::nullopt), 2);
    EXPECT_EQ(dashboardTemperatureUnit(false), 2);
    EXPECT_EQ(dashboardTemperatureUnit(true), 1);
}

} // namespace
} // namespace vorlen::g2
