/*
 * Covers two records kept about the two arms of a connection. The first tracks which arm is
 * missing and since when, with times passed in as plain seconds, so no clock is needed. The second
 * stores a UUID per serial number in Defaults, in separate maps for left and right, and treats
 * whatever it cannot read as absent.
 */
#include "vorlen/g2/link/G2ConnectionRecords.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Defaults.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace vorlen::g2 {
namespace {

using Side = G2ConnectionSession::Side;

TEST(G2PartialConnectionTest, AMissingArmShowsThreeSecondsAfterItLastChanged)
{
    G2PartialConnection tracker;
    EXPECT_EQ(tracker.timeoutError(), "errors:g2ConnectionTimedOut");

    tracker.update(true, false, 10);
    EXPECT_EQ(tracker.missingSide, Side::right);
    // The wait ends at exactly 10 + 3 = 13, so 12.9 still shows nothing and 13 already shows the
    // arm.
    EXPECT_EQ(tracker.visibleMissingSide(12.9), std::nullopt);
    EXPECT_EQ(tracker.visibleMissingSide(13), Side::right);
    EXPECT_EQ(tracker.timeoutError(), "errors:g2RightArmUnavailable");

    // The same state again keeps its start time.
    tracker.update(true, false, 12);
    // If a repeated state moved the start time, frequent updates would put off the message for as
    // long as they kept coming.
    EXPECT_EQ(tracker.partialSince, 10);

    // A change of arm starts the wait again.
    tracker.update(false, true, 14);
    EXPECT_EQ(tracker.missingSide, Side::left);
    // The wait now runs from 14, so the left arm shows at 17; counting from the old start of 10
    // would already show it at 16.
    EXPECT_EQ(tracker.visibleMissingSide(16), std::nullopt);
    EXPECT_EQ(tracker.visibleMissingSide(17), Side::left);
    EXPECT_EQ(tracker.timeoutError(), "errors:g2LeftArmUnavailable");

    // Both arms present and both arms absent count alike as not partial: the missing side is
    // cleared and the error names no arm.
    for (const bool both : {true, false}) {
        tracker.update(both, both, 20);
        EXPECT_EQ(tracker.missingSide, std::nullopt);
        EXPECT_EQ(tracker.visibleMissingSide(30), std::nullopt);
        EXPECT_EQ(tracker.timeoutError(), "errors:g2ConnectionTimedOut");
    }
}

class G2GlassUUIDsTest : public ::testing::Test {
protected:
    testing::KitTestEnvironment env;
    Defaults& defaults = Defaults::standard();
};

TEST_F(G2GlassUUIDsTest, RemembersEachArmPerSerial)
{
    const auto left = BleUuid::random();
    const auto right = BleUuid::random();
    // Needs a store without earlier entries for this serial when the test begins.
    EXPECT_EQ(G2GlassUUIDs::leftGlassUUID(defaults, "SN1"), std::nullopt);
    G2GlassUUIDs::setLeftGlassUUID(defaults, BleUuid::random(), "SN0");
    // Writing the same serial twice replaces the value, so the map ends with two entries, SN0 and
    // SN1.
    G2GlassUUIDs::setLeftGlassUUID(defaults, BleUuid::random(), "SN1");
    G2GlassUUIDs::setLeftGlassUUID(defaults, left, "SN1");
    G2GlassUUIDs::setRightGlassUUID(defaults, right, "SN2");
    EXPECT_EQ(G2GlassUUIDs::leftGlassUUID(defaults, "SN1"), left);
    // SN1 was stored for the left arm only, and the right arm's map must not see it.
    EXPECT_EQ(G2GlassUUIDs::rightGlassUUID(defaults, "SN1"), std::nullopt);
    EXPECT_EQ(G2GlassUUIDs::rightGlassUUID(defaults, "SN2"), right);
    EXPECT_TRUE(G2GlassUUIDs::leftGlassUUID(defaults, "SN0"));
    EXPECT_EQ(G2GlassUUIDs::leftGlassUUIDMap(defaults).size(), 2u);
    EXPECT_EQ(G2GlassUUIDs::leftGlassUUIDMap(defaults).at("SN1"), left.canonical());
    EXPECT_EQ(left.canonical().size(), 36u);
}

TEST_F(G2GlassUUIDsTest, UnreadableStoredValuesReadAsNothing)
{
    // One value that is not a string makes the whole map unreadable, so the valid entry for SN1 is
    // not returned either.
    defaults.setDictionary("g2_leftGlassUUIDMap", nlohmann::json{{"SN1", BleUuid::random().canonical()}, {"SN2", 5}});
    EXPECT_TRUE(G2GlassUUIDs::leftGlassUUIDMap(defaults).empty());
    EXPECT_EQ(G2GlassUUIDs::leftGlassUUID(defaults, "SN1"), std::nullopt);
    defaults.setString("g2_rightGlassUUIDMap", "not a map");
    EXPECT_TRUE(G2GlassUUIDs::rightGlassUUIDMap(defaults).empty());

    // The short form "180D" is not accepted as a stored value, and the second value has the 36
    // characters of a canonical UUID, so the right length alone is not enough.
    G2GlassUUIDs::setRightGlassUUIDMap(defaults, {{"A", "180D"}, {"B", "not-a-uuid-but-thirty-six-characters"}});
    EXPECT_EQ(G2GlassUUIDs::rightGlassUUID(defaults, "A"), std::nullopt);
    EXPECT_EQ(G2GlassUUIDs::rightGlassUUID(defaults, "B"), std::nullopt);

    // The next store on an unreadable side writes a map of its own entry only.
    const auto id = BleUuid::random();
    // The left map still holds the mixed values from above, so this store also discards the valid
    // SN1 entry.
    G2GlassUUIDs::setLeftGlassUUID(defaults, id, "SN3");
    EXPECT_EQ(G2GlassUUIDs::leftGlassUUIDMap(defaults), (std::map<std::string, std::string>{{"SN3", id.canonical()}}));
}

} // namespace
} // namespace vorlen::g2
