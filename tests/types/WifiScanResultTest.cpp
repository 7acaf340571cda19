/*
 * Checks that a scan result fills missing fields with defaults, leaves an unknown frequency out of
 * its dictionary, and survives being written and read back.
 */
#include "vorlen/types/WifiScanResult.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(WifiScanResult, ReadsDefaultsAndRoundTrips)
{
    const auto empty = WifiScanResult::fromValues(json::object());
    EXPECT_EQ(empty.ssid, "");
    EXPECT_FALSE(empty.requiresPassword);
    EXPECT_EQ(empty.signalStrength, -1);
    EXPECT_FALSE(empty.frequency);
    EXPECT_FALSE(empty.dictionary().contains("frequency"));
    // A strength sent as text is not parsed, so "-60" gives the default -1.
    EXPECT_EQ(WifiScanResult::fromValues(json{{"signalStrength", "-60"}}).signalStrength, -1);

    const WifiScanResult home{"Home", true, -61, 2412};
    EXPECT_EQ(home.description(), "WifiScanResult(ssid: Home, signalStrength: -61)");
    const auto back = WifiScanResult::fromValues(home.dictionary());
    EXPECT_EQ(back.ssid, "Home");
    EXPECT_TRUE(back.requiresPassword);
    EXPECT_EQ(back.signalStrength, -61);
    EXPECT_EQ(back.frequency, 2412);
}

} // namespace
} // namespace vorlen
