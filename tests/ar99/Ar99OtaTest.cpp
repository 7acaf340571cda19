#include "vorlen/ar99/Ar99.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/RecordingDriverHost.hpp"
#include "vorlen/ar99/Ar99OtaProtocol.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/ar99/Ar99Peer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>

namespace vorlen::ar99 {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class Ar99OtaTest : public ::testing::Test {
protected:
    Ar99OtaTest()
    {
        Ar99::Options options;
        options.zoneSource = icuZoneSource("Asia/Kolkata", "de_DE");
        options.host = DeviceManager::shared()->driverHost();
        driver = Ar99::create(options);
    }

    bool connect()
    {
        driver->connectById("");
        return env.loop().advanceUntil(
            [] { return DeviceStore::shared().get("glasses", "fullyBooted") == nlohmann::json(true); }, 5s);
    }

    std::string writeImage(std::size_t size, const std::string& name = "firmware.bin")
    {
        image.resize(size);
        for (std::size_t i = 0; i < size; ++i)
            image[i] = static_cast<std::uint8_t>(i * 13 + 1);
        const auto path = env.root() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return path.string();
    }

    bool runUntilPhase(const std::string& phase, Clock::duration limit = 60s)
    {
        return env.loop().advanceUntil([&] { return !statuses().empty() && statuses().back()["phase"] == phase; },
                                       limit);
    }

    std::vector<std::string> phases() const
    {
        std::vector<std::string> out;
        for (const auto& s : statuses())
            if (out.empty() || out.back() != s["phase"].get<std::string>())
                out.push_back(s["phase"]);
        return out;
    }

    std::vector<nlohmann::json> statuses() const { return bridge.all("ar99_ota_status"); }

    testing::KitTestEnvironment env;
    testing::BridgeRecorder bridge;
    std::shared_ptr<Ar99> driver;
    Bytes image;
};

TEST_F(Ar99OtaTest, InstallsAnImageTheGlassesHoldIntact)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect());
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(1000)));
    ASSERT_TRUE(runUntilPhase("success"));
    EXPECT_EQ(glasses.otaImage(), image);
    EXPECT_EQ(glasses.otaCrcFailures(), 0);
    EXPECT_THAT(phases(), ElementsAre("preparing", "transferring", "success"));
    EXPECT_EQ(statuses().front(),
              nlohmann::json(
                  {{"type", "ar99_ota_status"}, {"phase", "preparing"}, {"progress", 0}, {"offset", 0}, {"total", 0}}));
    EXPECT_EQ(
        statuses().back(),
        nlohmann::json(
            {{"type", "ar99_ota_status"}, {"phase", "success"}, {"progress", 100}, {"offset", 1000}, {"total", 1000}}));
    // The glasses' frames came in order: the handshake, then 200-byte blocks.
    EXPECT_THAT(std::vector<std::uint8_t>(glasses.otaCommands().begin(), glasses.otaCommands().begin() + 3),
                ElementsAre(0x01, 0x02, 0x09));
    ASSERT_EQ(glasses.otaDataFrames().size(), 5u);
    EXPECT_EQ(glasses.otaDataFrames()[4].sequence, 4);

    // After success the callbacks are gone: cancelling sends nothing.
    const auto before = statuses().size();
    driver->cancelAr99Ota();
    EXPECT_EQ(statuses().size(), before);

    // Notifications are on already, so the next update's handshake starts on the manager's own delays alone.
    const auto commands = glasses.otaCommands().size();
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(300, "second.bin")));
    env.loop().advance(1599ms);
    EXPECT_EQ(glasses.otaCommands().size(), commands);
    env.loop().advance(50ms);
    ASSERT_GT(glasses.otaCommands().size(), commands);
    EXPECT_EQ(glasses.otaCommands()[commands], 0x01);
}

TEST_F(Ar99OtaTest, ChoosesTheWriteTypeByTheLinksLimits)
{
    peers::Ar99Peer::Options options;
    options.otaWriteWithoutResponse = true;
    peers::Ar99Peer glasses(env.world(), options);
    glasses.peripheral().setMtu(247);
    ASSERT_TRUE(connect());
    // 210-byte frames fit the 244 bytes a write without response may carry.
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(400)));
    ASSERT_TRUE(runUntilPhase("success"));
    for (const auto& frame : glasses.otaDataFrames())
        EXPECT_FALSE(frame.withResponse);

    // 300-byte frames do not: they go with response.
    glasses.ota.blockSize = 290;
    const auto before = glasses.otaDataFrames().size();
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(580, "second.bin")));
    ASSERT_TRUE(runUntilPhase("success"));
    ASSERT_EQ(glasses.otaDataFrames().size(), before + 2);
    EXPECT_TRUE(glasses.otaDataFrames().back().withResponse);
    EXPECT_EQ(glasses.otaImage(), image);
}

// A link that takes no more update packets ends the update with the reason, before the glasses' reply time-out.
TEST_F(Ar99OtaTest, ALinkThatTakesNoPacketsFailsTheUpdate)
{
    peers::Ar99Peer::Options options;
    options.otaWriteWithoutResponse = true;
    peers::Ar99Peer glasses(env.world(), options);
    glasses.peripheral().setMtu(247);
    ASSERT_TRUE(connect());
    glasses.peripheral().setWriteWithoutResponseCapacity(1);
    glasses.peripheral().setWriteWithoutResponseStalled(true);
    driver->getBatteryStatus(); // its chunk fills the link's buffer
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(400)));
    ASSERT_TRUE(runUntilPhase("failed"));
    EXPECT_EQ(statuses().back()["errorMessage"],
              "OTA write failed: No room on the link for a write without response within 3000 ms");
    EXPECT_FALSE(driver->updateManager()->isOTAInProgress());
    EXPECT_TRUE(glasses.otaDataFrames().empty());
}

