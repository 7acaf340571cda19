/*
 * Runs one table of connected and pending name and identifier pairs through both the match and the
 * recovery decision, so a change to either that breaks their agreement fails here.
 */
#include "vorlen/live/pairing/VorlenLivePendingPairingTarget.hpp"

#include <gtest/gtest.h>

namespace vorlen::live::testing {
namespace {

TEST(VorlenLivePendingPairingTarget, MatchesByIdentifierElseByExactName)
{
    struct Case {
        const char *connectedName, *connectedId, *pendingName, *pendingId;
        bool match;
    };
    // Equal names do not rescue differing identifiers (row 2). An empty pending identifier falls
    // back to the name, where case counts and two empty names do not match.
    const Case cases[] = {
        {"A", "abcd-01", "B", "ABCD-01", true}, // identifiers ignore case, names do not count then
        {"A", "abcd-01", "A", "abcd-02", false}, {"Glasses", "x", "Glasses", "", true},
        {"glasses", "x", "Glasses", "", false},  {"", "x", "", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VorlenLivePendingPairingTarget::matches(c.connectedName, c.connectedId, c.pendingName, c.pendingId),
                  c.match)
            << c.connectedName << "/" << c.pendingName;
        EXPECT_EQ(VorlenLivePendingPairingTarget::shouldRecover(true, c.connectedName, c.connectedId, c.pendingName,
                                                                c.pendingId),
                  c.match);
        // A false first argument must veto recovery even for rows that match.
        EXPECT_FALSE(VorlenLivePendingPairingTarget::shouldRecover(false, c.connectedName, c.connectedId, c.pendingName,
                                                                   c.pendingId));
    }
}

} // namespace
} // namespace vorlen::live::testing
