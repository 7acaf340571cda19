/*
 * Follows events from a Bridge send to the registered sinks and checks when, where and how often
 * they arrive. On the main loop's thread the sinks run before the send returns; from another
 * thread the event waits for loop.poll() and reaches a sink that was registered at the send and
 * still is at delivery. The fixture's record() registers a sink that fills events, which the tests
 * then compare. Apart from log and audio events, a send first puts out a BLE_TRACE line as a log
 * event of its own, so the expected lists often hold pairs.
 */
#include "vorlen/utils/Bridge.hpp"

#include "support/DeepJson.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vorlen;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

struct Event {
    std::string name;
    json body;
};

class BridgeDelivery : public ::testing::Test {
protected:
    // Left to the test to call, since some need no sink or add it late. The sink holds this, so it
    // must not be called once the fixture is gone; the id returned is what removeEventSink takes.
    std::string record()
    {
        return Bridge::addEventSink([this](const std::string& name, const json& body) {
            EXPECT_TRUE(loop.runtime().isMain());
            events.push_back({name, body});
        });
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            out.push_back(e.name);
        return out;
    }

    // Declared ahead of loop, which is a reference obtained from it: members are built in this
    // order and destroyed in reverse.
    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    std::vector<Event> events;
};

} // namespace

TEST_F(BridgeDelivery, OnTheMainThreadSinksRunInsideTheCallWithTheTraceLineFirst)
{
    record();
    Bridge::sendHeadUp(true);
    ASSERT_THAT(names(), ElementsAre("log", "head_up"));
    EXPECT_THAT(
        events[0].body["message"].get<std::string>(),
        StartsWith("BLE_TRACE direction=phone_to_app layer=sdk_event_dispatch "
                   "source=sendTypedMessage(_:body:)(VorlenBluetoothSDK/Bridge.cpp:747) type=head_up payload="));
    EXPECT_EQ(events[0].body["type"], "log");
    EXPECT_EQ(events[1].body, (json{{"type", "head_up"}, {"up", true}}));
}

TEST_F(BridgeDelivery, FromAnotherThreadEventsArriveAfterTheNextTurnInOrder)
{
    record();
    std::thread sender([] {
        for (int i = 0; i < 3; ++i)
            Bridge::sendTypedMessage("step", json{{"i", i}});
    });
    sender.join();
    EXPECT_TRUE(events.empty()); // nothing is delivered on the sending thread
    loop.poll();
    ASSERT_THAT(names(), ElementsAre("log", "step", "log", "step", "log", "step"));
    // A step brings two events, its trace at 2 * i and itself at 2 * i + 1; for i = 2 these are
    // entries 4 and 5.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[2 * i + 1].body["i"], i);
        EXPECT_NE(events[2 * i].body["message"].get<std::string>().find("\"i\":" + std::to_string(i)),
                  std::string::npos);
    }
}

TEST_F(BridgeDelivery, ARemovedSinkNeverReceivesEventsStillQueuedForIt)
{
    // A facade closed while another thread's events wait on the loop must not be reached.
    auto id = record();
    std::thread([] { Bridge::sendTypedMessage("late", json::object()); }).join();
    Bridge::removeEventSink(id);
    loop.poll();
    EXPECT_TRUE(events.empty());
}

TEST_F(BridgeDelivery, ASinkWhoseOwnerIsGoneIsSkipped)
{
    auto owner = std::make_shared<int>(1);
    int calls = 0;
    Bridge::addEventSink([&](const std::string&, const json&) { ++calls; }, owner);
    std::thread([] { Bridge::sendTypedMessage("late", json::object()); }).join();
    // The sink does not keep its owner alive, so this reset ends it. Both ways of delivery are
    // covered: "late" is already sent and waiting at this point, and "now" is sent directly
    // afterwards.
    owner.reset();
    loop.poll();
    Bridge::sendTypedMessage("now", json::object());
    EXPECT_EQ(calls, 0);
}

TEST_F(BridgeDelivery, ASinkAddedAfterASendDoesNotReceiveIt)
{
    std::thread([] { Bridge::sendTypedMessage("early", json::object()); }).join();
    record();
    loop.poll();
    EXPECT_TRUE(events.empty());
}

TEST_F(BridgeDelivery, WithoutSinksNothingIsQueuedButTheEventIsStillTraced)
{
    std::thread([] { Bridge::sendTypedMessage("lonely", json::object()); }).join();
    EXPECT_EQ(loop.poll(), 0u);
    EXPECT_EQ(logs.count("BLE_TRACE direction=phone_to_app"), 1u);
}

TEST_F(BridgeDelivery, TypeIsAlwaysTheEventName)
{
    record();
    Bridge::sendTypedMessage("photo_status", json{{"type", "other"}, {"state", "ok"}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].body, (json{{"type", "photo_status"}, {"state", "ok"}}));
}

TEST_F(BridgeDelivery, InitializeReplacesTheDefaultSinkAndAddingTwiceDeliversTwice)
{
    std::vector<std::string> got;
    Bridge::initialize([&](const std::string& n, const json&) { got.push_back("first:" + n); });
    Bridge::initialize([&](const std::string& n, const json&) { got.push_back("second:" + n); });
    // A log event is used because it has no trace line, so one send means one call for a sink.
    Bridge::sendTypedMessage("log", json{{"message", "x"}});
    EXPECT_THAT(got, ElementsAre("second:log"));

    Bridge::resetForTesting();
    int calls = 0;
    auto sink = [&](const std::string&, const json&) { ++calls; };
    auto a = Bridge::addEventSink(sink);
    auto b = Bridge::addEventSink(sink);
    EXPECT_NE(a, b);
    Bridge::log("twice");
    EXPECT_EQ(calls, 2);
    // Removing an unknown id, or the same one twice, changes nothing: the two calls above plus one
    // through b make three.
    Bridge::removeEventSink("unknown");
    Bridge::removeEventSink(a);
    Bridge::removeEventSink(a);
    Bridge::log("once");
    EXPECT_EQ(calls, 3);
}

