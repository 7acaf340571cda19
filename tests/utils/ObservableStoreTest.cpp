/*
 * Checks the store of JSON values held by category and key, and when it tells its listeners about
 * a change. A write first compares the new value with the held one; if they differ, the map is
 * updated, then the configured hook runs, then the listeners. Most tests register a listener that
 * records or counts calls, write, and look at what arrived. Several tests write to the store or
 * change its listeners from inside a callback, so the store must allow such nested calls.
 */
#include "vorlen/utils/ObservableStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vorlen;
using json = nlohmann::json;

namespace {

struct Call {
    std::string category;
    json payload;
};

// A store with one recording listener.
struct Recorded {
    // The listener keeps a pointer to this object, so a Recorded must stay where it was built: a
    // copy's store would still report into the original's calls.
    ObservableStore store;
    std::vector<Call> calls;
    std::string id;
    Recorded()
    {
        id = store.addListener([this](const std::string& c, const json& p) { calls.push_back({c, p}); });
    }
};

// held is written first and written second; notifies says whether the second write must reach the
// listener. name becomes part of the test name, so it must be unique and made of letters and
// digits.
struct EqualityCase {
    const char* name;
    json held;
    json written;
    bool notifies;
};

class StoreEquality : public ::testing::TestWithParam<EqualityCase> {};

} // namespace

TEST_P(StoreEquality, RepeatWritesNotifyOnlyWhenTheRuleSaysTheyDiffer)
{
    const auto& c = GetParam();
    Recorded r;
    r.store.set("glasses", "k", c.held);
    // Drops the notification of the first write so that only the second is counted.
    r.calls.clear();
    // Asked before the second write, because that write replaces the value it is compared with.
    EXPECT_EQ(r.store.wouldSkipSet("glasses", "k", c.written), !c.notifies);
    r.store.set("glasses", "k", c.written);
    EXPECT_EQ(r.calls.size(), c.notifies ? 1u : 0u);
    // The written value is what is held afterwards, of its own type.
    auto held = r.store.get("glasses", "k");
    ASSERT_TRUE(held);
    if (c.notifies) {
        // The type is compared instead of the value because a NaN differs even from itself. For
        // integerThenDouble, 1 followed by 1.0 must leave a floating value behind.
        EXPECT_EQ(held->type(), c.written.type());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StoreEquality,
    ::testing::Values(
        EqualityCase{"sameText", "abc", "abc", false}, EqualityCase{"textCase", "abc", "ABC", true},
        EqualityCase{"sameInteger", 1, 1, false}, EqualityCase{"otherInteger", 1, 2, true},
        EqualityCase{"integerThenDouble", 1, 1.0, true}, EqualityCase{"integerThenTrue", 1, true, true},
        EqualityCase{"trueThenInteger", true, 1, true}, EqualityCase{"sameBoolean", false, false, false},
        EqualityCase{"sameDouble", 2.5, 2.5, false}, EqualityCase{"zeroAndNegativeZero", 0.0, -0.0, false},
        EqualityCase{"nanOverNan", std::nan(""), std::nan(""), true},
        EqualityCase{"sameStringList", json::array({"a", "b"}), json::array({"a", "b"}), false},
        EqualityCase{"reorderedStringList", json::array({"a", "b"}), json::array({"b", "a"}), true},
        EqualityCase{"emptyLists", json::array(), json::array(), false},
        EqualityCase{"sameDictionaryList", json::array({{{"ssid", "A"}, {"rssi", -40}}}),
                     json::array({{{"ssid", "A"}, {"rssi", -40}}}), false},
        EqualityCase{"otherDictionaryList", json::array({{{"ssid", "A"}}}), json::array({{{"ssid", "B"}}}), true},
        EqualityCase{"numberListNeverEqual", json::array({1, 2}), json::array({1, 2}), true},
        EqualityCase{"mixedListNeverEqual", json::array({"a", 1}), json::array({"a", 1}), true},
        EqualityCase{"dictionaryAlwaysNotifies", json{{"fov", 118}}, json{{"fov", 118}}, true},
        EqualityCase{"nullMarkerAlwaysNotifies", nullptr, nullptr, true}, EqualityCase{"textThenNumber", "1", 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObservableStore, WritePayloadHoldsExactlyTheKeyAsSpelledAndTheNewValue)
{
    Recorded r;
    r.store.set("glasses", "battery.Level", 80);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].category, "glasses");
    // The dot is part of the key and does not create a nested object. The extra parentheses keep
    // the macro from splitting the braces at the comma.
    EXPECT_EQ(r.calls[0].payload, (json{{"battery.Level", 80}}));
    EXPECT_EQ(r.store.getCategory("glasses"), (json{{"battery.Level", 80}}));
    EXPECT_FALSE(r.store.get("glasses", "battery.level")); // keys are case-sensitive
}

TEST(ObservableStore, CoreIsTheOlderNameOfBluetooth)
{
    EXPECT_EQ(ObservableStore::normalizeCategory("core"), "bluetooth");
    // The mapping is exact, so a capital letter is enough to make it another category.
    EXPECT_EQ(ObservableStore::normalizeCategory("Core"), "Core");
    EXPECT_EQ(ObservableStore::normalizeCategory(""), "");

    Recorded r;
    r.store.set("core", "brightness", 40);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].category, "bluetooth");
    EXPECT_EQ(r.store.get("bluetooth", "brightness"), json(40));
    EXPECT_EQ(r.store.get("core", "brightness"), json(40));
    r.store.set("bluetooth", "brightness", 40); // same value through the other name
    // The write through the other name found the same 40 in the same place and was skipped.
    EXPECT_EQ(r.calls.size(), 1u);
    r.store.remove("core", "brightness");
    EXPECT_FALSE(r.store.get("bluetooth", "brightness"));
    EXPECT_EQ(r.calls.back().category, "bluetooth");
}

