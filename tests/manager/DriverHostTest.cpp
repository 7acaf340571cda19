/*
 * Checks the host through which a driver reports to the kit, first by itself and then with the
 * device manager in that role. The main rule is about lifetime: a report can run app code that
 * drops the driver, so a release made during a report leaves the last reference to the main loop,
 * and the driver is freed at the next poll. Outside a report it is freed at once. The manager
 * tests provoke this from an event sink that runs inside the driver's ping().
 */
#include "FakeDriver.hpp"
#include "ManagerTestFixture.hpp"

#include "support/RecordingDriverHost.hpp"
#include "vorlen/audio/PhoneAudioMonitor.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

using namespace vorlen;
using namespace vorlen::testing;
using ::testing::ElementsAre;

namespace {

TEST(DriverHostTest, TheDetachedHostTakesReportsAndHoldsNoDriver)
{
    KitTestEnvironment env;
    const auto host = DriverHost::detached();
    EXPECT_EQ(host, DriverHost::detached());
    FakeDriver driver;
    const std::array<std::uint8_t, 4> bytes{1, 2, 3, 4};
    // These reports have no driver or manager behind them; the test asks only that they return
    // normally.
    host->deliverMicLc3(bytes, 2, 7);
    host->deliverMicPcm(bytes);
    host->reportDisconnection();
    EXPECT_FALSE(host->isActive(driver));
    EXPECT_FALSE(host->hasActiveDriver());
    EXPECT_EQ(&host->store(), &DeviceStore::shared());
    // What it lends is the kit's own, as for drivers that reached for it themselves.
    EXPECT_EQ(&host->runtime(), &Runtime::shared());
    EXPECT_EQ(&host->events(), &HostEvents::kit());
    EXPECT_EQ(&host->http(), &http::HttpClient::shared());
    EXPECT_EQ(host->audioMonitor(), PhoneAudioMonitor::getInstance());
}

TEST(DriverHostTest, AReleaseInsideAReportWaitsForTheLoop)
{
    KitTestEnvironment env;
    auto host = std::make_shared<RecordingDriverHost>();
    std::weak_ptr<FakeDriver> released;
    bool aliveAfterRelease = false;
    // Runs inside requestDisplayRefresh(), hence during a report. The local reference is moved
    // into release(), so a weak pointer that is still valid afterwards proves that the release was
    // put off.
    host->onReport = [&] {
        auto driver = std::make_shared<FakeDriver>();
        released = driver;
        EXPECT_TRUE(DriverHost::isReporting());
        DriverHost::release(std::move(driver));
        aliveAfterRelease = !released.expired();
    };
    host->requestDisplayRefresh();
    // Taken while the driver still exists and used later only as an address to ask about; it is
    // not dereferenced.
    const void* raw = released.lock().get();
    EXPECT_TRUE(aliveAfterRelease);
    EXPECT_FALSE(released.expired()) << "still on the loop";
    EXPECT_TRUE(DriverHost::isReleased(released.lock().get())) << "let go of, though still there";
    EXPECT_FALSE(DriverHost::isReporting());
    env.loop().poll();
    EXPECT_TRUE(released.expired());
    // Once the driver is freed, its address must stop counting as released, because a new driver
    // may be allocated at the same place.
    EXPECT_FALSE(DriverHost::isReleased(raw));

    // Outside a report the reference goes at once.
    auto driver = std::make_shared<FakeDriver>();
    released = driver;
    DriverHost::release(std::move(driver));
    EXPECT_TRUE(released.expired());
}

// A driver that reports its microphone through the host and then goes on with its own state, holding nothing of
// itself: the host keeps it alive.
class MicDriver : public FakeDriver {
public:
    explicit MicDriver(DriverHostPtr host) : host(std::move(host)) {}

    void ping() override
    {
        const std::array<std::uint8_t, 4> pcm{1, 0, 2, 0};
        // The first report may make the app drop this driver. The second one and the increment
        // still read members, which would be a use after free if the host let the object go too
        // early.
        host->deliverMicPcm(pcm);
        host->deliverMicPcm(pcm);
        delivered += 2; // the driver's own state after its report
    }

