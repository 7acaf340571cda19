#include "VorlenBluetoothSDKFixture.hpp"

#include "manager/FakeDriver.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"

#include <gmock/gmock.h>

using namespace vorlen;
using namespace vorlen::testing;

namespace {

// "Bars": a model of the test's own, plugged in the way DriverFactory.hpp describes, without a line of the
// manager library changed. Its glasses show text and report their battery; what it lacks is left to the
// recording base.
class BarsDriver : public FakeDriver {
public:
    explicit BarsDriver(DriverHostPtr host) : FakeDriver("Bars"), host_(std::move(host)) {}

    void connectById(const std::string& id) override
    {
        record("connectById", id);
        auto& store = host_->store();
        store.apply("glasses", "batteryLevel", 64);
        store.apply("glasses", "connected", true);
        store.apply("glasses", "connectionState", "CONNECTED");
        store.apply("glasses", "fullyBooted", true);
    }
    awaitable<void> sendTextWall(std::string text) override
    {
        shown.push_back(text);
        co_return;
    }

    std::vector<std::string> shown;

private:
    DriverHostPtr host_;
};

void installBars(std::weak_ptr<BarsDriver>& made, int& readyRuns)
{
    ModelHooks hooks;
    hooks.onReady = [&readyRuns](const ModelHooks::ActiveDriver&, const DriverHostPtr&) { ++readyRuns; };
    DriverFactory::install({"Bars", 700,
                            [&made](const DriverHostPtr& host) {
                                auto driver = std::make_shared<BarsDriver>(host);
                                made = driver;
                                return driver;
                            },
                            hooks});
}

class BarsModel : public FacadeTest {
protected:
    BarsModel()
    {
        makeKit();
        installBars(made, readyRuns);
    }

    std::weak_ptr<BarsDriver> made;
    int readyRuns = 0;
};

TEST_F(BarsModel, AModelOfItsOwnConnectsAndTheFacadeReachesIt)
{
    // The facade's Device names only the kit's own models; the device manager knows every installed one.
    DeviceManager::shared()->connectDevice("Bars", "bars-1");
    loop.advance(std::chrono::seconds(1));
    const auto driver = made.lock();
    ASSERT_TRUE(driver);
    EXPECT_EQ(DeviceManager::shared()->sgc(), driver);
    EXPECT_TRUE(driver->called("connectById(bars-1)"));
    EXPECT_EQ(readyRuns, 1) << "its own ready hook";
    EXPECT_TRUE(sdk->glassesStatus().connected());
    EXPECT_EQ(sdk->glassesStatus().batteryLevel(), 64);

    bool shown = false;
    sdk->displayText("Hello bars", 0, 0, 24, [&](std::exception_ptr e) { shown = !e; });
    loop.poll();
    EXPECT_TRUE(shown);
    EXPECT_THAT(driver->shown, ::testing::Contains("Hello bars"));
}

} // namespace
