// The device manager's operations in the awkward orders real use brings: reports and callbacks that call back
// into it, a manager replaced while its tasks wait, and connections made again.
#include "DisplayTestDriver.hpp"
#include "FakeController.hpp"
#include "ManagerTestFixture.hpp"

#include "vorlen/manager/DomainError.hpp"

#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;

namespace {

class PanelDriver : public FakeDriver, public NativeNotificationCapability {
public:
    PanelDriver() : FakeDriver(std::string(DeviceTypes::G2)) { provideOwn<NativeNotificationCapability>(*this); }
    void configureNativeNotifications(const NativeNotificationConfig&) override {}
    NativeNotificationStatus getNativeNotificationStatus() override { return NativeNotificationStatus::unavailable(); }
    awaitable<void> showNotificationsPanel() override
    {
        record("showNotificationsPanel");
        co_return;
    }
};

class Lifetime : public ManagerTest {
protected:
    Lifetime() { installFake(DeviceTypes::G1, "Even Realities G1"); }

    std::size_t connects() const
    {
        std::size_t n = 0;
        for (const auto& d : created)
            n += d->count("connectById");
        return n;
    }
};

// A host that answers the manager's first log line with a command: the manager is already the shared one then,
// so the command must find all of it in place.
TEST_F(Lifetime, CommandsAskedWhileTheManagerStartsAreRouted)
{
    DeviceManager::resetShared();
    loop.poll();
    bool asked = false;
    bridge.onEvent([&](const std::string& name, const nlohmann::json& body) {
        if (asked || name != "log" || body.value("message", "") != "MAN: init()")
            return;
        asked = true;
        auto starting = DeviceManager::shared();
        starting->ping();
        starting->requestWifiScan(std::nullopt);
        EXPECT_FALSE(starting->requestSavedWifiNetworks("r1", "home"));
    });
    auto m = DeviceManager::shared();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(logs.contains("MAN: Requesting wifi scan"));
    m->initSGC("Even Realities G1");
    m->ping();
    EXPECT_EQ(lastFake->count("ping"), 1u);
}

// The host asks for glasses by name and the kit is released before the new driver is made (at once, or during
// the pause before the driver, also while another caller still holds the manager): the replaced manager neither
// makes nor connects a driver, nor writes the store.
TEST_F(Lifetime, AConnectionByNameOfAReplacedManagerConnectsNothing)
{
    struct Case {
        const char* name;
        bool duringThePause;
        bool stillHeld;
    };
    for (const auto& c : {Case{"before the task ran", false, false}, Case{"during the pause", true, false},
                          Case{"during the pause, still held", true, true}}) {
        SCOPED_TRACE(c.name);
        manager().setPendingWearable("Even Realities G1");
        manager().connectByName("G1 left");
        if (c.duringThePause)
            loop.advance(50ms);
        auto held = c.stillHeld ? DeviceManager::shared() : nullptr;
        DeviceManager::resetShared();
        loop.advance(1s);
        EXPECT_EQ(connects(), 0u);
        EXPECT_TRUE(created.empty());
        EXPECT_NE(get("bluetooth", "searching"), nlohmann::json(true));
        EXPECT_EQ(manager().sgc(), nullptr);
        created.clear();
    }
}

// While the NIMO glasses reset for the unpair, the glasses go another way; the unpair then fails with code 2 and
// forgets nothing more, least of all for a manager that took the replaced one's place.
TEST_F(Lifetime, UnpairNoticesTheGlassesGoneWhileItWaits)
{
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        std::size_t forgets;
    };
    const std::vector<Case> cases = {
        {"forget", [this] { manager().forget(); }, 1},
        {"disconnect", [this] { manager().disconnect(); }, 0},
        {"another model", [this] { manager().connectDevice("Even Realities G1", "G1 left"); }, 0},
        {"manager replaced", [] { DeviceManager::resetShared(); }, 0},
    };
    std::shared_ptr<FakeNimo> nimo;
    installStandIn(DeviceTypes::NIMO, [&](const DriverHostPtr&) {
        nimo = std::make_shared<FakeNimo>();
        return nimo;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        manager().setDefaultWearable("NIMO");
        manager().setDeviceName("NIMO 1");
        manager().initSGC("NIMO");
        auto waitingOn = nimo;
        auto unpairing = DeviceManager::shared();
        std::exception_ptr error;
        bool done = false;
        // Named: the coroutine refers to it while it waits.
        auto unpair = [&]() -> awaitable<void> {
            try {
                co_await unpairing->unpair();
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        };
        loop.runtime().spawn(unpair());
        loop.poll();
        ASSERT_TRUE(waitingOn->pending);
        c.meanwhile();
        waitingOn->pending(true);
        loop.poll();
        ASSERT_TRUE(done);
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const DomainError& e) {
            EXPECT_EQ(e.domain(), "NimoUnpair");
            EXPECT_EQ(e.code(), 2);
        }
        EXPECT_FALSE(unpairing->connection().unpairInProgress());
        EXPECT_EQ(logs.count("MAN: Forgetting smart glasses"), c.forgets);
        EXPECT_EQ(manager().defaultWearable(), c.forgets ? "" : "NIMO") << "the unpair forgot after all";
        manager().disconnect();
        unpairing.reset();
        loop.poll();
    }
}

// A disconnect asked from inside the events that the driver's own reports send completes once the report has
// returned: the driver is still held through its call, then let go with its clean-up calls.
TEST_F(Lifetime, ADisconnectAskedInsideADriverReportWaitsForIt)
{
    struct Case {
        const char* name;
        const char* event;
        std::function<void(DriverHost&)> report;
    };
    const std::array<std::uint8_t, 4> pcm{1, 0, 2, 0};
    const std::vector<Case> cases = {
        {"microphone", "mic_pcm", [&](DriverHost& h) { h.deliverMicPcm(pcm); }},
        {"link loss", "log", [](DriverHost& h) { h.reportDisconnection(); }},
    };
    store().set("bluetooth", "should_send_pcm", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager().initSGC("Even Realities G1");
        const std::weak_ptr<FakeDriver> driver = lastFake;
        lastFake.reset();
        created.clear();
        bool asked = false;
        bool stillActive = false;
        bridge.onEvent([&](const std::string& name, const nlohmann::json&) {
            if (asked || name != c.event)
                return;
            asked = true;
            manager().disconnect();
            stillActive = manager().sgc() != nullptr;
        });
        auto host = manager().driverHost();
        c.report(*host);
        bridge.onEvent(nullptr);
        ASSERT_TRUE(asked);
        EXPECT_TRUE(stillActive) << "dropped inside the report";
        ASSERT_FALSE(driver.expired());
        loop.poll();
        EXPECT_EQ(manager().sgc(), nullptr);
        EXPECT_TRUE(driver.expired());
        EXPECT_EQ(get("glasses", "connected"), nlohmann::json(false));
    }
}

// The glasses' clock is set once per connection: a reconnection after a link loss, an explicit disconnect or
// with other glasses is a new connection, while a repeated ready report is not.
TEST_F(Lifetime, ClockSyncOncePerConnectionAcrossReconnects)
{
    struct Case {
        const char* name;
        std::function<void()> between;
        std::size_t syncs;
    };
    const std::vector<Case> cases = {
        {"ready again", [] {}, 1},
        {"link loss", [this] { store().apply("glasses", "fullyBooted", false); }, 2},
        {"explicit disconnect", [this] { manager().disconnect(); }, 2},
        {"other glasses", [this] { manager().setPendingDeviceName("G1 right"); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager().disconnect();
        created.clear();
        // As the driver reports it: through the store, or again while the store still says ready.
        auto ready = [&] {
            manager().initSGC("Even Realities G1");
            if (get("glasses", "fullyBooted") == nlohmann::json(true))
                manager().handleDeviceReady();
            else
                store().apply("glasses", "fullyBooted", true);
        };
        manager().setPendingDeviceName("G1 left");
        ready();
        loop.advance(4s);
        c.between();
        ready();
        loop.advance(4s);
        std::size_t n = 0;
        for (const auto& d : created)
            n += d->count("sendSetSystemTime");
        EXPECT_EQ(n, c.syncs);
    }
}

// The clock sync waits three seconds after the glasses are ready; a driver the manager lets go meanwhile is not kept
// alive for it and is sent nothing.
TEST_F(Lifetime, TheClockSyncOfADriverLetGoReachesNoDriver)
{
    manager().setPendingDeviceName("G1 left");
    manager().initSGC("Even Realities G1");
    store().apply("glasses", "fullyBooted", true);
    ASSERT_EQ(created.size(), 1u);
    std::weak_ptr<FakeDriver> first = created.front();
    created.clear();
    lastFake.reset();
    manager().setSgc(nullptr);
    loop.advance(1s); // the release itself completes on a later turn
    EXPECT_TRUE(first.expired()) << "the pending clock sync keeps the driver alive";
    loop.advance(3s);
    if (auto still = first.lock()) {
        EXPECT_EQ(still->count("sendSetSystemTime"), 0u);
    }
}

// The notifications panel asked of a manager that is replaced before the task runs reaches no driver: not the
// replaced manager's, nor the one its successor holds by then.
TEST_F(Lifetime, TheNotificationsPanelOfAReplacedManagerReachesNoDriver)
{
    std::vector<std::shared_ptr<PanelDriver>> drivers;
    installStandIn(DeviceTypes::G2, [&](const DriverHostPtr&) {
        drivers.push_back(std::make_shared<PanelDriver>());
        return drivers.back();
    });
    manager().initSGC("Even Realities G2");
    manager().showNotificationsPanel();
    DeviceManager::resetShared();
    manager().initSGC("Even Realities G2");
    loop.poll();
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_FALSE(drivers[0]->called("showNotificationsPanel"));
    EXPECT_FALSE(drivers[1]->called("showNotificationsPanel"));
    manager().showNotificationsPanel();
    loop.poll();
    EXPECT_EQ(drivers[1]->count("showNotificationsPanel"), 1u);
}

// The ring beside the glasses: the glasses' readiness leaves it alone, forgetting the glasses disconnects and drops
// it but keeps it the default ring, and its readiness then has no ring to report.
TEST_F(Lifetime, TheRingAcrossTheGlassesReadinessAndForget)
{
    std::shared_ptr<FakeController> ring;
    DriverFactory::setControllerCreator([&](const DriverHostPtr&) {
        ring = std::make_shared<FakeController>();
        return ring;
    });
    manager().setDefaultWearable("Even Realities G1");
    manager().setDeviceName("G1 left");
    manager().setDefaultController("Even Realities R1");
    manager().setControllerDeviceName("Ring 3");
    manager().connectDefault();
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(lastFake, nullptr);
    EXPECT_THAT(lastFake->calls, ::testing::Contains("connectById(G1 left)"));
    EXPECT_THAT(ring->calls, ::testing::ElementsAre("connectById(Ring 3)"));

    store().apply("glasses", "fullyBooted", true);
    store().apply("glasses", "controllerFullyBooted", true);
    loop.advance(5s);
    EXPECT_THAT(ring->calls, ::testing::ElementsAre("connectById(Ring 3)"));
    EXPECT_EQ(manager().controller(), ring);
    EXPECT_THAT(savedSettings(), ::testing::Contains("default_controller=\"Even Realities R1\""));

    const auto held = ring;
    manager().forget();
    EXPECT_THAT(held->calls, ::testing::ElementsAre("connectById(Ring 3)", "disconnect"));
    EXPECT_EQ(manager().controller(), nullptr);
    EXPECT_EQ(manager().defaultController(), "Even Realities R1");
    EXPECT_EQ(manager().controllerDeviceName(), "Ring 3");
    EXPECT_EQ(get("glasses", "controllerConnected"), nlohmann::json(false));
    logs.clear();
    manager().handleControllerReady();
    EXPECT_TRUE(logs.contains("MAN: Controller is nil, returning"));
}

} // namespace

// A rendering waiting for the dashboard's cleanup when the manager is replaced (as the app's shutdown does) goes on
// with no manager behind it: it reads none of the old manager's settings and draws nothing.
TEST_F(Lifetime, ARenderInFlightWhenTheManagerIsReplacedReachesNothingOfIt)
{
    std::shared_ptr<displaytest::RecordingDisplayDriver> driver;
    installStandIn(DeviceTypes::G2, [&](const DriverHostPtr&) {
        driver = std::make_shared<displaytest::RecordingDisplayDriver>(std::string(DeviceTypes::G2));
        return driver;
    });
    manager().initSGC("Even Realities G2");
    ASSERT_NE(driver, nullptr);
    driver->delays["clearSceneElements"] = 100ms;
    store().apply("glasses", "fullyBooted", true);
    store().apply("glasses", "headUp", true);
    loop.advance(1s);
    driver->calls.clear();
    manager().display().dashboardSceneCleanup().defer({SceneElement{.id = "a"}});
    manager().display().sendCurrentState();
    loop.poll();
    ASSERT_THAT(driver->calls, ::testing::ElementsAre("clearSceneElements:a"));
    DeviceManager::resetShared();
    loop.advance(1s);
    EXPECT_THAT(driver->calls, ::testing::ElementsAre("clearSceneElements:a", "clearSceneElements done"));
}
