#include "live/LiveVolumeFixture.hpp"

#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* reportedMac = "aa:bb:cc:dd:ee:0f";
constexpr const char* expectedMac = "AA:BB:CC:DD:EE:0F";

// Wi-Fi debugging for the glasses the host names.
class WifiDebugging : public LiveVolumeFixture {
protected:
    void SetUp() override
    {
        LiveVolumeFixture::SetUp();
        peer->build.emplace();
        peer->build->btMacAddress = reportedMac;
    }

    // The facade's switch for a named identity; "ok" or the error's code.
    std::string facadeSwitch(bool enabled, std::optional<std::string> mac)
    {
        Outcome<int> outcome;
        sdk->setWifiAdbState(enabled, std::move(mac), [&](std::exception_ptr e) { outcome.callback()(e, 0); });
        loop.advance(100ms);
        if (outcome.calls != 1)
            return "no outcome";
        return outcome.error ? errorText(outcome.error) : "ok";
    }
    // The device manager's switch, called here and now.
    static std::string managerSwitch(bool enabled, const std::string& mac)
    {
        try {
            DeviceManager::shared()->setWifiAdbState(enabled, mac);
            return "ok";
        } catch (...) {
            return errorText(std::current_exception());
        }
    }
    std::vector<json> switchesSent(std::size_t from) const
    {
        auto out = sentSince(from, "set_wifi_adb_state");
        for (auto& m : out)
            m.erase("mId");
        return out;
    }
    bool connectedAgain()
    {
        return loop.advanceUntil([&] { return driver->connectionState() != "CONNECTED"; }, 5s) &&
               loop.advanceUntil([&] { return driver->connectionState() == "CONNECTED"; }, 60s);
    }
};

TEST_F(WifiDebugging, TheReportedAddressIsAdmittedInEitherLetterCase)
{
    connect();
    const auto before = peer->received().size();
    EXPECT_EQ(facadeSwitch(true, expectedMac), "ok");
    EXPECT_EQ(facadeSwitch(false, std::string(reportedMac)), "ok");
    // Without a named identity the switch is an ordinary command.
    EXPECT_EQ(facadeSwitch(true, std::nullopt), "ok");
    loop.advance(500ms);
    EXPECT_EQ(switchesSent(before), (std::vector<json>{{{"type", "set_wifi_adb_state"}, {"enabled", true}},
                                                       {{"type", "set_wifi_adb_state"}, {"enabled", false}},
                                                       {{"type", "set_wifi_adb_state"}, {"enabled", true}}}));
    // Nothing is left to hold back later writes.
    const auto after = peer->received().size();
    driver->keepAwake();
    loop.advance(500ms);
    EXPECT_EQ(sentSince(after, "keep_awake").size(), 1u);
}

TEST_F(WifiDebugging, AnotherOrMalformedAddressIsRefusedAndNothingSent)
{
    connect();
    const auto before = peer->received().size();
    for (const char* mac :
         {"AA-BB-CC-DD-EE-0F", "AA:BB:CC:DD:EE:0F ", " AA:BB:CC:DD:EE:0F", "AA:BB:CC:DD:EE", "AA:BB:CC:DD:EE:0",
          "AA:BB:CC:DD:EE:0G", "AA:BB:CC:DD:EE:0F:11", "AABBCCDDEE0F", "AA:BB:CC:DD:EE:00", ""}) {
        SCOPED_TRACE(mac);
        EXPECT_EQ(facadeSwitch(true, std::string(mac)), "device_identity_changed");
    }
    loop.advance(500ms);
    EXPECT_TRUE(switchesSent(before).empty());
}

TEST_F(WifiDebugging, GlassesThatReportedNoAddressSinceTheReconnectAreRefused)
{
    connect();
    ASSERT_EQ(facadeSwitch(true, expectedMac), "ok");
    // Reconnected glasses that send no version information.
    peer->build.reset();
    peer->dropLink();
    ASSERT_TRUE(connectedAgain());
    const auto before = peer->received().size();
    EXPECT_EQ(facadeSwitch(true, expectedMac), "device_identity_changed");
    loop.advance(500ms);
    EXPECT_TRUE(switchesSent(before).empty());
}

TEST_F(WifiDebugging, ALinkThatIsNotConnectedYetIsRefused)
{
    peer->answerPhoneReady = false;
    DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
    driver = std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
    driver->connectById(peer->name());
    ASSERT_TRUE(loop.advanceUntil(
        [&] { return peer->isConnected() && peer->peripheral().isSubscribed(VorlenLive::RX_CHAR_UUID()); }, 20s));
    loop.advance(500ms);
    peer->sendMessage({{"type", "version_info"}, {"build_number", "7"}, {"bt_mac_address", reportedMac}});
    loop.advance(200ms);
    ASSERT_NE(driver->connectionState(), "CONNECTED");
    const auto before = peer->received().size();
    EXPECT_EQ(managerSwitch(true, expectedMac), "device_identity_changed");

    // The same identity is admitted once the glasses are ready.
    peer->answerPhoneReady = true;
    ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() == "CONNECTED"; }, 20s));
    EXPECT_EQ(managerSwitch(true, expectedMac), "ok");
    loop.advanceUntil([&] { return !switchesSent(before).empty(); }, 10s);
    EXPECT_EQ(switchesSent(before).size(), 1u);
}

TEST_F(WifiDebugging, ALinkLostWhileTheSwitchIsQueuedFailsIt)
{
    connect();
    // The link drops as the switch joins a crowded queue, reported by the queue's depth warning.
    bool dropOnDeepQueue = false;
    bridge.onEvent([&](const std::string& name, const json& body) {
        if (dropOnDeepQueue && name == "log" && body.dump().find("queue_depth") != std::string::npos) {
            dropOnDeepQueue = false;
            peer->dropLink();
        }
    });
    for (int i = 0; i < 4; ++i)
        driver->keepAwake();
    dropOnDeepQueue = true;
    EXPECT_EQ(managerSwitch(true, expectedMac), "command_send_failed");
    EXPECT_FALSE(dropOnDeepQueue) << "the link was not dropped while queuing";
    bridge.onEvent({});

    // The failed switch holds nothing back on the next link.
    ASSERT_TRUE(connectedAgain());
    EXPECT_EQ(managerSwitch(false, expectedMac), "ok");
    const auto before = peer->received().size();
    loop.advanceUntil([&] { return !switchesSent(before).empty(); }, 10s);
    EXPECT_EQ(switchesSent(before).size(), 1u);
}

} // namespace
} // namespace vorlen::live
