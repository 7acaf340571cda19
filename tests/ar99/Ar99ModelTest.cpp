/*
 * Runs the real manager with a creator that hands out a recording driver, so the tests see what
 * the manager stores and which connect calls it makes. Settings go in through the store or the
 * manager's setters, and the results are read from the saved settings, the log and the driver's
 * call list.
 */
#include "vorlen/ar99/Ar99.hpp"

#include "manager/ManagerTestFixture.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::ar99 {
namespace {

using ::testing::Contains;

// What the AR99 model registers beside its driver, with a recording stand-in for the driver.
class Ar99ModelTest : public vorlen::testing::ManagerTest {
protected:
    Ar99ModelTest()
    {
        installDriver();
        DriverFactory::setCreator(DeviceTypes::AR99, [this](const DriverHostPtr&) {
            lastFake = std::make_shared<vorlen::testing::FakeDriver>("AR99");
            return lastFake;
        });
    }
};

TEST_F(Ar99ModelTest, TheProjectNameIsSavedTrimmed)
{
    store().set("bluetooth", "project_name", " \tProj X\n ");
    manager().initSGC("AR99");
    store().apply("glasses", "fullyBooted", true);
    EXPECT_EQ(savedSettings().back(), "project_name=\"Proj X\"");
}

TEST_F(Ar99ModelTest, TheDefaultGlassesAreFoundAgainByTheirAddressWhenOneWasSaved)
{
    auto& m = manager();
    m.setDefaultWearable("AR99");
    // With neither a name nor an address there is no target; the later steps add a name, then an
    // address that takes precedence.
    m.connectDefault();
    EXPECT_TRUE(logs.contains("MAN: No reconnect target, returning"));
    m.setDeviceName("ar-name");
    m.connectDefault();
    EXPECT_THAT(lastFake->calls, Contains("connectById(ar-name)"));
    m.setDeviceAddress("11:22");
    m.connectDefault();
    EXPECT_THAT(lastFake->calls, Contains("connectById(11:22)"));
}

} // namespace
} // namespace vorlen::ar99
