#include "vorlen/sim/peers/SimulatedGlasses.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vorlen::peers {
namespace {

using namespace std::chrono_literals;

// What a host saves and connects to is the name the model's scan lists, so that is the glasses' name; the ring,
// a controller, connects beside glasses.
TEST(SimulatedGlasses, TheNameIsTheOneTheScanListsAndAConnectionByItReachesTheGlasses)
{
    const std::map<std::string, DeviceModel> models = {{"live", DeviceModel::vorlenLive}, {"g1", DeviceModel::g1},
                                                       {"g2", DeviceModel::g2},           {"nimo", DeviceModel::nimo},
                                                       {"ar99", DeviceModel::ar99},       {"r1", DeviceModel::r1}};
    for (const auto& name : simulatedModelNames()) {
        SCOPED_TRACE(name);
        testing::KitTestEnvironment env;
        auto& loop = env.loop();
        auto glasses = makeSimulatedGlasses(env.world(), name);
        ASSERT_TRUE(glasses);
        const auto model = models.at(name);
        auto sdk =
            VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        loop.advance(100ms);
        std::vector<Device> found;
        auto session = sdk->scan(model, 10.0, [&](const std::vector<Device>& devices) { found = devices; });
        ASSERT_TRUE(loop.advanceUntil([&] { return !found.empty(); }, 20s));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name(), glasses->name());
        session->stop();

        // Connected by the saved name alone, as a host does with its default device at the next start.
        sdk->connect(Device(model, glasses->name(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt));
        if (model == DeviceModel::r1)
            EXPECT_TRUE(loop.advanceUntil(
                [] { return DeviceStore::shared().get("glasses", "controllerConnected") == nlohmann::json(true); },
                60s));
        else
            EXPECT_TRUE(loop.advanceUntil([&] { return sdk->glasses().connected(); }, 60s));
        sdk->invalidate();
        sdk.reset();
        loop.advance(1s);
        glasses.reset();
        loop.advance(1s);
    }
}

// A run killed while the ring was connected leaves its saved identity whole: the next run's connect of the ring
// reaches it straight by that identity, as a phone that knows the ring does, with no search.
TEST(SimulatedGlasses, AfterARunKilledWithTheRingConnectedTheRingIsReachedWithoutASearch)
{
    const Device ring(DeviceModel::r1, "7F3A", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt);
    const auto ringConnected = [] {
        return DeviceStore::shared().get("glasses", "controllerConnected") == nlohmann::json(true);
    };
    std::string settingsAtTheKill;
    {
        testing::KitTestEnvironment env;
        auto glasses = makeSimulatedGlasses(env.world(), "r1");
        ASSERT_TRUE(glasses);
        auto sdk =
            VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        env.loop().advance(100ms);
        sdk->connect(ring);
        ASSERT_TRUE(env.loop().advanceUntil(ringConnected, 60s));
        env.loop().advance(1s);
        // What the settings file holds when the process is killed: nothing after this reaches it.
        std::ifstream file(Defaults::standard().file());
        settingsAtTheKill.assign(std::istreambuf_iterator<char>(file), {});
        ASSERT_NE(settingsAtTheKill.find("r1_ringMacAddress"), std::string::npos) << settingsAtTheKill;
    }
    testing::KitTestEnvironment env;
    {
        std::ofstream file(Defaults::standard().file());
        file << settingsAtTheKill;
    }
    Defaults::resetStandard();
    testing::BridgeRecorder bridge;
    auto glasses = makeSimulatedGlasses(env.world(), "r1");
    auto sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
    env.loop().advance(100ms);
    sdk->connect(ring);
    EXPECT_TRUE(env.loop().advanceUntil(ringConnected, 60s));
    const auto& logs = bridge.logs();
    std::ostringstream said;
    for (const auto& line : logs)
        if (line.rfind("R1: ", 0) == 0)
            said << line << " | ";
    EXPECT_EQ(bridge.logCount("R1: Reconnecting by UUID to EVEN R1_7F3A"), 1u) << said.str();
    EXPECT_EQ(bridge.logCount("R1: Connecting to EVEN R1_7F3A"), 0u) << "the ring was searched for: " << said.str();
    sdk->invalidate();
    sdk.reset();
    env.loop().advance(1s);
}

// A phone knows glasses it has seen by one identifier at every start, and a host saves it as their address: the
// glasses of each start, a world of their own, have the identifier of the last.
TEST(SimulatedGlasses, GlassesSavedByTheirIdentifierHaveTheSameOneInEveryWorld)
{
    for (const std::string name : {"live", "ar99"}) {
        SCOPED_TRACE(name);
        std::vector<BleUuid> identifiers;
        for (int start = 0; start < 2; ++start) {
            testing::KitTestEnvironment env;
            auto glasses = makeSimulatedGlasses(env.world(), name);
            ASSERT_TRUE(glasses);
            identifiers.push_back(glasses->peripherals().at(0)->identifier());
            glasses.reset();
            env.loop().advance(1s);
        }
        EXPECT_EQ(identifiers[0], identifiers[1]);
    }
}

// A host's test disconnects the G2 glasses from its own thread between turns, soon after they connected: the
// display loop they stop may end in the turn that delivers its cancellation, which must then reach nothing freed.
TEST(SimulatedGlasses, G2GlassesDisconnectedBetweenTurnsSoonAfterTheyConnected)
{
    testing::KitTestEnvironment env;
    auto& loop = env.loop();
    auto glasses = makeSimulatedGlasses(env.world(), "g2");
    ASSERT_TRUE(glasses);
    auto sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
    loop.advance(100ms);
    sdk->connect(Device(DeviceModel::g2, glasses->name(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(loop.advanceUntil([&] { return sdk->glasses().connected(); }, 60s));
    loop.advance(600ms);
    sdk->disconnect();
    loop.advance(5s);
    EXPECT_FALSE(sdk->glasses().connected());
    sdk->invalidate();
    sdk.reset();
    loop.advance(1s);
}

} // namespace
} // namespace vorlen::peers
