/*
 * Sends LED, touch and swipe commands to simulated glasses and checks both the messages that reach
 * them and the events that come back. Time moves only when a test advances the loop, so a check on
 * a reply follows such a step. Most tests call the driver directly; the parameterised one goes
 * through the SDK facade, whose calls run as coroutines and leave their result in a shared outcome
 * that the test reads later.
 */
#include "LiveMediaFixture.hpp"

#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sim/peers/live/LivePeerControls.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/RgbLedRequest.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gmock/gmock.h>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// How one facade call ended.
template <typename T> struct ControlOutcome {
    // Set once the call has ended, with either a value or a code. While it is false the call is
    // still waiting, which is how the silent case tells a pending request from a failed one.
    bool done = false;
    std::optional<T> value;
    std::optional<std::string> code;
    std::optional<std::string> message;
};

// Installs the control replies on the peer in the constructor, so they are in place before a test
// connects. Tests that use the facade store it in sdk, and the destructor winds it down.
class ControlsTest : public LiveMediaFixture {
protected:
    ControlsTest() { peers::installControlsReplies(*peer); }
    ~ControlsTest() override
    {
        // The order matters: invalidate first, then let a minute pass so that work still pending
        // can finish while the facade exists, and release it last. The loop belongs to the base
        // fixture, which is destroyed after this destructor, so it can still be used here.
        if (sdk) {
            sdk->invalidate();
            loop.advance(1min);
            sdk.reset();
        }
    }

    // Starts a facade call without waiting for it, so a test can have several under way. T cannot
    // be deduced from a lambda, so callers name it. The outcome is shared between the test and the
    // coroutine, and stays valid whichever of them ends first.
    template <typename T> std::shared_ptr<ControlOutcome<T>> start(std::function<awaitable<T>()> call)
    {
        auto outcome = std::make_shared<ControlOutcome<T>>();
        asio::co_spawn(loop.io(), run<T>(outcome, std::move(call)), asio::detached);
        loop.poll();
        return outcome;
    }
    // Both parameters are taken by value on purpose: the coroutine frame then owns the callable
    // and what it captured. By reference they would dangle, since start() returns while the call
    // is still waiting.
    template <typename T>
    static awaitable<void> run(std::shared_ptr<ControlOutcome<T>> outcome, std::function<awaitable<T>()> call)
    {
        try {
            outcome->value.emplace(co_await call());
        } catch (const BluetoothSdkError& e) {
            outcome->code = e.code();
            outcome->message = e.message();
        }
        // Reached after a value or a BluetoothSdkError. An exception of another type skips this
        // line, so done stays false and the test's check on it fails.
        outcome->done = true;
    }

    // The last message of that name, without its acknowledgement id.
    json last(std::string_view name) const
    {
        auto all = sent(name);
        // A null value stands for a message that was never sent, so callers can test for it with
        // is_object().
        if (all.empty())
            return json();
        auto m = all.back();
        m.erase("mId");
        return m;
    }

    // "B" holds JSON written as text inside the message, so it is parsed a second time. A message
    // without "B" gives null, but the argument itself must be an object: value() throws on the
    // null that last() returns for a missing message.
    static json body(const json& command) { return json::parse(command.value("B", std::string("null"))); }

    std::shared_ptr<VorlenBluetoothSDK> sdk;
};

struct LedCase {
    const char* action;
    std::optional<std::string> color;
    std::optional<std::string> packageName;
    json expected; // without "requestId"; null: nothing sent
    // The expected error code for an action the driver refuses, or null when the command should go
    // out.
    const char* errorEvent;
};