TEST(ObservableStore, RemovalTellsTheRemainingCategoryAndIgnoresAbsentKeys)
{
    Recorded r;
    r.store.set("glasses", "a", 1);
    r.store.set("glasses", "b", 2);
    r.store.set("bluetooth", "c", 3);
    r.calls.clear();

    r.store.remove("glasses", "missing");
    EXPECT_TRUE(r.calls.empty());

    r.store.remove("glasses", "a");
    ASSERT_EQ(r.calls.size(), 1u);
    // A removal sends what is left in the category, not the removed key, and nothing from
    // bluetooth.
    EXPECT_EQ(r.calls[0].payload, (json{{"b", 2}}));

    r.store.remove("glasses", "b");
    ASSERT_EQ(r.calls.size(), 2u);
    // Removing the last key sends an empty object rather than null, so listeners can treat both
    // removals alike.
    EXPECT_TRUE(r.calls[1].payload.is_object());
    EXPECT_TRUE(r.calls[1].payload.empty());
    EXPECT_TRUE(r.store.getCategory("glasses").empty());
}

TEST(ObservableStore, HookRunsBeforeListenersAndAfterTheMapChanged)
{
    ObservableStore store;
    std::vector<std::string> order;
    store.configure([&](const std::string&, const json&) {
        // Reading the store from inside the hook must work and must already give the new value.
        EXPECT_EQ(store.get("glasses", "k"), json(1));
        order.push_back("hook");
    });
    store.addListener([&](const std::string&, const json&) { order.push_back("listener"); });
    store.set("glasses", "k", 1);
    EXPECT_EQ(order, (std::vector<std::string>{"hook", "listener"}));
}

TEST(ObservableStore, ValuesAreCopiesOnTheWayInAndOut)
{
    ObservableStore store;
    json mine = json::array({"a"});
    store.set("bluetooth", "list", mine);
    // Changing the caller's array after the write must not reach the stored one, nor may a change
    // to the array read back below.
    mine.push_back("b");
    EXPECT_EQ(store.get("bluetooth", "list"), json::array({"a"}));
    auto out = *store.get("bluetooth", "list");
    out.push_back("c");
    EXPECT_EQ(store.get("bluetooth", "list"), json::array({"a"}));
}

