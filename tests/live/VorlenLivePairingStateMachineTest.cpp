/*
 * Drives the pairing state machine through notices, advertisements, authentication failures, clock
 * ticks and restores, and checks the transition a step returns along with the state it leaves. A
 * transition holds an effect for the caller, a changed flag and a note. The main path pauses for a
 * window, ends the pause by notice, deadline or cleared flag, reads one advertisement as the
 * takeover check, and may then arm a single verification attempt. Later tests turn the same fields
 * into a JSON record and back. Time is an argument in milliseconds, so exact limits can be tested.
 */
#include "vorlen/live/pairing/VorlenLivePairingStateMachine.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

namespace vorlen::live {
namespace {

using Effect = VorlenLivePairingEffect;
using State = VorlenLivePairingState;
using T = VorlenLivePairingTransition;
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();

// A machine bound to "Live A" and paused for window 5 from time 1000 (ends at 151000).
VorlenLivePairingStateMachine pausedForWindow5()
{
    VorlenLivePairingStateMachine m;
    m.bindDevice("Live A");
    m.onEnteringPairingMode(std::nullopt, 5, true, false, "", 1000);
    return m;
}

// Paused for window 5, then ended by its deadline: the takeover check is due.
VorlenLivePairingStateMachine afterDeadlineOfWindow5()
{
    auto m = pausedForWindow5();
    // A tick at the deadline itself is enough. It leaves 5 as the ended window, which a later
    // owner change has to match.
    m.onTick(151000);
    return m;
}

TEST(PairingStateMachineTest, EnteringPairingModePausesOncePerWindow)
{
    VorlenLivePairingStateMachine m;
    // No length is given, so the default pause of 150000 ms runs from 1000 to 151000. The third
    // argument is false, yet the notice still pauses because it names a window.
    EXPECT_EQ(m.onEnteringPairingMode(std::nullopt, 5, false, false, "Live A", 1000),
              (T{Effect::pause, true, "pairing_mode window=5 pause=150000ms"}));
    EXPECT_EQ(m.state, State::pairingMode(5, 151000));
    EXPECT_EQ(m.pauseMs, 150000);
    EXPECT_EQ(m.pausedAtMs, 1000);
    EXPECT_EQ(m.deviceId, "Live A");
    EXPECT_TRUE(m.isPaused());
    EXPECT_FALSE(m.allowsAutomaticReconnect());
    // 151000 - 150000 leaves 1000. Past the deadline the remainder stops at 0 and does not go
    // negative.
    EXPECT_EQ(m.remainingPauseMs(150000), 1000);
    EXPECT_EQ(m.remainingPauseMs(200000), 0);

    // The repeated notice carries a length and a later time, but the deadline must not move, or a
    // notice sent again and again could stretch the pause.
    EXPECT_EQ(m.onEnteringPairingMode(60000, 5, false, false, "", 2000),
              (T{Effect::none, false, "duplicate notice for window 5"}));
    EXPECT_EQ(m.state, State::pairingMode(5, 151000));

    // Another window replaces the pause.
    EXPECT_EQ(m.onEnteringPairingMode(60000, 6, false, false, "", 3000).effect, Effect::pause);
    // A given length gets 30000 ms on top: 3000 + 60000 + 30000 = 93000.
    EXPECT_EQ(m.state, State::pairingMode(6, 93000));
}

// Without a window id the third argument decides: true pauses under the id -1, false goes to
// rejection.
TEST(PairingStateMachineTest, EnteringPairingModeWithoutWindow)
{
    VorlenLivePairingStateMachine retained;
    EXPECT_EQ(retained.onEnteringPairingMode(std::nullopt, std::nullopt, true, false, "", 0).effect, Effect::pause);
    EXPECT_EQ(retained.state, State::pairingMode(-1, 150000));
    // The id -1 names no real window, so an end notice for 42 still resumes. No ended window is
    // kept afterwards, as there is no id that an owner change could match.
    EXPECT_EQ(retained.onPairingModeEnded("done", 42), (T{Effect::resume, true, "pairing_mode_ended reason=done"}));
    EXPECT_TRUE(retained.state.isNormal());
    EXPECT_EQ(retained.endedWindowId, std::nullopt);

    VorlenLivePairingStateMachine notRetained;
    // Starts out rejected with a streak already counted, to show that the entry still reports a
    // reject and clears the streak.
    notRetained.state = State::rejected();
    notRetained.streak.record(0);
    EXPECT_EQ(notRetained.onEnteringPairingMode(std::nullopt, std::nullopt, false, false, "", 0),
              (T{Effect::reject, true, "forget_on_entry"}));
    EXPECT_TRUE(notRetained.state.isRejected());
    EXPECT_EQ(notRetained.streak, VorlenLiveOwnerRejectionStreak{});
}

TEST(PairingStateMachineTest, ANoticeDuringAnExplicitAttemptOnlyRebinds)
{
    VorlenLivePairingStateMachine m;
    // The fourth argument marks an explicit attempt. With false in its place, the same kind of
    // notice led to rejection in the test for entering without a window.
    EXPECT_EQ(m.onEnteringPairingMode(std::nullopt, std::nullopt, false, true, "Live B", 0),
              (T{Effect::none, false, "notice during an explicit attempt"}));
    EXPECT_EQ(m.deviceId, "Live B");
    EXPECT_TRUE(m.state.isNormal());
}

TEST(PairingStateMachineTest, AHugeWindowSaturatesTheDeadline)
{
    VorlenLivePairingStateMachine m;
    // Adding 30000 ms to int64Max would overflow, which is undefined for signed integers, so the
    // pause length and the deadline both stop at int64Max.
    m.onEnteringPairingMode(int64Max, 1, true, false, "", 1000);
    EXPECT_EQ(m.pauseMs, int64Max);
    EXPECT_EQ(m.state, State::pairingMode(1, int64Max));
    EXPECT_EQ(m.onTick(int64Max - 1).note, "pause continues");
    // The deadline minus the smallest time does not fit in 64 bits either, and the result is held
    // at int64Max.
    EXPECT_EQ(m.remainingPauseMs(std::numeric_limits<std::int64_t>::min()), int64Max);
}

TEST(PairingStateMachineTest, PairingModeEndedMatchesTheWindow)
{
    auto m = pausedForWindow5();
    // An end notice for another window must not cut this pause short. Once window 5 has ended, a
    // second notice for it finds nothing to end.
    EXPECT_EQ(m.onPairingModeEnded(std::nullopt, 6), (T{Effect::none, false, "ended window 6 is not 5"}));
    EXPECT_EQ(m.onPairingModeEnded(std::nullopt, 5), (T{Effect::resume, true, "pairing_mode_ended reason="}));
    EXPECT_EQ(m.onPairingModeEnded("again", 5), (T{Effect::none, false, "not paused"}));
}

TEST(PairingStateMachineTest, TickResumesExactlyAtTheDeadline)
{
    auto m = pausedForWindow5();
    EXPECT_EQ(m.onTick(150999), (T{Effect::none, false, "pause continues"}));
    EXPECT_EQ(m.onTick(151000), (T{Effect::resume, true, "pause deadline passed"}));
    EXPECT_TRUE(m.state.isNormal());
    // The window id outlives the pause, because an advertisement may still report an owner change
    // for it. The start time goes with the pause.
    EXPECT_EQ(m.endedWindowId, 5);
    EXPECT_EQ(m.pausedAtMs, std::nullopt);
    EXPECT_TRUE(m.awaitingTakeoverCheck());
    EXPECT_EQ(m.onTick(151001), (T{Effect::none, false, "not paused"}));
}

TEST(PairingStateMachineTest, AClearedFlagResumesAfterTheGrace)
{
    auto m = pausedForWindow5();
    // The pause began at 1000, so 3999 is 2999 ms in and too early, while 4000 is exactly 3000 ms
    // in and ends it. The grace keeps an advertisement without the flag, read just after the
    // notice, from ending the pause at once.
    EXPECT_EQ(m.onAdvertisement(false, false, std::nullopt, 3999), (T{Effect::none, false, "advert"}));
    EXPECT_TRUE(m.isPaused());
    EXPECT_EQ(m.onAdvertisement(false, false, std::nullopt, 4000), (T{Effect::resume, true, "pairing flag cleared"}));
    EXPECT_EQ(m.endedWindowId, 5);
    EXPECT_TRUE(m.takeoverAdvertRead); // the same advertisement already served as the takeover check
    EXPECT_FALSE(m.awaitingTakeoverCheck());
}

TEST(PairingStateMachineTest, ARestoredPauseEndsAtTheFirstClearedFlag)
{
    VorlenLivePairingStateMachine m;
    // Setting only the state leaves pausedAtMs empty, as a restore does. With no start to measure
    // from, the grace does not apply and the pause ends even at time 1.
    m.state = State::pairingMode(9, 500000);
    EXPECT_EQ(m.onAdvertisement(false, false, std::nullopt, 1).effect, Effect::resume);
    EXPECT_EQ(m.endedWindowId, 9);
}

TEST(PairingStateMachineTest, AnOwnerChangeForTheEndedWindowGrantsOneVerification)
{
    auto m = afterDeadlineOfWindow5();
    // The third argument, 5, equals the ended window, which is what turns the owner flag into a
    // verification. The effect stays none: the attempt is armed here, not started.
    EXPECT_EQ(m.onAdvertisement(false, true, 5, 152000),
              (T{Effect::none, false, "owner_changed for window 5 \u2014 one verification attempt"}));
    EXPECT_TRUE(m.verificationArmed);
    EXPECT_EQ(m.verifiedWindowId, 5);
    // Advertisements repeat, so the same report a second later must not grant another attempt.
    EXPECT_EQ(m.onAdvertisement(false, true, 5, 153000), (T{Effect::none, false, "advert"}));
    EXPECT_EQ(m.verifiedWindowId, 5);
}

TEST(PairingStateMachineTest, AnOwnerChangeForAnotherWindowOnlyReadsTheCheck)
{
    auto m = afterDeadlineOfWindow5();
    // Window 6 does not match the ended window 5, yet this advertisement still uses up the
    // takeover check.
    EXPECT_EQ(m.onAdvertisement(false, true, 6, 152000).note, "advert");
    EXPECT_FALSE(m.verificationArmed);
    EXPECT_TRUE(m.takeoverAdvertRead);
    EXPECT_FALSE(m.awaitingTakeoverCheck());
}

TEST(PairingStateMachineTest, BothNotesJoinWhenTheClearedFlagAlsoReportsTheOwnerChange)
{
    auto m = pausedForWindow5();
    // One advertisement takes two steps, and their order matters. At 5000 the grace is over, so
    // the pause ends and 5 becomes the ended window; only then can the owner change for 5 match
    // it. The notes are joined in that order.
    EXPECT_EQ(
        m.onAdvertisement(false, true, 5, 5000),
        (T{Effect::resume, true, "pairing flag cleared; owner_changed for window 5 \u2014 one verification attempt"}));
}

TEST(PairingStateMachineTest, AuthRejectionRules)
{
    // The machine is held by value, so the two rows built from pairingAdvert do not affect each
    // other.
    struct Case {
        const char* what;
        VorlenLivePairingStateMachine machine;
        bool secure, explicitAttempt;
        std::int64_t now;
        T expected;
    };
    VorlenLivePairingStateMachine normal;
    VorlenLivePairingStateMachine rejected;
    rejected.state = State::rejected();
    VorlenLivePairingStateMachine pairingAdvert;
    // Seeing the pairing flag does not pause the machine, so these rows test the advertisement
    // rule and not the paused one. The sighting from time 1000 counts for 10000 ms: 11000 is still
    // fresh, 11001 is stale and the rejection counts.
    pairingAdvert.onAdvertisement(true, false, std::nullopt, 1000);
    auto armed = afterDeadlineOfWindow5();
    armed.onAdvertisement(false, true, 5, 152000);

    const Case cases[] = {
        {"legacy", normal, false, false, 0, {Effect::none, false, "legacy firmware"}},
        {"explicit", normal, true, true, 0, {Effect::none, false, "explicit attempt"}},
        {"paused", pausedForWindow5(), true, false, 2000, {Effect::none, false, "pairing_mode in effect"}},
        {"rejected", rejected, true, false, 0, {Effect::none, false, "already rejected"}},
        {"fresh pairing advert",
         pairingAdvert,
         true,
         false,
         11000,
         {Effect::none, false, "advertisement shows pairing mode"}},
        {"stale pairing advert",
         pairingAdvert,
         true,
         false,
         11001,
         {Effect::none, false, "counted toward the rejection streak"}},
        {"armed", armed, true, false, 153000, {Effect::reject, true, "owner_changed_verification_failed"}},
        {"first of a streak", normal, true, false, 0, {Effect::none, false, "counted toward the rejection streak"}},
    };
    // Copies the case, because the array is const while onAuthRejection changes the machine.
    for (auto c : cases) {
        EXPECT_EQ(c.machine.onAuthRejection(c.secure, c.explicitAttempt, c.now), c.expected) << c.what;
        // Only the armed row rejects at once. Its attempt is spent, and the window id stays behind
        // as a mark that window 5 has had its verification.
        if (c.expected.effect == Effect::reject) {
            EXPECT_TRUE(c.machine.state.isRejected()) << c.what;
            EXPECT_FALSE(c.machine.verificationArmed) << c.what;
            EXPECT_EQ(c.machine.verifiedWindowId, 5) << c.what;
        }
    }
}

TEST(PairingStateMachineTest, AStreakOfRejectionsStandsThePhoneDown)
{
    VorlenLivePairingStateMachine m;
    m.onAuthRejection(true, false, 0);
    m.onAuthRejection(true, false, 20000);
    m.onAuthRejection(true, false, 40000);
    // Three rejections spread over 40000 ms do not stand the phone down yet; the fourth, 45000 ms
    // after the first, does. The count then returns to 0, so these failures do not carry over into
    // a new streak.
    EXPECT_TRUE(m.state.isNormal());
    EXPECT_EQ(m.onAuthRejection(true, false, 45000), (T{Effect::reject, true, "auth_rejection_streak"}));
    EXPECT_FALSE(m.allowsAutomaticReconnect());
    EXPECT_EQ(m.streak.count, 0);
}

TEST(PairingStateMachineTest, AFailedConnectUsesUpTheVerification)
{
    auto m = afterDeadlineOfWindow5();
    m.onAdvertisement(false, true, 5, 152000);
    // A connection that fails before an authentication answer still spends the attempt. If it
    // stayed armed, a later auth rejection would be taken as its result and reject at once.
    EXPECT_EQ(m.onConnectAttemptFailed(),
              (T{Effect::none, false, "verification attempt failed without an auth verdict"}));
    EXPECT_FALSE(m.verificationArmed);
    EXPECT_EQ(m.verifiedWindowId, 5);
    EXPECT_EQ(m.onConnectAttemptFailed(), (T{Effect::none, false, "no verification"}));
}

TEST(PairingStateMachineTest, SessionReady)
{
    auto paused = pausedForWindow5();
    // The pause ends with changed set but no resume effect, since a session is already up.
    EXPECT_EQ(paused.onSessionReady(false), (T{Effect::none, true, "glasses admitted this phone"}));
    EXPECT_TRUE(paused.state.isNormal());
    EXPECT_EQ(paused.pausedAtMs, std::nullopt);

    VorlenLivePairingStateMachine rejected;
    rejected.state = State::rejected();
    // A session that was not an explicit pair leaves the rejection standing; the explicit one
    // lifts it.
    EXPECT_EQ(rejected.onSessionReady(false), (T{Effect::none, false, "ready"}));
    EXPECT_TRUE(rejected.state.isRejected());
    EXPECT_EQ(rejected.onSessionReady(true), (T{Effect::none, true, "explicit pair succeeded"}));
    EXPECT_TRUE(rejected.state.isNormal());

    auto armed = afterDeadlineOfWindow5();
    armed.onAdvertisement(false, true, 5, 152000);
    armed.streak.record(152000);
    // Changed is false because the state was already normal, although the armed attempt, the ended
    // window and the streak are all cleared. The flag alone therefore does not tell whether
    // persisted fields have moved.
    EXPECT_EQ(armed.onSessionReady(false), (T{Effect::none, false, "ready"}));
    EXPECT_FALSE(armed.verificationArmed);
    EXPECT_EQ(armed.endedWindowId, std::nullopt);
    EXPECT_EQ(armed.streak, VorlenLiveOwnerRejectionStreak{});
}

TEST(PairingStateMachineTest, ForgetClearsAndUnbinds)
{
    VorlenLivePairingStateMachine normal;
    normal.bindDevice("Live A");
    EXPECT_EQ(normal.onForget(), (T{Effect::none, false, "forget"}));
    EXPECT_EQ(normal.deviceId, "");

    auto paused = pausedForWindow5();
    EXPECT_EQ(paused.onForget(), (T{Effect::none, true, "forget"}));
    EXPECT_TRUE(paused.state.isNormal());
    EXPECT_EQ(paused.pauseMs, 0);
    // The binding, the window and the pause length are all gone, so there is nothing left to
    // store.
    EXPECT_EQ(paused.persisted(), nlohmann::json::object());
}

TEST(PairingStateMachineTest, BindDevice)
{
    VorlenLivePairingStateMachine m;
    EXPECT_EQ(m.bindDevice(""), (T{Effect::none, false, "same glasses"}));
    EXPECT_EQ(m.bindDevice("Live A"), (T{Effect::none, false, "bound"}));
    EXPECT_EQ(m.bindDevice("Live A"), (T{Effect::none, false, "same glasses"}));
    m.state = State::rejected();
    m.verifiedWindowId = 3;
    // The rejection and the verified window belong to the glasses they arose with, so moving to
    // Live B drops both. Moving on to Live C gives the same note, but changed is false because the
    // state was already normal.
    EXPECT_EQ(m.bindDevice("Live B"), (T{Effect::none, true, "record moved to other glasses"}));
    EXPECT_TRUE(m.state.isNormal());
    EXPECT_EQ(m.verifiedWindowId, std::nullopt);
    EXPECT_EQ(m.deviceId, "Live B");
    EXPECT_EQ(m.bindDevice("Live C"), (T{Effect::none, false, "record moved to other glasses"}));
}

TEST(PairingStateTest, MapsAndDescriptions)
{
    EXPECT_EQ(State::normal().toMap(), (nlohmann::json{{"state", "normal"}}));
    EXPECT_EQ(State::rejected().toMap(), (nlohmann::json{{"state", "pairing_rejected"}}));
    // The window id and the end appear only in the paused map; the other two states consist of
    // their name alone.
    EXPECT_EQ(State::pairingMode(7, 99).toMap(),
              (nlohmann::json{{"state", "pairing_mode"}, {"windowId", 7}, {"endsAtMs", 99}}));
    EXPECT_EQ(State::normal().describe(), "normal");
    EXPECT_EQ(State::rejected().describe(), "pairing_rejected");
    EXPECT_EQ(State::pairingMode(-1, 150000).describe(), "pairing_mode(window=-1, endsAtMs=150000)");
    EXPECT_NE(State::pairingMode(1, 2), State::pairingMode(1, 3));
}

TEST(PairingRecordTest, PersistedHoldsWhatIsSet)
{
    auto m = pausedForWindow5();
    // The start of the pause and the rejection streak are not part of the record, so neither
    // survives a restart.
    EXPECT_EQ(m.persisted(), (nlohmann::json{{"pairing_v4_device_id", "Live A"},
                                             {"pairing_v4_state", "pairing_mode"},
                                             {"pairing_v4_window_id", 5},
                                             {"pairing_v4_ends_at_ms", 151000},
                                             {"pairing_v4_pause_ms", 150000}}));
    // Once the pause is over, its state, window, end and length leave the record and the ended
    // window takes their place. A normal state has no entry of its own.
    m.onTick(151000);
    m.onAdvertisement(false, true, 5, 152000);
    // An armed verification keeps its window out of the record, so a restart grants it again.
    EXPECT_EQ(m.persisted(), (nlohmann::json{{"pairing_v4_device_id", "Live A"}, {"pairing_v4_ended_window_id", 5}}));
    m.onConnectAttemptFailed();
    // The attempt is spent, so the verified window is now written and a restart does not grant it
    // a second time.
    EXPECT_EQ(m.persisted()["pairing_v4_verified_window_id"], 5);
    m.state = State::rejected();
    EXPECT_EQ(m.persisted()["pairing_v4_state"], "pairing_rejected");
    EXPECT_FALSE(m.persisted().contains("pairing_v4_window_id"));
}

// One stored record, the glasses id that it is compared with, and the transition and state that
// must come out.
struct RestoreCase {
    const char* what;
    nlohmann::json values;
    std::string saved;
    T expected;
    State state;
};

class PairingRecordRestoreTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(PairingRecordRestoreTest, Restores)
{
    const auto& c = GetParam();
    VorlenLivePairingStateMachine m;
    // Puts in a streak first, so the last check shows that restore clears it and does not merely
    // find it empty.
    m.streak.record(5);
    EXPECT_EQ(m.restore(c.values, c.saved, 1000000), c.expected) << c.what;
    EXPECT_EQ(m.state, c.state) << c.what;
    EXPECT_EQ(m.pausedAtMs, std::nullopt) << c.what;
    EXPECT_EQ(m.streak, VorlenLiveOwnerRejectionStreak{}) << c.what;
}

using J = nlohmann::json;
// Takes JSON values instead of integers, so a row can place text, null or a fraction where a
// number belongs.
const auto pauseRecord = [](J endsAt, J pause) {
    return J{{"pairing_v4_device_id", "Live A"},
             {"pairing_v4_state", "pairing_mode"},
             {"pairing_v4_window_id", 4},
             {"pairing_v4_ends_at_ms", endsAt},
             {"pairing_v4_pause_ms", pause}};
};

// With now at 1000000, a pause comes back only if the time left fits its own length. An end at
// 1040000 leaves 40000 of 150000 ms and fits; 1160000 leaves 160000, more than the pause ever had,
// and counts as ended. A null length takes the default 150000, so 100000 ms left still fits. An
// end that is text or too large for an integer also counts as ended, while a state or legacy phase
// of the wrong type is treated as absent.
INSTANTIATE_TEST_SUITE_P(
    Table, PairingRecordRestoreTest,
    ::testing::Values(
        RestoreCase{"nothing", J::object(), "", {Effect::none, false, "restored normal"}, State::normal()},
        RestoreCase{
            "not a dictionary", J::array({1}), "Live A", {Effect::none, false, "restored normal"}, State::normal()},
        RestoreCase{"rejected",
                    J{{"pairing_v4_state", "pairing_rejected"}},
                    "",
                    {Effect::reject, true, "restored rejected"},
                    State::rejected()},
        RestoreCase{"state of the wrong type",
                    J{{"pairing_v4_state", 3}},
                    "",
                    {Effect::none, false, "restored normal"},
                    State::normal()},
        RestoreCase{"pause with time left",
                    pauseRecord(1040000, 150000),
                    "Live A",
                    {Effect::pause, true, "restored pairing_mode window=4 remaining=40000ms"},
                    State::pairingMode(4, 1040000)},
        RestoreCase{"fractional numbers cut toward zero",
                    pauseRecord(1040000.9, 150000.5),
                    "",
                    {Effect::pause, true, "restored pairing_mode window=4 remaining=40000ms"},
                    State::pairingMode(4, 1040000)},
        RestoreCase{"more left than the pause",
                    pauseRecord(1160000, 150000),
                    "Live A",
                    {Effect::none, false, "persisted pause ended while the app was away"},
                    State::normal()},
        RestoreCase{"end as text",
                    pauseRecord("1040000", 150000),
                    "",
                    {Effect::none, false, "persisted pause ended while the app was away"},
                    State::normal()},
        RestoreCase{"end beyond the integer range",
                    pauseRecord(1e300, 150000),
                    "",
                    {Effect::none, false, "persisted pause ended while the app was away"},
                    State::normal()},
        RestoreCase{"no pause length takes the default",
                    pauseRecord(1100000, nullptr),
                    "",
                    {Effect::pause, true, "restored pairing_mode window=4 remaining=100000ms"},
                    State::pairingMode(4, 1100000)},
        RestoreCase{"other glasses",
                    J{{"pairing_v4_device_id", "Live B"}, {"pairing_v4_state", "pairing_rejected"}},
                    "Live A",
                    {Effect::none, false, "record belongs to other glasses"},
                    State::normal()},
        RestoreCase{"legacy stand-down",
                    J{{"vorlen_live_previous_owner_rejection_phase", "any"}},
                    "",
                    {Effect::reject, true, "migrated legacy stand-down"},
                    State::rejected()},
        RestoreCase{"legacy phase not text",
                    J{{"vorlen_live_previous_owner_rejection_phase", 1}},
                    "",
                    {Effect::none, false, "restored normal"},
                    State::normal()}));

TEST(PairingRecordTest, RestoreKeepsWindowsAndBinding)
{
    VorlenLivePairingStateMachine m;
    // 2000000 - 1000000 leaves 1000000 ms, more than the 150000 ms pause, so the pause is taken as
    // ended and not resumed.
    m.restore(pauseRecord(2000000, 150000), "Live A", 1000000);
    EXPECT_EQ(m.endedWindowId, 4); // the pause ran out while away: its takeover check is still due
    EXPECT_EQ(m.deviceId, "Live A");

    VorlenLivePairingStateMachine other;
    // The record names Live B while Live A is passed in, so its ended window is dropped and only
    // the new binding remains.
    other.restore(J{{"pairing_v4_device_id", "Live B"}, {"pairing_v4_ended_window_id", 2}}, "Live A", 0);
    EXPECT_EQ(other.persisted(), (J{{"pairing_v4_device_id", "Live A"}}));

    VorlenLivePairingStateMachine unbound;
    unbound.restore(J{{"pairing_v4_device_id", ""}, {"pairing_v4_verified_window_id", 8}}, "Live A", 0);
    EXPECT_EQ(unbound.deviceId, "");
    EXPECT_EQ(unbound.verifiedWindowId, 8);
}

} // namespace
} // namespace vorlen::live
