/*
 * Exercises the factory that turns a device name into a driver. A model is installed as a row of
 * name, rank, creator and hooks; a lookup finds the rows whose name occurs in the asked name, the
 * rank settles which of several matches wins, and that row's creator is called with the host. The
 * ring controller has a separate creator and must be asked for by its exact name. The factory is
 * reached through static calls, so its rows are shared state, and the tests rely on each starting
 * with none installed.
 */
#include "FakeController.hpp"
#include "FakeDriver.hpp"
#include "ManagerTestFixture.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/manager/Simulated.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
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

// Makes a creator that ignores its host and returns a new FakeDriver of the given type, so a test
// can tell from type() which registration produced the driver. The string is captured by value
// because the creator is stored and called after this function has returned.
DriverFactory::Creator fake(std::string type)
{
    return [type](const DriverHostPtr&) { return std::make_shared<FakeDriver>(type); };
}

TEST_F(DriverFactoryTest, AModelNotInstalledYieldsNoDriver)
{
    // With no rows installed, each of these names, the empty one included, gives null and not some
    // default driver.
    for (const char* name : {"Simulated Glasses", "Even Realities G1", "Even Realities G2", "Vorlen Live", "NIMO",
                             "AR99", "Brilliant Frame", "Vuzix Z100", ""})
        EXPECT_EQ(DriverFactory::createDriver(name, nullptr), nullptr) << name;
    EXPECT_EQ(DriverFactory::createController("Even Realities R1", nullptr), nullptr);
    EXPECT_FALSE(DriverFactory::isInstalled(DeviceTypes::SIMULATED));

    simulated::installDriver();
    auto simulated = DriverFactory::createDriver("Simulated Glasses", nullptr);
    ASSERT_NE(simulated, nullptr);
    EXPECT_EQ(simulated->type(), "Simulated Glasses");
    EXPECT_EQ(DriverFactory::createDriver("Even Realities G1", nullptr), nullptr)
        << "installing one model installs only it";
}

// A second install for a model that already has a creator reports success but changes neither
// creator nor hooks. Only setCreator() swaps the creator of an existing row.
TEST_F(DriverFactoryTest, InstallingAgainKeepsTheRegistrationInPlace)
{
    int firstHook = 0;
    int secondHook = 0;
    // Both registrations carry the same name and rank and differ in driver type and counter, so
    // the creator and the hooks that survived can be checked separately. The hook holds its
    // counter by reference.
    auto registration = [](std::string type, int& hookCalls) {
        ModelHooks hooks;
        hooks.prepareConnect = [&hookCalls](DriverHost&) { ++hookCalls; };
        return DriverFactory::Model{std::string(DeviceTypes::LIVE), 400, fake(type), hooks};
    };
    EXPECT_TRUE(DriverFactory::install(registration("first", firstHook)));
    EXPECT_TRUE(DriverFactory::install(registration("second", secondHook)));
    EXPECT_FALSE(DriverFactory::install({"", 1, fake("none"), {}})) << "a row needs a name";

    EXPECT_EQ(DriverFactory::createDriver("Vorlen Live", nullptr)->type(), "first");
    DriverFactory::hooks(DeviceTypes::LIVE).prepareConnect(*DriverHost::detached());
    EXPECT_EQ(firstHook, 1);
    EXPECT_EQ(secondHook, 0);

    simulated::installDriver();
    simulated::installDriver();
    EXPECT_EQ(DriverFactory::createDriver("Simulated Glasses", nullptr)->type(), "Simulated Glasses");

    // A test's stand-in takes the row's creator and leaves the model's hooks alone.
    EXPECT_TRUE(DriverFactory::setCreator(DeviceTypes::LIVE, fake("stand-in")));
    EXPECT_EQ(DriverFactory::createDriver("Vorlen Live", nullptr)->type(), "stand-in");
    DriverFactory::hooks(DeviceTypes::LIVE).prepareConnect(*DriverHost::detached());
    // The count goes from 1 to 2: the first registration's hook still runs although the creator
    // has been swapped.
    EXPECT_EQ(firstHook, 2);
    EXPECT_FALSE(DriverFactory::setCreator("Vuzix Z100", fake("none"))) << "no row for it";
    EXPECT_EQ(DriverFactory::createDriver("Vuzix Z100", nullptr), nullptr);

    DriverFactory::installController([](const DriverHostPtr&) { return std::make_shared<FakeController>(); });
    ASSERT_NE(DriverFactory::createController("Even Realities R1", nullptr), nullptr);
    // This creator returns null, so a null controller below would show that it had displaced the
    // one installed before it.
    DriverFactory::installController([](const DriverHostPtr&) { return nullptr; });
    EXPECT_NE(DriverFactory::createController("Even Realities R1", nullptr), nullptr);
}

