/*
 * Pins down the ring's Bluetooth identifiers and fixed command bytes, so that an accidental change
 * to a constant shows up as a failed comparison.
 */
#include "vorlen/r1/R1BLE.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::r1 {
namespace {

using ::testing::ElementsAre;

TEST(R1BLETest, UuidsShareTheRingBaseAndTheStandardBatteryForms)
{
    // The ring's own identifiers differ in the first group alone, from 0001 to 0013, while the
    // battery ones use the 16-bit form.
    EXPECT_EQ(R1BLE::SERVICE_UUID().canonical(), "BAE80001-4F05-4503-8E65-3AF1F7329D1F");
    EXPECT_EQ(R1BLE::WRITE_CHAR_1().canonical(), "BAE80010-4F05-4503-8E65-3AF1F7329D1F");
    EXPECT_EQ(R1BLE::NOTIFY_CHAR_1().canonical(), "BAE80011-4F05-4503-8E65-3AF1F7329D1F");
    EXPECT_EQ(R1BLE::WRITE_CHAR_2().canonical(), "BAE80012-4F05-4503-8E65-3AF1F7329D1F");
    EXPECT_EQ(R1BLE::NOTIFY_CHAR_2().canonical(), "BAE80013-4F05-4503-8E65-3AF1F7329D1F");
    EXPECT_EQ(R1BLE::BATTERY_SERVICE().toString(), "180F");
    EXPECT_EQ(R1BLE::BATTERY_LEVEL_CHAR(), BleUuid::fromShort(0x2A19));
}

TEST(R1BLETest, AdvertisingStartCarriesTheGlassesAddressInTextOrder)
{
    // Three leading bytes are followed by the six address bytes, unreversed: AA stays first and FF
    // last, nine in total.
    EXPECT_THAT(advertisingStartCommand({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}),
                ElementsAre(0x00, 0x00, 0x09, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF));
    EXPECT_THAT(R1BLE::CONFIG_FC, ElementsAre(0xFC));
    EXPECT_THAT(R1BLE::CONFIG_11, ElementsAre(0x11));
}

} // namespace
} // namespace vorlen::r1