TEST(ObservableStore, ListenersRunOverASnapshotAndMayWriteAgain)
{
    ObservableStore store;
    std::vector<std::string> seen;
    std::string lateId;
    bool added = false;
    store.addListener([&](const std::string&, const json& payload) {
        // Each write here sends a payload with one key, so begin() is valid and names the key just
        // written.
        seen.push_back("first:" + payload.begin().key());
        if (payload.contains("trigger") && !added) {
            added = true;
            lateId = store.addListener(
                [&](const std::string&, const json& p) { seen.push_back("late:" + p.begin().key()); });
            // A nested write completes with its own notifications before this one goes on.
            store.set("glasses", "echo", true);
            seen.push_back("first:after-echo");
        }
    });
    store.set("glasses", "trigger", 1);
    // The listener added during the notification of "trigger" hears "echo" (a later
    // notification) but not "trigger" itself.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.front(), "first:trigger");
    // The order between the two listeners is left open; what matters is that both finish before
    // the outer call goes on.
    EXPECT_THAT(std::vector<std::string>(seen.begin() + 1, seen.end() - 1),
                ::testing::UnorderedElementsAre("first:echo", "late:echo"));
    EXPECT_EQ(seen.back(), "first:after-echo");
    EXPECT_EQ(store.get("glasses", "echo"), json(true));
}

TEST(ObservableStore, RemovedListenerIsNeverCalledAgainEvenWithinTheRunningNotification)
{
    ObservableStore store;
    std::vector<std::string> calls;
    // Both ids are declared before the listeners because each lambda captures the other's id by
    // reference. They are filled in by the time the first write runs the lambdas.
    std::string a;
    std::string b;
    a = store.addListener([&](const std::string&, const json&) {
        calls.push_back("a");
        store.removeListener(b);
    });
    b = store.addListener([&](const std::string&, const json&) {
        calls.push_back("b");
        store.removeListener(a);
    });
    store.set("glasses", "k", 1);
    // Whichever ran first removed the other, which must not run afterwards.
    ASSERT_EQ(calls.size(), 1u);
    store.set("glasses", "k", 2);
    ASSERT_EQ(calls.size(), 2u);
    // The survivor is called again, so the second entry must equal the first, whichever of the two
    // it was.
    EXPECT_EQ(calls[1], calls[0]);
}

TEST(ObservableStore, OwnedListenerStopsWithItsOwner)
{
    ObservableStore store;
    int calls = 0;
    auto owner = std::make_shared<int>(0);
    store.addListener([&](const std::string&, const json&) { ++calls; }, owner);
    store.set("glasses", "k", 1);
    // This is the last reference outside the store. The count stays at 1, so the store does not
    // keep the owner alive.
    owner.reset();
    store.set("glasses", "k", 2);
    EXPECT_EQ(calls, 1);
}

TEST(ObservableStore, IdentifiersAreFreshUpperCaseUuidsAndUnknownRemovalIsHarmless)
{
    ObservableStore store;
    int calls = 0;
    auto listener = [&](const std::string&, const json&) { ++calls; };
    auto a = store.addListener(listener);
    // The same callable registered twice is two registrations, each with its own id and its own
    // call.
    auto b = store.addListener(listener);
    EXPECT_NE(a, b);
    EXPECT_THAT(a, ::testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    store.removeListener("not-registered");
    store.set("glasses", "k", 1);
    EXPECT_EQ(calls, 2);
    store.removeListener(a);
    // Removing an id a second time has no effect: the other registration still adds one call, 2 +
    // 1 = 3.
    store.removeListener(a);
    store.set("glasses", "k", 2);
    EXPECT_EQ(calls, 3);
}

TEST(ObservableStore, IntegersParsedFromMessagesCompareWithIntegersWrittenByCode)
{
    ObservableStore store;
    int calls = 0;
    store.addListener([&](const std::string&, const json&) { ++calls; });
    store.set("glasses", "batteryLevel", std::int64_t{80});
    // The JSON library gives a parsed 80 the unsigned type, while the write above used the signed
    // one. They must compare as equal, or each message would notify without a change.
    store.set("glasses", "batteryLevel", json::parse("80")); // parsed as an unsigned number
    EXPECT_EQ(calls, 1);
    store.set("glasses", "big", std::numeric_limits<std::uint64_t>::max());
    store.set("glasses", "big", std::numeric_limits<std::uint64_t>::max());
    // The largest 64-bit unsigned value does not fit the signed type, so even its repeat notifies:
    // 1 + 2 = 3.
    EXPECT_EQ(calls, 3); // outside the signed range it belongs to no kind
}
