/*
 * Checks the store around the pairing state machine: it restores the record from Defaults once,
 * runs steps through update, and then writes, publishes and logs what changed. A step is a lambda
 * that calls a machine method and returns its transition, passed with a source label that shows up
 * in the log line. Results are read back from the Defaults dictionary, the shared DeviceStore
 * entry and the events recorded on the bridge. A new pause reaches all three, while a step that
 * moves only the streak reaches none.
 */
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace vorlen::live {
namespace {

using J = nlohmann::json;
using Effect = VorlenLivePairingEffect;
using Machine = VorlenLivePairingStateMachine;
// The whole record is one dictionary under this key, so a test can seed it before the store reads
// it.
const std::string recordKey(VorlenLivePairingStateStore::defaultsKey);

class PairingStateStoreTest : public ::testing::Test {
protected:
    static Defaults& defaults() { return Defaults::standard(); }
    VorlenLivePairingStateStore& store() { return record; }
    // Empty as long as nothing has been published, which differs from a published normal state.
    static std::optional<J> published() { return DeviceStore::shared().get("glasses", "pairingState"); }
    std::size_t pairflowLines() const { return log.count("PAIRFLOW: pairing_state"); }

    std::vector<J> events() const { return bridge.all("pairing_state_changed"); }

    // Members are built in this order and destroyed in reverse, so the environment, the log
    // capture and the bridge recorder exist before the store does and outlive it.
    testing::KitTestEnvironment env;
    LogCapture log;
    testing::BridgeRecorder bridge;
    VorlenLivePairingStateStore record;
};

TEST_F(PairingStateStoreTest, FirstRestoreWithNothingStoredPublishesNormal)
{
    const auto t = store().ensureRestored("", 1000);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->note, "restored normal");
    // The normal state is published but adds no entry to the record, so Defaults stays without the
    // key.
    EXPECT_FALSE(defaults().contains(recordKey));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0]["state"], (J{{"state", "normal"}}));
    EXPECT_EQ(published(), (J{{"state", "normal"}}));
    EXPECT_TRUE(log.contains("PAIRFLOW: pairing_state restore note=restored normal state=normal"));

    // Later calls only write the state-store entry again.
    DeviceStore::shared().set("glasses", "pairingState", J("stale"));
    // The second call returns nullopt and raises no event, yet it replaces the stale value, so the
    // entry recovers after something else has overwritten it.
    EXPECT_EQ(store().ensureRestored("", 2000), std::nullopt);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(published(), (J{{"state", "normal"}}));
}

TEST_F(PairingStateStoreTest, ARecordOfOtherGlassesIsClearedAndRebound)
{
    defaults().setDictionary(recordKey,
                             J{{"pairing_v4_device_id", "Live B"}, {"pairing_v4_state", "pairing_rejected"}});
    // The rejection belongs to Live B and must not carry over to Live A: only the new binding is
    // left in the record, and automatic reconnect is allowed.
    EXPECT_EQ(store().ensureRestored("Live A", 0)->note, "record belongs to other glasses");
    EXPECT_EQ(defaults().dictionary(recordKey), (J{{"pairing_v4_device_id", "Live A"}}));
    EXPECT_TRUE(store().allowsAutomaticReconnect());
}

TEST_F(PairingStateStoreTest, LegacyStandDownMigratesAndTheOldKeysGo)
{
    defaults().setString("vorlen_live_previous_owner_rejection_phase", "phase2");
    defaults().setInteger("vorlen_live_previous_owner_rejection_generation", 3);
    defaults().setDouble("vorlen_live_pairing_yield_until_wall_ms", 12345.0);
    const auto t = store().ensureRestored("", 0);
    EXPECT_EQ(*t, (VorlenLivePairingTransition{Effect::reject, true, "migrated legacy stand-down"}));
    // A phase key left behind would stand the phone down again at a later restore, even after an
    // explicit pair had lifted the rejection.
    for (const auto key : Machine::legacyKeys)
        EXPECT_FALSE(defaults().contains(std::string(key))) << key;
    EXPECT_EQ(defaults().dictionary(recordKey), (J{{"pairing_v4_state", "pairing_rejected"}}));
    EXPECT_TRUE(store().isRejected());
    EXPECT_EQ(events().at(0)["state"], (J{{"state", "pairing_rejected"}}));
}

TEST_F(PairingStateStoreTest, ARestoredPauseKeepsItsDeadline)
{
    defaults().setDictionary(recordKey, J{{"pairing_v4_state", "pairing_mode"},
                                          {"pairing_v4_window_id", 7},
                                          {"pairing_v4_ends_at_ms", 1040000},
                                          {"pairing_v4_pause_ms", 150000}});
    // The stored end of 1040000 is kept and no new 150000 ms pause is started, so time spent away
    // counts toward the pause.
    const auto t = store().ensureRestored("", 1000000);
    EXPECT_EQ(t->effect, Effect::pause);
    EXPECT_EQ(t->note, "restored pairing_mode window=7 remaining=40000ms");
    EXPECT_TRUE(store().isPaused());
    EXPECT_EQ(store().remainingPauseMs(1000000), 40000);
    EXPECT_EQ(events().at(0)["state"], (J{{"state", "pairing_mode"}, {"windowId", 7}, {"endsAtMs", 1040000}}));
    EXPECT_EQ(store().describe(), "pairing_mode(window=7, endsAtMs=1040000)");
}

