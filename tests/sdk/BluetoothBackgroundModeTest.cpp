/*
 * Checks how an iOS property list, held as JSON, is judged to declare the Bluetooth background
 * mode, and how the warning for a missing mode is worded. The table feeds one property list per
 * case to isDeclared, and a separate test reads the warning text.
 */
#include "vorlen/sdk/BluetoothBackgroundMode.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using nlohmann::json;

namespace {

struct ModeCase {
    const char* label;
    // An empty optional stands for having no property list, a case apart from an empty object,
    // which is a list without the entry.
    std::optional<json> propertyList;
    bool declared;
};

class BackgroundModes : public ::testing::TestWithParam<ModeCase> {};

} // namespace

TEST_P(BackgroundModes, OnlyTheExactModeInAListOfStringsCounts)
{
    EXPECT_EQ(BluetoothBackgroundMode::isDeclared(GetParam().propertyList), GetParam().declared) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    PropertyLists, BackgroundModes,
    ::testing::Values(ModeCase{"with another mode", json{{"UIBackgroundModes", {"audio", "bluetooth-central"}}}, true},
                      ModeCase{"other letter case", json{{"UIBackgroundModes", {"Bluetooth-Central"}}}, false},
                      ModeCase{"only other modes", json{{"UIBackgroundModes", {"audio"}}}, false},
                      ModeCase{"no entry", json::object(), false},
                      ModeCase{"not a list", json{{"UIBackgroundModes", "bluetooth-central"}}, false},
                      ModeCase{"not all strings", json{{"UIBackgroundModes", {"bluetooth-central", 3}}}, false},
                      ModeCase{"no property list", std::nullopt, false}));

TEST(BackgroundModeWarning, IsOneLineNamingTheModeAndTheDocumentation)
{
    const auto& text = BluetoothBackgroundMode::missingWarning();
    // Searching backwards from position 0 can match at the very start alone, so a result of 0
    // makes this a prefix test.
    EXPECT_EQ(text.rfind("VorlenBluetoothSDK: WARNING Info.plist is missing UIBackgroundModes `bluetooth-central`. "
                         "While the phone is locked or the app is in the background, iOS will not reconnect to the "
                         "glasses after a link drop (for example during a software update) until the app is opened. "
                         "See https://",
                         0),
              0u);
    EXPECT_TRUE(text.ends_with("/bluetooth-sdk/ios#background-operation"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
}
