#include "VorlenBluetoothSDKFixture.hpp"

#include "VorlenBluetoothSDKTestAccess.hpp"
#include "manager/FakeDriver.hpp"
#include "manager/ManagerTestFixture.hpp"
#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/manager/Simulated.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;

namespace {

// The camera glasses as an installed model whose link hooks keep what the facade hands them.
class Connection : public FacadeTest {
protected:
    Connection()
    {
        ModelHooks hooks;
        hooks.applyConnectOptions = [this](const ConnectOptions& options) {
            transportBridging = options.enableTransportBridging;
        };
        hooks.prepareConnect = [this](DriverHost&) { ++staleBondPromptResets; };
        DriverFactory::install({std::string(DeviceTypes::LIVE), documentedRank(DeviceTypes::LIVE), {}, hooks});
        makeKit();
    }

    bool transportBridging = true;
    int staleBondPromptResets = 0;

    std::string failure(const std::function<void()>& call)
    {
        try {
            call();
            return "";
        } catch (const BluetoothSdkError& e) {
            return e.code() + "|" + e.message();
        }
    }
    std::string bluetooth(const char* key)
    {
        auto v = store().get("bluetooth", key);
        return v ? v->dump() : "absent";
    }
};

} // namespace

TEST_F(Connection, GlassesNeedThePhonesBluetooth)
{
    setBluetooth(false);
    EXPECT_EQ(failure([&] { sdk->connect(device(DeviceModel::g1, "G1")); }),
              "bluetooth_powered_off|Turn on phone Bluetooth to connect to glasses.");
    EXPECT_EQ(failure([&] { sdk->connect(device(DeviceModel::simulated, "Simulated Glasses")); }), "");
}

TEST_F(Connection, ConnectDefaultWithoutDefaultFailsFirstAndKeepsTheOptions)
{
    setBluetooth(false);
    ConnectOptions options;
    options.enableTransportBridging = false;
    EXPECT_EQ(failure([&] { sdk->connectDefault(options); }),
              "default_device_missing|Set a default glasses device before calling connectDefault.");
    EXPECT_FALSE(transportBridging);
    sdk->setDefaultDevice(device(DeviceModel::simulated, "Simulated Glasses"));
    EXPECT_EQ(failure([&] { sdk->connectDefault(); }), "");
    EXPECT_TRUE(transportBridging);
}

TEST_F(Connection, GlassesConnectsResetTheStaleBondPromptOfTheCameraGlasses)
{
    sdk->connect(device(DeviceModel::g1, "G1"));
    EXPECT_EQ(staleBondPromptResets, 1);
    sdk->connect(device(DeviceModel::r1, "R1 ring"));
    EXPECT_EQ(staleBondPromptResets, 1) << "the ring is no glasses";
    ConnectOptions options;
    options.enableTransportBridging = false;
    sdk->connect(device(DeviceModel::g1, "G1"), options);
    EXPECT_EQ(staleBondPromptResets, 2);
    EXPECT_FALSE(transportBridging);
}

