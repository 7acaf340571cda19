/*
 * Checks that an environment hides what an earlier one left behind, and that retiring the device
 * manager lets scheduled work finish. The first test dirties the kit's state in an inner scope,
 * then builds a second environment, as the next test would, and looks for traces.
 */
#include "support/KitTestEnvironment.hpp"

#include "manager/FakeDriver.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/BluetoothAvailability.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

using namespace vorlen;
using vorlen::testing::KitTestEnvironment;

namespace {

// What one test leaves behind, everywhere the kit keeps process-wide state, must be gone for the next.
TEST(KitTestEnvironment, LeavesNothingForTheNextTest)
{
    // Shared with the sink by value, so the counter stays valid however long the sink lives.
    auto heard = std::make_shared<int>(0);
    std::filesystem::path firstRoot;
    {
        KitTestEnvironment env;
        firstRoot = env.root();
        env.loop().advance(std::chrono::hours(1));
        DeviceStore::shared().set("glasses", "leftBehind", true);
        Bridge::addEventSink([heard](const std::string&, const nlohmann::json&) { ++*heard; });
        // The driver has to be installed before the manager is asked for that model. The assertion
        // after it makes sure a driver was really there, or finding none later would show nothing.
        DriverFactory::install({std::string(DeviceTypes::G1),
                                200,
                                [](const DriverHostPtr&) { return std::make_shared<vorlen::testing::FakeDriver>(); },
                                {}});
        DeviceManager::shared()->initSGC("Even Realities G1");
        ASSERT_NE(DeviceManager::shared()->sgc(), nullptr);
        Defaults::standard().setString("left", "behind");
        HostInfo::setOverride(nlohmann::json{{"CFBundleIdentifier", "left.behind"}});
        auto cloud = CloudSettings::current();
        cloud.updateCheckUrl = "http://127.0.0.1:1/left-behind";
        CloudSettings::override(cloud);
        env.world().addPeripheral({});
        // Leaves the radio off with a peripheral present; the second environment must show
        // neither.
        env.world().setPoweredOn(false);
        env.loop().poll();
    }

    KitTestEnvironment env;
    *heard = 0;
    EXPECT_NE(env.root(), firstRoot);
    EXPECT_FALSE(std::filesystem::exists(firstRoot));
    // rfind from position 0 can match only at the very start, so this tests that the documents
    // folder lies under the new root.
    EXPECT_EQ(Paths::documents().string().rfind(env.root().string(), 0), 0u) << Paths::documents();
    EXPECT_EQ(DeviceStore::shared().get("glasses", "leftBehind"), std::nullopt);
    Bridge::log("anyone there?");
    // Gives a queued event the chance to arrive; without it, a count of zero could just mean that
    // nothing had been delivered yet.
    env.loop().poll();
    EXPECT_EQ(*heard, 0);
    EXPECT_FALSE(DriverFactory::isInstalled(DeviceTypes::G1));
    EXPECT_EQ(DeviceManager::shared()->sgc(), nullptr);
    EXPECT_FALSE(Defaults::standard().contains("left"));
    // Only the override has to be gone; whatever the host itself reports, or nothing at all, is
    // accepted.
    EXPECT_NE(HostInfo::string("CFBundleIdentifier"), std::optional<std::string>("left.behind"));
    EXPECT_EQ(CloudSettings::current().updateCheckUrl, CloudSettings::builtIn().updateCheckUrl);
    EXPECT_TRUE(env.world().peripherals().empty());
    EXPECT_FALSE(BluetoothAvailability::shared().isPoweredOff());
    auto before = Clock::now();
    env.loop().poll();
    EXPECT_EQ(Clock::now(), before) << "time stands still unless the test moves it";
}

// A driver's work still scheduled on the old manager ends before the loop goes.
TEST(KitTestEnvironment, RetiringTheManagerRunsItsLastWorkOnVirtualTime)
{
    KitTestEnvironment env;
    bool ran = false;
    Timer timer(env.loop().io());
    // Ten seconds lies within the thirty that retiring advances. A cancelled timer would report an
    // error and leave `ran` false, so the check tells running out from being dropped.
    timer.expires_after(std::chrono::seconds(10));
    timer.async_wait([&](const boost::system::error_code& ec) { ran = !ec; });
    env.retireDeviceManager();
    EXPECT_TRUE(ran);
}

} // namespace
