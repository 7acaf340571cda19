/*
 * Covers the hotspot requests, which run one after another, and two direct commands, Wi-Fi
 * debugging and the clock. A hotspot request sends its command to the driver and waits for a
 * matching status, an error message or its 15 s time-out; whichever comes ends it and lets the
 * next one start. The tests play the glasses by sending typed messages through the bridge and read
 * each caller's recorded outcome.
 */
#include "SdkRequestFixture.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using HotspotTest = SdkRequestFixture;

// A complete answer to an enable request, with the network name, password and address next to the
// state.
const json enabledStatus{
    {"state", "enabled"}, {"ssid", "Glasses"}, {"password", "pw12345678"}, {"localIp", "192.168.4.1"}};

TEST_F(HotspotTest, RequestsRunInCallOrder)
{
    auto enable = start<HotspotStatusEvent>([this] { return sdk->setHotspotState(true, asio::use_awaitable); });
    auto disable = start<HotspotStatusEvent>([this] { return sdk->setHotspotState(false, asio::use_awaitable); });
    ASSERT_EQ(driver->sent("sendHotspotState"), 1u) << "the disable waits for the enable to end";
    EXPECT_EQ(driver->last("sendHotspotState")->args["enabled"], true);

    // A status ends a request only if its state is the requested one, so "disabled" is passed over
    // by the waiting enable.
    Bridge::sendTypedMessage("hotspot_status_change", {{"state", "disabled"}});
    loop.poll();
    EXPECT_FALSE(enable->done) << "the wrong state leaves the enable waiting";
    Bridge::sendTypedMessage("hotspot_status_change", enabledStatus);
    loop.poll();
    ASSERT_TRUE(enable->value);
    EXPECT_TRUE(enable->value->status.isEnabled());
    ASSERT_EQ(driver->sent("sendHotspotState"), 2u);
    EXPECT_EQ(driver->last("sendHotspotState")->args["enabled"], false);

    // The enable has already ended, so the error goes to the disable, the one request now waiting,
    // and its text becomes that caller's message.
    Bridge::sendTypedMessage("hotspot_error", {{"errorMessage", "radio busy"}});
    loop.poll();
    EXPECT_EQ(disable->code, "hotspot_command_failed");
    EXPECT_EQ(disable->message, "radio busy");
}

TEST_F(HotspotTest, TimeOutThenTheNextRequestRuns)
{
    auto enable = start<HotspotStatusEvent>([this] { return sdk->setHotspotState(true, asio::use_awaitable); });
    auto disable = start<HotspotStatusEvent>([this] { return sdk->setHotspotState(false, asio::use_awaitable); });
    // The same 15 s that end the enable let the disable start. Its own time-out counts from there,
    // so it is still waiting when the error arrives.
    loop.advance(15000ms);
    loop.poll();
    EXPECT_EQ(enable->message, "hotspot enable request timed out waiting for glasses response.");
    EXPECT_EQ(driver->sent("sendHotspotState"), 2u);
    // Without a text in the message, the caller gets a general one.
    Bridge::sendTypedMessage("hotspot_error", json::object());
    loop.poll();
    EXPECT_EQ(disable->message, "Hotspot command failed.");
}

TEST_F(HotspotTest, CancelledCallerDoesNotStopItsRequest)
{
    auto outcome = std::make_shared<CallOutcome<HotspotStatusEvent>>();
    asio::cancellation_signal signal;
    // Spawned by hand instead of through the helper used elsewhere, because the coroutine needs a
    // cancellation slot bound to it.
    asio::co_spawn(loop.io(),
                   run<HotspotStatusEvent>(outcome, [this] { return sdk->setHotspotState(true, asio::use_awaitable); }),
                   asio::bind_cancellation_slot(signal.slot(), asio::detached));
    loop.poll();
    signal.emit(asio::cancellation_type::terminal);
    loop.poll();
    // The signal does not end the call: the request still holds its place, so the disable started
    // next has to wait behind it.
    EXPECT_FALSE(outcome->done);
    auto next = start<HotspotStatusEvent>([this] { return sdk->setHotspotState(false, asio::use_awaitable); });
    EXPECT_EQ(driver->sent("sendHotspotState"), 1u);
    Bridge::sendTypedMessage("hotspot_status_change", enabledStatus);
    loop.poll();
    EXPECT_TRUE(outcome->value) << "the cancelled caller still receives its request's answer";
    EXPECT_EQ(driver->sent("sendHotspotState"), 2u);
}

