#include "vorlen/nimo/Nimo.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/SteppedWorkQueue.hpp"
#include "support/TempDir.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/nimo/NimoFirmwareTarget.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/nimo/NimoPeer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;
using peers::NimoPeer;
using ::testing::Contains;
using ::testing::Not;

constexpr std::uint32_t outdatedPacked = (1u << 21) | (1u << 12); // 0.1.1.0

// The driver against glasses that may need an update, with a generated image in a temporary root.
class NimoFirmwareCheckTest : public ::testing::Test {
protected:
    NimoFirmwareCheckTest()
    {
        Nimo::useCanvasWorker(std::make_shared<testing::MainLoopWorkQueue>());
        Nimo::updateAttempts() = 0;
        image.resize(1000);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(i * 7 + 3);
        std::filesystem::create_directories(root.path() / "VorlenNimoFirmware");
        root.write("VorlenNimoFirmware/nimo-firmware-0.1.1.1-537cf1.bin", std::string(image.begin(), image.end()));
        NimoFirmwareTarget::configure({{root.path()}, NimoFirmwareTarget::hash(image)});
        installDriver();
        peer->advertiseName();
        NimoPeer::Ota ota;
        ota.firmwareSize = image.size();
        ota.syncPending = 2;
        peer->setOta(ota);
        DeviceManager::shared()->initSGC("NIMO");
        driver = std::dynamic_pointer_cast<Nimo>(DeviceManager::shared()->sgc());
    }
    ~NimoFirmwareCheckTest() override
    {
        env.retireDeviceManager();
        Nimo::useCanvasWorker({});
        NimoFirmwareTarget::resetConfiguration();
    }

    bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
    bool until(const std::function<bool()>& done, Clock::duration limit = 30s)
    {
        return env.loop().advanceUntil(done, limit);
    }
    bool startUpdate()
    {
        peer->setPackedVersion(outdatedPacked);
        driver->connectById("NIMO_A1B2");
        return until([&] { return driver->updating(); }, 20s);
    }

    testing::KitTestEnvironment env;
    test::TempDir root{"nimo-firmware"};
    Bytes image;
    std::unique_ptr<NimoPeer> peer = std::make_unique<NimoPeer>(env.world(), "NIMO_A1B2");
    std::shared_ptr<Nimo> driver;
    testing::BridgeRecorder bridge;
    std::vector<std::string>& logs = bridge.logs();
};

TEST_F(NimoFirmwareCheckTest, NoVersionReplyStartsTheCanvasAfterThreeSeconds)
{
    peer->answer(2, 10, {.status = std::nullopt});
    peer->answer(2, 11, {.status = std::nullopt});
    driver->connectById("NIMO_A1B2");
    ASSERT_TRUE(until([&] { return driver->handshakeState() == NimoHandshake::State::ready; }, 20s));
    env.loop().advance(2900ms);
    EXPECT_EQ(driver->firmwareState(), Nimo::FirmwareState::unknown);
    env.loop().advance(200ms);
    EXPECT_EQ(driver->firmwareState(), Nimo::FirmwareState::current);
    EXPECT_TRUE(logged("NIMO: no firmware version reply; starting normally"));
    ASSERT_TRUE(until([&] { return peer->canvasEntered(); }, 1s));
}

TEST_F(NimoFirmwareCheckTest, CurrentGlassesGoStraightToTheCanvas)
{
    driver->connectById("NIMO_A1B2");
    ASSERT_TRUE(until([&] { return peer->canvasEntered(); }));
    EXPECT_TRUE(peer->otaCommands().empty());
    EXPECT_FALSE(logged("NIMO: starting firmware update attempt 1"));
}

TEST_F(NimoFirmwareCheckTest, OutdatedGlassesAreUpdatedRebootAndThenShowTheCanvas)
{
    ASSERT_TRUE(startUpdate());
    EXPECT_TRUE(logged("NIMO: firmware 0.1.1.0 '' is not 0.1.1.1-537cf1"));
    EXPECT_TRUE(logged("NIMO: starting firmware update attempt 1"));
    EXPECT_EQ(DeviceStore::shared().get("glasses", "micEnabled"), false);
    env.loop().advance(1900ms);
    // The notice and the microphone stop go out first; the update channel waits for the notice to be read.
    EXPECT_FALSE(peer->commandsFor(7, 1).empty());
    EXPECT_EQ(peer->commandsFor(7, 1)[0].payload, (Bytes{4, 0}));
    EXPECT_THAT(peer->writesTo(NimoPeer::micUuid()), Contains(Bytes{0x52, 0, 0, 0}));
    EXPECT_TRUE(peer->otaCommands().empty());
    EXPECT_TRUE(peer->canvasCommands().empty());

    ASSERT_TRUE(until([&] { return logged("NIMO: firmware update sent; glasses are rebooting"); }));
    EXPECT_EQ(peer->otaImage(), image);
    EXPECT_EQ(peer->otaBadParts(), 0);
    EXPECT_TRUE(logged("NIMO: firmware transfer starting (1000 bytes, write capacity 182)"));
    EXPECT_TRUE(logged("NIMO: firmware update 100%"));
    EXPECT_FALSE(logged("NIMO: firmware update 101%"));

    // The glasses reboot with the new firmware; the driver finds them again and starts the canvas.
    ASSERT_TRUE(until([&] { return peer->canvasEntered(); }, 120s));
    EXPECT_EQ(peer->otaCommands().back(), 0x03);
    EXPECT_EQ(driver->firmwareState(), Nimo::FirmwareState::current);
    EXPECT_EQ(Nimo::updateAttempts().load(), 1);
    EXPECT_FALSE(logged("NIMO: retiring transport: NIMO did not reboot after the firmware update"));
}

