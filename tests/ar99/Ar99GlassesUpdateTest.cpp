#include "vorlen/ar99/Ar99GlassesUpdate.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sim/peers/ar99/Ar99Peer.hpp"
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

// The update statuses as a host receives them: raw events of that name.
class StatusRecorder : public VorlenBluetoothSDKDelegate {
public:
    void didReceive(VorlenBluetoothSDK&, const BluetoothEvent& event) override
    {
        if (const auto* raw = event.get<RawEvent>(); raw && raw->name == "ar99_ota_status")
            statuses.push_back(raw->values);
    }
    std::vector<nlohmann::json> statuses;
};

// The AR99 glasses as a host meets them: through the facade, which makes a new driver at every connect.
class Ar99GlassesUpdateTest : public ::testing::Test {
protected:
    Ar99GlassesUpdateTest()
    {
        HostInfo::setOverride(nlohmann::json{{"UIBackgroundModes", {"bluetooth-central"}}});
        sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        sdk->setDelegate(host);
        env.loop().poll();
    }

    ~Ar99GlassesUpdateTest() override
    {
        sdk.reset();
        env.loop().advance(30s);
    }

    static Device glassesDevice() { return Device({.model = DeviceModel::ar99, .name = "SN: 123456789012"}); }

    bool ready()
    {
        return env.loop().advanceUntil(
            [] { return DeviceStore::shared().get("glasses", "fullyBooted") == nlohmann::json(true); }, 10s);
    }

    std::string writeImage(std::size_t size, const std::string& name)
    {
        image.resize(size);
        for (std::size_t i = 0; i < size; ++i)
            image[i] = static_cast<std::uint8_t>(i * 31 + 7);
        const auto path = env.root() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return path.string();
    }

    const nlohmann::json& last() const { return host->statuses.back(); }

    bool runUntilPhase(const std::string& phase, Clock::duration limit = 60s)
    {
        return env.loop().advanceUntil([&] { return !host->statuses.empty() && last()["phase"] == phase; }, limit);
    }

    std::vector<std::string> phases() const
    {
        std::vector<std::string> out;
        for (const auto& s : host->statuses)
            if (out.empty() || out.back() != s["phase"].get<std::string>())
                out.push_back(s["phase"]);
        return out;
    }

    // A second update after the first ended installs as well.
    void expectASecondUpdateInstalls(peers::Ar99Peer& glasses)
    {
        host->statuses.clear();
        glasses.ota = {};
        ASSERT_TRUE(sdk->startAr99OtaFromFile(writeImage(700, "second.bin")));
        ASSERT_TRUE(runUntilPhase("success"));
        EXPECT_THAT(phases(), ElementsAre("preparing", "transferring", "success"));
        EXPECT_EQ(glasses.otaImage(), image);
    }

    testing::KitTestEnvironment env;
    std::shared_ptr<StatusRecorder> host = std::make_shared<StatusRecorder>();
    std::shared_ptr<VorlenBluetoothSDK> sdk;
    Bytes image;
};

struct Reconnection {
    const char* name;
    // How the link goes during the update.
    std::function<void(peers::Ar99Peer&)> script;
    // How the host connects again: connect() with the device, or connectDefault().
    bool byDefault;
};

class Ar99ReconnectionTest : public Ar99GlassesUpdateTest, public ::testing::WithParamInterface<Reconnection> {};

