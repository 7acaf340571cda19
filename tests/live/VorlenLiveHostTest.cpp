#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/live/wire/Q417ProtocolUtils.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/RecordingDriverHost.hpp"
#include "support/TempDir.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace vorlen::live {
namespace {

using ::testing::ElementsAre;

// The camera glasses' driver against a host of its own, without the device manager.
class VorlenLiveHostTest : public ::testing::Test {
protected:
    vorlen::testing::KitTestEnvironment env;
    LogCapture log;
    std::shared_ptr<vorlen::testing::RecordingDriverHost> host =
        std::make_shared<vorlen::testing::RecordingDriverHost>();
    std::shared_ptr<VorlenLive> driver = std::make_shared<VorlenLive>(host);
};

// A packet is the header byte 0xF1, the sequence number and 40-byte frames.
TEST_F(VorlenLiveHostTest, Lc3FramesReachTheHostWithTheirSequence)
{
    std::vector<std::uint8_t> packet{0xF1, 0x07};
    for (int i = 0; i < 80; ++i)
        packet.push_back(static_cast<std::uint8_t>(i));
    driver->processLc3AudioPacket(packet);
    EXPECT_THAT(host->reports, ElementsAre("lc3 80/40 #7"));
    EXPECT_EQ(host->lc3, std::vector<std::uint8_t>(packet.begin() + 2, packet.end()));
}

// Only the driver the host calls active publishes its audio setup.
TEST_F(VorlenLiveHostTest, OnlyTheActiveDriverPublishesItsAudioSetup)
{
    driver->refreshAudioSetup("status", true);
    EXPECT_FALSE(log.contains("PAIRFLOW: audio_setup"));
    host->active = driver.get();
    driver->refreshAudioSetup("status", true);
    EXPECT_TRUE(log.contains("PAIRFLOW: audio_setup"));
}

// A driver kept alive past its model's registration goes on with the record it was made with; drivers of the new
// registration get a record of their own.
TEST_F(VorlenLiveHostTest, ADriverOutlivingItsModelRowKeepsItsRecord)
{
    installDriver();
    const auto first = std::dynamic_pointer_cast<VorlenLive>(DriverFactory::createDriver(DeviceTypes::LIVE, host));
    ASSERT_TRUE(first);
    DriverFactory::resetForTesting();
    installDriver();
    const auto second = std::dynamic_pointer_cast<VorlenLive>(DriverFactory::createDriver(DeviceTypes::LIVE, host));
    ASSERT_TRUE(second);
    first->connectById("VORLEN_LIVE_A1");
    EXPECT_EQ(first->pairingStore().machine().deviceId, "VORLEN_LIVE_A1");
    EXPECT_NE(&second->pairingStore(), &first->pairingStore());
    EXPECT_EQ(second->pairingStore().machine().deviceId, "");
}

// Glasses given a host of their own tell that host what they report, the pairing state they restore included;
// the bridge hears none of it.
TEST(VorlenLiveOwnHostTest, ADriverWithAHostOfItsOwnSendsItsEventsThereOnly)
{
    vorlen::testing::KitTestEnvironment env;
    vorlen::testing::BridgeRecorder bridge;
    auto host = std::make_shared<vorlen::testing::RecordingDriverHost>();
    auto driver = std::make_shared<VorlenLive>(host);
    EXPECT_EQ(host->sent->last("pairing_state_changed"),
              (nlohmann::json{{"type", "pairing_state_changed"}, {"state", {{"state", "normal"}}}}));

    const auto pressedAt = Clock::wallMillis();
    driver->processReceivedData(*Q417ProtocolUtils::packJson(
        R"({"type":"button_press","buttonId":"camera","pressType":"long"})", false, false));
    EXPECT_EQ(host->sent->last("button_press"),
              (nlohmann::json{
                  {"type", "button_press"}, {"buttonId", "camera"}, {"pressType", "long"}, {"timestamp", pressedAt}}));
    ASSERT_FALSE(host->sent->names().empty());
    for (const auto& name : host->sent->names())
        EXPECT_EQ(bridge.count(name), 0u) << name;
}

// A host that lends its drivers a store of its own: the driver's listener goes from that store with the driver, so
// a later change there reaches no driver freed meanwhile.
TEST(VorlenLiveOwnHostTest, TheDriverListensToTheStoreItsHostLendsAndStopsWithIt)
{
    struct OwnStoreHost : vorlen::testing::RecordingDriverHost {
        std::unique_ptr<DeviceStore> own = DeviceStore::createSeparate();
        DeviceStore& store() const override { return *own; }
    };
    vorlen::testing::KitTestEnvironment env;
    LogCapture log;
    auto host = std::make_shared<OwnStoreHost>();
    auto driver = std::make_shared<VorlenLive>(host);
    host->active = driver.get();
    log.clear();
    host->own->set("glasses", "fullyBooted", true);
    EXPECT_TRUE(log.contains("PAIRFLOW: audio_setup")) << "listens to the host's store";
    driver.reset();
    log.clear();
    host->active = nullptr;
    host->own->set("glasses", "fullyBooted", false);
    EXPECT_FALSE(log.contains("PAIRFLOW: audio_setup"));
}

// Forgetting the glasses clears the owner and firmware flags in the store of the host it is handed, tells that
// host's events, and leaves the kit's own store alone.
TEST(VorlenLiveOwnHostTest, TheForgetHookClearsTheFlagsOfTheStoreItsHostLends)
{
    struct OwnStoreHost : vorlen::testing::RecordingDriverHost {
        std::unique_ptr<DeviceStore> own = DeviceStore::createSeparate();
        DeviceStore& store() const override { return *own; }
    };
    vorlen::testing::KitTestEnvironment env;
    installDriver();
    OwnStoreHost host;
    host.own->set("bluetooth", "vorlen_live_owner_lost", true);
    host.own->set("bluetooth", "vorlen_live_secure_firmware", false);
    DeviceStore::shared().set("bluetooth", "vorlen_live_owner_lost", true);

    DriverFactory::hooks(DeviceTypes::LIVE).pairing.forgetPairing(host);

    EXPECT_EQ(host.own->get("bluetooth", "vorlen_live_owner_lost"), nlohmann::json(false));
    EXPECT_EQ(host.own->get("bluetooth", "vorlen_live_secure_firmware"), nlohmann::json(false));
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "vorlen_live_owner_lost"), nlohmann::json(true));
    // Only the flag that was set is saved afresh.
    EXPECT_EQ(host.sent->count("save_setting"), 1u);
    EXPECT_EQ(host.sent->last("save_setting"),
              (nlohmann::json{{"type", "save_setting"}, {"key", "vorlen_live_owner_lost"}, {"value", false}}));
}

