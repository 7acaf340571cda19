#include "vorlen/platform/WaitTable.hpp"

#include "vorlen/platform/ScopedTask.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

using Table = WaitTable<std::string, int, char>;

// One wait as its own task: the value, or the error code it ended with.
struct Waiter {
    std::optional<int> value;
    std::optional<std::string> error;

    void start(TestLoop& loop, std::shared_ptr<Table::Response> response, std::int64_t timeoutMs)
    {
        loop.runtime().spawn([](Waiter* self, std::shared_ptr<Table::Response> r, std::int64_t t) -> awaitable<void> {
            try {
                self->value = co_await r->wait(std::chrono::milliseconds(t));
            } catch (const BluetoothSdkError& e) {
                self->error = e.code();
            }
        }(this, std::move(response), timeoutMs));
        loop.poll();
    }
};

} // namespace

TEST(WaitTable, AReplacedWaitIsHandedBackAndItsLateRemovalLeavesTheNewOne)
{
    TestLoop loop;
    Table table;
    auto first = Table::Response::make("first");
    auto second = Table::Response::make("second");
    EXPECT_EQ(table.add("L", first, 'a'), nullptr);
    EXPECT_EQ(table.add("L", second, 'b'), first);
    ASSERT_NE(table.find("L"), nullptr);
    EXPECT_EQ(table.find("L")->tag, 'b');
    EXPECT_EQ(table.findOwn("L", first), nullptr);
    ASSERT_NE(table.findOwn("L", second), nullptr);
    EXPECT_EQ(table.findOwn("L", second)->tag, 'b');
    EXPECT_FALSE(table.removeOwn("L", first));
    EXPECT_TRUE(table.contains("L"));
    EXPECT_TRUE(table.removeOwn("L", second));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.take("L"), nullptr);
}

TEST(WaitTable, TakenEntriesAreCompletedByTheTakerAndTheWaiterTimesOutAlone)
{
    TestLoop loop;
    Table table;
    Waiter answered, cleared, late;
    auto a = Table::Response::make("a");
    auto b = Table::Response::make("b");
    auto c = Table::Response::make("c");
    table.add("a", a);
    table.add("b", b);
    answered.start(loop, a, 100);
    cleared.start(loop, b, 100);
    table.take("a")->resolve(7);
    EXPECT_FALSE(table.contains("a"));
    for (const auto& r : table.takeAll())
        r->resolve(-1);
    EXPECT_EQ(table.size(), 0u);
    table.add("c", c);
    late.start(loop, c, 100);
    loop.advance(100ms);
    EXPECT_EQ(answered.value, 7);
    EXPECT_EQ(cleared.value, -1);
    EXPECT_EQ(late.error, "request_timeout");
    EXPECT_TRUE(table.contains("c")) << "the waiter, not the table, removes its entry";
}

TEST(WaitTable, EntriesAnsweredCancelledReplacedAndTimedOutInOneTurnEachEndOnceAndLateRepliesReachNoOne)
{
    TestLoop loop;
    Table table;
    // Each waiter removes its own entry when it ends, as the table asks.
    struct Own {
        std::optional<int> value;
        std::optional<std::string> error;
        int ends = 0;
        ScopedTask task;
    };
    auto wait = [&](Own& own, const std::string& key, std::shared_ptr<Table::Response> r, Clock::duration timeout) {
        if (auto replaced = table.add(key, r))
            replaced->reject(BluetoothSdkError("request_replaced", "replaced", std::nullopt));
        own.task = ScopedTask::spawn(loop.runtime(),
                                     [](Table& t, Own& o, std::string k, std::shared_ptr<Table::Response> resp,
                                        Clock::duration d) -> awaitable<void> {
                                         try {
                                             o.value = co_await resp->wait(d);
                                         } catch (const BluetoothSdkError& e) {
                                             o.error = e.code();
                                         }
                                         ++o.ends;
                                         t.removeOwn(k, resp);
                                     }(table, own, key, r, timeout));
    };
    Own answered, cancelled, replaced, newer, timedOut;
    wait(answered, "a", Table::Response::make("a"), 10s);
    wait(cancelled, "b", Table::Response::make("b"), 10s);
    wait(replaced, "c", Table::Response::make("c"), 10s);
    wait(timedOut, "d", Table::Response::make("d"), 1s);
    loop.advance(999ms);
    // At the time-out of "d": an answer, a cancellation and a replacement.
    const auto sameTurn = DelayedWork::after(loop.runtime(), 1ms, [&] {
        table.take("a")->resolve(1);
        cancelled.task.reset();
        wait(newer, "c", Table::Response::make("c2"), 10s);
    });
    loop.advance(1ms);
    EXPECT_EQ(answered.value, 1);
    EXPECT_EQ(cancelled.error, "request_cancelled");
    EXPECT_EQ(replaced.error, "request_replaced");
    EXPECT_EQ(timedOut.error, "request_timeout");
    for (const Own* own : {&answered, &cancelled, &replaced, &timedOut})
        EXPECT_EQ(own->ends, 1);
    ASSERT_EQ(table.size(), 1u);
    ASSERT_TRUE(table.contains("c")) << "the replaced waiter's removal leaves the newer entry";
    // Late replies to the ended waits find no one.
    for (const char* key : {"a", "b", "d"})
        EXPECT_EQ(table.take(key), nullptr) << key;
    table.find("c")->response->resolve(3);
    loop.advance(1s);
    EXPECT_EQ(newer.value, 3);
    EXPECT_EQ(newer.ends, 1);
}

// A tag can gather what the wait collects; takeIf takes out the entries it picks, in key order, and leaves the rest.
TEST(WaitTable, TagsGatherWhileWaitingAndTakeIfTakesOutOnlyWhatItPicks)
{
    TestLoop loop;
    Table table;
    std::map<std::string, std::shared_ptr<Table::Response>> responses;
    for (const auto& [key, tag] : {std::pair{"c", 'x'}, std::pair{"a", 'y'}, std::pair{"b", 'x'}}) {
        responses[key] = Table::Response::make(key);
        table.add(key, responses[key], tag);
    }
    table.find("a")->tag = 'x';
    std::string order;
    for (const auto& [key, entry] : table)
        order += key + entry.tag;
    EXPECT_EQ(order, "axbxcx");

    table.find("b")->tag = 'z';
    const auto taken = table.takeIf([](const std::string&, const Table::Entry& entry) { return entry.tag == 'x'; });
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].first, "a");
    EXPECT_EQ(taken[0].second, responses["a"]);
    EXPECT_EQ(taken[1].first, "c");
    EXPECT_EQ(taken[1].second, responses["c"]);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(table.contains("b"));
    EXPECT_FALSE(table.empty());
    EXPECT_TRUE(table.takeIf([](const auto&, const auto&) { return false; }).empty());
}
