/*
 * Walks G2ConnectionSession through one connection attempt as a plain value, without a loop or
 * clock. Both arms are initialized, authentication begins once, and the session is ready when both
 * arms have answered true and the setup is complete. A generation number marks the attempt, and
 * reset clears the state and moves to the next number. Callers hand that number back, so late
 * results of an earlier attempt can be told apart.
 */
#include "vorlen/g2/pairing/G2ConnectionSession.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vorlen::g2 {
namespace {

using Side = G2ConnectionSession::Side;

// Initializes the right arm first, while other tests start with the left, so the order of the arms
// must not matter.
G2ConnectionSession bothInitialized()
{
    G2ConnectionSession session;
    session.initialize(Side::right);
    session.initialize(Side::left);
    return session;
}

TEST(G2ConnectionSessionTest, SideRawValuesAreExact)
{
    EXPECT_EQ(G2ConnectionSession::sideFromRawValue("L"), Side::left);
    EXPECT_EQ(G2ConnectionSession::sideFromRawValue("R"), Side::right);
    // Case, length and spaces all count; nothing is trimmed or converted before the match.
    for (const char* raw : {"l", "r", "", "LR", " L"})
        EXPECT_EQ(G2ConnectionSession::sideFromRawValue(raw), std::nullopt) << raw;
    EXPECT_EQ(G2ConnectionSession::rawValue(Side::left), "L");
    EXPECT_EQ(G2ConnectionSession::rawValue(Side::right), "R");
}

TEST(G2ConnectionSessionTest, FreshValueNeedsRecoveryOnlyForItsOwnGeneration)
{
    const G2ConnectionSession session;
    EXPECT_FALSE(session.isReady());
    // Recovery is due only while the session is not ready and the number asked about is the
    // current one, here 0.
    EXPECT_TRUE(session.needsRecovery(0));
    EXPECT_FALSE(session.needsRecovery(1));
}

TEST(G2ConnectionSessionTest, AuthenticationStartsOnceWhenTheSecondArmIsInitialized)
{
    G2ConnectionSession session;
    session.initialize(Side::left);
    // Initializing the same arm again does not stand in for the other arm.
    session.initialize(Side::left);
    EXPECT_EQ(session.beginAuthentication(), std::nullopt);
    EXPECT_FALSE(session.authStarted());
    session.initialize(Side::right);
    // The answer is the current generation, and 0 is a valid one. Test whether a value is present,
    // not whether the number is nonzero; the ASSERT_TRUE checks in later tests do the former.
    EXPECT_EQ(session.beginAuthentication(), 0u);
    EXPECT_EQ(session.beginAuthentication(), std::nullopt);
}

TEST(G2ConnectionSessionTest, AnswersBeforeTheSequenceStartedAreIgnored)
{
    G2ConnectionSession session = bothInitialized();
    session.authenticated(Side::left, true);
    EXPECT_FALSE(session.isAuthenticated(Side::left));
    // The generation 0 matches here, so the call is ignored only because authentication has not
    // begun.
    session.completeSetup(0);
    EXPECT_FALSE(session.setupComplete());
}

TEST(G2ConnectionSessionTest, ReadyNeedsBothAnswersAndTheSetupInEitherOrder)
{
    G2ConnectionSession session = bothInitialized();
    ASSERT_TRUE(session.beginAuthentication());
    session.authenticated(Side::right, true);
    // The setup finishes before the left arm has answered. It is remembered, so that arm's answer
    // alone then makes the session ready.
    session.completeSetup(0);
    EXPECT_FALSE(session.isReady());
    session.authenticated(Side::left, true);
    EXPECT_TRUE(session.isReady());
    EXPECT_FALSE(session.needsRecovery(0));

    // A later failure for an arm takes readiness back.
    session.authenticated(Side::right, false);
    EXPECT_FALSE(session.isAuthenticated(Side::right));
    EXPECT_FALSE(session.isReady());
    EXPECT_TRUE(session.needsRecovery(0));
}

TEST(G2ConnectionSessionTest, StaleSetupIsIgnoredAndResetStartsTheNextAttempt)
{
    G2ConnectionSession session = bothInitialized();
    ASSERT_EQ(session.beginAuthentication(), 0u);
    session.authenticated(Side::left, true);
    session.reset();
    EXPECT_EQ(session.generation(), 1u);
    EXPECT_FALSE(session.isInitialized(Side::left));
    EXPECT_FALSE(session.isAuthenticated(Side::left));
    EXPECT_FALSE(session.authStarted());

    session.initialize(Side::left);
    session.initialize(Side::right);
    ASSERT_EQ(session.beginAuthentication(), 1u);
    // A completion from attempt 0 arrives during attempt 1. Without the comparison of generations
    // it would mark the new attempt's setup as done.
    session.completeSetup(0);
    EXPECT_FALSE(session.setupComplete());
    session.completeSetup(1);
    EXPECT_TRUE(session.setupComplete());
}

TEST(G2ConnectionSessionTest, ResetAtTheLargestGenerationWrapsToZeroAndClearsEverything)
{
    // Starts at the largest 64-bit value, which no test could reach by calling reset. Adding 1 to
    // this unsigned number gives 0, and the wrap must clear the arms' state like any other reset.
    auto session = G2ConnectionSession::startingAt(std::numeric_limits<std::uint64_t>::max());
    session.initialize(Side::left);
    session.initialize(Side::right);
    ASSERT_TRUE(session.beginAuthentication());
    session.authenticated(Side::left, true);
    session.reset();
    EXPECT_EQ(session.generation(), 0u);
    EXPECT_FALSE(session.isInitialized(Side::left));
    EXPECT_FALSE(session.isInitialized(Side::right));
    EXPECT_FALSE(session.isAuthenticated(Side::left));
    EXPECT_FALSE(session.authStarted());
}

} // namespace
} // namespace vorlen::g2