// The update belongs to the glasses: the driver the facade makes at the reconnection takes it up where the glasses
// stand, and it installs whole.
TEST_P(Ar99ReconnectionTest, APausedUpdateResumesThroughTheNextDriver)
{
    peers::Ar99Peer glasses(env.world());
    GetParam().script(glasses);
    if (GetParam().byDefault)
        sdk->setDefaultDevice(glassesDevice());
    sdk->connect(glassesDevice());
    ASSERT_TRUE(ready());
    const auto first = DeviceManager::shared()->sgc();
    ASSERT_TRUE(sdk->startAr99OtaFromFile(writeImage(1400, "firmware.bin")));
    ASSERT_TRUE(runUntilPhase("paused"));
    EXPECT_EQ(last()["errorMessage"], "Waiting for reconnect");

    env.loop().advance(5s);
    glasses.restorePower();
    if (GetParam().byDefault)
        sdk->connectDefault();
    else
        sdk->connect(glassesDevice());
    ASSERT_TRUE(ready());
    ASSERT_NE(DeviceManager::shared()->sgc(), first) << "the facade made a new driver";
    ASSERT_TRUE(runUntilPhase("success"));
    EXPECT_EQ(glasses.otaImage(), image);
    EXPECT_EQ(last()["offset"], 1400);
    EXPECT_EQ(phases().front(), "preparing");
    EXPECT_EQ(std::count(glasses.otaCommands().begin(), glasses.otaCommands().end(), 0x01), 2)
        << "the second handshake began from the request-upgrade frame";

    expectASecondUpdateInstalls(glasses);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, Ar99ReconnectionTest,
    ::testing::Values(
        Reconnection{"MidImageByConnect", [](peers::Ar99Peer& g) { g.ota.dropLinkAfterBytes = 600; }, false},
        Reconnection{"MidImageByConnectDefault", [](peers::Ar99Peer& g) { g.ota.dropLinkAfterBytes = 600; }, true},
        Reconnection{"WhileTheGlassesVerifyByConnectDefault",
                     [](peers::Ar99Peer& g) { g.ota.powerCutAt = peers::Ar99Peer::OtaScript::Moment::verifying; },
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// The host reconnects on its own while the image goes out: the old driver lets go of the link, not of the update,
// which goes on through the new driver.
TEST_F(Ar99GlassesUpdateTest, AReconnectionDuringTheTransferCarriesTheUpdateOn)
{
    peers::Ar99Peer glasses(env.world());
    sdk->connect(glassesDevice());
    ASSERT_TRUE(ready());
    ASSERT_TRUE(sdk->startAr99OtaFromFile(writeImage(30000, "firmware.bin")));
    ASSERT_TRUE(runUntilPhase("transferring"));
    sdk->connect(glassesDevice());
    ASSERT_TRUE(runUntilPhase("paused", 1s));
    ASSERT_TRUE(ready());
    ASSERT_TRUE(runUntilPhase("success", 120s));
    EXPECT_EQ(glasses.otaImage(), image);
    EXPECT_EQ(glasses.otaCrcFailures(), 0);

    expectASecondUpdateInstalls(glasses);
}

// Nobody brings the glasses back, or other glasses come instead: the update ends with the reason once the pause
// runs out, though the driver that started it is long gone, and the other glasses are not written to.
TEST_F(Ar99GlassesUpdateTest, AnUpdateWhoseGlassesStayAwayFailsWithTheReason)
{
    peers::Ar99Peer glasses(env.world());
    glasses.ota.dropLinkAfterBytes = 400;
    sdk->connect(glassesDevice());
    ASSERT_TRUE(ready());
    ASSERT_TRUE(sdk->startAr99OtaFromFile(writeImage(1000, "firmware.bin")));
    ASSERT_TRUE(runUntilPhase("paused"));
    glasses.cutPower();
    sdk->disconnect();

    peers::Ar99Peer::Options others;
    others.serial = Bytes{'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'};
    peers::Ar99Peer other(env.world(), others);
    sdk->connect(Device({.model = DeviceModel::ar99, .name = "SN: 999999999999"}));
    ASSERT_TRUE(ready());

    ASSERT_TRUE(runUntilPhase("failed", 100s));
    EXPECT_EQ(last()["errorMessage"],
              "Bluetooth disconnected during AR99 OTA. Reconnect timed out; please try the update again.");
    EXPECT_TRUE(other.otaCommands().empty());
    const auto reported = host->statuses.size();
    env.loop().advance(300s);
    EXPECT_EQ(host->statuses.size(), reported);

    expectASecondUpdateInstalls(other);
}

// The host cancels a paused update after it let the glasses go, or while other glasses are connected: no AR99
// driver is there to take the cancel, yet the update ends at once with "cancelled", and the glasses that come back
// are not updated after all.
TEST_F(Ar99GlassesUpdateTest, AnUpdateCancelledWhileItsGlassesAreAwayDoesNotResume)
{
    peers::Ar99Peer glasses(env.world());
    const std::pair<const char*, std::function<void()>> awayWays[] = {
        {"disconnected", [&] { sdk->disconnect(); }},
        {"other glasses", [&] { sdk->connectSimulated(); }},
    };
    std::size_t size = 1400;
    for (const auto& [way, letGo] : awayWays) {
        SCOPED_TRACE(way);
        glasses.ota = {};
        glasses.ota.dropLinkAfterBytes = 600;
        sdk->connect(glassesDevice());
        ASSERT_TRUE(ready());
        host->statuses.clear();
        const auto handshakes = std::count(glasses.otaCommands().begin(), glasses.otaCommands().end(), 0x01);
        ASSERT_TRUE(sdk->startAr99OtaFromFile(writeImage(size += 200, "firmware.bin")));
        ASSERT_TRUE(runUntilPhase("paused"));
        letGo();
        env.loop().advance(1s);
        sdk->cancelAr99Ota();
        ASSERT_EQ(last()["phase"], "cancelled");

        sdk->connect(glassesDevice());
        ASSERT_TRUE(ready());
        env.loop().advance(100s);
        EXPECT_THAT(phases(), ElementsAre("preparing", "transferring", "paused", "cancelled"));
        EXPECT_EQ(std::count(glasses.otaCommands().begin(), glasses.otaCommands().end(), 0x01), handshakes + 1);
        EXPECT_FALSE(glasses.otaImageComplete());
    }
    expectASecondUpdateInstalls(glasses);
}

} // namespace
} // namespace vorlen::ar99