// A host that lends its drivers defaults of their own: the driver restores the pairing record and the saved
// glasses' name from them, forgetting the glasses clears the name there, and the kit's own defaults are left alone.
TEST(VorlenLiveOwnHostTest, TheDriverKeepsWhatItRemembersInTheDefaultsItsHostLends)
{
    struct OwnDefaultsHost : vorlen::testing::RecordingDriverHost {
        test::TempDir dir;
        std::unique_ptr<Defaults> own = std::make_unique<Defaults>(dir / "defaults.json");
        Defaults& defaults() const override { return *own; }
    };
    vorlen::testing::KitTestEnvironment env;
    auto host = std::make_shared<OwnDefaultsHost>();
    host->own->setString("VorlenLiveLastConnectedDeviceName", "VorlenLive_A1B2");
    host->own->setDictionary("vorlen_live_pairing_v4",
                             {{"pairing_v4_device_id", "VorlenLive_A1B2"}, {"pairing_v4_state", "pairing_rejected"}});
    Defaults::standard().setString("VorlenLiveLastConnectedDeviceName", "VorlenLive_C3D4");

    auto driver = std::make_shared<VorlenLive>(host, std::make_shared<VorlenLivePairingStateStore>());
    EXPECT_TRUE(driver->pairingStore().isRejected()) << "restored from the host's defaults";
    EXPECT_FALSE(Defaults::standard().contains("vorlen_live_pairing_v4"));

    driver->forget();
    EXPECT_FALSE(host->own->contains("VorlenLiveLastConnectedDeviceName"));
    EXPECT_EQ(Defaults::standard().string("VorlenLiveLastConnectedDeviceName"), "VorlenLive_C3D4");
}

} // namespace
} // namespace vorlen::live
