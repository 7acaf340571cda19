/*
 * Checks that the identity of ring and glasses is kept in a Defaults file as single texts and as a
 * map from ring name to MAC bytes. The tests often go behind the store to the Defaults it works
 * on, either to see the stored form or to plant bad values. Unusable values read as absent instead
 * of failing, and setting nullopt removes the key.
 */
#include "vorlen/r1/R1IdentityStore.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace vorlen::r1 {
namespace {

// The order of the members matters: the directory must exist before a Defaults file is placed in
// it, and the store is built on that Defaults.
class R1IdentityStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    Defaults defaults{dir / "defaults.json"};
    R1IdentityStore store{defaults};
};

TEST_F(R1IdentityStoreTest, RingUuidIsCanonicalUpperCaseAndInvalidTextReadsAsNone)
{
    // Parsed from lower case but stored in upper case, so the stored text does not depend on how
    // the UUID was first written.
    const auto uuid = *BleUuid::parse("bae80001-4f05-4503-8e65-3af1f7329d1f");
    store.setRingUUID(uuid);
    EXPECT_EQ(defaults.string("r1_ringUUID"), "BAE80001-4F05-4503-8E65-3AF1F7329D1F");
    EXPECT_EQ(store.ringUUID(), uuid);
    // The short Bluetooth form 180F is refused as well; a ring UUID has to be a full one.
    for (const char* bad : {"not a uuid", "180F", ""}) {
        defaults.setString("r1_ringUUID", bad);
        EXPECT_EQ(store.ringUUID(), std::nullopt) << bad;
    }
    store.setRingUUID(std::nullopt);
    EXPECT_FALSE(defaults.contains("r1_ringUUID"));
}

TEST_F(R1IdentityStoreTest, MapReadsBackExactlyAndSurvivesReopening)
{
    EXPECT_TRUE(store.recordMac("EVEN R1_7F3A", {4, 5, 6, 7, 8, 9}));
    // Values such as 0x00, 0x80 and 0xFF would come back changed if the bytes passed through
    // signed or zero-terminated text on the way.
    EXPECT_TRUE(store.recordMac("BCL60", {0xFF, 0x00, 0xFE, 0x01, 0x80, 0x7F}));
    // Opened while the first Defaults is still alive, so the entries must already be in the file
    // without waiting for its destructor.
    Defaults reopened(dir / "defaults.json");
    const auto map = R1IdentityStore(reopened).ringMacAddressMap();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("EVEN R1_7F3A"), (MacBytes{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(map.at("BCL60"), (MacBytes{0xFF, 0x00, 0xFE, 0x01, 0x80, 0x7F}));
    // The entries are the defaults' own bytes values.
    EXPECT_EQ(reopened.dictionary("r1_ringMacAddressMap")->at("BCL60").at("$bytes"), "/wD+AYB/");
}

TEST_F(R1IdentityStoreTest, RecordingWritesOnlyWhenAnEntryChanges)
{
    ASSERT_TRUE(store.recordMac("EVEN R1_7F3A", {1, 2, 3, 4, 5, 6}));
    defaults.setInteger("marker", 1);
    // Taken after the marker is written, so it is the latest text of the file, which a repeated
    // name with the same MAC must leave alone.
    const auto before = dir.read("defaults.json");
    EXPECT_FALSE(store.recordMac("EVEN R1_7F3A", {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(dir.read("defaults.json"), before);
    EXPECT_TRUE(store.recordMac("EVEN R1_7F3A", {1, 2, 3, 4, 5, 7}));
    EXPECT_EQ(store.macFor("EVEN R1_7F3A"), (MacBytes{1, 2, 3, 4, 5, 7}));
}

// For name 0 recordMac returns false because its MAC is unchanged, yet the call still counts as a
// sighting. That leaves name 1 as the oldest, so the new ring pushes out name 1 and the size stays
// at maxMapNames.
TEST_F(R1IdentityStoreTest, MapDropsTheLeastRecentlySeenNames)
{
    const auto nameOf = [](std::size_t i) { return "EVEN R1_" + std::to_string(1000 + i); };
    for (std::size_t i = 0; i < R1IdentityStore::maxMapNames; ++i)
        store.recordMac(nameOf(i), {0, 0, 0, 0, 0, static_cast<std::uint8_t>(i)});
    // Seeing the first ring again keeps it; the second is now the oldest.
    EXPECT_FALSE(store.recordMac(nameOf(0), {0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(store.recordMac("EVEN R1_NEW", {1, 1, 1, 1, 1, 1}));
    const auto map = store.ringMacAddressMap();
    EXPECT_EQ(map.size(), R1IdentityStore::maxMapNames);
    EXPECT_TRUE(map.contains(nameOf(0)));
    EXPECT_FALSE(map.contains(nameOf(1)));
    EXPECT_TRUE(map.contains("EVEN R1_NEW"));
}

TEST_F(R1IdentityStoreTest, MalformedMapValuesReadAsAbsent)
{
    defaults.setString("r1_ringMacAddressMap", "nonsense");
    EXPECT_TRUE(store.ringMacAddressMap().empty());
    // Four base64 characters hold only three bytes, a plain text is no bytes value, and the third
    // entry has the right length but characters outside the base64 alphabet. A bad entry costs
    // only itself, so "good" is still read.
    defaults.setDictionary("r1_ringMacAddressMap", {{"short", {{"$bytes", "AQID"}}},
                                                    {"text", "AA:BB"},
                                                    {"badchars", {{"$bytes", "!!!!!!!!"}}},
                                                    {"good", {{"$bytes", "BAUGBwgJ"}}}});
    const auto map = store.ringMacAddressMap();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("good"), (MacBytes{4, 5, 6, 7, 8, 9}));
    // Recording keeps the readable entries and writes the map afresh.
    EXPECT_TRUE(store.recordMac("EVEN R1_X", {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(store.ringMacAddressMap().size(), 2u);
}

TEST_F(R1IdentityStoreTest, MacTextsAreKeptAsGiven)
{
    store.setRingMacAddress("04:05:06:07:08:09");
    EXPECT_EQ(store.ringMacAddress(), "04:05:06:07:08:09");
    store.setRingMacAddress(std::nullopt);
    EXPECT_FALSE(defaults.contains("r1_ringMacAddress"));
    store.setGlassesMacAddress("aa-bb-cc-dd-ee-ff");
    EXPECT_EQ(store.glassesMacAddress(), "aa-bb-cc-dd-ee-ff");
}

} // namespace
} // namespace vorlen::r1
