#include "LiveMediaFixture.hpp"

#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>

#include <algorithm>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class ReadySequenceTest : public LiveMediaFixture {
protected:
    // Connects and lets the glasses answer "phone_ready"; true once their "glasses_ready" was handled.
    bool answerReadiness()
    {
        DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
        driver = std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
        driver->connectById(peer->name());
        return loop.advanceUntil([&] { return log.contains("LIVE: 🎉 Received glasses_ready message"); }, 20s);
    }

    // What the glasses received, a switch named with its type ("cs_swit:26").
    std::vector<std::string> labels(std::size_t from = 0) const
    {
        std::vector<std::string> out;
        const auto& received = peer->received();
        for (auto i = from; i < received.size(); ++i) {
            const auto& m = received[i];
            if (m.name != "cs_swit") {
                out.push_back(m.name);
                continue;
            }
            const auto body = json::parse(m.body.value("B", std::string()), nullptr, false);
            out.push_back("cs_swit:" + (body.is_object() ? body.value("type", json()).dump() : std::string("?")));
        }
        return out;
    }

    std::size_t count(std::string_view name) const { return sent(name).size(); }

    static void storeAccount()
    {
        DeviceStore::shared().set("bluetooth", "core_token", "core-token-1");
        DeviceStore::shared().set("bluetooth", "auth_email", "owner@example.com");
    }
};

// In the sequence's order; each name counts at its first appearance after the sequence began, and each must come.
const std::vector<std::string> kSequence = {
    "cs_file_payload", "set_ble_mtu", "cs_batv", "request_wifi_status", "request_hotspot_status", "request_version",
    // the stored user settings
    "button_video_recording_setting", "button_max_recording_time", "button_photo_setting", "camera_fov_setting",
    "save_in_gallery_mode", "cs_swit:8", "cs_swit:10", "cs_swit:11", "cs_mictun",
    // LED, touch and swipe, then the microphone restore
    "android_control_led", "cs_swit:26", "cs_fbvol", "enable_custom_audio_tx",
    // once the session is ready
    "auth_token", "user_email", "service_heartbeat"};

TEST_F(ReadySequenceTest, FreshGlassesGetTheSequenceInOrder)
{
    {
        peers::LiveChannelPeer::Build build;
        build.wireCaps = {{"file_payload_v2", true}};
        peer->build = build;
    }
    storeAccount();
    DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
    driver = std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
    driver->setMicEnabled(true);
    driver->connectById(peer->name());
    ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() == "CONNECTED"; }, 20s));
    loop.advance(31s); // the first heartbeat

    const auto all = labels();
    const auto start = std::find(all.begin(), all.end(), "cs_file_payload");
    ASSERT_NE(start, all.end()) << ::testing::PrintToString(all);
    std::vector<std::string> firsts;
    for (auto it = start; it != all.end(); ++it)
        if (std::find(kSequence.begin(), kSequence.end(), *it) != kSequence.end() &&
            std::find(firsts.begin(), firsts.end(), *it) == firsts.end())
            firsts.push_back(*it);
    std::vector<std::string> expected;
    for (const auto& name : kSequence)
        if (std::find(firsts.begin(), firsts.end(), name) != firsts.end())
            expected.push_back(name);
    EXPECT_EQ(firsts, expected) << "out of order";
    for (const auto& name : kSequence)
        EXPECT_NE(std::find(firsts.begin(), firsts.end(), name), firsts.end()) << name;

    // The ceiling is exactly these eleven characters, without a version key.
    const auto payload = sent("cs_file_payload");
    ASSERT_EQ(payload.size(), 1u);
    EXPECT_EQ(payload[0]["B"], "{\"max\":800}");
    EXPECT_FALSE(payload[0].contains("V"));
    EXPECT_EQ(sent("auth_token").at(0)["coreToken"], "core-token-1");
    EXPECT_TRUE(sent("auth_token").at(0)["timestamp"].is_number_integer());
    EXPECT_TRUE(log.contains("LIVE: Sending stored user email to ASG client"));
    // A missing stored time limit goes out as 10 minutes.
    for (const auto& m : sent("button_max_recording_time"))
        EXPECT_EQ(m["minutes"], 10);

    // The version information the glasses gave before "glasses_ready" is cleared for the refresh.
    EXPECT_TRUE(log.contains("LIVE: Cleared cached version_info fields before refresh"));
    for (const char* key : {"buildNumber", "appVersion", "besFirmwareVersion", "otaVersionUrl"})
        EXPECT_EQ(DeviceStore::shared().get("glasses", key), json("")) << key;
    EXPECT_TRUE(log.contains("LIVE: 🎤 Restoring mic state after reconnect"));
    EXPECT_FALSE(driver->isMicSuspendedForAudio());
}

