/*
 * Checks two sets of matching rules through static calls: one reduces a device name to the text in
 * its last bracket pair and compares the results, the other walks ranked optional hints until one
 * decides. No fixture or state is shared, so each case stands alone.
 */
#include "vorlen/manager/ConnectionTargets.hpp"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

TEST(VuzixConnectionTarget, IdentifierIsTheLastBracketPair)
{
    struct Case {
        const char* name;
        const char* identifier;
    };
    // An unclosed last bracket gives back the whole name, so "a [x] b [y" does not fall back to
    // "x", while an empty pair gives an empty identifier.
    for (const auto& c : {Case{"Z100", "Z100"}, Case{"Vuzix Z100 [AB12]", "AB12"}, Case{"a [x] b [y]", "y"},
                          Case{"a ] b [y]", "y"}, Case{"a [x] b [y", "a [x] b [y"}, Case{"Z100 []", ""}, Case{"", ""}})
        EXPECT_EQ(VuzixConnectionTarget::identifier(c.name), c.identifier) << c.name;
}

TEST(VuzixConnectionTarget, MatchesByIdentifierCaseSensitively)
{
    EXPECT_FALSE(VuzixConnectionTarget::matches(std::nullopt, "AB12"));
    EXPECT_FALSE(VuzixConnectionTarget::matches(std::string("Z100 [AB12]"), ""));
    EXPECT_TRUE(VuzixConnectionTarget::matches(std::string("Z100 [AB12]"), "AB12"));
    EXPECT_TRUE(VuzixConnectionTarget::matches(std::string("Z100 [AB12]"), "Other [AB12]"));
    EXPECT_FALSE(VuzixConnectionTarget::matches(std::string("Z100 [ab12]"), "AB12"));
    // Both sides reduce to an empty identifier, and two empty identifiers count as equal.
    EXPECT_TRUE(VuzixConnectionTarget::matches(std::string("[]"), "x []"));
}

TEST(TyxoConnectionTarget, FirstDecidingRuleWins)
{
    using S = std::optional<std::string>;
    const S none;
    EXPECT_FALSE(TyxoConnectionTarget::shouldConnect("D", S("D"), true, S("D"), S("1"), S("1")));
    EXPECT_TRUE(TyxoConnectionTarget::shouldConnect("D", S("D"), false, none, none, none));
    EXPECT_FALSE(TyxoConnectionTarget::shouldConnect("D", S("E"), false, S("D"), S("1"), S("1")));
    // A second argument that is present decides even when empty; the equal values after it would
    // otherwise connect.
    EXPECT_FALSE(TyxoConnectionTarget::shouldConnect("D", S(""), false, S("D"), S("1"), S("1")));
    EXPECT_TRUE(TyxoConnectionTarget::shouldConnect("D", none, false, S("D"), none, none));
    EXPECT_TRUE(TyxoConnectionTarget::shouldConnect("D", none, false, S("X"), S("1"), S("1")));
    EXPECT_FALSE(TyxoConnectionTarget::shouldConnect("D", none, false, S("X"), S("1"), none));
    EXPECT_FALSE(TyxoConnectionTarget::shouldConnect("D", none, false, S(""), none, S("1")));
}

} // namespace