    DriverHostPtr host;
    int delivered = 0;
};

// G1 is the reporting driver and G2 a plain fake, so switching to G2 replaces the driver under
// test. Only a weak pointer is kept here, as a strong one would keep the driver alive and hide an
// early release.
class DeviceManagerAsHost : public ManagerTest {
protected:
    DeviceManagerAsHost()
    {
        installStandIn(DeviceTypes::G1, [this](const DriverHostPtr& host) {
            auto d = std::make_shared<MicDriver>(host);
            driver = d;
            return d;
        });
        installFake(DeviceTypes::G2, "Even Realities G2");
        // Without this setting no mic_pcm event is sent, and the sinks below would not run their
        // switch or reset.
        store().set("bluetooth", "should_send_pcm", true);
    }

    std::weak_ptr<MicDriver> driver;
};

TEST_F(DeviceManagerAsHost, ItsDriversReportThroughTheHostItGave)
{
    manager().initSGC("Even Realities G1");
    // Held strongly on purpose, since the driver is questioned again after it has been replaced.
    const auto held = driver.lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->host, manager().driverHost());
    EXPECT_TRUE(held->host->isActive(*held));
    held->ping();
    std::vector<std::string> pcm;
    for (const auto& e : events)
        if (e.name == "mic_pcm")
            pcm.push_back(e.body.dump());
    EXPECT_EQ(pcm.size(), 2u);
    EXPECT_EQ(&held->host->events(), &HostEvents::kit()) << "its events reach the host app";
    EXPECT_EQ(&held->host->store(), &DeviceStore::shared());

    manager().initSGC("Even Realities G2");
    EXPECT_FALSE(held->host->isActive(*held)) << "replaced";
    // The old driver still holds its host, which now has another active driver: active for this
    // driver is false, active at all is true.
    EXPECT_TRUE(held->host->hasActiveDriver());
}

// The host app switches to other glasses from inside the microphone event the driver's report sends: the
// driver, which the manager alone held, lives until its call has returned (ASan tells otherwise).
TEST_F(DeviceManagerAsHost, AHostThatReplacesTheDriverInsideAReportLetsTheCallFinish)
{
    manager().initSGC("Even Realities G1");
    bool replaced = false;
    Bridge::addEventSink([&](const std::string& name, const nlohmann::json&) {
        // ping() delivers twice, so the flag limits the switch to the first event.
        if (name != "mic_pcm" || replaced)
            return;
        replaced = true;
        manager().initSGC("Even Realities G2");
        EXPECT_FALSE(driver.expired()) << "dropped inside its own call";
    });
    manager().sgc()->ping();
    EXPECT_TRUE(replaced);
    ASSERT_FALSE(driver.expired());
    // A count of 2 shows that ping() reached its last statement on a live object.
    EXPECT_EQ(driver.lock()->delivered, 2);
    EXPECT_EQ(manager().sgc()->type(), "Even Realities G2");
    loop.poll();
    EXPECT_TRUE(driver.expired()) << "let go once the call returned";
}

TEST_F(DeviceManagerAsHost, AHostThatReleasesTheKitInsideAReportLetsTheCallFinish)
{
    manager().initSGC("Even Realities G1");
    bool reset = false;
    Bridge::addEventSink([&](const std::string& name, const nlohmann::json&) {
        if (name != "mic_pcm" || reset)
            return;
        reset = true;
        DeviceManager::resetShared();
    });
    std::shared_ptr<SGCManager> active = manager().sgc();
    std::weak_ptr<DeviceManager> old = DeviceManager::shared();
    // The call is made through a raw pointer, with the local reference dropped first, so the test
    // itself does not keep the driver alive during ping().
    const auto raw = active.get();
    active.reset();
    raw->ping();
    EXPECT_TRUE(reset);
    ASSERT_FALSE(driver.expired());
    EXPECT_EQ(driver.lock()->delivered, 2);
    loop.poll();
    // One poll is enough to free both the old manager and its driver.
    EXPECT_TRUE(old.expired());
    EXPECT_TRUE(driver.expired());
}

} // namespace
