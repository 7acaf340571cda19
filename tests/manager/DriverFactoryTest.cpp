#include "FakeController.hpp"
#include "FakeDriver.hpp"

#include "vorlen/manager/DriverFactory.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::testing;

namespace {

class DriverFactoryTest : public ::testing::Test {
protected:
    DriverFactoryTest()
    {
        DeviceStore::resetShared();
        DriverFactory::resetForTesting();
    }
    ~DriverFactoryTest() override { DriverFactory::resetForTesting(); }

    TestLoop loop;
    LogCapture logs;
};

TEST_F(DriverFactoryTest, OnlyTheSimulatedGlassesAreBuiltIn)
{
    auto simulated = DriverFactory::createDriver("Simulated Glasses");
    ASSERT_NE(simulated, nullptr);
    EXPECT_EQ(simulated->type(), "Simulated Glasses");
    for (const char* name :
         {"Even Realities G1", "Even Realities G2", "Vorlen Live", "NIMO", "AR99", "Brilliant Frame", "Vuzix Z100", ""})
        EXPECT_EQ(DriverFactory::createDriver(name), nullptr) << name;
    EXPECT_EQ(DriverFactory::createController("Even Realities R1"), nullptr);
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
