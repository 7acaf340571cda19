/*
 * Checks how the SDK version is chosen and which values three settings start with. The table
 * drives resolveSdkVersion with a stamped string and an optional host property, and the last test
 * ties sdkVersion() to that same function fed from HostInfo.
 */
#include "vorlen/utils/BluetoothSdkDefaults.hpp"

#include "vorlen/platform/HostInfo.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using json = nlohmann::json;

namespace {

// Joined from two literals, so the whole token does not stand in this source and a plain text
// substitution of it leaves this value alone.
const std::string placeholder = std::string("__VORLEN_BLUETOOTH") + "_SDK_VERSION__";

struct VersionCase {
    const char* name;
    std::string stamped;
    std::optional<json> property;
    std::optional<std::string> version;
};

class SdkVersion : public ::testing::TestWithParam<VersionCase> {};

} // namespace

TEST_P(SdkVersion, StampedFirstThenTheHostPropertyOtherwiseNone)
{
    const auto& c = GetParam();
    EXPECT_EQ(BluetoothSdkDefaults::resolveSdkVersion(c.stamped, c.property), c.version);
}

// A stamp that is blank or still the placeholder hands over to the property, which must then be a
// string that is neither: the number 3 gives no version. Trimming also removes the Unicode spaces
// U+00A0 and U+2028.
INSTANTIATE_TEST_SUITE_P(
    Sources, SdkVersion,
    ::testing::Values(VersionCase{"unstampedWithoutProperty", placeholder, std::nullopt, std::nullopt},
                      VersionCase{"stampedIsTrimmedAndWins", " 1.4.2\n", json("9.9"), std::string("1.4.2")},
                      VersionCase{"unstampedTakesProperty", placeholder, json("\t2.0.0 "), std::string("2.0.0")},
                      VersionCase{"blankStampTakesProperty", " \n", json("2.1"), std::string("2.1")},
                      VersionCase{"blankProperty", placeholder, json("  "), std::nullopt},
                      VersionCase{"placeholderProperty", placeholder, json(" " + placeholder + " "), std::nullopt},
                      VersionCase{"numberProperty", placeholder, json(3), std::nullopt},
                      VersionCase{"innerBlanksStay", "1.0 beta", std::nullopt, std::string("1.0 beta")},
                      VersionCase{"unicodeSpaces", "\u00a01.2\u2028", std::nullopt, std::string("1.2")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BluetoothSdkDefaults, SettingDefaults)
{
    EXPECT_FALSE(BluetoothSdkDefaults::voiceActivityDetectionEnabled);
    EXPECT_TRUE(BluetoothSdkDefaults::loudnessGateEnabled);
    EXPECT_TRUE(BluetoothSdkDefaults::autoPowerOffEnabled);
}

TEST(BluetoothSdkDefaults, BuildStampComesFromHostInfo)
{
    // Compares with the resolver instead of a literal version, so it holds for stamped and
    // unstamped builds alike.
    EXPECT_EQ(BluetoothSdkDefaults::sdkVersion(),
              BluetoothSdkDefaults::resolveSdkVersion(HostInfo::stampedSdkVersion(),
                                                      HostInfo::value("VorlenBluetoothSdkVersion")));
}