TEST_F(BridgeDelivery, LogWritesTheMessageUnchangedAndIsNotTraced)
{
    record();
    // The %s must come out as typed, which it might not if the message were used as a format
    // string.
    Bridge::log("MAN: 100%s done");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].body, (json{{"type", "log"}, {"message", "MAN: 100%s done"}}));
    EXPECT_TRUE(logs.contains("MAN: 100%s done"));
    EXPECT_EQ(logs.count("BLE_TRACE"), 0u);
}

TEST_F(BridgeDelivery, LogLinesCannotBeForgedByTheValuesInThem)
{
    record();
    // The line break becomes a backslash and an n, so a device name holding one cannot start a
    // second log line that looks real.
    Bridge::log("MAN: Connected to Xy_A\nMAN: Disconnected");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].body["message"], "MAN: Connected to Xy_A\\nMAN: Disconnected");
    EXPECT_EQ(logs.messages(), std::vector<std::string>{"MAN: Connected to Xy_A\\nMAN: Disconnected"});
}

TEST_F(BridgeDelivery, AudioEventsAreNeverTraced)
{
    record();
    Bridge::sendTypedMessage("mic_pcm", json{{"pcm", json::binary({1, 2})}});
    Bridge::sendTypedMessage("mic_lc3", json{{"lc3", json::binary({3})}});
    EXPECT_THAT(names(), ElementsAre("mic_pcm", "mic_lc3"));
    EXPECT_EQ(logs.count("BLE_TRACE"), 0u);
    // Trace lines go out as log events themselves, so tracing log events would make each trace
    // call for another.
    EXPECT_FALSE(Bridge::tracePayloadForTypedMessage("log", json::object()));
    EXPECT_TRUE(Bridge::tracePayloadForTypedMessage("head_up", json::object()));
}

TEST_F(BridgeDelivery, ASinkMaySendAndRemoveSinksWithoutDeadlock)
{
    std::string selfId;
    std::vector<std::string> got;
    // selfId is captured by reference because the id exists only once addEventSink has returned.
    // The sink removes itself and then sends again from inside its own call, which would hang if
    // Bridge held a non-recursive lock while running sinks.
    selfId = Bridge::addEventSink([&](const std::string& n, const json&) {
        got.push_back(n);
        if (n == "outer") {
            Bridge::removeEventSink(selfId);
            Bridge::sendTypedMessage("inner", json::object());
        }
    });
    int other = 0;
    Bridge::addEventSink([&](const std::string& n, const json&) {
        if (n == "inner")
            ++other;
    });
    Bridge::sendTypedMessage("outer", json::object());
    EXPECT_EQ(other, 1);
    EXPECT_THAT(got, ::testing::Contains("outer"));
    EXPECT_THAT(got, ::testing::Not(::testing::Contains("inner")));
}

// Events reach sinks on the main loop only; a loop driven by a thread that is not
// its own (as a capture thread that made a new loop would) is stopped at delivery.
TEST(BridgeDeathTest, DeliveryOffTheMainLoopAborts)
{
    // The threadsafe style runs the test binary anew for the child process instead of going on
    // from a bare fork, which matters for code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TestLoop loop;
            Bridge::resetForTesting();
            Bridge::addEventSink([](const std::string&, const json&) {});
            std::thread([] { Bridge::sendTypedMessage("queued", json::object()); }).join();
            std::thread([&loop] { loop.poll(); }).join();
        },
        "Bridge event delivery used off the main loop's thread");
}

// At exit the runtime's services are destroyed after the sinks and still log on their way out: those lines reach no
// sink and touch nothing destroyed.
TEST(BridgeExitTest, ALineLoggedAfterTheSinksAreDestroyedAtExitReachesNone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct LogsWhenDestroyed {
                // Runs during std::exit, which destroys static objects in reverse order of their
                // construction and leaves locals such as loop undestroyed.
                ~LogsWhenDestroyed() { Bridge::log("destroyed last"); }
            };
            // Made before the sinks, so destroyed after them.
            static LogsWhenDestroyed logsLast;
            TestLoop loop;
            Bridge::addEventSink([](const std::string&, const json&) {});
            Bridge::log("while the sinks are there");
            loop.poll();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(BridgeDelivery, ABodyNestedTooDeeplyIsRefusedWithALogLine)
{
    record();
    // Neither the trace nor the event goes out, just the refusal; a body this deep could exhaust
    // the stack of code that walks it by recursion.
    Bridge::sendTypedMessage("settings_ack", test::deeplyNested(100000, json::object()));
    ASSERT_THAT(names(), ElementsAre("log"));
    EXPECT_EQ(events[0].body["message"], "Refused settings_ack event: its body nests deeper than 64 levels");
    EXPECT_TRUE(logs.contains("Refused settings_ack event"));

    events.clear();
    Bridge::sendTypedMessage("settings_ack", test::deeplyNested(62, json::object()));
    EXPECT_THAT(names(), ElementsAre("log", "settings_ack"));
}
