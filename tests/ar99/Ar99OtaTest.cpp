#include "vorlen/ar99/Ar99.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/HeapUsage.hpp"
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
#include <cstdio>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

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

// The host replaces an update while the glasses still check the image it sent. Their verdict on that image comes
// before the new update has asked them anything (the update channel's 1000 ms), or while it waits for the answer
// to its upgrade request (sent 600 ms later): it is not the new update's. The new image installs whole, once.
TEST_F(Ar99OtaTest, AVerdictOnAReplacedImageIsNotTakenForTheNewOne)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect());
    for (const auto verifyTime : {800ms, 1300ms}) {
        SCOPED_TRACE(verifyTime.count());
        glasses.ota.verifyTime = verifyTime;
        ASSERT_TRUE(driver->startOtaFromFile(writeImage(1800, "replaced.bin")));
        ASSERT_TRUE(env.loop().advanceUntil([&] { return glasses.otaImageComplete(); }, 10s));
        bridge.clear();
        ASSERT_TRUE(driver->startOtaFromFile(writeImage(1000, "replacing.bin")));
        ASSERT_TRUE(runUntilPhase("success"));
        EXPECT_EQ(glasses.otaImage(), image);
        env.loop().advance(10s);
        EXPECT_THAT(phases(), ElementsAre("preparing", "transferring", "success"));
        const auto reported = statuses();
        EXPECT_EQ(std::count_if(reported.begin(), reported.end(),
                                [](const nlohmann::json& s) { return s["phase"] == "success"; }),
                  1);
    }
}

// The glasses' update manager is the host's: a driver of another host has its own, whose cancel leaves this update
// alone, and one that is let go while no update runs takes its manager with it.
TEST_F(Ar99OtaTest, EachHostHasItsOwnUpdateManager)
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

// Where the glasses lose power during an update, and what the test does right after the start to get there.
struct PowerCut {
    const char* name;
    std::function<void(peers::Ar99Peer&)> script;
    std::function<void(peers::Ar99Peer&, TestLoop&)> afterStart;
};

class Ar99OtaPowerCutTest : public Ar99OtaTest, public ::testing::WithParamInterface<PowerCut> {};

// Whatever moment the power goes, the update the host started ends with "failed" and a reason within the reconnect
// time-out, says nothing after it, and the next update installs once the glasses are back.
TEST_P(Ar99OtaPowerCutTest, EveryStartedUpdateEndsWithAVerdict)
{
    peers::Ar99Peer glasses(env.world());
    if (GetParam().script)
        GetParam().script(glasses);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(1000)));
    if (GetParam().afterStart)
        GetParam().afterStart(glasses, env.loop());
    ASSERT_TRUE(env.loop().advanceUntil([&] { return !glasses.powered(); }, 10s));

    const auto bound = Ar99OtaManager::reconnectTimeout + Ar99OtaManager::stepTimeout;
    ASSERT_TRUE(runUntilPhase("failed", bound)) << "last phase: " << statuses().back()["phase"];
    EXPECT_FALSE(statuses().back().value("errorMessage", "").empty());
    EXPECT_FALSE(driver->updateManager()->isOTAInProgress());
    const auto reported = statuses().size();
    env.loop().advance(3 * bound);
    EXPECT_EQ(statuses().size(), reported);

    glasses.restorePower();
    glasses.ota = {};
    ASSERT_TRUE(connect());
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(600, "second.bin")));
    ASSERT_TRUE(runUntilPhase("success"));
    EXPECT_EQ(glasses.otaImage(), image);
}

using Moment = peers::Ar99Peer::OtaScript::Moment;

std::function<void(peers::Ar99Peer&)> cutAt(Moment moment)
{
    return [moment](peers::Ar99Peer& glasses) { glasses.ota.powerCutAt = moment; };
}