TEST_F(PairingStateStoreTest, KeysItDoesNotOwnSurviveEveryWrite)
{
    defaults().setDictionary(recordKey, J{{"someone_else", 1}, {"pairing_v4_ended_window_id", 2}});
    store().ensureRestored("", 0);
    store().update("connect_by_id", [](Machine& m) { return m.bindDevice("Live A"); });
    store().update("forget", [](Machine& m) { return m.onForget(); });
    // Binding and forgetting remove the store's own entries, the ended window included, and leave
    // the foreign one. Writing the machine's record over the whole dictionary would lose it.
    EXPECT_EQ(defaults().dictionary(recordKey), (J{{"someone_else", 1}}));
}

TEST_F(PairingStateStoreTest, UpdatePersistsPublishesAndLogsOnlyWhatChanged)
{
    store().ensureRestored("", 0);
    // The restore has already raised an event and a log line, which would upset the counts below.
    bridge.clear();
    log.clear();

    // A step that changes nothing of the record: no write, no event, no line.
    store().update("connect_failed", [](Machine& m) { return m.onConnectAttemptFailed(); });
    EXPECT_FALSE(defaults().contains(recordKey));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(pairflowLines(), 0u);

    // Only the streak moves: nothing is written or published either.
    store().update("ios_auth_5", [](Machine& m) { return m.onAuthRejection(true, false, 0); });
    EXPECT_FALSE(defaults().contains(recordKey));
    EXPECT_EQ(pairflowLines(), 0u);

    const auto t = store().update("entering_pairing_mode", [](Machine& m) {
        // 60000 + 30000 gives a pause of 90000 ms, which ends at 1000 + 90000 = 91000.
        return m.onEnteringPairingMode(60000, 3, true, false, "Live A", 1000);
    });
    EXPECT_EQ(t.effect, Effect::pause);
    EXPECT_EQ(defaults().dictionary(recordKey)->at("pairing_v4_window_id"), 3);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0]["state"]["windowId"], 3);
    EXPECT_TRUE(log.contains("PAIRFLOW: pairing_state source=entering_pairing_mode effect=pause "
                             "note=pairing_mode window=3 pause=90000ms state=pairing_mode(window=3, endsAtMs=91000)"));

    // Returning to normal still leaves something to write: the ended window has to survive a
    // restart for its takeover check to remain due.
    store().update("pause_deadline", [](Machine& m) { return m.onTick(91000); });
    EXPECT_EQ(published(), (J{{"state", "normal"}}));
    EXPECT_EQ(defaults().dictionary(recordKey),
              (J{{"pairing_v4_device_id", "Live A"}, {"pairing_v4_ended_window_id", 3}}));
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(PairingStateStoreTest, AnArmedVerificationStaysOutOfTheRecordUntilSpent)
{
    store().update("entering_pairing_mode",
                   [](Machine& m) { return m.onEnteringPairingMode(std::nullopt, 5, true, false, "Live A", 0); });
    // The pause began at 0 with the default length, so 150000 is its deadline.
    store().update("pause_deadline", [](Machine& m) { return m.onTick(150000); });
    store().update("advert", [](Machine& m) { return m.onAdvertisement(false, true, 5, 151000); });
    EXPECT_TRUE(store().verificationArmed());
    // A restart at this point would find the ended window but no verified one, so the attempt
    // could be granted again. After the failed connect the id is on record.
    EXPECT_FALSE(defaults().dictionary(recordKey)->contains("pairing_v4_verified_window_id"));
    store().update("connect_failed", [](Machine& m) { return m.onConnectAttemptFailed(); });
    EXPECT_EQ(defaults().dictionary(recordKey)->at("pairing_v4_verified_window_id"), 5);
}

TEST_F(PairingStateStoreTest, AStoreThatDoesNotPublishStillPersists)
{
    // Declared before the store, which is handed its address, so that it also outlives it.
    Defaults own(env.root() / "own.json");
    VorlenLivePairingStateStore quiet(&own, false);
    quiet.update("forget", [](Machine& m) { return m.onEnteringPairingMode(std::nullopt, 1, true, false, "", 0); });
    EXPECT_TRUE(own.contains(recordKey));
    // The record went to the store's own file; the standard Defaults, the bridge and the
    // DeviceStore entry stay untouched.
    EXPECT_FALSE(defaults().contains(recordKey));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(published(), std::nullopt);
}

} // namespace
} // namespace vorlen::live
