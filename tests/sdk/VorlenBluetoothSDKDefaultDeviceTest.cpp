/*
 * Covers how the default device is stored, read back and reported to the delegate. Tests write
 * through the kit or straight into the shared store, then poll the loop, because the report comes
 * in a later turn and describes the device as it stands by then. A stored name and model are both
 * needed for a device to be read.
 */
#include "VorlenBluetoothSDKFixture.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;

namespace {

class DefaultDevice : public FacadeTest {
protected:
    DefaultDevice() { makeKit(); }
};

} // namespace

TEST_F(DefaultDevice, WritesTheKeysAndReadsTheDeviceBack)
{
    // The device carries more than the store keeps, such as the signal strength of -60, so the
    // read below shows what is dropped.
    sdk->setDefaultDevice(
        Device(DeviceModel::g1, "Even G1_42", std::nullopt, std::nullopt, -60, std::nullopt, true, "1234", true));
    EXPECT_EQ(store().get("bluetooth", "default_wearable"), nlohmann::json(std::string(deviceType(DeviceModel::g1))));
    // An absent identifier or project name is written as an empty string, and the read turns that
    // back into no value.
    EXPECT_EQ(store().get("bluetooth", "device_address"), nlohmann::json(""));
    EXPECT_EQ(store().get("bluetooth", "project_name"), nlohmann::json(""));
    auto back = sdk->defaultDevice();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->model(), DeviceModel::g1);
    EXPECT_EQ(back->name(), "Even G1_42");
    EXPECT_FALSE(back->identifier());
    EXPECT_FALSE(back->projectName());
    EXPECT_FALSE(back->rssi()) << "only the four stored keys come back";
    EXPECT_FALSE(back->pairingCode());
}

TEST_F(DefaultDevice, TwoWritesInOneTurnGiveOneCallbackCarryingTheSecond)
{
    sdk->setDefaultDevice(device(DeviceModel::g1, "A"));
    sdk->setDefaultDevice(device(DeviceModel::g2, "B"));
    EXPECT_TRUE(delegate->with("default:").empty()) << "never inside the writer's call";
    loop.poll();
    EXPECT_THAT(delegate->with("default:"), ::testing::ElementsAre("default:B"));
}

TEST_F(DefaultDevice, TheSameDeviceTwiceStillReportsOnce)
{
    sdk->setDefaultDevice(device(DeviceModel::g1, "A"));
    loop.poll();
    // Drops the first report, so the one expected below can only come from the second, identical
    // write.
    delegate->calls.clear();
    sdk->setDefaultDevice(device(DeviceModel::g1, "A"));
    loop.poll();
    EXPECT_THAT(delegate->with("default:"), ::testing::ElementsAre("default:A"));
    EXPECT_TRUE(delegate->with("update").empty()) << "the store changed nothing";
}

TEST_F(DefaultDevice, ClearingReportsNone)
{
    sdk->setDefaultDevice(std::nullopt);
    loop.poll();
    EXPECT_THAT(delegate->with("default:"), ::testing::ElementsAre("default:none"));
    EXPECT_FALSE(sdk->getDefaultDevice());
}

TEST_F(DefaultDevice, OtherWritersAreReportedPerChange)
{
    // The model alone has no name beside it, so this change is reported as none.
    store().apply("bluetooth", "default_wearable", std::string(deviceType(DeviceModel::g2)));
    loop.poll();
    store().apply("bluetooth", "device_name", "G2 left");
    // Brightness is not a default-device key: two writes in this turn add just one report.
    store().apply("bluetooth", "brightness", 10);
    loop.poll();
    EXPECT_THAT(delegate->with("default:"), ::testing::ElementsAre("default:none", "default:G2 left"))
        << "one per change of a default-device key, read when its turn runs";
}

TEST_F(DefaultDevice, AReleasedKitReportsNothing)
{
    sdk->setDefaultDevice(device(DeviceModel::g1, "A"));
    // The report of the write above is still queued when the kit goes away.
    sdk.reset();
    loop.poll();
    EXPECT_TRUE(delegate->with("default:").empty());
}

TEST_F(DefaultDevice, AMissingNameMeansNoDeviceAndASpaceIsAnAddress)
{
    store().apply("bluetooth", "default_wearable", std::string(deviceType(DeviceModel::g1)));
    EXPECT_FALSE(sdk->defaultDevice());
    store().apply("bluetooth", "device_name", "G1");
    store().apply("bluetooth", "device_address", " ");
    ASSERT_TRUE(sdk->defaultDevice());
    // Only an empty address counts as absent; a single space is kept as it is.
    EXPECT_EQ(sdk->defaultDevice()->identifier(), " ");
}