// What an LED command puts on the wire, by action, colour and package name.
TEST_F(ControlsTest, LedCommandsFollowTheirMessageTable)
{
    connect();
    // Colours map to green 1, blue 2, orange 3 and white 4 in any letter case, and an unknown or
    // absent colour falls back to 0. The action is stricter: "On" with a capital is refused. An
    // "off" message carries neither colour nor timing, even though the call passes both.
    const LedCase cases[] = {
        {"on",
         "Blue",
         "com.app",
         {{"type", "rgb_led_control_on"},
          {"packageName", "com.app"},
          {"led", 2},
          {"ontime", 500},
          {"offtime", 250},
          {"count", 3}},
         nullptr},
        {"on",
         "green",
         std::nullopt,
         {{"type", "rgb_led_control_on"}, {"led", 1}, {"ontime", 500}, {"offtime", 250}, {"count", 3}},
         nullptr},
        {"on",
         "ORANGE",
         "",
         {{"type", "rgb_led_control_on"}, {"led", 3}, {"ontime", 500}, {"offtime", 250}, {"count", 3}},
         nullptr},
        {"on",
         "white",
         std::nullopt,
         {{"type", "rgb_led_control_on"}, {"led", 4}, {"ontime", 500}, {"offtime", 250}, {"count", 3}},
         nullptr},
        {"on",
         "purple",
         std::nullopt,
         {{"type", "rgb_led_control_on"}, {"led", 0}, {"ontime", 500}, {"offtime", 250}, {"count", 3}},
         nullptr},
        {"on",
         std::nullopt,
         std::nullopt,
         {{"type", "rgb_led_control_on"}, {"led", 0}, {"ontime", 500}, {"offtime", 250}, {"count", 3}},
         nullptr},
        {"off", "red", "com.app", {{"type", "rgb_led_control_off"}, {"packageName", "com.app"}}, nullptr},
        {"On", "red", std::nullopt, json(), "unsupported_action"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new id for each row ties the response to its own command, so an answer left over from
        // the row before cannot pass.
        const auto id = "led-" + std::to_string(n++);
        // Counted before the call, because a refused action must leave the number of received
        // messages unchanged, not merely send no LED message.
        const auto before = peer->received().size();
        driver->sendRgbLedControl(id, c.packageName, c.action, c.color, 500, 250, 3);
        loop.advance(300ms);
        const auto response = eventsNamed("rgb_led_control_response").back();
        EXPECT_EQ(response["requestId"], id);
        if (c.errorEvent) {
            EXPECT_EQ(peer->received().size(), before) << id;
            EXPECT_EQ(response["state"], "error");
            EXPECT_EQ(response["errorCode"], c.errorEvent);
            continue;
        }
        auto expected = c.expected;
        expected["requestId"] = id;
        EXPECT_EQ(last(expected["type"].get<std::string>()), expected) << id;
        EXPECT_EQ(response["state"], "success") << id;
    }
    // The claim of the glasses-ready sequence holds: no command claims again.
    EXPECT_EQ(sent("android_control_led").size(), 1u);
    EXPECT_TRUE(log.contains("LIVE: Unsupported RGB LED action: On"));
}

// The BES switches of the touchpad, the swipe volume and the LED claim, with their wake-up flags.
TEST_F(ControlsTest, BesControlsCarryTheirBodies)
{
    connect();
    // This is the only command the test sends itself. The first three rows below check messages
    // that had already gone out while connecting.
    driver->sendTouchGestureDefaultBehaviorEnabled("tp-1", TouchGesture::longPress, false);
    loop.advance(300ms);
    struct Row {
        const char* command;
        json body;
        bool wakeUp;
    };
    const Row rows[] = {
        {"android_control_led", {{"on", true}}, true},
        {"cs_swit", {{"type", 26}, {"switch", true}}, true},
        {"cs_fbvol", {{"switch", false}}, true},
        {"cs_tpdef", {{"request_id", "tp-1"}, {"gesture", "long_press"}, {"enabled", false}}, false},
    };
    for (const auto& r : rows) {
        const auto m = last(r.command);
        // Stops here when the command never arrived, as body() would throw on null.
        ASSERT_TRUE(m.is_object()) << r.command;
        EXPECT_EQ(m["V"], 1) << r.command;
        EXPECT_EQ(body(m), r.body) << r.command;
        // Only the presence of "W" is compared. The gesture default is the one row that goes out
        // without it.
        EXPECT_EQ(m.contains("W"), r.wakeUp) << r.command;
    }
    EXPECT_TRUE(log.contains("LIVE: RGB LED authority claimed"));
    EXPECT_TRUE(log.contains("LIVE: Touch event reporting enabled"));
    EXPECT_TRUE(log.contains("LIVE: Swipe volume control disabled"));
    // The glasses confirm the swipe switch and the gesture default.
    EXPECT_EQ(eventsNamed("swipe_volume_status").size(), 1u);
    const auto acks = eventsNamed("settings_ack");
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back()["requestId"], "tp-1");
}

// Glasses that are linked but have not answered "glasses_ready" get no LED command, and a driver without a
// link refuses a gesture default.
TEST_F(ControlsTest, ControlsNeedAReadySession)
{
    // With this answer withheld the link comes up but the session never becomes ready. The test
    // therefore sets up the driver by hand and does not use connect().
    peer->answerPhoneReady = false;
    DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
    driver = std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
    try {
        driver->sendTouchGestureDefaultBehaviorEnabled("tp-0", TouchGesture::singleTap, true);
        // Reached only when the call did not throw; without it a missing error would let the test
        // pass.
        ADD_FAILURE() << "no error";
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.code(), "not_connected");
        EXPECT_EQ(e.message(), "Vorlen Live glasses are not connected.");
    }
    driver->connectById(peer->name());
    // Seeing "phone_ready" arrive shows that the link does carry messages, so the refusal below
    // comes from the unfinished session and not from a missing link.
    ASSERT_TRUE(loop.advanceUntil([&] { return !sent("phone_ready").empty(); }, 20s));
    driver->sendRgbLedControl("led-x", std::nullopt, "on", std::string("red"), 1, 1, 1);
    loop.advance(300ms);
    EXPECT_TRUE(sent("rgb_led_control_on").empty());
    EXPECT_TRUE(sent("android_control_led").empty());
    // This refusal comes back as an event with an error code, unlike the gesture call above, which
    // throws.
    ASSERT_EQ(eventsNamed("rgb_led_control_response").size(), 1u);
    EXPECT_EQ(eventsNamed("rgb_led_control_response")[0]["errorCode"], "glasses_not_connected");
    EXPECT_TRUE(log.contains("LIVE: Cannot handle RGB LED control - glasses not connected"));
}

