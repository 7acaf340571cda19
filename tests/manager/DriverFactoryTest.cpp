#include "FakeController.hpp"
#include "FakeDriver.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/manager/DriverFactory.hpp"
#include "vorlen/manager/SimulatedGlasses.hpp"
#include "vorlen/platform/Log.hpp"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::testing;

namespace {

class DriverFactoryTest : public ::testing::Test {
protected:
    KitTestEnvironment env;
    LogCapture logs;
};

TEST_F(DriverFactoryTest, AModelNotInstalledYieldsNoDriver)
{
    for (const char* name : {"Simulated Glasses", "Even Realities G1", "Even Realities G2", "Vorlen Live", "NIMO",
                             "AR99", "Brilliant Frame", "Vuzix Z100", ""})
        EXPECT_EQ(DriverFactory::createDriver(name), nullptr) << name;
    EXPECT_EQ(DriverFactory::createController("Even Realities R1"), nullptr);
    EXPECT_FALSE(DriverFactory::isInstalled(DeviceTypes::SIMULATED));

    simulated::installDriver();
    auto simulated = DriverFactory::createDriver("Simulated Glasses");
    ASSERT_NE(simulated, nullptr);
    EXPECT_EQ(simulated->type(), "Simulated Glasses");
    EXPECT_EQ(DriverFactory::createDriver("Even Realities G1"), nullptr) << "installing one model installs only it";
}

TEST_F(DriverFactoryTest, InstallingAgainKeepsTheRegistrationInPlace)
{
    int firstHook = 0;
    int secondHook = 0;
    auto registration = [](std::string type, int& hookCalls) {
        ModelHooks hooks;
        hooks.clearStaleBondPrompt = [&hookCalls] { ++hookCalls; };
        return DriverFactory::Registration{[type] { return std::make_shared<FakeDriver>(type); }, hooks};
    };
    EXPECT_TRUE(DriverFactory::install(DeviceTypes::LIVE, registration("first", firstHook)));
    EXPECT_TRUE(DriverFactory::install(DeviceTypes::LIVE, registration("second", secondHook)));
    EXPECT_FALSE(DriverFactory::install("Vuzix Z100", registration("none", secondHook))) << "no row for it";

    EXPECT_EQ(DriverFactory::createDriver("Vorlen Live")->type(), "first");
    DriverFactory::hooks(DeviceTypes::LIVE).clearStaleBondPrompt();
    EXPECT_EQ(firstHook, 1);
    EXPECT_EQ(secondHook, 0);

    simulated::installDriver();
    simulated::installDriver();
    EXPECT_EQ(DriverFactory::createDriver("Simulated Glasses")->type(), "Simulated Glasses");

    // A test's stand-in takes the row's creator and leaves the model's hooks alone.
    EXPECT_TRUE(DriverFactory::setCreator(DeviceTypes::LIVE, [] { return std::make_shared<FakeDriver>("stand-in"); }));
    EXPECT_EQ(DriverFactory::createDriver("Vorlen Live")->type(), "stand-in");
    DriverFactory::hooks(DeviceTypes::LIVE).clearStaleBondPrompt();
    EXPECT_EQ(firstHook, 2);

    DriverFactory::installController([] { return std::make_shared<FakeController>(); });
    ASSERT_NE(DriverFactory::createController("Even Realities R1"), nullptr);
    DriverFactory::installController([] { return nullptr; });
    EXPECT_NE(DriverFactory::createController("Even Realities R1"), nullptr);
}

TEST_F(DriverFactoryTest, HooksBelongToTheirModelAlone)
{
    ModelHooks hooks;
    hooks.pairing.isRejected = [] { return true; };
    DriverFactory::install(DeviceTypes::LIVE, {{}, hooks});
    EXPECT_TRUE(DriverFactory::isInstalled(DeviceTypes::LIVE));
    ASSERT_TRUE(DriverFactory::hooks(DeviceTypes::LIVE).pairing.isRejected);
    EXPECT_TRUE(DriverFactory::hooks(DeviceTypes::LIVE).pairing.isRejected());
    EXPECT_FALSE(DriverFactory::hooks(DeviceTypes::G1).pairing.isRejected);
    EXPECT_FALSE(DriverFactory::hooks("Vuzix Z100").pairing.isRejected);
    EXPECT_EQ(DriverFactory::createDriver("Vorlen Live"), nullptr) << "hooks without a creator make no driver";
}

TEST_F(DriverFactoryTest, InstalledCreatorsFillTheirRowsInOrder)
{
    std::vector<std::string> made;
    auto install = [&](std::string_view model) {
        return DriverFactory::setCreator(model, [&made, model] {
            made.emplace_back(model);
            return std::make_shared<FakeDriver>(std::string(model));
        });
    };
    for (auto model : {DeviceTypes::G1, DeviceTypes::G2, DeviceTypes::LIVE, DeviceTypes::NIMO, DeviceTypes::AR99})
        EXPECT_TRUE(install(model));
    EXPECT_FALSE(install("Vuzix Z100")) << "no row for it";
    simulated::installDriver();

    struct Case {
        const char* name;
        const char* driver;
    };
    for (const auto& c :
         {Case{"Even Realities G1", "Even Realities G1"}, Case{"my Even Realities G2", "Even Realities G2"},
          Case{"Vorlen Live NIMO", "Vorlen Live"}, Case{"NIMO AR99", "NIMO"}, Case{"AR99", "AR99"},
          Case{"Simulated Glasses and Even Realities G1", "Simulated Glasses"}}) {
        auto driver = DriverFactory::createDriver(c.name);
        ASSERT_NE(driver, nullptr) << c.name;
        EXPECT_EQ(driver->type(), c.driver) << c.name;
    }
    EXPECT_NE(DriverFactory::createDriver("Brilliant Frame with AR99"), nullptr) << "AR99's row comes before Frame's";
    EXPECT_EQ(DriverFactory::createDriver("Brilliant Frame"), nullptr);
    EXPECT_EQ(DriverFactory::createDriver("even realities g1"), nullptr) << "case-sensitive";
}

TEST_F(DriverFactoryTest, ControllerOnlyForTheExactRingName)
{
    DriverFactory::setControllerCreator([] { return std::make_shared<FakeController>(); });
    EXPECT_NE(DriverFactory::createController("Even Realities R1"), nullptr);
    EXPECT_EQ(DriverFactory::createController("Even Realities R1 "), nullptr);
}

} // namespace