INSTANTIATE_TEST_SUITE_P(Moments, Ar99OtaPowerCutTest,
                         ::testing::Values(
                             // The update channel is asked for, and the glasses go before they confirm it.
                             PowerCut{"BeforeTheUpdateChannelIsConfirmed",
                                      {},
                                      [](peers::Ar99Peer& glasses, TestLoop&) { glasses.cutPower(); }},
                             PowerCut{"BeforeTheHandshake",
                                      {},
                                      [](peers::Ar99Peer& glasses, TestLoop& loop) {
                                          loop.advance(100ms);
                                          glasses.cutPower();
                                      }},
                             PowerCut{"AtTheUpgradeRequest", cutAt(Moment::upgradeRequest), {}},
                             PowerCut{"AtTheNegotiationResult", cutAt(Moment::negotiationResult), {}},
                             PowerCut{"AtTheFirstBlock", cutAt(Moment::imageData), {}},
                             PowerCut{"WhileTheGlassesVerify", cutAt(Moment::verifying), {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Glasses that refuse the update channel end the update at once, with their reason.
TEST_F(Ar99OtaTest, ARefusedUpdateChannelEndsTheUpdate)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect());
    glasses.peripheral().refuseSubscription(Ar99BLE::otaNotify(), AttErrorCode::insufficientAuthorization);
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(1000)));
    ASSERT_TRUE(runUntilPhase("failed", 1s));
    EXPECT_THAT(statuses().back().value("errorMessage", ""),
                ::testing::StartsWith("Unable to enable AR99 OTA notifications: "));
    EXPECT_THAT(phases(), ElementsAre("preparing", "failed"));
    EXPECT_FALSE(driver->updateManager()->isOTAInProgress());

    glasses.peripheral().refuseSubscription(Ar99BLE::otaNotify(), std::nullopt);
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(600, "second.bin")));
    ASSERT_TRUE(runUntilPhase("success"));
}

// A file far larger than any firmware is refused before a byte of it is read: the upgrade request could not even
// announce its size. Sparse files cost no disk.
TEST_F(Ar99OtaTest, AnImageLargerThanTheGlassesCanTakeIsRefusedUnread)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect());
    struct Case {
        const char* name;
        off_t size;
    };
    // 4 GiB + 4000 bytes, whose low 32 bits announce 4000; and 2 GiB, one past the last offset a request can name.
    for (const auto& c : {Case{"huge.bin", (off_t{1} << 32) + 4000}, Case{"over.bin", off_t{1} << 31}}) {
        const auto path = env.root() / c.name;
        std::ofstream(path).close();
        ASSERT_EQ(::truncate(path.c_str(), c.size), 0);
        bridge.clear();
        const auto heap = testing::heapInUse();
        bool started = true;
        EXPECT_NO_THROW(started = driver->startOtaFromFile(path.string())) << c.name;
        EXPECT_FALSE(started) << c.name;
        EXPECT_LT(testing::heapInUse(), heap + (1u << 20)) << c.name;
        ASSERT_EQ(statuses().size(), 3u) << c.name;
        EXPECT_EQ(statuses()[0]["phase"], "preparing");
        EXPECT_EQ(statuses()[1]["errorMessage"],
                  "Firmware image is too large: " + std::to_string(c.size) + " bytes > 2147483647 bytes");
        EXPECT_EQ(statuses()[2]["errorMessage"], "Unable to start AR99 OTA");
    }
    env.loop().advance(10s);
    EXPECT_TRUE(glasses.otaCommands().empty());

    ASSERT_TRUE(driver->startOtaFromFile(writeImage(1000)));
    ASSERT_TRUE(runUntilPhase("success"));
}