// Runs the same requests twice; the parameter is true for glasses that do not answer.
class FacadeControls : public ControlsTest, public ::testing::WithParamInterface<bool> {};

// The facade's LED request and touch-gesture default end with the glasses' answer, or with their own time-out
// when the glasses stay silent.
TEST_P(FacadeControls, LedAndTouchGestureRequests)
{
    const bool silent = GetParam();
    connect();
    // Done after connect(), since the session needs the peer's answers to become ready.
    if (silent)
        peer->responders.clear();
    sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
    loop.advance(100ms);
    auto led = start<RgbLedControlResponseEvent>([this] {
        return sdk->rgbLedControl(RgbLedRequest{"led-f", "com.app", RgbLedAction::on, RgbLedColor::blue, 100, 100, 2},
                                  asio::use_awaitable);
    });
    auto touch = start<SettingsAckEvent>([this] {
        return sdk->setTouchGestureDefaultBehaviorEnabled(TouchGesture::doubleTap, true, asio::use_awaitable);
    });
    loop.advance(1s);
    // Checked for silent glasses too: the commands do reach them, so the later time-out is about
    // the missing reply.
    EXPECT_EQ(last("rgb_led_control_on")["led"], 2);
    EXPECT_EQ(body(last("cs_tpdef"))["gesture"], "double_tap");
    if (!silent) {
        ASSERT_TRUE(led->done && led->value);
        EXPECT_EQ(led->value->state(), "success");
        ASSERT_TRUE(touch->done && touch->value);
        // The test gives no id for the gesture request, so it takes the id from the message that
        // was sent and expects the same one in the acknowledgement.
        EXPECT_EQ(touch->value->requestId(), body(last("cs_tpdef"))["request_id"]);
        return;
    }
    // One second in, both calls must still be waiting. The next step takes the total to 16 s, by
    // which time both must have given up.
    EXPECT_FALSE(led->done);
    EXPECT_FALSE(touch->done);
    loop.advance(15s);
    ASSERT_TRUE(led->done && touch->done);
    EXPECT_EQ(led->code, "request_timeout");
    EXPECT_EQ(led->message, "RGB LED command led-f timed out waiting for glasses response.");
    EXPECT_EQ(touch->code, "request_timeout");
}

// The glasses change their table while connected (a service-changed indication): the driver finds it again and
// subscribes to what moved, and the ready session goes on without a second set-up.
TEST_F(ControlsTest, AServiceChangeIsDiscoveredAgainAndTheSessionGoesOn)
{
    connect();
    // Taken as the baseline after connecting. The count must be the same after both table changes,
    // which shows that the set-up did not run again.
    const auto setUps = log.count("PAIRFLOW: gatt_ready");
    ASSERT_GE(setUps, 1u);
    int round = 0;
    for (const bool inFront : {false, true}) {
        SCOPED_TRACE(inFront ? "a service in front moves every handle" : "a service behind keeps what was found");
        // A copy of the table, changed and handed back whole. The second round starts from a table
        // that still holds the service added in the first.
        auto table = peer->peripheral().services();
        const sim::SimService added{BleUuid::fromShort(inFront ? 0x180A : 0x1811), {}};
        table.insert(inFront ? table.begin() : table.end(), added);
        peer->peripheral().changeServices(table);
        // Read before the loop moves on, to catch the moment after the change: a service in front
        // has cost the driver its subscription, one behind has not. A second later it must be
        // subscribed in both cases.
        EXPECT_EQ(peer->peripheral().isSubscribed(VorlenLive::RX_CHAR_UUID()), !inFront);
        loop.advance(1s);
        EXPECT_TRUE(peer->peripheral().isSubscribed(VorlenLive::RX_CHAR_UUID()));
        EXPECT_EQ(driver->connectionState(), "CONNECTED");
        EXPECT_EQ(log.count("PAIRFLOW: gatt_ready"), setUps);

        // A new id per round, so the acknowledgement of the first round cannot satisfy the check
        // in the second.
        const std::string id = "tp-" + std::to_string(++round);
        driver->sendTouchGestureDefaultBehaviorEnabled(id, TouchGesture::longPress, false);
        loop.advance(300ms);
        EXPECT_EQ(body(last("cs_tpdef")), (json{{"request_id", id}, {"gesture", "long_press"}, {"enabled", false}}));
        const auto acks = eventsNamed("settings_ack");
        ASSERT_FALSE(acks.empty());
        EXPECT_EQ(acks.back()["requestId"], id);
    }
}

// The name function makes the two runs show up as "answering" and "silent" in the test output.
INSTANTIATE_TEST_SUITE_P(Glasses, FacadeControls, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "silent" : "answering"; });

} // namespace
} // namespace vorlen::live
