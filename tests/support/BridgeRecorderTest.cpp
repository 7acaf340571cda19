/*
 * Checks the recorder against the real bridge: what it stores, how log events are kept apart or
 * mixed in, when the hook runs, and how waiting uses virtual time. Each test makes the environment
 * first and the recorder second, then sends through the bridge and reads the recorder. Events
 * arrive inside the sending call, so only the waiting test has to move the loop.
 */
#include "support/BridgeRecorder.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

using namespace vorlen;
using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;
using vorlen::testing::BridgeRecorder;
using vorlen::testing::KitTestEnvironment;

namespace {

using Event = BridgeRecorder::Event;

// The kit also traces every event it sends as a log line; these tests look at the other lines.
std::vector<std::string> untraced(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the line, so a line that merely
    // contains the prefix further on is kept.
    for (const auto& line : lines)
        if (line.rfind("BLE_TRACE ", 0) != 0)
            out.push_back(line);
    return out;
}

TEST(BridgeRecorder, KeepsEventsAndLogLinesInOrder)
{
    KitTestEnvironment env;
    BridgeRecorder bridge;
    Bridge::sendTypedMessage("head_up", {{"up", true}});
    Bridge::log("first line");
    Bridge::sendTypedMessage("head_up", {{"up", false}});
    Bridge::sendTypedMessage("battery_status", {{"level", 40}});
    Bridge::log("second line");
    Bridge::log("first line");

    // The bridge adds the "type" member to the body that was sent, so the expected bodies carry it
    // too.
    EXPECT_THAT(bridge.events(), ElementsAre(Event{"head_up", {{"up", true}, {"type", "head_up"}}},
                                             Event{"head_up", {{"up", false}, {"type", "head_up"}}},
                                             Event{"battery_status", {{"level", 40}, {"type", "battery_status"}}}));
    EXPECT_THAT(untraced(bridge.logs()), ElementsAre("first line", "second line", "first line"));
    // Three typed messages give a trace line each, and three log calls give one line each: 3 + 3 =
    // 6.
    EXPECT_EQ(bridge.logs().size(), 6u) << "three traces";
    EXPECT_THAT(bridge.names(), ElementsAre("head_up", "head_up", "battery_status"));
    EXPECT_EQ(bridge.bodies().at(2), (json{{"level", 40}, {"type", "battery_status"}}));
    EXPECT_EQ(bridge.count("head_up"), 2u);
    // Log events are kept out of events() by default, and count() looks only there.
    EXPECT_EQ(bridge.count("log"), 0u);
    EXPECT_EQ(bridge.count("mic_pcm"), 0u);
    EXPECT_EQ(bridge.logCount("first line"), 2u);
    EXPECT_EQ(bridge.logCount("first"), 0u) << "whole lines only";
    EXPECT_THAT(bridge.all("head_up"),
                ElementsAre(json{{"up", true}, {"type", "head_up"}}, json{{"up", false}, {"type", "head_up"}}));
    EXPECT_EQ(bridge.last("head_up"), (json{{"up", false}, {"type", "head_up"}}));
    EXPECT_EQ(bridge.last("mic_pcm"), std::nullopt);

    bridge.clear();
    EXPECT_TRUE(bridge.events().empty());
    EXPECT_TRUE(bridge.logs().empty());
}

TEST(BridgeRecorder, CanKeepLogEventsAmongTheOthers)
{
    KitTestEnvironment env;
    BridgeRecorder bridge(BridgeRecorder::Logs::alsoAsEvents);
    Bridge::sendTypedMessage("head_up", {{"up", true}});
    Bridge::log("between");
    // The event's trace line comes before it.
    EXPECT_THAT(bridge.names(), ElementsAre("log", "head_up", "log"));
    // A direct log call is not traced itself, so its own line is the last "log" event.
    EXPECT_EQ(bridge.last("log"), (json{{"message", "between"}, {"type", "log"}}));
    EXPECT_THAT(untraced(bridge.logs()), ElementsAre("between"));
}

// A hook sees each event once it is recorded and may answer it by calling the kit, inside the sender's call.
TEST(BridgeRecorder, AHookMayCallBackIntoTheKit)
{
    KitTestEnvironment env;
    BridgeRecorder bridge;
    bool sawItRecorded = false;
    bridge.onEvent([&](const std::string& name, const json&) {
        if (name == "head_up") {
            // A count of 1 inside the hook shows that the event was stored before the hook ran.
            sawItRecorded = bridge.count("head_up") == 1;
            // This log call enters the recorder again and runs the hook a second time, with the
            // name "log"; the test on the name keeps it from going round without end.
            Bridge::log("answered");
        }
    });
    Bridge::sendTypedMessage("head_up", {{"up", true}});
    EXPECT_TRUE(sawItRecorded);
    EXPECT_THAT(untraced(bridge.logs()), ElementsAre("answered"));

    // After removal the event is still recorded, but "answered" is not logged a second time.
    bridge.onEvent({});
    Bridge::sendTypedMessage("head_up", {{"up", true}});
    EXPECT_EQ(bridge.count("head_up"), 2u);
    EXPECT_THAT(untraced(bridge.logs()), ElementsAre("answered"));
}

TEST(BridgeRecorder, LeavesTheBridgeWhenDestroyed)
{
    KitTestEnvironment env;
    BridgeRecorder stays;
    // Shared with the hook, so the count can still be read after the inner recorder and its hook
    // are gone.
    auto heard = std::make_shared<int>(0);
    {
        BridgeRecorder gone;
        gone.onEvent([heard](const std::string&, const json&) { ++*heard; });
        Bridge::log("while it lives");
    }
    Bridge::log("after it went");
    EXPECT_EQ(*heard, 1);
    // No filtering is needed here, since only log calls are made and those leave no trace lines.
    EXPECT_THAT(stays.logs(), ElementsAre("while it lives", "after it went"));
}

// Waiting moves virtual time to the event and no further; without the event it ends at the virtual limit.
TEST(BridgeRecorder, WaitsForAnEventOnVirtualTime)
{
    KitTestEnvironment env;
    BridgeRecorder bridge;
    // Brings the count for this name to 1 before the wait begins, so the wait has to reach 2.
    Bridge::sendTypedMessage("photo_response", {{"requestId", "old"}});
    Timer timer(env.loop().io());
    timer.expires_after(5s);
    timer.async_wait([](const boost::system::error_code& ec) {
        // A cancelled timer completes with an error and must not send the event.
        if (!ec)
            Bridge::sendTypedMessage("photo_response", {{"requestId", "new"}});
    });
    const auto start = Clock::now();
    ASSERT_TRUE(bridge.waitFor(env.loop(), "photo_response", 30s)) << "the one sent before the wait does not count";
    EXPECT_EQ(Clock::now() - start, 5s);
    EXPECT_EQ(bridge.last("photo_response")->at("requestId"), "new");

    // Clearing empties the lists only, so the next wait still starts from a count of 2 and needs a
    // third event.
    bridge.clear();
    EXPECT_FALSE(bridge.waitFor(env.loop(), "photo_response", 2min));
    // The failed wait uses up its whole limit: 5 s + 120 s = 125 s since the start.
    EXPECT_EQ(Clock::now() - start, 5s + 2min);
}

} // namespace