TEST_F(ReadySequenceTest, OldGlassesGetNoFilePayloadCeilingAndNoMicRestoreWithoutIntent)
{
    connect();
    EXPECT_EQ(count("cs_file_payload"), 0u);
    EXPECT_FALSE(log.contains("LIVE: 🎤 Restoring mic"));
    EXPECT_TRUE(log.contains("LIVE: No coreToken available to send to ASG client"));
    EXPECT_TRUE(log.contains("LIVE: No stored user email to send to ASG client"));
    EXPECT_EQ(count("auth_token"), 0u);
}

// A later accepted "glasses_ready" (the glasses restarted) runs the sequence again, account data included.
TEST_F(ReadySequenceTest, ARestartedSessionGetsTheSequenceAgain)
{
    storeAccount();
    connect();
    // The account data queues behind the settings.
    loop.advanceUntil([&] { return count("auth_token") > 0; }, 5s);
    ASSERT_EQ(count("auth_token"), 1u);
    const auto before = peer->received().size();
    peer->sendMessage({{"type", "glasses_ready"}, {"sid", "sid-2"}});
    loop.advance(3s);
    const auto again = labels(before);
    for (const char* name : {"set_ble_mtu", "cs_batv", "android_control_led", "cs_swit:26", "cs_fbvol", "auth_token"})
        EXPECT_NE(std::find(again.begin(), again.end(), name), again.end()) << name;
    EXPECT_EQ(count("auth_token"), 2u);
    EXPECT_EQ(log.count("LIVE: Sending stored user email to ASG client"), 2u);
    // Already booted: the device manager's ready handling does not run again.
    EXPECT_EQ(log.count("MAN: handleDeviceReady(): "), 1u);
}

struct ReadinessCase {
    const char* label;
    std::optional<bool> explicitCapability; // absent: a reconnect; a value or unknown: an explicit pairing
    bool explicitUnknown;
    bool ownerCommits;
    bool readyAtOnce;
    bool readyInTheEnd;
};

class ReadinessOutcome : public ReadySequenceTest, public ::testing::WithParamInterface<ReadinessCase> {};

// The access token and e-mail reach only glasses whose session became ready.
TEST_P(ReadinessOutcome, AccountDataFollowsReadiness)
{
    const auto& c = GetParam();
    storeAccount();
    if (c.explicitCapability || c.explicitUnknown)
        DeviceStore::shared().set("bluetooth", "pending_device_name", peer->name());
    if (c.explicitCapability)
        DeviceStore::shared().set("bluetooth", "pending_device_secure_pairing_capable", *c.explicitCapability);
    ASSERT_TRUE(answerReadiness());
    loop.advance(1500ms);
    if (c.readyAtOnce) // the account data queues behind the settings
        loop.advanceUntil([&] { return count("auth_token") > 0; }, 5s);
    const auto ready = [&] { return driver->connectionState() == "CONNECTED"; };
    EXPECT_EQ(ready(), c.readyAtOnce);
    EXPECT_EQ(count("auth_token"), c.readyAtOnce ? 1u : 0u);
    EXPECT_EQ(log.contains("LIVE: Sending stored user email to ASG client"), c.readyAtOnce);
    if (c.ownerCommits) {
        peer->sendMessage({{"type", "pairing_info"}, {"secure_pairing_capable", true}, {"owner_committed", true}});
        loop.advance(300ms);
    }
    loop.advance(3400ms); // 4.9 s after "glasses_ready"
    if (c.explicitUnknown) {
        EXPECT_FALSE(ready());
    }
    loop.advance(45s);
    EXPECT_EQ(ready(), c.readyInTheEnd);
    EXPECT_EQ(count("auth_token"), c.readyInTheEnd ? 1u : 0u);
    EXPECT_EQ(log.contains("LIVE: Sending stored user email to ASG client"), c.readyInTheEnd);
    EXPECT_EQ(eventsNamed("pair_failure").size(), c.readyInTheEnd ? 0u : 1u);
    if (!c.readyInTheEnd) {
        EXPECT_EQ(eventsNamed("pair_failure").at(0)["error"], "errors:pairingCouldNotStart");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadinessOutcome,
                         ::testing::Values(ReadinessCase{"reconnect", std::nullopt, false, false, true, true},
                                           ReadinessCase{"ownerCommit", true, false, true, false, true},
                                           ReadinessCase{"unknownCapabilityAfter5s", std::nullopt, true, false, false,
                                                         true},
                                           ReadinessCase{"securePairingWaitFails", true, false, false, false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace vorlen::live
