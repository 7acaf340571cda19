/*
 * Checks the connection rules by calling them directly with plain values; times are passed in as
 * numbers, so no clock, loop or link takes part. The route, pairing, readiness and yield rules are
 * judged from the arguments of one call. The rejection streak and the reconnect ticket instead
 * carry state from call to call, so in their tests the order of the statements is part of what is
 * checked.
 */
#include "vorlen/live/link/VorlenLiveConnectionAttemptPolicy.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace vorlen::live {
namespace {

namespace P = VorlenLiveConnectionAttemptPolicy;
using Route = VorlenLiveKnownConnectRoute;
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

TEST(KnownConnectRouteTest, FirstMatchingRowWins)
{
    struct Case {
        bool power, cached, saved, system;
        Route route;
    };
    // The order of precedence is power, cached, saved, system, then scan. The first two rows both
    // have all three sources available and differ only in power, and each later row takes one more
    // source away, so a check moved out of its place gives the wrong route in one of them.
    const Case cases[] = {
        {false, true, true, true, Route::waitForPower},    {true, true, true, true, Route::cachedPeripheral},
        {true, false, true, true, Route::savedIdentifier}, {true, false, false, true, Route::alreadyConnected},
        {true, false, false, false, Route::scan},          {false, false, false, false, Route::waitForPower},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decideKnownConnectRoute(c.power, c.cached, c.saved, c.system), c.route)
            << c.power << c.cached << c.saved << c.system;
}

TEST(KnownConnectRouteTest, RawValuesAreTheCaseNames)
{
    for (const auto route :
         {Route::waitForPower, Route::cachedPeripheral, Route::savedIdentifier, Route::alreadyConnected, Route::scan})
        EXPECT_EQ(knownConnectRouteFromRaw(rawValue(route)), route);
    EXPECT_EQ(rawValue(Route::alreadyConnected), "alreadyConnected");
    // Matching is case-sensitive, and an unknown text gives no route instead of falling back to
    // scanning.
    EXPECT_EQ(knownConnectRouteFromRaw("Scan"), std::nullopt);
}

TEST(ConnectionAttemptPolicyTest, ReconnectsDirectlyOnlyToTheSavedNameExactly)
{
    using N = std::optional<std::string>;
    // This is the one accepted combination; the lines below change its flags one at a time, then
    // the names. The last of them differs only in letter case and is still refused.
    EXPECT_TRUE(P::shouldReconnectDirectly(false, false, true, N("Live A"), N("Live A")));
    EXPECT_FALSE(P::shouldReconnectDirectly(true, false, true, N("Live A"), N("Live A")));
    EXPECT_FALSE(P::shouldReconnectDirectly(false, true, true, N("Live A"), N("Live A")));
    EXPECT_FALSE(P::shouldReconnectDirectly(false, false, false, N("Live A"), N("Live A")));
    EXPECT_FALSE(P::shouldReconnectDirectly(false, false, true, N(""), N("")));
    EXPECT_FALSE(P::shouldReconnectDirectly(false, false, true, std::nullopt, N("Live A")));
    EXPECT_FALSE(P::shouldReconnectDirectly(false, false, true, N("Live A"), std::nullopt));
    EXPECT_FALSE(P::shouldReconnectDirectly(false, false, true, N("live a"), N("Live A")));
}

TEST(ConnectionAttemptPolicyTest, SmallRules)
{
    EXPECT_TRUE(P::shouldAcceptDidConnect(false, true));
    EXPECT_FALSE(P::shouldAcceptDidConnect(true, true));
    EXPECT_FALSE(P::shouldAcceptDidConnect(false, false));
    // The stand-down needs the second flag, and the third cancels it even when the first two are
    // set.
    EXPECT_TRUE(P::shouldStandDownInsteadOfReconnect(true, true, false));
    EXPECT_FALSE(P::shouldStandDownInsteadOfReconnect(true, true, true));
    EXPECT_FALSE(P::shouldStandDownInsteadOfReconnect(true, false, false));
    EXPECT_TRUE(P::shouldRunSecurePairingWait(true, true));
    EXPECT_FALSE(P::shouldRunSecurePairingWait(true, false));
    EXPECT_TRUE(P::shouldSendPairSelect(true, true));
    EXPECT_FALSE(P::shouldSendPairSelect(false, true));
    // Starting from this accepted row, setting the second flag or clearing the third is enough to
    // end the rejection.
    EXPECT_TRUE(P::isOwnerRejection(true, false, true));
    EXPECT_FALSE(P::isOwnerRejection(true, true, true));
    EXPECT_FALSE(P::isOwnerRejection(true, false, false));
    EXPECT_TRUE(P::pairingInfoConfirmsOwner(true));
    EXPECT_FALSE(P::pairingInfoConfirmsOwner(false));
    // A known first value decides alone, even when the second argument says otherwise. The second
    // is consulted when the first is nullopt.
    EXPECT_TRUE(P::isSecurePairingTarget(true, false));
    EXPECT_FALSE(P::isSecurePairingTarget(false, true));
    EXPECT_TRUE(P::isSecurePairingTarget(std::nullopt, true));
}

TEST(ConnectionAttemptPolicyTest, YieldAddsTheMarginToTheWindowAndSaturates)
{
    // A window of zero or less does not give the bare 30000 margin but a fixed 150000, and the
    // smallest 64-bit value takes the same path without wrapping.
    EXPECT_EQ(P::yieldMs(0), 150000);
    EXPECT_EQ(P::yieldMs(-5), 150000);
    EXPECT_EQ(P::yieldMs(int64Min), 150000);
    // The margin is 30000, so 1 gives 30001 and 60000 gives 90000.
    EXPECT_EQ(P::yieldMs(1), 30001);
    EXPECT_EQ(P::yieldMs(60000), 90000);
    // Adding 30000 here would pass the 64-bit limit, so the result stays at the maximum and does
    // not turn negative.
    EXPECT_EQ(P::yieldMs(int64Max - 10), int64Max);
}

TEST(ConnectionAttemptPolicyTest, PersistedYieldRemainingTrustsOnlyAPauseAtMostWhole)
{
    // The arguments are the stored end, the present time and the longest believable pause. 1150 -
    // 1000 leaves 150, which is accepted at a limit of 150; with a limit of 149 the stored end is
    // not believed and nothing remains.
    EXPECT_EQ(P::persistedYieldRemainingMs(1150, 1000, 150), 150);
    EXPECT_EQ(P::persistedYieldRemainingMs(1150, 1000, 149), 0);
    EXPECT_EQ(P::persistedYieldRemainingMs(1150, 1150, 150), 0);
    // A stored end of 0 counts as no pause, although the difference of 1000 would fit well within
    // the limit.
    EXPECT_EQ(P::persistedYieldRemainingMs(0, -1000, 150000), 0);
    EXPECT_EQ(P::persistedYieldRemainingMs(1150, 1000, 0), 0);
    // The true difference does not fit in 64 bits and is held at the maximum. That equals the
    // limit here, so it passes; against a limit of 150000 on the next line it is far too long and
    // gives 0.
    EXPECT_EQ(P::persistedYieldRemainingMs(int64Max, int64Min, int64Max), int64Max);
    EXPECT_EQ(P::persistedYieldRemainingMs(int64Max, int64Min, 150000), 0);
}

TEST(ConnectionAttemptPolicyTest, ReadinessAtGlassesReady)
{
    using R = P::Readiness;
    // With the first flag clear the answer is ready, whatever is unknown. With it set, a second
    // value of false or a set fourth flag also gives ready. An unknown second value waits for the
    // pairing info, unless the third flag is set, which moves the wait on to the owner commit.
    EXPECT_EQ(P::readinessAtGlassesReady(false, std::nullopt, false, false), R::ready);
    EXPECT_EQ(P::readinessAtGlassesReady(true, true, true, true), R::ready);
    EXPECT_EQ(P::readinessAtGlassesReady(true, false, true, false), R::ready);
    EXPECT_EQ(P::readinessAtGlassesReady(true, true, false, false), R::awaitOwnerCommit);
    EXPECT_EQ(P::readinessAtGlassesReady(true, std::nullopt, true, false), R::awaitOwnerCommit);
    EXPECT_EQ(P::readinessAtGlassesReady(true, std::nullopt, false, false), R::awaitPairingInfo);
}

TEST(ConnectionAttemptPolicyTest, StaleBondPromptWaitsThirtySeconds)
{
    EXPECT_FALSE(P::shouldPromptToForgetStaleIosBond(false, 0, 1000));
    // One second after time 0 would be too early for a repeat, so a stored 0 has to mean that no
    // prompt was shown yet.
    EXPECT_TRUE(P::shouldPromptToForgetStaleIosBond(true, 0, 1));
    // The limit is inclusive: 130.0 - 100.0 is exactly 30 and prompts, while 129.9 falls just
    // short.
    EXPECT_TRUE(P::shouldPromptToForgetStaleIosBond(true, 100.0, 130.0));
    EXPECT_FALSE(P::shouldPromptToForgetStaleIosBond(true, 100.0, 129.9));
    // A prompt stored in the future (the clock set back since) holds back no prompt for the time the clock lost.
    EXPECT_TRUE(P::shouldPromptToForgetStaleIosBond(true, 3700.0, 100.0));
}

TEST(OwnerRejectionStreakTest, CountsAttemptsNotCallbacks)
{
    VorlenLiveOwnerRejectionStreak streak;
    // The calls at 1000 and 1500 come less than 2 s after the one at 0, so they count as further
    // callbacks of the same attempt and the count stays at 1.
    EXPECT_FALSE(streak.record(0));
    EXPECT_FALSE(streak.record(1000));
    EXPECT_FALSE(streak.record(1500));
    EXPECT_EQ(streak.count, 1);
    EXPECT_EQ(streak.lastAtMs, 0); // a rejection of the same attempt does not move the streak
}

TEST(OwnerRejectionStreakTest, NeedsThreeRejectionsOverFortyFiveSeconds)
{
    VorlenLiveOwnerRejectionStreak streak;
    EXPECT_FALSE(streak.record(0));
    EXPECT_FALSE(streak.record(20000));
    EXPECT_FALSE(streak.record(40000));
    // Three rejections are counted, yet they span only 40 s. Count and span must both be met, so
    // the answer turns true with the call at 45000, which is 45 s after the first.
    EXPECT_EQ(streak.count, 3);
    EXPECT_TRUE(streak.record(45000));
    EXPECT_TRUE(streak.reached(45000));
    // Within 2 s of the last one it changes nothing but still answers.
    EXPECT_TRUE(streak.record(46000));
    EXPECT_EQ(streak.count, 4);
}

TEST(OwnerRejectionStreakTest, AGapOfMoreThanNinetySecondsStartsOver)
{
    VorlenLiveOwnerRejectionStreak streak;
    streak.record(0);
    streak.record(20000);
    // The gap is 110001 - 20000 = 90001 ms, one past the limit, so this rejection becomes the
    // first of a new streak.
    EXPECT_FALSE(streak.record(110001));
    EXPECT_EQ(streak.count, 1);
    EXPECT_EQ(streak.firstAtMs, 110001);
    streak.reset();
    EXPECT_EQ(streak, VorlenLiveOwnerRejectionStreak{});
}

TEST(OwnerRejectionStreakTest, ExtremeTimesDoNotWrap)
{
    VorlenLiveOwnerRejectionStreak streak;
    streak.record(int64Min);
    // The difference overflows: wrapped, it would read as the same attempt; saturated, it is a long gap.
    EXPECT_FALSE(streak.record(int64Max));
    EXPECT_EQ(streak.count, 1);
    // The count would be 1 in either case, so this is the check that tells a new streak from a
    // repeat of the old attempt, which would have kept the smallest value as its start.
    EXPECT_EQ(streak.firstAtMs, int64Max);
    EXPECT_FALSE(streak.reached(int64Min));
}

TEST(PendingReconnectTest, TimersOfOlderAttemptsLoseOwnership)
{
    VorlenLivePendingReconnect ticket;
    // Before the first arm() not even 0 is owned, so an id left at zero cannot pass for a live
    // one.
    EXPECT_FALSE(ticket.owns(0));
    const auto first = ticket.arm();
    EXPECT_EQ(first, 1);
    EXPECT_TRUE(ticket.owns(first));
    // Clearing ends the ownership but does not restart the numbering. The next arm() gives 2, so a
    // late timer still holding 1 cannot be taken for the new attempt.
    ticket.clear();
    EXPECT_FALSE(ticket.owns(first));
    const auto second = ticket.arm();
    EXPECT_EQ(second, 2);
    EXPECT_FALSE(ticket.owns(first));
    EXPECT_TRUE(ticket.owns(second));
}

} // namespace
} // namespace vorlen::live
