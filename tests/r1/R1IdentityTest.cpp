/*
 * Fixes how a ring is recognised by name and how its MAC address is read and written. A loose
 * filter picks candidate names, and two further checks compare a name with the searched ring; they
 * part ways on names that carry no ring id. MAC bytes come either from text or from the tail of
 * manufacturer data, and macText turns them into upper-case pairs joined by colons.
 */
#include "vorlen/r1/R1Identity.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace vorlen::r1 {
namespace {

using ::testing::ElementsAre;

TEST(R1IdentityTest, NameFiltersAreCaseSensitive)
{
    EXPECT_TRUE(matchesNameFilter("EVEN R1_7F3A"));
    // The marker may stand anywhere in the name. A name can pass the filter and still have no ring
    // id, as "EVEN R1_" does here and in the next test.
    EXPECT_TRUE(matchesNameFilter("xBCL60y"));
    EXPECT_TRUE(matchesNameFilter("EVEN R1_"));
    EXPECT_FALSE(matchesNameFilter("even r1_7F3A"));
    EXPECT_FALSE(matchesNameFilter("R1_7F3A"));
    EXPECT_FALSE(matchesNameFilter(std::nullopt));
}

TEST(R1IdentityTest, RingIdIsTheTextAfterTheFirstMarker)
{
    EXPECT_EQ(extractRingId("EVEN R1_7F3A"), "7F3A");
    // The id runs to the end of the name, so a later "R1_" stays part of it. When nothing follows
    // the marker the result is nullopt, not an empty text.
    EXPECT_EQ(extractRingId("EVEN R1_A_R1_B"), "A_R1_B");
    EXPECT_EQ(extractRingId("EVEN R1_"), std::nullopt);
    EXPECT_EQ(extractRingId("BCL60"), std::nullopt);
}

// The search text may be a ring id or a full advertised name; `connects` tells whether the
// advertisement is taken for it.
struct SearchCase {
    const char* name;
    const char* search;
    bool connects;
};

class R1SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(R1SearchTest, OnlyTheSearchedRingIsTaken)
{
    EXPECT_EQ(advertisementMatchesSearch(GetParam().name, GetParam().search), GetParam().connects);
}

INSTANTIATE_TEST_SUITE_P(Names, R1SearchTest,
                         ::testing::Values(SearchCase{"EVEN R1_7F3A", "7F3A", true},
                                           SearchCase{"EVEN R1_0001", "7F3A", false},
                                           SearchCase{"EVEN R1_7F3A", "EVEN R1_7F3A", true},
                                           // A part of another ring's name is not that ring.
                                           SearchCase{"EVEN R1_7F3A", "7F3", false},
                                           SearchCase{"EVEN R1_7F3A", "1", false},
                                           SearchCase{"EVEN R1_7F3A", "R1_7F3A", false},
                                           // Without an identifier the ring cannot be told apart.
                                           SearchCase{"BCL60", "7F3A", true}, SearchCase{"EVEN R1_", "X", true}));

// Here a missing id counts against the ring. "BCL60" is taken for the search "7F3A" by
// advertisementMatchesSearch, but namesSearchedRing refuses it and accepts such a name only when
// the search equals it in full.
TEST(R1IdentityTest, StoredPeripheralMustNameTheSearchedRing)
{
    EXPECT_TRUE(namesSearchedRing("EVEN R1_7F3A", "7F3A"));
    EXPECT_FALSE(namesSearchedRing("EVEN R1_0001", "7F3A"));
    EXPECT_FALSE(namesSearchedRing("BCL60", "7F3A"));
    EXPECT_TRUE(namesSearchedRing("BCL60", "BCL60"));
}

struct MacCase {
    const char* text;
    std::optional<MacBytes> mac;
};

class R1ParseMacTest : public ::testing::TestWithParam<MacCase> {};

TEST_P(R1ParseMacTest, AcceptsSixHexPairs)
{
    EXPECT_EQ(parseMac(GetParam().text), GetParam().mac);
}

// The one result that the accepted spellings must agree on, used again for macText below.
constexpr MacBytes aabb{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// Colons and dashes are dropped wherever they stand, so "A:AB-BCCDDEEFF" leaves twelve digits and
// is accepted, while five pairs leave ten and seven pairs fourteen, and both are refused.
// "+A:BB:CC:DD:EE:FF" also leaves twelve characters, so a check of the length alone would let it
// through.
INSTANTIATE_TEST_SUITE_P(Texts, R1ParseMacTest,
                         ::testing::Values(MacCase{"AA:BB:CC:DD:EE:FF", aabb}, MacCase{"AA-BB-CC-DD-EE-FF", aabb},
                                           MacCase{"aa:bb:cc:dd:ee:ff", aabb}, MacCase{"AABBCCDDEEFF", aabb},
                                           MacCase{"A:AB-BCCDDEEFF", aabb}, MacCase{"AA:BB:CC:DD:EE", std::nullopt},
                                           MacCase{"AA:BB:CC:DD:EE:GG", std::nullopt}, MacCase{"", std::nullopt},
                                           MacCase{"AA:BB:CC:DD:EE:FF:00", std::nullopt},
                                           // Signs and spaces are no hexadecimal digits.
                                           MacCase{"+A:BB:CC:DD:EE:FF", std::nullopt},
                                           MacCase{" A:BB:CC:DD:EE:FF", std::nullopt}));

TEST(R1IdentityTest, MacIsTheLastSixManufacturerBytes)
{
    const std::vector<std::uint8_t> nine{1, 2, 3, 4, 5, 6, 7, 8, 9}, five{1, 2, 3, 4, 5}, six{9, 8, 7, 6, 5, 4};
    // Nine bytes lose their first three, exactly six are taken whole, and the order is kept rather
    // than reversed.
    EXPECT_THAT(*macFromManufacturerData(nine), ElementsAre(4, 5, 6, 7, 8, 9));
    EXPECT_THAT(*macFromManufacturerData(six), ElementsAre(9, 8, 7, 6, 5, 4));
    EXPECT_EQ(macFromManufacturerData(five), std::nullopt);
    EXPECT_EQ(macText({4, 5, 6, 7, 8, 9}), "04:05:06:07:08:09");
    EXPECT_EQ(macText(aabb), "AA:BB:CC:DD:EE:FF");
}

} // namespace
} // namespace vorlen::r1
