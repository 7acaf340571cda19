/*
 * Checks the lookups that turn a raw protocol byte into an enumeration value and give nothing for
 * a byte outside the enumeration. Chosen codes are compared by name, and for commands and device
 * orders a sweep over all 256 byte values also fixes how many codes exist. Adding or dropping a
 * code in either of those two therefore changes a total here.
 */
#include "vorlen/g1/G1Commands.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vorlen::g1 {
namespace {

TEST(G1CommandsTest, CommandsLookUpOnlyTheirOwnBytes)
{
    EXPECT_EQ(commandFromRaw(0xF1), Commands::BLE_REQ_TRANSFER_MIC_DATA);
    EXPECT_EQ(commandFromRaw(0x50), Commands::UNK_1);
    EXPECT_EQ(commandFromRaw(0x39), Commands::UNK_2);
    EXPECT_EQ(commandFromRaw(0x4D), Commands::BLE_REQ_INIT);
    // 0x02 is refused as a command although it is a valid device order further down: the two code
    // spaces are separate.
    for (const std::uint8_t raw : {0x15, 0x02, 0xFF, 0x4B})
        EXPECT_FALSE(commandFromRaw(raw)) << int(raw);

    std::set<int> known;
    // The counter is an int on purpose: a std::uint8_t would wrap from 255 to 0 and the loop would
    // not end.
    for (int raw = 0; raw < 256; ++raw)
        if (const auto c = commandFromRaw(static_cast<std::uint8_t>(raw))) {
            EXPECT_EQ(rawValue(*c), raw);
            known.insert(raw);
        }
    EXPECT_EQ(known.size(), 19u);
}

TEST(G1CommandsTest, DeviceOrdersHaveEighteenCodes)
{
    int count = 0;
    for (int raw = 0; raw < 256; ++raw)
        if (const auto order = deviceOrderFromRaw(static_cast<std::uint8_t>(raw))) {
            EXPECT_EQ(rawValue(*order), raw);
            ++count;
        }
    EXPECT_EQ(count, 18);
    // The codes have gaps, so a plain range check could not replace the lookup: 0x0A is refused
    // between accepted neighbours such as 0x07 and 0x1E.
    for (const std::uint8_t raw : {0x0A, 0x0C, 0x0D, 0x10, 0x16, 0x19, 0x1D, 0x21, 0xFF})
        EXPECT_FALSE(deviceOrderFromRaw(raw)) << int(raw);
    EXPECT_EQ(deviceOrderFromRaw(0x02), DeviceOrders::HEAD_UP2);
    EXPECT_EQ(deviceOrderFromRaw(0x1E), DeviceOrders::HEAD_UP);
    EXPECT_EQ(deviceOrderFromRaw(0x03), DeviceOrders::HEAD_DOWN2);
    EXPECT_EQ(deviceOrderFromRaw(0x1F), DeviceOrders::HEAD_DOWN);
    EXPECT_EQ(deviceOrderFromRaw(0x06), DeviceOrders::CASE_REMOVED2);
    EXPECT_EQ(deviceOrderFromRaw(0x07), DeviceOrders::CASE_REMOVED);
}

TEST(G1CommandsTest, SmallEnumerationsKeepToTheirRanges)
{
    EXPECT_EQ(commandResponseFromRaw(0xC9), CommandResponse::ACK);
    EXPECT_EQ(commandResponseFromRaw(0xCB), CommandResponse::CONTINUE);
    EXPECT_FALSE(commandResponseFromRaw(0xCA));
    EXPECT_EQ(displayStatusFromRaw(0x70), DisplayStatus::SIMPLE_TEXT);
    EXPECT_FALSE(displayStatusFromRaw(0x71));
    EXPECT_EQ(dashboardDepthFromRaw(0), DashboardDepth::position0);
    EXPECT_EQ(dashboardDepthFromRaw(9), DashboardDepth::position9);
    EXPECT_FALSE(dashboardDepthFromRaw(10));
    EXPECT_EQ(dashboardHeightFromRaw(8), DashboardHeight::position8);
    EXPECT_FALSE(dashboardHeightFromRaw(9));
    EXPECT_EQ(dashboardModeFromRaw(2), DashboardMode::minimal);
    EXPECT_FALSE(dashboardModeFromRaw(3));
}

} // namespace
} // namespace vorlen::g1
