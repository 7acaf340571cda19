/*
 * Pins the exact, case-sensitive names in the device and controller lists and keeps connection and
 * microphone words out of the device list. The second test checks the ordered microphone sources
 * that MicMap gives for a preference, first with the default table and then with a replaced one.
 */
#include "vorlen/types/DeviceTypes.hpp"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(DeviceTypes, ListsAreExactAndDisjoint)
{
    EXPECT_EQ(DeviceTypes::ALL.size(), 10u);
    EXPECT_EQ(DeviceTypes::ALL[3], "Vorlen Pellix");
    EXPECT_EQ(DeviceTypes::ALL[4], "Vorlen Live");
    EXPECT_FALSE(DeviceTypes::contains(ControllerTypes::R1));
    EXPECT_TRUE(ControllerTypes::contains("Even Realities R1"));
    EXPECT_FALSE(DeviceTypes::contains("even realities g1"));
    EXPECT_FALSE(ControllerTypes::contains("even realities r1"));
    for (auto text : {ConnTypes::CONNECTED, ConnTypes::BONDING, MicTypes::PHONE_INTERNAL, MicTypes::BLUETOOTH}) {
        EXPECT_FALSE(DeviceTypes::contains(text)) << text;
    }
}

TEST(MicMap, RanksSourcesAndFallsBackToAuto)
{
    EXPECT_EQ(MicMap::sources("bluetooth"),
              (std::vector<std::string>{"bluetooth", "bluetoothClassic", "phone", "glasses"}));
    EXPECT_EQ(MicMap::sources("phone"), (std::vector<std::string>{"phone", "glasses"}));
    EXPECT_EQ(MicMap::sources("nonsense"), MicMap::sources("auto"));

    // The table is shared state reached through static calls, so the test puts the default back at
    // its end; otherwise later tests would see phone without its glasses fallback.
    MicMap::setMap({{"phone", {"phone"}}});
    EXPECT_EQ(MicMap::sources("glasses"), MicMap::defaultMap().at("auto")) << "a table without auto is completed";
    EXPECT_EQ(MicMap::sources("phone"), std::vector<std::string>{"phone"});
    MicMap::setMap(MicMap::defaultMap());
}

} // namespace
} // namespace vorlen
