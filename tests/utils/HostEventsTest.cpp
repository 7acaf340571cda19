#include "BridgeEventsFixture.hpp"

#include "support/RecordingHostEvents.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using namespace vorlen;
using json = nlohmann::json;
using HostEventsTest = vorlen::testing::BridgeEvents;
using vorlen::testing::RecordingHostEvents;

namespace {

struct Send {
    const char* what;
    std::function<void(HostEvents&)> send;
};

const Send sends[] = {
    {"touch", [](HostEvents& e) { e.sendTouchEvent("Vorlen R1", "single_tap", 42); }},
    {"pair failure", [](HostEvents& e) { e.sendPairFailureEvent("errors:pairNeedDisconnect"); }},
    {"battery", [](HostEvents& e) { e.sendBatteryStatus(80, true); }},
    {"version",
     [](HostEvents& e) {
         e.sendVersionInfo(json{{"firmware_version", "1.2"}});
     }},
    {"rgb led", [](HostEvents& e) { e.sendRgbLedControlResponse("r1", false, "device_not_supported"); }},
    {"ota", [](HostEvents& e) { e.sendOtaStatus({.sessionId = "s", .totalSteps = 2, .status = "running"}); }},
    {"typed, not a dictionary", [](HostEvents& e) { e.sendTypedMessage("custom", json::array({1})); }},
};

} // namespace

// A host's own events get each event with the body the kit's events give the bridge, and the bridge hears
// nothing of them.
TEST_F(HostEventsTest, EventsOfTheirOwnGetWhatTheBridgeWouldHaveSent)
{
    for (const auto& [what, send] : sends) {
        SCOPED_TRACE(what);
        send(HostEvents::kit());
        ASSERT_EQ(bridge.events().size(), 1u);
        const auto sentToBridge = bridge.events().front();
        bridge.clear();

        const auto own = std::make_shared<RecordingHostEvents>();
        send(*own);
        loop.poll();
        EXPECT_TRUE(bridge.events().empty());
        ASSERT_EQ(own->events().size(), 1u);
        EXPECT_EQ(own->events().front().name, sentToBridge.name);
        EXPECT_EQ(own->events().front().body, sentToBridge.body);
    }
}

// The scan result follows its batch after a post; events let go of meanwhile hear of nothing, and the batch is
// still kept.
TEST_F(HostEventsTest, AScanResultForEventsThatAreGoneIsKeptAndToldToNoOne)
{
    auto own = std::make_shared<RecordingHostEvents>();
    own->claimWifiScanResults("s1");
    own->updateWifiScanResults(json::array({json{{"ssid", "A"}}}), true, std::string("s1"));
    own.reset();
    loop.poll();
    EXPECT_TRUE(bridge.events().empty());
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "wifiScanResults"), json::array({json{{"ssid", "A"}}}));
}