TEST_F(Ar99OtaTest, PacketTooLongForTheLinkFailsTheUpdateOnce)
{
    peers::Ar99Peer glasses(env.world());
    glasses.ota.blockSize = 600;
    ASSERT_TRUE(connect());
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(2000)));
    ASSERT_TRUE(runUntilPhase("failed"));
    env.loop().advance(120s);
    ASSERT_EQ(statuses().size(), 2u);
    EXPECT_EQ(statuses().back()["errorMessage"], "OTA packet too large for current BLE write length: 610 > 512");
    EXPECT_EQ(statuses().back()["error_message"], statuses().back()["errorMessage"]);
    EXPECT_FALSE(driver->updateManager()->isOTAInProgress());
    EXPECT_TRUE(glasses.otaDataFrames().empty());
}

TEST_F(Ar99OtaTest, PausesOnLinkLossAndResumesAfterReconnection)
{
    peers::Ar99Peer glasses(env.world());
    glasses.ota.dropLinkAfterBytes = 400;
    ASSERT_TRUE(connect());
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(1000)));
    ASSERT_TRUE(runUntilPhase("paused"));
    EXPECT_EQ(statuses().back()["errorMessage"], "Waiting for reconnect");
    EXPECT_FALSE(glasses.otaImageComplete());

    // The host connects again; the glasses ask for what they lack.
    env.loop().advance(5s);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(runUntilPhase("success"));
    EXPECT_EQ(glasses.otaImage(), image);
    EXPECT_THAT(phases(), ElementsAre("preparing", "transferring", "paused", "transferring", "success"));
    // The second handshake began from the request-upgrade frame.
    EXPECT_EQ(std::count(glasses.otaCommands().begin(), glasses.otaCommands().end(), 0x01), 2);
}

TEST_F(Ar99OtaTest, StartsThatFailReportWhy)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect());
    EXPECT_FALSE(driver->startOtaFromFile("  \n"));
    ASSERT_EQ(statuses().size(), 1u);
    EXPECT_EQ(statuses()[0]["errorMessage"], "Firmware path is empty");
    EXPECT_EQ(statuses()[0]["progress"], 0);

    bridge.clear();
    EXPECT_FALSE(driver->startOtaFromFile((env.root() / "missing.bin").string()));
    ASSERT_EQ(statuses().size(), 3u);
    EXPECT_EQ(statuses()[0]["phase"], "preparing");
    EXPECT_EQ(statuses()[1]["errorMessage"], "Failed to read firmware file");
    EXPECT_EQ(statuses()[2]["errorMessage"], "Unable to start AR99 OTA");

    // A running update that is replaced ends without "cancelled"; the host sees "preparing" next.
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(5000)));
    env.loop().advance(1050ms);
    ASSERT_TRUE(driver->updateManager()->isOTAInProgress());
    bridge.clear();
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(500, "other.bin")));
    EXPECT_EQ(statuses().front()["phase"], "preparing");
    ASSERT_TRUE(runUntilPhase("success"));
    for (const auto& s : statuses()) {
        EXPECT_NE(s["phase"], "cancelled");
        if (s["phase"] != "failed") {
            EXPECT_FALSE(s.contains("errorMessage"));
        }
    }
}

// Each driver has an update manager of its own: another driver's cancel leaves this driver's update alone, and a
// driver that is let go takes its manager with it.
TEST_F(Ar99OtaTest, EachDriverOwnsItsUpdateManager)
{
    peers::Ar99Peer glasses(env.world());
    Ar99::Options options;
    options.host = std::make_shared<testing::RecordingDriverHost>();
    auto other = Ar99::create(options);
    EXPECT_NE(other->updateManager(), driver->updateManager());
    EXPECT_EQ(other->updateManager()->transport().get(), static_cast<Ar99OtaGattTransport*>(other.get()));
    EXPECT_EQ(driver->updateManager()->transport().get(), static_cast<Ar99OtaGattTransport*>(driver.get()));

    ASSERT_TRUE(connect());
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(1000)));
    ASSERT_TRUE(runUntilPhase("transferring"));
    other->cancelAr99Ota();
    EXPECT_TRUE(driver->updateManager()->isOTAInProgress());
    EXPECT_FALSE(other->updateManager()->isOTAInProgress());
    ASSERT_TRUE(runUntilPhase("success"));
    EXPECT_THAT(phases(), ElementsAre("preparing", "transferring", "success"));
    EXPECT_EQ(glasses.otaImage(), image);

    const std::weak_ptr<Ar99OtaManager> gone = other->updateManager();
    other.reset();
    EXPECT_TRUE(gone.expired());
}

TEST_F(Ar99OtaTest, CancellingStopsTheQueuedBlocks)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect());
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(20000)));
    ASSERT_TRUE(runUntilPhase("transferring"));
    driver->cancelAr99Ota();
    const auto sent = glasses.otaDataFrames().size();
    env.loop().advance(10s);
    // At most the write already in flight lands.
    EXPECT_LE(glasses.otaDataFrames().size(), sent + 1);
    EXPECT_LT(glasses.otaDataFrames().size(), 100u);
    EXPECT_EQ(statuses().back()["phase"], "cancelled");
}

} // namespace
} // namespace vorlen::ar99
