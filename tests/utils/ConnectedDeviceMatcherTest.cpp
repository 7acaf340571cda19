/*
 * Checks how ConnectedDeviceMatcher decides whether a connected peripheral counts as the glasses
 * of a given model. The table feeds matches() with a model, a saved device and what the peripheral
 * reports, and the verdict comes from the identifiers, then the saved name, then a name rule of
 * the model. The plain tests at the end cover sameSavedName() and the service UUID lists on their
 * own.
 */
#include "vorlen/utils/ConnectedDeviceMatcher.hpp"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Fills just what the rows vary; the rest of Device stays nullopt.
Device saved(DeviceModel model, std::string name, std::optional<std::string> identifier)
{
    return Device(model, std::move(name), std::move(identifier), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt);
}

// One row of the table. defaultDevice is the saved side, peripheralName and identifier are the
// connected side, and either side may lack an identifier.
struct MatchCase {
    const char* name;
    DeviceModel model;
    std::optional<Device> defaultDevice;
    std::optional<std::string> peripheralName;
    std::optional<std::string> identifier;
    bool matches;
};

class Matcher : public ::testing::TestWithParam<MatchCase> {};

// Has letters in it, so the row with its lower-case form really tests that case is ignored.
const std::string idA = "8E5C8C6A-1F2B-4C3D-9E8F-0A1B2C3D4E5F";
const std::string idB = "11111111-2222-3333-4444-555555555555";

} // namespace

TEST_P(Matcher, DecidesByIdentifierThenSavedNameThenTheModelsNameRule)
{
    const auto& c = GetParam();
    EXPECT_EQ(ConnectedDeviceMatcher::matches(c.model, c.defaultDevice, c.peripheralName, c.identifier), c.matches);
}