TEST_F(DriverFactoryTest, HooksBelongToTheirModelAlone)
{
    ModelHooks hooks;
    hooks.pairing.isRejected = [] { return true; };
    DriverFactory::install({std::string(DeviceTypes::LIVE), 400, {}, hooks});
    // A row counts as installed even when it has hooks and no creator.
    EXPECT_TRUE(DriverFactory::isInstalled(DeviceTypes::LIVE));
    ASSERT_TRUE(DriverFactory::hooks(DeviceTypes::LIVE).pairing.isRejected);
    EXPECT_TRUE(DriverFactory::hooks(DeviceTypes::LIVE).pairing.isRejected());
    // A model without hooks of its own answers with empty functions. Test one before calling it,
    // since calling an empty std::function throws.
    EXPECT_FALSE(DriverFactory::hooks(DeviceTypes::G1).pairing.isRejected);
    EXPECT_FALSE(DriverFactory::hooks("Vuzix Z100").pairing.isRejected);
    // hooksFor() looks for a model's name inside the device name: "my Vorlen Live 2" contains
    // "Vorlen Live", while "Vorlen" alone is too short to match.
    EXPECT_TRUE(DriverFactory::hooksFor("my Vorlen Live 2").pairing.isRejected) << "matched as a driver is";
    EXPECT_FALSE(DriverFactory::hooksFor("Vorlen").pairing.isRejected);
    EXPECT_EQ(DriverFactory::createDriver("Vorlen Live", nullptr), nullptr) << "hooks without a creator make no driver";
}

// The kit's models in the ranks DriverFactory.hpp documents, installed in another order: the rank alone decides.
TEST_F(DriverFactoryTest, InstalledCreatorsFillTheirRowsInRankOrder)
{
    std::vector<std::string> made;
    auto install = [&](std::string_view model) {
        return DriverFactory::install({std::string(model),
                                       documentedRank(model),
                                       [&made, model](const DriverHostPtr&) {
                                           made.emplace_back(model);
                                           return std::make_shared<FakeDriver>(std::string(model));
                                       },
                                       {}});
    };
    for (auto model : {DeviceTypes::AR99, DeviceTypes::LIVE, DeviceTypes::G2, DeviceTypes::NIMO, DeviceTypes::G1})
        EXPECT_TRUE(install(model));
    simulated::installDriver();

    struct Case {
        const char* name;
        const char* driver;
    };
    // Some names fit two rows. "NIMO AR99" must give NIMO although AR99 was installed first, and
    // the simulated model wins over G1 although it was installed last.
    for (const auto& c :
         {Case{"Even Realities G1", "Even Realities G1"}, Case{"my Even Realities G2", "Even Realities G2"},
          Case{"Vorlen Live NIMO", "Vorlen Live"}, Case{"NIMO AR99", "NIMO"}, Case{"AR99", "AR99"},
          Case{"Simulated Glasses and Even Realities G1", "Simulated Glasses"}}) {
        auto driver = DriverFactory::createDriver(c.name, nullptr);
        ASSERT_NE(driver, nullptr) << c.name;
        EXPECT_EQ(driver->type(), c.driver) << c.name;
    }
    EXPECT_NE(DriverFactory::createDriver("Brilliant Frame with AR99", nullptr), nullptr);
    EXPECT_EQ(DriverFactory::createDriver("Brilliant Frame", nullptr), nullptr);
    EXPECT_EQ(DriverFactory::createDriver("even realities g1", nullptr), nullptr) << "case-sensitive";
    // The first five cases call a recording creator once each and "Brilliant Frame with AR99" adds
    // the sixth. The simulated driver comes from its own creator, and the two failed lookups call
    // none.
    EXPECT_EQ(made.size(), 6u);
}

// A creator gets the very host the caller passed. A null host is replaced by the detached one
// before the creator runs.
TEST_F(DriverFactoryTest, TheCreatorIsGivenTheHost)
{
    auto host = std::make_shared<DriverHost>();
    std::vector<DriverHost*> given;
    DriverFactory::install({"Bars",
                            700,
                            [&given](const DriverHostPtr& h) {
                                given.push_back(h.get());
                                return std::make_shared<FakeDriver>("Bars");
                            },
                            {}});
    DriverFactory::setControllerCreator([&given](const DriverHostPtr& h) {
        given.push_back(h.get());
        return std::make_shared<FakeController>();
    });
    DriverFactory::createDriver("Bars", host);
    DriverFactory::createController("Even Realities R1", host);
    DriverFactory::createDriver("Bars", nullptr);
    EXPECT_EQ(given, (std::vector<DriverHost*>{host.get(), host.get(), DriverHost::detached().get()}))
        << "no host is the detached one";
}

// The controller's creator is set first, so the null for the name with one trailing space can only
// come from the name comparison.
TEST_F(DriverFactoryTest, ControllerOnlyForTheExactRingName)
{
    DriverFactory::setControllerCreator([](const DriverHostPtr&) { return std::make_shared<FakeController>(); });
    EXPECT_NE(DriverFactory::createController("Even Realities R1", nullptr), nullptr);
    EXPECT_EQ(DriverFactory::createController("Even Realities R1 ", nullptr), nullptr);
}

} // namespace
