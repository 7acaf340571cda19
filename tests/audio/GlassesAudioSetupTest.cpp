/*
 * Checks the tracker that decides what to tell the user while the glasses' audio link is being set
 * up. A test starts a phase at a given time, feeds in link reports and calls evaluate with two
 * flags and the current time in milliseconds. The decision holds a state and, while a phase is
 * still running, the time at which it expires. Time is passed in as plain numbers, so no clock or
 * loop is needed. The last test covers the map form of the states.
 */
#include "vorlen/audio/GlassesAudioSetup.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using State = GlassesAudioSetupState;
using Phase = GlassesAudioSetupPhase;
using Decision = GlassesAudioSetupDecision;

// The grace time is 10000 ms for reconnect, 8000 ms for pairing(true) and none for pairing(false).
// A deadline is the start plus that time, so reconnect from 1000 gives 11000, and reaching it
// exactly already counts as expired: 10999 still connects, 11000 asks the user.
TEST(GlassesAudioSetup, DeadlinesOfEachPhase)
{
    struct Case {
        Phase phase;
        std::int64_t start, now;
        Decision expected;
    };
    const Case cases[] = {
        {Phase::reconnect(), 1000, 1000, {State::connecting(), 11000}},
        {Phase::reconnect(), 1000, 10999, {State::connecting(), 11000}},
        {Phase::reconnect(), 1000, 11000, {State::needsUserConnectInSettings(), std::nullopt}},
        {Phase::pairing(true), 0, 7999, {State::connecting(), 8000}},
        {Phase::pairing(true), 0, 8000, {State::needsUserConnectInSettings(), std::nullopt}},
        {Phase::pairing(false), 500, 500, {State::needsUserConnectInSettings(), std::nullopt}},
        {Phase::pairing(false), 500, 499, {State::connecting(), 500}},
    };
    for (auto& c : cases) {
        GlassesAudioSetupTracker t;
        t.startPhase(c.phase, c.start);
        EXPECT_EQ(t.evaluate(true, false, c.now), c.expected) << c.phase.logName() << " at " << c.now;
    }
}

TEST(GlassesAudioSetup, ReadinessComesFirstAndReportsDecideAudio)
{
    GlassesAudioSetupTracker t;
    // The first flag wins: while it is false the state is idle, even if the second says audio is
    // ready.
    EXPECT_EQ(t.evaluate(false, true, 0), (Decision{State::idle(), std::nullopt}));
    t.classicLink(false, false);
    // With no phase started there is no deadline, so the wait goes on however late it is.
    EXPECT_EQ(t.evaluate(true, false, 999999), (Decision{State::connecting(), std::nullopt}));
    t.startPhase(Phase::pairing(true), 0);
    EXPECT_EQ(t.evaluate(true, false, 10), (Decision{State::connecting(), 8000}));
    // A single true flag in the glasses' own report is enough for connected, although evaluate's
    // audio flag is still false.
    t.classicLink(false, true);
    EXPECT_EQ(t.evaluate(true, false, 10).state, State::connected());
}

TEST(GlassesAudioSetup, LosingTheLinkStartsTheReconnectGraceOnce)
{
    GlassesAudioSetupTracker t;
    t.startPhase(Phase::pairing(false), 0);
    EXPECT_EQ(t.evaluate(true, true, 100).state, State::connected());
    // Audio was ready at 100 and is gone at 5000, so a reconnect phase starts there and ends at
    // 15000. The call at 9000 must keep that deadline; restarting the grace on each call would
    // postpone it forever.
    EXPECT_EQ(t.evaluate(true, false, 5000), (Decision{State::connecting(), 15000}));
    EXPECT_EQ(t.phase, Phase::reconnect());
    EXPECT_EQ(t.evaluate(true, false, 9000), (Decision{State::connecting(), 15000}));

    GlassesAudioSetupTracker u;
    u.startPhase(Phase::pairing(true), 42);
    u.evaluate(true, true, 100);
    // Here the first flag is gone too, which gives idle and leaves the pairing phase and its start
    // time as they were.
    EXPECT_EQ(u.evaluate(false, false, 200).state, State::idle());
    EXPECT_EQ(u.phase, Phase::pairing(true));
    EXPECT_EQ(u.phaseStartedAtMs, 42);
    u.classicLink(true, true);
    u.endSession();
    EXPECT_FALSE(u.glassesReportsClassicLink || u.glassesA2dp || u.glassesHfp);
    EXPECT_EQ(u.state, State::idle());
}

TEST(GlassesAudioSetup, MapForm)
{
    EXPECT_EQ(State::connecting().toMap(), (nlohmann::json{{"state", "connecting"}}));
    EXPECT_EQ(State::needsUser("").toMap(), (nlohmann::json{{"state", "needs_user"}, {"action", ""}}));
    EXPECT_EQ(State::fromMap({{"state", "needs_user"}}), State::needsUserConnectInSettings());
    // A missing action, or one that is not a string, falls back to the connect-in-settings action,
    // while an unfamiliar string is kept as it is.
    EXPECT_EQ(State::fromMap({{"state", "needs_user"}, {"action", 3}}), State::needsUserConnectInSettings());
    EXPECT_EQ(State::fromMap({{"state", "needs_user"}, {"action", "x"}}), State::needsUser("x"));
    EXPECT_EQ(State::fromMap({{"state", "not_applicable"}, {"other", 1}}), State::notApplicable());
    // State names are case-sensitive, and a wrong type, a missing key or a value that is not an
    // object gives no state at all.
    for (auto bad : {nlohmann::json{{"state", "Connected"}}, nlohmann::json{{"state", 1}}, nlohmann::json::object(),
                     nlohmann::json("connected"), nlohmann::json()})
        EXPECT_EQ(State::fromMap(bad), std::nullopt) << bad.dump();
    EXPECT_EQ(State::modelDefault(true), State::notApplicable());
    EXPECT_EQ(State::modelDefault(false), State::idle());
    EXPECT_NE((Decision{State::connecting(), 5000}), (Decision{State::connecting(), std::nullopt}));
    EXPECT_NE(State::needsUser("a"), State::needsUser("b"));
}