TEST_F(HotspotTest, ClosingTheKitFailsTheWaitingRequestAndTheChainGoesOn)
{
    auto enable = start<HotspotStatusEvent>([this] { return sdk->setHotspotState(true, asio::use_awaitable); });
    auto queued = start<HotspotStatusEvent>([this] { return sdk->setHotspotState(false, asio::use_awaitable); });
    // Closing ends the request that is waiting now. The queued one is not failed with it, but
    // takes its turn and sends its command.
    sdk->invalidate();
    loop.poll();
    EXPECT_EQ(enable->code, "sdk_closed");
    EXPECT_EQ(enable->message, "The glasses WiFi protocol session changed.");
    EXPECT_FALSE(queued->done) << "the next request starts after the closed one";
    EXPECT_EQ(driver->sent("sendHotspotState"), 2u);
    loop.advance(15000ms);
    loop.poll();
    EXPECT_EQ(queued->code, "request_timeout") << "no answer reaches a closed kit";
}

TEST_F(HotspotTest, StrayAnswersChangeNothing)
{
    // Neither message finds a waiting request. They are not kept for later: the error does not
    // fail the disable that follows, and the disable still needs its own status.
    Bridge::sendTypedMessage("hotspot_error", {{"errorMessage", "late"}});
    Bridge::sendTypedMessage("hotspot_status_change", enabledStatus);
    loop.poll();
    auto disable = start<HotspotStatusEvent>([this] { return sdk->setHotspotState(false, asio::use_awaitable); });
    EXPECT_FALSE(disable->done);
    Bridge::sendTypedMessage("hotspot_status_change", {{"state", "disabled"}});
    loop.poll();
    ASSERT_TRUE(disable->value);
    EXPECT_FALSE(disable->value->status.isEnabled());
}

TEST_F(HotspotTest, WifiDebuggingAndClock)
{
    // The operation has no result, while the outcome record needs a value, so the wrapper returns
    // an empty one. Success is then a finished call without an error code.
    auto adb = [this](bool on, std::optional<std::string> mac) {
        return start<std::monostate>([this, on, mac]() -> awaitable<std::monostate> {
            co_await sdk->setWifiAdbState(on, mac, asio::use_awaitable);
            co_return std::monostate{};
        });
    };
    auto withMac = adb(true, std::string("AA:BB"));
    // No answer from the glasses is played in here: the call is complete once the command has gone
    // to the driver.
    EXPECT_TRUE(withMac->done && !withMac->code);
    EXPECT_TRUE(driver->called("sendWifiAdbState(true,AA:BB)"));

    sdk->setSystemTime(1700000000123);
    EXPECT_TRUE(driver->called("sendSetSystemTime(1700000000123)"));

    auto other = std::make_shared<FakeDriver>();
    // The glasses still count as connected, but this driver is not the camera kind, so the code is
    // the same as when offline and only the message tells the two apart.
    DeviceManager::shared()->setSgc(other);
    auto notCamera = adb(false, std::string("AA:BB"));
    EXPECT_EQ(notCamera->code, "glasses_not_connected");
    EXPECT_EQ(notCamera->message, "Vorlen Live glasses are not connected.");

    // The same driver stays in place, and the message changes to the offline one, so the
    // connection is checked before the kind of driver.
    ScriptedDriver::setConnected(false);
    loop.poll();
    auto offline = adb(true, std::nullopt);
    EXPECT_EQ(offline->code, "glasses_not_connected");
    EXPECT_EQ(offline->message, "Cannot toggle Wi-Fi ADB because glasses are not connected.");
    sdk->setSystemTime(5);
    EXPECT_TRUE(other->called("sendSetSystemTime(5)")) << "the clock needs no connection check";
}

} // namespace