TEST_F(NimoFirmwareCheckTest, EachFailureRetiresTheTransportWithItsReason)
{
    struct Case {
        std::function<void(NimoPeer&)> script;
        std::string reason;
    };
    const std::vector<Case> cases{
        {[](NimoPeer& p) { p.peripheral().setMtu(23); }, "NIMO firmware update needs a larger MTU"},
        {[](NimoPeer& p) {
             p.peripheral().setMtu(185);
             auto ota = NimoPeer::Ota{};
             ota.firmwareSize = 1000;
             ota.canUpdate = {1};
             p.setOta(ota);
         },
         "NIMO firmware update failed: Glasses refused the firmware (battery or prerequisites)"},
        {[](NimoPeer& p) {
             auto ota = NimoPeer::Ota{};
             ota.firmwareSize = 1000;
             ota.validate = {2};
             p.setOta(ota);
         },
         "NIMO firmware update failed: Glasses rejected the transferred image"},
    };
    for (const auto& c : cases) {
        logs.clear();
        c.script(*peer);
        ASSERT_TRUE(startUpdate());
        ASSERT_TRUE(until([&] { return logged("NIMO: retiring transport: " + c.reason); }, 60s)) << c.reason;
        driver->disconnect();
        env.loop().advance(1s);
    }
    // Three attempts per process: the fourth outdated connection starts the canvas instead.
    EXPECT_EQ(Nimo::updateAttempts().load(), 3);
    logs.clear();
    peer->setPackedVersion(outdatedPacked);
    driver->connectById("NIMO_A1B2");
    ASSERT_TRUE(until([&] { return peer->canvasEntered(); }));
    EXPECT_TRUE(logged("NIMO: firmware update unavailable (attempts=3); starting normally"));
}

// Frames go one at a time, each waiting for its reply: on a link that stops taking writes the frame in the link's
// buffer goes unanswered, and the reply time-out ends the update.
TEST_F(NimoFirmwareCheckTest, ALinkThatStopsTakingFramesFailsTheUpdate)
{
    ASSERT_TRUE(startUpdate());
    peer->peripheral().setWriteWithoutResponseCapacity(1);
    peer->peripheral().setWriteWithoutResponseStalled(true);
    const auto failed = [&] {
        return std::any_of(logs.begin(), logs.end(), [](const std::string& line) {
            return line.rfind("NIMO: retiring transport: NIMO firmware update failed: OTA command ", 0) == 0 &&
                   line.ends_with(" timed out");
        });
    };
    ASSERT_TRUE(until(failed, 40s));
    EXPECT_FALSE(driver->updating());
}

TEST_F(NimoFirmwareCheckTest, GlassesThatDoNotRebootAreDroppedAfter120Seconds)
{
    NimoPeer::Ota ota;
    ota.firmwareSize = image.size();
    ota.rebootOnReset = false;
    peer->setOta(ota);
    ASSERT_TRUE(startUpdate());
    ASSERT_TRUE(until([&] { return logged("NIMO: firmware update sent; glasses are rebooting"); }));
    env.loop().advance(119s);
    EXPECT_FALSE(logged("NIMO: retiring transport: NIMO did not reboot after the firmware update"));
    env.loop().advance(2s);
    EXPECT_TRUE(logged("NIMO: retiring transport: NIMO did not reboot after the firmware update"));
}

TEST_F(NimoFirmwareCheckTest, AnOtaChannelWithoutWriteWithoutResponseUsesTheWriteQueue)
{
    peer.reset();
    peer = std::make_unique<NimoPeer>(env.world(), "NIMO_A1B2", false);
    peer->advertiseName();
    NimoPeer::Ota ota;
    ota.firmwareSize = image.size();
    peer->setOta(ota);
    ASSERT_TRUE(startUpdate());
    ASSERT_TRUE(until([&] { return logged("NIMO: firmware update sent; glasses are rebooting"); }));
    EXPECT_EQ(peer->otaImage(), image);
    std::size_t otaWrites = 0;
    for (const auto& w : peer->writes())
        if (w.characteristic == NimoPeer::otaTxUuid()) {
            ++otaWrites;
            EXPECT_EQ(w.type, WriteType::withResponse);
        }
    EXPECT_GT(otaWrites, 10u);
}

TEST_F(NimoFirmwareCheckTest, TheLinkLostDuringTheNoticeStartsNoUpdate)
{
    ASSERT_TRUE(startUpdate());
    env.loop().advance(1s);
    peer->dropLink();
    env.loop().advance(3s);
    EXPECT_TRUE(peer->otaCommands().empty());
    EXPECT_FALSE(driver->updating());
}

TEST_F(NimoFirmwareCheckTest, AMissingOrMismatchedImageStartsTheCanvas)
{
    for (const bool missing : {true, false}) {
        logs.clear();
        NimoFirmwareTarget::configure({{missing ? root.path() / "none" : root.path()}, std::string(64, '0')});
        peer->setPackedVersion(outdatedPacked);
        driver->connectById("NIMO_A1B2");
        ASSERT_TRUE(until([&] { return driver->firmwareState() == Nimo::FirmwareState::current; }));
        EXPECT_TRUE(logged(missing ? "NIMO: bundled firmware unavailable" : "NIMO: bundled firmware hash mismatch"));
        EXPECT_TRUE(logged("NIMO: firmware update unavailable (attempts=0); starting normally"));
        driver->disconnect();
        env.loop().advance(1s);
    }
    EXPECT_TRUE(peer->otaCommands().empty());
}

} // namespace
} // namespace vorlen::nimo
