/*
 * Checks that each arm's identifier and search id are kept under two keys of the defaults, by
 * writing through one object and reading through the other.
 */
#include "vorlen/g1/G1StoredArms.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::g1 {
namespace {

using Arm = G1StoredArms::Arm;

class G1StoredArmsTest : public ::testing::Test {
protected:
    // Declared first because the defaults file lies in it, and so also destroyed last.
    test::TempDir dir;
    Defaults defaults{dir / "defaults.json"};
    G1StoredArms arms{defaults};
};

TEST_F(G1StoredArmsTest, StoresUpperCaseIdentifierWithItsSearchIdAndSurvivesARestart)
{
    const auto id = *BleUuid::parse("1a2b3c4d-0000-4000-8000-00000000abcd");
    arms.store(Arm::left, id, "_45_");
    arms.store(Arm::right, BleUuid::random(), "NOT_SET");
    EXPECT_EQ(defaults.string("leftGlassUUID"), "1A2B3C4D-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(defaults.string("leftGlassSearchID"), "_45_");
    EXPECT_EQ(defaults.string("rightGlassSearchID"), "NOT_SET");

    // Opened while the first object is still alive, so the values must already have reached the
    // file.
    Defaults reopened(dir / "defaults.json");
    G1StoredArms again(reopened);
    EXPECT_EQ(again.identifier(Arm::left), id);
    EXPECT_EQ(again.searchID(Arm::left), "_45_");
}

TEST_F(G1StoredArmsTest, TextThatIsNoIdentifierReadsAsNoneAndStays)
{
    // Even "180D", a valid 16-bit Bluetooth UUID, is refused, as is one character too many.
    for (const char* bad : {"not-a-uuid", "180D", "", "1A2B3C4D-0000-4000-8000-00000000ABCDX"}) {
        defaults.setString("rightGlassUUID", bad);
        EXPECT_FALSE(arms.identifier(Arm::right)) << bad;
        EXPECT_EQ(defaults.string("rightGlassUUID"), bad);
    }
    EXPECT_FALSE(arms.identifier(Arm::left));
}

TEST_F(G1StoredArmsTest, RemoveDropsBothKeysOfOneArm)
{
    arms.store(Arm::left, BleUuid::random(), "_45_");
    arms.store(Arm::right, BleUuid::random(), "_45_");
    // Both arms share a search id, so removal must go by arm, not by value.
    arms.remove(Arm::left);
    EXPECT_FALSE(defaults.contains("leftGlassUUID"));
    EXPECT_FALSE(defaults.contains("leftGlassSearchID"));
    EXPECT_TRUE(arms.identifier(Arm::right));
}

} // namespace
} // namespace vorlen::g1