// Without the camera glasses built, their link settings go nowhere and connecting still works.
TEST(ConnectionWithoutCameraGlasses, TheLinkSettingsAreSkipped)
{
    KitTestEnvironment env;
    HostInfo::setOverride(nlohmann::json{{"UIBackgroundModes", {"bluetooth-central"}}});
    PhoneBluetoothWorld world(env);
    auto sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
    // A build without the camera glasses: the facade installed every model it has, so keep only the simulated ones.
    DriverFactory::resetForTesting();
    simulated::installDriver();
    ConnectOptions options;
    options.enableTransportBridging = false;
    EXPECT_NO_THROW(sdk->connect(Device(DeviceModel::simulated, "Simulated Glasses", std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
                                 options));
    EXPECT_TRUE(live::VorlenLive::enableTransportBridging()) << "the driver's default";
    env.loop().advance(std::chrono::seconds(1));
    ASSERT_NE(DeviceManager::shared()->sgc(), nullptr);
    sdk.reset();
    env.loop().advance(std::chrono::seconds(30));
}

TEST_F(Connection, WithoutSavingAsDefaultThePendingKeysNameTheDevice)
{
    ConnectOptions options;
    options.saveAsDefault = false;
    sdk->connect(device(DeviceModel::g1, "G1 right", "AA:BB"), options);
    EXPECT_EQ(bluetooth("pending_device_name"), "\"G1 right\"");
    EXPECT_EQ(bluetooth("pending_device_address"), "\"AA:BB\"");
    EXPECT_EQ(bluetooth("pending_device_secure_pairing_capable"), "\"\"");
    EXPECT_EQ(bluetooth("pending_wearable"), "\"" + std::string(deviceType(DeviceModel::g1)) + "\"");
    EXPECT_FALSE(sdk->defaultDevice());
}

TEST_F(Connection, TheRingLeavesTheGlassesKeysAlone)
{
    ConnectOptions options;
    options.enableTransportBridging = false;
    sdk->connect(device(DeviceModel::r1, "R1 ring"), options);
    EXPECT_TRUE(transportBridging);
    EXPECT_FALSE(sdk->defaultDevice());
    EXPECT_EQ(bluetooth("pending_wearable"), "\"" + std::string(deviceType(DeviceModel::r1)) + "\"");
}

TEST_F(Connection, DisconnectAndCancelLeaveTheSameState)
{
    const auto run = [&](bool cancel) {
        sdk->connectSimulated();
        loop.poll();
        if (cancel)
            sdk->cancelConnectionAttempt();
        else
            sdk->disconnect();
        loop.poll();
        return std::make_pair(store().store().getCategory("glasses"), bluetooth("pending_device_name"));
    };
    auto disconnected = run(false);
    auto cancelled = run(true);
    EXPECT_EQ(disconnected, cancelled);
    EXPECT_FALSE(DeviceManager::shared()->sgc());
}

// Power back reconnects the glasses that the loss disconnected, unless the host made a connection choice of its
// own meanwhile, even one that failed its Bluetooth check.
TEST_F(Connection, PowerBackReconnectsOnlyWhatNoHostActionReplaced)
{
    for (const bool hostConnects : {false, true}) {
        SCOPED_TRACE(hostConnects ? "host connects while off" : "host waits");
        int created = 0;
        installStandIn(DeviceTypes::G1, [&created](const DriverHostPtr&) {
            ++created;
            return std::make_shared<FakeDriver>();
        });
        sdk->setDefaultDevice(device(DeviceModel::g1, "Even G1_7"));
        sdk->connectDefault();
        store().apply("glasses", "connected", true);
        loop.poll();
        ASSERT_EQ(created, 1);

        setBluetooth(false);
        EXPECT_TRUE(VorlenBluetoothSDKTestAccess::restoreGlasses(*sdk));
        EXPECT_FALSE(DeviceManager::shared()->sgc());
        EXPECT_FALSE(sdk->glassesStatus().connected());
        if (hostConnects) {
            EXPECT_THROW(sdk->connect(device(DeviceModel::g1, "Even G1_8")), BluetoothSdkError);
            EXPECT_FALSE(VorlenBluetoothSDKTestAccess::restoreGlasses(*sdk));
        }
        setBluetooth(true);
        loop.advance(std::chrono::seconds(1));
        EXPECT_EQ(created, hostConnects ? 1 : 2);
        EXPECT_EQ(bool(DeviceManager::shared()->sgc()), !hostConnects);
        EXPECT_FALSE(VorlenBluetoothSDKTestAccess::restoreGlasses(*sdk));

        sdk->disconnect();
        loop.advance(std::chrono::seconds(1));
    }
}

TEST_F(Connection, UnpairingEndsBeforeItCompletesAndForgetsTheGlasses)
{
    auto driver = std::make_shared<FakeDriver>();
    DeviceManager::shared()->setSgc(driver);
    std::optional<std::string> outcome;
    sdk->unpair([&](std::exception_ptr e) { outcome = e ? "error" : "done"; });
    loop.poll();
    EXPECT_EQ(outcome, "done");
    EXPECT_TRUE(driver->called("forget"));
    EXPECT_FALSE(DeviceManager::shared()->sgc());
}

TEST_F(Connection, UnpairingEndsAfterTheDelegateHearsOfTheDisconnection)
{
    DeviceManager::shared()->setSgc(std::make_shared<FakeDriver>());
    store().apply("glasses", "connected", true);
    loop.poll();
    delegate->calls.clear();
    sdk->unpair([&](std::exception_ptr e) { delegate->calls.push_back(e ? "unpair failed" : "unpaired"); });
    loop.poll();
    ASSERT_FALSE(delegate->with("glasses").empty());
    EXPECT_EQ(delegate->calls.back(), "unpaired");
    EXPECT_FALSE(sdk->glassesStatus().connected());
}

TEST_F(Connection, DefaultOptionsDropTheCurrentAttemptAndSaveTheGlassesAsDefault)
{
    installStandIn(DeviceTypes::G1, [](const DriverHostPtr&) { return std::make_shared<FakeDriver>(); });
    auto previous = std::make_shared<FakeDriver>();
    DeviceManager::shared()->setSgc(previous);
    store().apply("bluetooth", "pending_device_name", "Older glasses");
    sdk->connect(device(DeviceModel::g1, "Even G1_3", "AA:BB"));
    EXPECT_TRUE(previous->called("disconnect"));
    EXPECT_EQ(bluetooth("pending_device_name"), "\"\"");
    auto saved = sdk->defaultDevice();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name(), "Even G1_3");
    EXPECT_EQ(saved->identifier(), "AA:BB");
    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(DeviceManager::shared()->sgc());
    EXPECT_NE(DeviceManager::shared()->sgc(), previous) << "the connection runs on a driver of its own";
}