// Files that give no image: each start says why, and the kit goes on to install the next image.
TEST_F(Ar99OtaTest, FilesThatGiveNoImageFailClearly)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect());
    const auto folder = env.root() / "folder";
    std::filesystem::create_directory(folder);
    const auto fifo = env.root() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto empty = env.root() / "empty.bin";
    std::ofstream(empty).close();
    const auto vanished = writeImage(100, "vanished.bin");
    std::filesystem::remove(vanished);
    struct Case {
        std::string path;
        std::string first;
    };
    // A FIFO without a writer would block the kit's loop if it were opened to be read.
    for (const auto& c :
         {Case{folder.string(), "Failed to read firmware file"}, Case{fifo.string(), "Failed to read firmware file"},
          Case{empty.string(), "Firmware data is empty"}, Case{vanished, "Failed to read firmware file"},
          Case{writeImage(100, "nul.bin") + std::string(1, '\0') + "tail", "Failed to read firmware file"}}) {
        bridge.clear();
        EXPECT_FALSE(driver->startOtaFromFile(c.path)) << c.path;
        ASSERT_EQ(statuses().size(), 3u) << c.path;
        EXPECT_EQ(statuses()[1]["errorMessage"], c.first) << c.path;
        EXPECT_EQ(statuses()[2]["errorMessage"], "Unable to start AR99 OTA") << c.path;
    }
    EXPECT_TRUE(glasses.otaCommands().empty());
    ASSERT_TRUE(driver->startOtaFromFile(writeImage(1000)));
    ASSERT_TRUE(runUntilPhase("success"));
    EXPECT_EQ(glasses.otaImage(), image);
}

// The image is read as it is sent: a file cut short or rewritten during the update ends it, with the reason, before
// a block the glasses did not get from the file it was started with goes out; one removed from its folder still
// installs whole.
TEST_F(Ar99OtaTest, AFileChangedDuringTheUpdateEndsIt)
{
    peers::Ar99Peer glasses(env.world());
    ASSERT_TRUE(connect());
    const auto removed = writeImage(3000, "removed.bin");
    ASSERT_TRUE(driver->startOtaFromFile(removed));
    std::filesystem::remove(removed);
    ASSERT_TRUE(runUntilPhase("success"));
    EXPECT_EQ(glasses.otaImage(), image);

    for (const bool rewrite : {false, true}) {
        const auto path = writeImage(20000, rewrite ? "rewritten.bin" : "cut.bin");
        ASSERT_TRUE(driver->startOtaFromFile(path));
        ASSERT_TRUE(env.loop().advanceUntil([&] { return glasses.otaDataFrames().size() >= 3; }, 10s));
        if (rewrite) {
            // The end of the image, which has not gone out yet.
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(19000);
            file.write("changed!", 8);
        } else {
            ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
        }
        ASSERT_TRUE(runUntilPhase("failed", 10s)) << rewrite;
        EXPECT_EQ(statuses().back()["errorMessage"], "Failed to read firmware file");
        EXPECT_FALSE(glasses.otaImageComplete());
    }
}

// A range the glasses ask for is handed to the link as it takes it: the update never holds the image, or a whole
// range of it, in memory.
TEST_F(Ar99OtaTest, TheImageIsReadAsItIsSent)
{
    peers::Ar99Peer glasses(env.world());
    glasses.ota.blockSize = 490;
    ASSERT_TRUE(connect());
    constexpr std::size_t size = 1u << 20;
    const auto path = writeImage(size, "large.bin");
    const Bytes written = image;
    image.clear();
    image.shrink_to_fit();
    const auto heap = testing::heapInUse();
    ASSERT_TRUE(driver->startOtaFromFile(path));
    std::size_t peak = 0;
    ASSERT_TRUE(env.loop().advanceUntil(
        [&] {
            // What the simulated link records of each write is the test's, not the kit's.
            glasses.clearWrites();
            glasses.forgetSent();
            peak = std::max(peak, testing::heapInUse());
            return !statuses().empty() && statuses().back()["phase"] == "success";
        },
        600s));
    EXPECT_EQ(glasses.otaImage(), written);
    // The glasses hold the image and a flag per byte (1.125 MiB); the kit adds far less than one more copy.
    EXPECT_LT(peak - heap, size + size / 8 + size / 2);
}

} // namespace
} // namespace vorlen::ar99