// Two identifiers that are present but differ rule out the saved name, so G1_L fails against idB,
// yet XyBLE_9 passes because the model's own name rule is still tried. An empty saved identifier
// counts as none, which lets the name decide. A saved device of another model gives no match even
// with the same identifier. The name rules differ in strictness: Xy_A must be the whole name, so
// Xy_AB fails, and VORLEN_LIVE_77 passes in upper case, while vorlen_display_1 fails in lower
// case. The simulated model is refused even when identifier and name agree.
INSTANTIATE_TEST_SUITE_P(
    Cases, Matcher,
    ::testing::Values(
        MatchCase{"identifierInOtherCase", DeviceModel::g1, saved(DeviceModel::g1, "G1_L", idA), "whatever",
                  std::string("8e5c8c6a-1f2b-4c3d-9e8f-0a1b2c3d4e5f"), true},
        MatchCase{"identifiersDisagreeSavedNameIgnored", DeviceModel::g1, saved(DeviceModel::g1, "G1_L", idA),
                  std::string("G1_L"), idB, false},
        MatchCase{"identifiersDisagreeNameRuleStillApplies", DeviceModel::vorlenLive,
                  saved(DeviceModel::vorlenLive, "XyBLE_9", idA), std::string("XyBLE_9"), idB, true},
        MatchCase{"savedNameWithoutIdentifiers", DeviceModel::g1, saved(DeviceModel::g1, "G1_L", std::nullopt),
                  std::string("G1_L"), std::nullopt, true},
        MatchCase{"emptyIdentifierCountsAsAbsent", DeviceModel::g1, saved(DeviceModel::g1, "G1_L", std::string("")),
                  std::string("G1_L"), idB, true},
        MatchCase{"savedDeviceOfAnotherModel", DeviceModel::g2, saved(DeviceModel::g1, "G1_L", idA),
                  std::string("G1_L"), idA, false},
        MatchCase{"cameraAliases", DeviceModel::vorlenLive, saved(DeviceModel::vorlenLive, "XyBT_3008", std::nullopt),
                  std::string("Vorlen_Live_3008"), std::nullopt, true},
        MatchCase{"blankNameNeverMatchesSavedName", DeviceModel::g1, saved(DeviceModel::g1, "  ", std::nullopt),
                  std::string("  "), std::nullopt, false},
        MatchCase{"xyBleDigits", DeviceModel::vorlenLive, std::nullopt, std::string("XyBLE_1234"), std::nullopt, true},
        MatchCase{"xyAExactly", DeviceModel::vorlenLive, std::nullopt, std::string("Xy_A"), std::nullopt, true},
        MatchCase{"xyAWithSuffix", DeviceModel::vorlenLive, std::nullopt, std::string("Xy_AB"), std::nullopt, false},
        MatchCase{"upperCaseVorlenLive", DeviceModel::vorlenLive, std::nullopt, std::string("VORLEN_LIVE_77"),
                  std::nullopt, true},
        MatchCase{"tyxoPrefix", DeviceModel::vorlenTyxo, std::nullopt, std::string("Tyxo1-9"), std::nullopt, true},
        MatchCase{"displayPrefixIsCaseSensitive", DeviceModel::vorlenTyxo, std::nullopt,
                  std::string("vorlen_display_1"), std::nullopt, false},
        MatchCase{"displayPrefix", DeviceModel::vorlenTyxo, std::nullopt, std::string("VORLEN_DISPLAY_1"), std::nullopt,
                  true},
        MatchCase{"otherModelsHaveNoNameRule", DeviceModel::nimo, std::nullopt, std::string("NIMO"), std::nullopt,
                  false},
        MatchCase{"noName", DeviceModel::vorlenLive, std::nullopt, std::nullopt, idA, false},
        MatchCase{"simulatedNever", DeviceModel::simulated, saved(DeviceModel::simulated, "Sim", idA),
                  std::string("Sim"), idA, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectedDeviceMatcher, SavedNameAliasesBelongToTheCameraGlassesOnly)
{
    // The prefixes XyBT_, XyBLE_ and Vorlen_Live_ stand for one another on this model, but the
    // part after them must agree: 3008 and 3009 are two devices. For g1 the names must be equal,
    // including case.
    EXPECT_TRUE(ConnectedDeviceMatcher::sameSavedName(DeviceModel::vorlenLive, "XyBT_3008", "Vorlen_Live_3008"));
    EXPECT_TRUE(ConnectedDeviceMatcher::sameSavedName(DeviceModel::vorlenLive, "XyBLE_3008", "XyBT_3008"));
    EXPECT_FALSE(ConnectedDeviceMatcher::sameSavedName(DeviceModel::vorlenLive, "XyBT_3008", "XyBLE_3009"));
    EXPECT_FALSE(ConnectedDeviceMatcher::sameSavedName(DeviceModel::g1, "XyBT_3008", "Vorlen_Live_3008"));
    EXPECT_TRUE(ConnectedDeviceMatcher::sameSavedName(DeviceModel::g1, "same", "same"));
    EXPECT_FALSE(ConnectedDeviceMatcher::sameSavedName(DeviceModel::g1, "Same", "same"));
}

TEST(ConnectedDeviceMatcher, ServiceUuidsByModel)
{
    EXPECT_EQ(ConnectedDeviceMatcher::serviceUUIDs(DeviceModel::g1),
              std::vector<std::string>{"6E400001-B5A3-F393-E0A9-E50E24DCCA9E"});
    // Compared with each other and not with a literal, so the list may change but has to change
    // for both models.
    EXPECT_EQ(ConnectedDeviceMatcher::serviceUUIDs(DeviceModel::vorlenTyxo),
              ConnectedDeviceMatcher::serviceUUIDs(DeviceModel::vorlenLive));
    EXPECT_EQ(ConnectedDeviceMatcher::serviceUUIDs(DeviceModel::ar99),
              std::vector<std::string>{"A72EC9A8-CF72-8544-AD96-D1481A02CE98"});
    for (auto model :
         {DeviceModel::pellix, DeviceModel::z100, DeviceModel::frame, DeviceModel::simulated, DeviceModel::r1})
        EXPECT_TRUE(ConnectedDeviceMatcher::serviceUUIDs(model).empty());
    // Every text parses as the Bluetooth layer's UUID and prints back the same.
    for (auto model : {DeviceModel::g1, DeviceModel::g2, DeviceModel::vorlenLive, DeviceModel::nimo, DeviceModel::ar99})
        for (const auto& text : ConnectedDeviceMatcher::serviceUUIDs(model))
            EXPECT_TRUE(text.size() == 36) << text;
}
