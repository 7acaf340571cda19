/*
 * Follows the device manager through a connection's life: creating a driver by model name,
 * connecting, becoming ready, disconnecting, forgetting and unpairing, for glasses and for the
 * ring. Fake drivers record their calls, and the tests compare these with the log lines, the
 * store's keys and the settings saved to the host. Readiness is triggered by writing the
 * `fullyBooted` keys to the store, after which delayed work runs on the test loop, so the tests
 * advance loop time to land before or after a delay. Several tests ask for a disconnect inside a
 * host callback, where it must wait for the running step.
 */
#include "FakeController.hpp"
#include "ManagerTestFixture.hpp"

#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/manager/DomainError.hpp"
#include "vorlen/manager/Simulated.hpp"

#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A missing key or a value that is not a boolean counts as false, so a false result does not prove
// that the key was written.
bool flag(const std::optional<nlohmann::json>& v)
{
    return v && v->is_boolean() && v->get<bool>();
}

// Returns the lines themselves, not their positions, and keeps repeats, so a step that ran twice
// shows up twice in the comparison.
std::vector<std::string> indexOf(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    // The wanted lines in the order they appear, for order checks without the noise between them.
    std::vector<std::string> seen;
    for (const auto& line : lines)
        for (const auto& w : wanted)
            if (line == w)
                seen.push_back(line);
    return seen;
}

// ---- driver creation

using DriverCreation = ManagerTest;

TEST_F(DriverCreation, SameNameKeepsTheDriverOtherNameReplacesIt)
{
    installFake(DeviceTypes::G2, "Even Realities G2");
    auto& m = manager();
    m.initSGC("Even Realities G2");
    auto first = lastFake;
    ASSERT_EQ(m.sgc(), first);
    EXPECT_EQ(get("glasses", "deviceModel"), nlohmann::json("Even Realities G2"));
    logs.clear();
    m.initSGC("Even Realities G2");
    EXPECT_EQ(m.sgc(), first);
    EXPECT_THAT(logLines(),
                ElementsAre("Initializing manager for wearable: Even Realities G2", "MAN: SGC already initialized"));

    // Set to true so that the check below can see the replacement put it back to false.
    store().set("glasses", "micEnabled", true);
    // The longer name still matches the G2 row, but it differs from the current driver's name, so
    // the old driver is cleaned up and a new one is made.
    m.initSGC("Even Realities G2 Pro");
    EXPECT_NE(m.sgc(), first);
    EXPECT_EQ(m.sgc(), lastFake);
    EXPECT_THAT(first->calls, Contains("cleanup()"));
    EXPECT_EQ(get("glasses", "micEnabled"), nlohmann::json(false));
    // The new driver has been told that it is active and nothing else; making a driver does not
    // connect it.
    EXPECT_THAT(lastFake->calls, ElementsAre("didBecomeActive()"));
}

TEST_F(DriverCreation, RowsAreTestedInOrderAndFrameCreatesNothing)
{
    installFake(DeviceTypes::G1, "Even Realities G1");
    installFake(DeviceTypes::LIVE, "Vorlen Live");
    auto& m = manager();
    m.initSGC("Vorlen Live with Even Realities G1");
    ASSERT_NE(m.sgc(), nullptr);
    EXPECT_EQ(m.sgc()->type(), "Even Realities G1") << "the G1 row comes before the camera glasses";

    // A name without a driver still drops the current one: the G1 driver goes and the model key
    // becomes empty.
    m.initSGC("Brilliant Frame");
    EXPECT_EQ(m.sgc(), nullptr);
    EXPECT_EQ(get("glasses", "deviceModel"), nlohmann::json(""));
    m.initSGC("Unknown glasses");
    EXPECT_EQ(m.sgc(), nullptr);
    m.initSGC("Even Realities G2");
    EXPECT_EQ(m.sgc(), nullptr) << "a row without an installed driver creates nothing";
}

TEST_F(DriverCreation, ControllerOnlyForTheRingName)
{
    int made = 0;
    DriverFactory::setControllerCreator([&](const DriverHostPtr&) {
        ++made;
        return std::make_shared<FakeController>();
    });
    auto& m = manager();
    // The ring's name has to match in full, unlike the glasses' rows, where "Even Realities G2
    // Pro" finds the G2 driver.
    m.initController("Even Realities R1 Pro");
    EXPECT_EQ(m.controller(), nullptr);
    m.initController("Even Realities R1");
    ASSERT_NE(m.controller(), nullptr);
    // Asking for the same ring again keeps it, so the creator ran once for the three calls.
    m.initController("Even Realities R1");
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(logs.contains("MAN: Controller already initialized"));
}

// ---- connecting the simulated glasses

class SimulatedConnection : public ManagerTest {
protected:
    // The state that every way of connecting the simulated glasses must reach. Call it after
    // `settle()`, since the driver and its readiness may come later than the connect call.
    void expectConnectedAndPromoted()
    {
        EXPECT_TRUE(flag(get("glasses", "fullyBooted")));
        EXPECT_TRUE(flag(get("glasses", "connected")));
        EXPECT_EQ(get("glasses", "deviceModel"), nlohmann::json("Simulated Glasses"));
        auto& m = manager();
        ASSERT_NE(m.sgc(), nullptr);
        EXPECT_EQ(m.defaultWearable(), "Simulated Glasses");
        // Once the glasses are ready, the pending keys have moved to the defaults and must be
        // empty, or a later connect could pick up a stale choice.
        EXPECT_EQ(m.pendingWearable(), "");
        EXPECT_EQ(m.pendingDeviceName(), "");
        EXPECT_FALSE(m.searching());
        EXPECT_FALSE(logs.contains("MAN: SGC is nil, returning"));
        // A count of one rules out a second readiness run for the same connect.
        EXPECT_EQ(logs.count("MAN: handleDeviceReady(): Simulated Glasses"), 1u);
        EXPECT_THAT(savedSettings(), Contains("default_wearable=\"Simulated Glasses\""));
    }
};

TEST_F(SimulatedConnection, ConnectSimulated)
{
    // Starts from another default, so the check below shows that readiness replaced it.
    manager().setDefaultWearable("Even Realities G2");
    events.clear();
    manager().connectSimulated();
    settle();
    expectConnectedAndPromoted();
    EXPECT_EQ(manager().deviceName(), "Simulated Glasses");
    auto saved = savedSettings();
    EXPECT_THAT(saved, Contains("device_name=\"Simulated Glasses\""));
    // The driver is asked for twice while connecting; the second request finds it and keeps it, so
    // there is still one driver and one readiness.
    EXPECT_THAT(indexOf(logLines(), {"Initializing manager for wearable: Simulated Glasses",
                                     "MAN: SGC already initialized", "MAN: handleDeviceReady(): Simulated Glasses"}),
                ElementsAre("Initializing manager for wearable: Simulated Glasses",
                            "Initializing manager for wearable: Simulated Glasses", "MAN: SGC already initialized",
                            "MAN: handleDeviceReady(): Simulated Glasses"));
    // The readiness shows the confirmation once and clears it again.
    EXPECT_THAT(indexOf(logLines(), {"sendTextWall", "clearDisplay"}), ElementsAre("sendTextWall", "clearDisplay"));
}

TEST_F(SimulatedConnection, ConnectByName)
{
    // The model comes from the pending wearable; the name passed to the connect is that of the
    // single device.
    manager().setPendingWearable("Simulated Glasses");
    manager().connectByName("Sim 1");
    EXPECT_EQ(manager().sgc(), nullptr) << "the driver comes 100 ms later";
    settle();
    expectConnectedAndPromoted();
    EXPECT_EQ(manager().deviceName(), "Sim 1");
    EXPECT_THAT(savedSettings(), Contains("device_name=\"Sim 1\""));
    EXPECT_TRUE(logs.contains("connectById"));
}

// Saving the simulated glasses as the default makes them ready before the connect's new driver exists; that
// readiness clears the pending wearable, and the connect must still make the driver it was asked for.
TEST_F(SimulatedConnection, ConnectByNameAfterTheGlassesBecameReadyStillConnects)
{
    manager().initSGC("Simulated Glasses");
    manager().setPendingWearable("Simulated Glasses");
    manager().connectByName("Sim 1");
    settle();
    EXPECT_TRUE(flag(get("glasses", "connected")));
    ASSERT_NE(manager().sgc(), nullptr);
    EXPECT_EQ(manager().defaultWearable(), "Simulated Glasses");
    EXPECT_FALSE(manager().searching());
    EXPECT_EQ(manager().deviceName(), "Sim 1");
}

// Saving the simulated glasses as the default makes their driver; the connect to them that follows keeps it, whether
// the glasses already said they were ready or not: one link, taken up by the connect's device.
TEST_F(SimulatedConnection, ConnectByNameKeepsTheDriverTheDefaultMade)
{
    for (const bool readyFirst : {false, true}) {
        SCOPED_TRACE(readyFirst ? "ready before the connect" : "ready after the connect");
        // Applying the default through the store makes the driver at once, before any connect is
        // asked for.
        store().apply("bluetooth", "default_wearable", "Simulated Glasses");
        const auto made = manager().sgc();
        ASSERT_NE(made, nullptr);
        if (readyFirst)
            settle();
        // Cleared after the optional settling, so in both rounds the one ready line checked below
        // belongs to the connect.
        logs.clear();
        manager().setPendingWearable("Simulated Glasses");
        manager().connectByName("Sim 1");
        settle();
        EXPECT_EQ(manager().sgc(), made);
        EXPECT_TRUE(flag(get("glasses", "connected")));
        // The wanted lines include both disconnect messages, and neither may appear: the driver is
        // reused without breaking its link.
        EXPECT_THAT(indexOf(logLines(),
                            {"PAIRFLOW: connect_by_name decision=reuse_manager name=Sim 1", "connectById", "disconnect",
                             "MAN: Device disconnected", "MAN: handleDeviceReady(): Simulated Glasses"}),
                    ElementsAre("PAIRFLOW: connect_by_name decision=reuse_manager name=Sim 1", "connectById",
                                "MAN: handleDeviceReady(): Simulated Glasses"));
        EXPECT_EQ(manager().deviceName(), "Sim 1");
        EXPECT_EQ(manager().pendingDeviceName(), "");
        EXPECT_FALSE(manager().searching());
        // Leaves no driver and no default, so the second round makes its own driver again.
        manager().disconnect(true);
        store().apply("bluetooth", "default_wearable", "");
    }
}

TEST_F(SimulatedConnection, ConnectByScan)
{
    manager().findCompatibleDevices("Simulated Glasses");
    settle();
    expectConnectedAndPromoted();
    EXPECT_TRUE(logs.contains("findCompatibleDevices"));
}

TEST_F(SimulatedConnection, AlreadyReportedReadyStillRunsReadiness)
{
    // The flag is already true before the connect, so there is no change from false to true to
    // react to; readiness must run all the same.
    store().set("glasses", "fullyBooted", true);
    manager().connectSimulated();
    settle();
    EXPECT_EQ(logs.count("MAN: handleDeviceReady(): Simulated Glasses"), 1u);
}

TEST_F(SimulatedConnection, DisconnectClearsTheDriverAndTheGlassesKeys)
{
    manager().connectSimulated();
    settle();
    logs.clear();
    manager().disconnect();
    EXPECT_EQ(manager().sgc(), nullptr);
    EXPECT_FALSE(flag(get("glasses", "fullyBooted")));
    EXPECT_EQ(get("glasses", "connectionState"), nlohmann::json("DISCONNECTED"));
    EXPECT_EQ(get("glasses", "deviceModel"), nlohmann::json(""));
    EXPECT_TRUE(manager().shouldSendBootingMessage());
    // The display is cleared while the link still stands, since nothing can reach the glasses
    // after the disconnect.
    EXPECT_THAT(indexOf(logLines(), {"clearDisplay", "disconnect", "MAN: Device disconnected"}),
                ElementsAre("clearDisplay", "disconnect", "MAN: Device disconnected"));
}

// ---- readiness and clock synchronisation

class Readiness : public ManagerTest {
protected:
    Readiness() { installFake(DeviceTypes::G2, "Even Realities G2"); }

    // Creates the fake glasses and has them report readiness through the store, as a driver does.
    void connect(const std::string& name)
    {
        // Model and device name are set as pending first, because readiness promotes them to the
        // saved defaults.
        manager().setPendingWearable("Even Realities G2");
        manager().setPendingDeviceName(name);
        manager().initSGC("Even Realities G2");
        store().apply("glasses", "fullyBooted", true);
    }

    // Adds up the calls of every fake driver created so far, so a sync sent to a replaced driver
    // is counted too.
    std::size_t syncs()
    {
        std::size_t n = 0;
        for (const auto& d : created)
            n += d->count("sendSetSystemTime");
        return n;
    }
};

TEST_F(Readiness, OneClockSyncThreeSecondsAfterReady)
{
    // A fixed wall clock makes the argument predictable: three seconds after 1,700,000,000,000 ms
    // the time starts with 1700000003. The check compares that prefix and leaves the last
    // milliseconds open.
    Clock::setWallMillis(1'700'000'000'000);
    connect("G2 left");
    // 2900 ms is just before the three-second mark, and the next 200 ms step goes past it, to 3100
    // ms.
    loop.advance(2900ms);
    EXPECT_EQ(syncs(), 0u);
    loop.advance(200ms);
    ASSERT_EQ(syncs(), 1u);
    EXPECT_THAT(lastFake->calls, Contains(::testing::StartsWith("sendSetSystemTime(1700000003")));
    // The key joins the model and the device name. It marks the connection as synced, so a
    // repeated ready report does not send the time again.
    EXPECT_EQ(manager().connection().lastSystemTimeSyncConnectionKey(), "Even Realities G2:G2 left");

    // A second ready report of the same connection sends nothing more.
    manager().handleDeviceReady();
    loop.advance(10s);
    EXPECT_EQ(syncs(), 1u);
    EXPECT_EQ(logs.count("MAN: Syncing glasses system time once for connection: "), 1u);
}

TEST_F(Readiness, NoClockSyncWhenTheLinkDropsFirst)
{
    connect("G2 left");
    // The link drops one second in, with the sync still waiting; a sync that no longer fits the
    // connection must not go out.
    loop.advance(1s);
    store().apply("glasses", "fullyBooted", false);
    loop.advance(10s);
    EXPECT_EQ(syncs(), 0u);

    // The next connection syncs again.
    store().apply("glasses", "fullyBooted", true);
    // The three seconds count from the new readiness, not from the first one.
    loop.advance(3100ms);
    EXPECT_EQ(syncs(), 1u);
}

TEST_F(Readiness, ExplicitDisconnectCancelsAPendingSync)
{
    connect("G2 left");
    // No link loss is reported through the store here; the manager's own disconnect has to stop
    // the waiting sync.
    manager().disconnect();
    loop.advance(10s);
    EXPECT_EQ(syncs(), 0u);
}

TEST_F(Readiness, NoClockSyncForSimulatedGlasses)
{
    // Ten seconds is well past the sync delay, and the empty key shows that no sync was noted for
    // this connection either.
    manager().connectSimulated();
    loop.advance(10s);
    EXPECT_EQ(manager().connection().lastSystemTimeSyncConnectionKey(), "");
    EXPECT_FALSE(logs.contains("MAN: Syncing glasses system time"));
}

TEST_F(Readiness, PromotesThePendingDeviceAndTellsTheHost)
{
    auto& m = manager();
    // An older device with an address is already saved. The pending device has a name but no
    // address, and "AA:AA" must not end up beside the name "New".
    m.setDeviceName("Old");
    m.setDeviceAddress("AA:AA");
    connect("New");
    EXPECT_EQ(m.deviceName(), "New");
    EXPECT_EQ(m.deviceAddress(), "") << "a different device leaves no stale address";
    EXPECT_EQ(m.defaultWearable(), "Even Realities G2");
    auto saved = savedSettings();
    // The promotion's saves come last, as model, name and address; the cleared address is sent to
    // the host too, so that its copy does not stay behind. Needs at least three saves in the list.
    auto tail = std::vector<std::string>(saved.end() - 3, saved.end());
    EXPECT_THAT(tail,
                ElementsAre("default_wearable=\"Even Realities G2\"", "device_name=\"New\"", "device_address=\"\""));
}

TEST_F(Readiness, SameDeviceKeepsItsAddress)
{
    auto& m = manager();
    // Model and name equal those about to be promoted, so the saved address still belongs to this
    // device and is kept.
    m.setDefaultWearable("Even Realities G2");
    m.setDeviceName("Same");
    m.setDeviceAddress("AA:AA");
    connect("Same");
    EXPECT_EQ(m.deviceAddress(), "AA:AA");
}

TEST_F(Readiness, DashboardRestoreClampsTheDepthByModel)
{
    // A model with a range of its own; the others clamp to 1...4.
    ModelHooks hooks;
    hooks.dashboardDepthRange = std::pair<std::int64_t, std::int64_t>{0, 10};
    installFake(DeviceTypes::NIMO, "NIMO", hooks);
    // A depth of 7 lies outside 1...4 and inside 0...10, so the G2 gets 4 and the model with its
    // own range gets 7. The height of 12 goes through unchanged in both.
    store().set("bluetooth", "dashboard_depth", 7);
    store().set("bluetooth", "dashboard_height", 12);
    connect("G2");
    // The position is pushed some time after readiness; by 2100 ms it has been sent.
    loop.advance(2100ms);
    EXPECT_THAT(lastFake->calls, Contains("setDashboardPosition(12,4)"));

    manager().disconnect();
    manager().initSGC("NIMO");
    store().apply("glasses", "fullyBooted", true);
    loop.advance(2100ms);
    EXPECT_THAT(lastFake->calls, Contains("setDashboardPosition(12,7)"));
}

TEST_F(Readiness, DashboardPushNeverReachesTheNextDriver)
{
    installFake(DeviceTypes::NIMO, "NIMO");
    for (bool viaDisconnect : {true, false}) {
        manager().disconnect();
        connect("G2");
        // One second into the readiness the glasses change, and the five seconds that follow go
        // past the 2100 ms by which the test above sees the push. A push still waiting for the old
        // glasses would land on the new driver.
        loop.advance(1s);
        // The second round leaves this out, so the new model replaces the driver directly.
        if (viaDisconnect)
            manager().disconnect();
        manager().initSGC("NIMO"); // the next glasses, not ready yet
        loop.advance(5s);
        EXPECT_FALSE(lastFake->called("setDashboardPosition")) << (viaDisconnect ? "disconnect" : "model change");
    }
}

// A host that disconnects from inside a callback the readiness sends: the readiness runs to its end first, then
// the disconnect undoes all of it.
TEST_F(Readiness, DisconnectAskedInsideTheReadinessCompletesAfterIt)
{
    bool asked = false;
    bridge.onEvent([&](const std::string& name, const nlohmann::json& body) {
        // `rfind` from position 0 tests for a prefix, as the model name follows it. `asked` lets
        // the first such line through alone, so log lines sent later cannot ask for the disconnect
        // again.
        if (!asked && name == "log" && body.value("message", "").rfind("MAN: handleDeviceReady(): ", 0) == 0) {
            asked = true;
            manager().disconnect();
            // Still inside the callback, so the driver must be there: the readiness goes on using
            // it after the callback returns.
            EXPECT_NE(manager().sgc(), nullptr) << "dropped inside the readiness";
        }
    });
    connect("G2");
    ASSERT_TRUE(asked);
    loop.advance(10s);
    EXPECT_EQ(manager().sgc(), nullptr);
    // The clock sync and the dashboard push were started by the readiness, so the disconnect that
    // follows has to cancel them.
    EXPECT_EQ(syncs(), 0u);
    EXPECT_FALSE(lastFake->called("setDashboardPosition"));
    EXPECT_FALSE(get("glasses", "connected")->get<bool>());
}

// A manager reset during the confirmation's pause goes at once, and its driver is cleaned up as it is let go.
TEST_F(Readiness, AManagerResetDuringTheConfirmationGoesAtOnceAndCleansUpItsDriver)
{
    connect("G2");
    // After one second the confirmation is on the display and its clearing is still to come, so
    // the reset falls into the pause.
    loop.advance(1s);
    ASSERT_THAT(lastFake->calls, Contains("sendTextWall(// VorlenOS Connected)"));
    // A weak pointer, so that the test does not keep the manager alive. If the paused confirmation
    // held a strong one, `expired()` would be false below.
    std::weak_ptr<DeviceManager> old = DeviceManager::shared();
    DeviceManager::resetShared();
    loop.poll();
    EXPECT_TRUE(old.expired());
    EXPECT_TRUE(lastFake->called("cleanup"));
    // `lastFake` keeps the driver object alive past the manager, so its calls can still be read.
    // No late clear may arrive.
    loop.advance(4s);
    EXPECT_FALSE(lastFake->called("clearDisplay"));
}

TEST_F(Readiness, ConfirmationOnlyOnTheFirstReadinessAfterAnExplicitConnect)
{
    connect("G2");
    loop.advance(4s);
    EXPECT_THAT(lastFake->calls, Contains("sendTextWall(// VorlenOS Connected)"));
    // The flag is used up by the first readiness; a disconnect by the host sets it again, but a
    // lost link does not.
    EXPECT_FALSE(manager().shouldSendBootingMessage());
    // A link loss and reconnection shows nothing.
    store().apply("glasses", "fullyBooted", false);
    store().apply("glasses", "fullyBooted", true);
    loop.advance(4s);
    // The count is still one after the second readiness, and it is the same driver, so the
    // confirmation was not repeated.
    EXPECT_EQ(lastFake->count("sendTextWall"), 1u);
}

// The host's Disconnect clears its text for good, also when asked from inside a callback; a connect by name that
// replaces the connection clears the old glasses but brings the text back on the new ones.
TEST_F(Readiness, TheHostsTextStaysClearedAfterADisconnectAndComesBackAfterAConnectByName)
{
    // Lets the second case below ask for its disconnect from inside a callback: it logs this line,
    // and the handler answers it.
    bridge.onEvent([&](const std::string& name, const nlohmann::json& body) {
        if (name == "log" && body.value("message", "") == "host: disconnect")
            manager().disconnect();
    });
    // `away` ends the first connection in one of three ways, and `shownAgain` is how often the
    // host's text must appear on the next driver.
    const struct {
        const char* how;
        std::function<void()> away;
        std::size_t shownAgain;
    } cases[] = {
        {"disconnect", [&] { manager().disconnect(); }, 0},
        {"disconnect from a callback", [] { Bridge::log("host: disconnect"); }, 0},
        {"connect by name", [&] { manager().connectByName("G2", false); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        connect("G2");
        loop.advance(4s);
        manager().display().displayText({{"text", "Hello"}});
        loop.advance(1s);
        // Holds the old driver, as `lastFake` moves on when a new one is made.
        const auto first = lastFake;
        ASSERT_EQ(first->count("sendTextWall(Hello)"), 1u);
        c.away();
        loop.advance(1s);
        // After a disconnect there is no driver, and after a connect by name there is a new one;
        // either way it is no longer the first.
        ASSERT_NE(manager().sgc(), first);
        EXPECT_TRUE(first->called("clearDisplay"));
        // Made ready, on the driver the connect by name has made or on a new one.
        connect("G2");
        ASSERT_NE(lastFake, first);
        // Long enough for the confirmation to come and go, after which the host's text may be
        // shown again.
        loop.advance(5s);
        EXPECT_EQ(lastFake->count("sendTextWall(Hello)"), c.shownAgain);
        // Leaves no glasses for the next case, so each one starts with a driver of its own.
        manager().disconnect();
    }
}

// The ready model's own steps: after the confirmation and before the microphone is chosen, and once the default
// device was saved. Other models run none.
TEST_F(Readiness, TheReadyModelsHooksRunInTheirPlaces)
{
    std::vector<std::string> steps;
    std::size_t savedAtReady = 0;
    std::shared_ptr<SGCManager> activeAtReady;
    ModelHooks hooks;
    // Notes the driver it is given and how many settings were saved so far. That number is then
    // the index of the next save, so the entry there shows what was saved after the hook.
    hooks.onReady = [&](const ModelHooks::ActiveDriver& activeDriver, const DriverHostPtr&) {
        activeAtReady = activeDriver();
        savedAtReady = savedSettings().size();
        steps.push_back("ready");
    };
    // Takes the last saved line, which shows that the hook runs after the address, the last of the
    // three saves.
    hooks.onSavedAsDefault = [&](DriverHost&) { steps.push_back("saved after " + savedSettings().back()); };
    installFake(DeviceTypes::AR99, "AR99", hooks);
    connect("G2");
    // The G2 became ready without these hooks, since they belong to the AR99 row.
    EXPECT_TRUE(steps.empty());

    manager().disconnect();
    manager().setPendingDeviceName("ar");
    manager().initSGC("AR99");
    store().apply("glasses", "fullyBooted", true);
    EXPECT_EQ(activeAtReady, manager().sgc());
    EXPECT_THAT(steps, ElementsAre("ready", "saved after device_address=\"\""));
    const auto saved = savedSettings();
    ASSERT_LT(savedAtReady, saved.size());
    EXPECT_EQ(saved[savedAtReady], "default_wearable=\"AR99\"") << "the ready hook runs before the saves";
}

TEST_F(Readiness, ControllerReadyEndsTheRingSearchNotTheGlassesSearch)
{
    auto& m = manager();
    // Without a ring the call logs and returns, and saves nothing.
    m.handleControllerReady();
    EXPECT_TRUE(logs.contains("MAN: Controller is nil, returning"));
    EXPECT_THAT(savedSettings(), IsEmpty());

    DriverFactory::setControllerCreator([](const DriverHostPtr&) { return std::make_shared<FakeController>(); });
    m.setControllerDeviceName("Ring 1");
    m.initController("Even Realities R1");
    // Both searches are on, so the checks can tell which one the ring's readiness ends.
    m.setSearching(true);
    m.setSearchingController(true);
    m.setPendingController("Even Realities R1");
    // The ring reports through its own key in the glasses category, and the same handler then runs
    // with a ring present.
    store().apply("glasses", "controllerFullyBooted", true);
    EXPECT_FALSE(m.searchingController());
    EXPECT_TRUE(m.searching());
    EXPECT_EQ(m.pendingController(), "");
    EXPECT_EQ(m.defaultController(), "Even Realities R1");
    // Just the ring's two settings are saved; its readiness does not touch the defaults of the
    // glasses.
    EXPECT_THAT(savedSettings(),
                ElementsAre("default_controller=\"Even Realities R1\"", "controller_device_name=\"Ring 1\""));
}

// ---- connection lifecycle

class Lifecycle : public ManagerTest {
protected:
    Lifecycle()
    {
        installFake(DeviceTypes::G1, "Even Realities G1");
        // A model found again by its address when one was saved; the others by the saved name.
        ModelHooks byAddress;
        // With the address "11:22" saved this gives "11:22"; with an empty address it gives the
        // name.
        byAddress.reconnectTarget = [](const std::string& name, const std::string& address) {
            return address.empty() ? name : address;
        };
        installFake(DeviceTypes::AR99, "AR99", byAddress);
    }
};

TEST_F(Lifecycle, ConnectDefaultPicksItsTarget)
{
    auto& m = manager();
    m.connectDefault();
    EXPECT_TRUE(logs.contains("MAN: No default wearable, returning"));
    m.setDefaultWearable("AR99");
    m.connectDefault();
    // The model is known by now, but name and address are both empty, so the hook gives an empty
    // target and the connect stops there.
    EXPECT_TRUE(logs.contains("MAN: No reconnect target, returning"));

    m.setDeviceName("ar-name");
    m.setDeviceAddress("11:22");
    m.connectDefault();
    EXPECT_THAT(lastFake->calls, Contains("connectById(11:22)"));
    EXPECT_TRUE(m.searching());

    // This model has no hook for its target, so the saved name is used although "11:22" is still
    // stored.
    m.setDefaultWearable("Even Realities G1");
    m.connectDefault();
    EXPECT_THAT(lastFake->calls, Contains("connectById(ar-name)"));
    // After the glasses, the default connect goes on to the ring, which has no default here.
    EXPECT_TRUE(logs.contains("MAN: No default controller, returning"));
}

TEST_F(Lifecycle, ConnectDefaultHonoursThePairingRecordOfTheCameraGlasses)
{
    // The hooks read these by reference, so the test can change the pairing record between two
    // connects.
    bool rejected = true;
    bool paused = false;
    ModelHooks hooks;
    hooks.pairing.isRejected = [&] { return rejected; };
    hooks.pairing.isPaused = [&] { return paused; };
    installFakeLive(hooks);
    auto& m = manager();
    m.setDefaultWearable("Vorlen Live");
    m.setDeviceName("Live 1");
    // A default ring is set so that the last check means something: a paused pairing must not
    // start the ring's search either.
    m.setDefaultController("Even Realities R1");
    m.setControllerDeviceName("Ring");
    m.connectDefault(false);
    // A rejected pairing still makes and sets up the driver but never asks it to connect. The
    // false passed to the connect arrives as the ANCS setting.
    EXPECT_THAT(lastLive->calls, ElementsAre("didBecomeActive()", "setRequiresAncs(false)"));
    EXPECT_FALSE(m.searching());

    rejected = false;
    paused = true;
    m.connectDefault();
    // When paused, the connect request does go to the driver, yet neither search flag is raised.
    EXPECT_THAT(lastLive->calls, Contains("connectById(Live 1)"));
    EXPECT_FALSE(m.searching());
    EXPECT_FALSE(m.searchingController());
}

TEST_F(Lifecycle, DisconnectKeepsPendingKeysOnlyWhenAsked)
{
    auto& m = manager();
    m.setPendingWearable("Even Realities G1");
    m.setPendingDeviceName("n");
    m.setPendingDeviceAddress("a");
    // With false the pending choice survives, which a connect needs when it first ends the old
    // connection. The call without an argument below clears all three keys.
    m.disconnect(false);
    EXPECT_EQ(m.pendingWearable(), "Even Realities G1");
    EXPECT_EQ(m.pendingDeviceName(), "n");
    m.disconnect();
    EXPECT_EQ(m.pendingWearable(), "");
    EXPECT_EQ(m.pendingDeviceName(), "");
    EXPECT_EQ(m.pendingDeviceAddress(), "");
}

// The end of the glasses' connect alone leaves the ring as it is, whether it runs at once or, asked inside a
// callback, once the callback has returned; folded there with a Disconnect, the ring goes with the glasses.
TEST_F(Lifecycle, TheEndOfTheGlassesConnectAloneLeavesTheRing)
{
    using Ring = DeviceConnection::Ring;
    const struct {
        const char* name;
        bool insideCallback;
        // One disconnect is made for each entry, in this order. The last two cases differ in order
        // alone and must end the same: letting the ring go wins over keeping it.
        std::vector<Ring> asked;
        bool ringLetGo;
    } cases[] = {
        {"glasses alone", false, {Ring::kept}, false},
        {"glasses alone, inside a callback", true, {Ring::kept}, false},
        {"with a Disconnect, inside a callback", true, {Ring::kept, Ring::letGo}, true},
        {"after a Disconnect, inside a callback", true, {Ring::letGo, Ring::kept}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = manager();
        m.initSGC("Even Realities G1");
        auto ring = std::make_shared<FakeController>();
        m.setController(ring);
        // Marks the ring as connected, so the check below can see whether the disconnect reset the
        // key.
        DeviceStore::shared().apply("glasses", "controllerConnected", true);
        const auto disconnect = [&] {
            for (const auto ringEnd : c.asked)
                m.connection().disconnect(true, DeviceConnection::HostDisplay::cleared, ringEnd);
        };
        if (c.insideCallback) {
            bool asked = false;
            bridge.onEvent([&](const std::string& name, const nlohmann::json& body) {
                if (!asked && name == "log" && body.value("message", "") == "end the connect") {
                    asked = true;
                    disconnect();
                }
            });
            // The log call runs the handler before it returns, so the disconnects are asked for
            // inside a callback and have to wait until it is over.
            Bridge::log("end the connect");
            ASSERT_TRUE(asked);
            // The handler refers to `asked` and `disconnect`, which are gone after this round, so
            // it has to be removed.
            bridge.onEvent(nullptr);
        } else {
            disconnect();
        }
        // Gives a postponed disconnect time to run; the direct cases need no wait.
        loop.advance(1s);
        EXPECT_EQ(m.sgc(), nullptr);
        EXPECT_EQ(m.controller() == nullptr, c.ringLetGo);
        EXPECT_EQ(flag(get("glasses", "controllerConnected")), !c.ringLetGo);
        // A kept ring gets no call at all, and one that is let go gets a single disconnect, even
        // when two requests were folded together.
        EXPECT_EQ(ring->calls, c.ringLetGo ? std::vector<std::string>{"disconnect"} : std::vector<std::string>{});
        // Takes away a ring that was kept, so the next case starts without one.
        m.setController(nullptr);
    }
}

TEST_F(Lifecycle, ConnectByNameWithAnEmptyNameUsesTheStoredOne)
{
    auto& m = manager();
    // Neither a pending nor a default wearable is set, so there is no model to make a driver for.
    m.connectByName("x");
    EXPECT_TRUE(logs.contains("PAIRFLOW: connect_by_name abort reason=no_wearable"));
    m.setDefaultWearable("Even Realities G1");
    m.setDeviceName("G1 stored");
    // The empty name falls back to the stored one and the missing pending model to the default, as
    // the two log lines show.
    m.connectByName("");
    EXPECT_TRUE(logs.contains("PAIRFLOW: connect_by_name requested= resolved=G1 stored"));
    EXPECT_TRUE(logs.contains("PAIRFLOW: connect_by_name pending=Even Realities G1"));
    // Goes past the 100 ms that pass before a connect by name makes its driver.
    loop.advance(200ms);
    ASSERT_NE(m.sgc(), nullptr);
    EXPECT_THAT(lastFake->calls, Contains("connectById(G1 stored)"));
    EXPECT_EQ(m.pendingDeviceName(), "G1 stored");
}

TEST_F(Lifecycle, ConnectByNameReusesALiveCameraGlassesDriver)
{
    installFakeLive();
    auto& m = manager();
    m.setPendingWearable("Vorlen Live");
    m.initSGC("Vorlen Live");
    // The loop is not advanced before the check: a reused driver gets its connect at once, without
    // the pause that comes before a new one.
    m.connectByName("Live 9", false);
    EXPECT_THAT(lastLive->calls, ElementsAre("didBecomeActive()", "setRequiresAncs(false)", "connectById(Live 9)"));

    auto old = lastLive;
    // A driver that reports itself as shut down cannot be reused, so the same connect now
    // disconnects it and makes another after the pause.
    old->killed = true;
    m.connectByName("Live 9");
    loop.advance(200ms);
    EXPECT_NE(m.sgc(), old) << "a shut-down driver is replaced";
    EXPECT_THAT(old->calls, Contains("disconnect()"));
}

TEST_F(Lifecycle, ConnectByNameForTheRingReconnectsOnlyAnExistingRing)
{
    auto& m = manager();
    m.setPendingWearable("Even Realities R1");
    // No ring exists yet, and a connect by name does not make one.
    m.connectByName("Ring 2");
    EXPECT_EQ(m.controller(), nullptr);
    auto ring = std::make_shared<FakeController>();
    m.setController(ring);
    m.connectByName("Ring 2");
    // The existing ring is disconnected first and then connected under the new name; the same
    // object is kept.
    EXPECT_THAT(ring->calls, ElementsAre("disconnect", "connectById(Ring 2)"));
}

TEST_F(Lifecycle, ScanWithAnUnknownNameKeepsTheOlderPendingModel)
{
    auto& m = manager();
    m.findCompatibleDevices("Even Realities G1");
    ASSERT_NE(m.sgc(), nullptr);
    // The unknown name does not replace the pending model, so the scan runs again for the G1. The
    // count of two on `lastFake` shows that its driver was kept.
    m.findCompatibleDevices("Nothing Known");
    EXPECT_EQ(m.pendingWearable(), "Even Realities G1");
    EXPECT_EQ(lastFake->count("findCompatibleDevices"), 2u);
    m.stopScan();
    EXPECT_TRUE(lastFake->called("stopScan"));
    // Stopping the scan leaves the driver in place, ready for a connect.
    EXPECT_NE(m.sgc(), nullptr);
}

TEST_F(Lifecycle, ForgetClearsDefaultsAndTellsTheHost)
{
    // The camera glasses' pairing flags are theirs to clear, through their hooks.
    live::installDriver();
    auto& m = manager();
    store().set("bluetooth", "vorlen_live_secure_firmware", true);
    store().set("bluetooth", "vorlen_live_owner_lost", "true");
    m.setDefaultWearable("Even Realities G1");
    m.setDeviceName("G1");
    m.initSGC("Even Realities G1");
    // Holds the driver so that its calls can be read after the manager has let it go.
    auto driver = lastFake;
    events.clear();
    m.forget();
    EXPECT_THAT(driver->calls, Contains("forget()"));
    EXPECT_EQ(m.sgc(), nullptr);
    EXPECT_EQ(m.defaultWearable(), "");
    EXPECT_EQ(get("bluetooth", "vorlen_live_secure_firmware"), nlohmann::json(false));
    // This key keeps its value; of the two set above, the first is the one that forgetting turns
    // to false.
    EXPECT_EQ(get("bluetooth", "vorlen_live_owner_lost"), nlohmann::json("true"));
    auto saved = savedSettings();
    // The camera glasses' flag is saved before the manager's own defaults, although the forgotten
    // model is a G1: the hook runs for other models too.
    EXPECT_EQ(saved.front(), "vorlen_live_secure_firmware=false");
    auto tail = std::vector<std::string>(saved.end() - 4, saved.end());
    EXPECT_THAT(tail,
                ElementsAre("default_wearable=\"\"", "device_name=\"\"", "device_address=\"\"", "project_name=\"\""));
}

TEST_F(Lifecycle, ForgetWithoutDriverForgetsTheSavedCameraGlasses)
{
    int cleared = 0;
    int pairingForgotten = 0;
    ModelHooks hooks;
    hooks.pairing.clearSavedPeripheral = [&](DriverHost&) { ++cleared; };
    hooks.pairing.forgetPairing = [&](DriverHost&) { ++pairingForgotten; };
    installFakeLive(hooks);
    // Only the default is set and no driver is made, so there is nobody to send `forget` to. The
    // record must then be cleared through the hooks, once each.
    manager().setDefaultWearable("Vorlen Live");
    manager().forget();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(pairingForgotten, 1);
}

// Without the camera glasses installed there is no pairing record to consult or forget.
TEST_F(Lifecycle, WithoutTheCameraGlassesModelTheirHooksAreSkipped)
{
    auto& m = manager();
    m.setDefaultWearable("Vorlen Live");
    m.setDeviceName("Live 1");
    // No row is installed for this name, so no driver is made. The missing pairing hooks count as
    // neither rejected nor paused, and the search flag is raised.
    m.connectDefault();
    EXPECT_EQ(m.sgc(), nullptr);
    EXPECT_TRUE(m.searching());
    m.forget();
    EXPECT_TRUE(logs.contains("MAN: Forgetting smart glasses"));
    EXPECT_EQ(m.defaultWearable(), "");
}

TEST_F(Lifecycle, UnpairOfOtherModelsIsForget)
{
    manager().initSGC("Even Realities G1");
    // This model has no reset to wait for, so the unpair goes straight on to forgetting.
    awaitOn(loop, [&] { return manager().unpair(); });
    EXPECT_EQ(manager().sgc(), nullptr);
    EXPECT_TRUE(logs.contains("MAN: Forgetting smart glasses"));
    EXPECT_FALSE(manager().connection().unpairInProgress());
}

// Forgetting ends the driver's link, and a model's unpair reset ends it too: the glasses are cleared once, before
// either, as a disconnect clears them before disconnecting.
TEST_F(Lifecycle, UnpairClearsTheGlassesOnceBeforeTheirLinkEnds)
{
    std::shared_ptr<FakeNimo> nimo;
    // Keeps a pointer to the new driver, as the test later has to answer the reset through its
    // stored callback.
    installStandIn(DeviceTypes::NIMO, [&](const DriverHostPtr&) {
        nimo = std::make_shared<FakeNimo>();
        return nimo;
    });
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Even Realities G1", {"clearDisplay()", "forget()", "disconnect()"}},
        {"NIMO", {"clearDisplay()", "resetForUnpair()", "forget()", "disconnect()"}},
    };
    for (const auto& [model, expected] : cases) {
        SCOPED_TRACE(model);
        manager().initSGC(model);
        std::shared_ptr<FakeDriver> recorded = model == "NIMO" ? nimo : lastFake;
        ASSERT_TRUE(recorded);
        // Drops the calls made while the driver was set up, so what follows comes from the unpair
        // alone.
        recorded->calls.clear();
        bool done = false;
        auto unpair = [&]() -> awaitable<void> {
            co_await manager().unpair();
            done = true;
        };
        loop.runtime().spawn(unpair());
        loop.poll();
        if (model == "NIMO") {
            // The reset waits for the driver's answer, so the unpair is suspended here. The test
            // answers with success, and polling lets it finish.
            ASSERT_TRUE(nimo->pending);
            nimo->pending(true);
            loop.poll();
        }
        ASSERT_TRUE(done);
        std::vector<std::string> seen;
        // Keeps the expected calls in the order they were made, repeats included: a second
        // `clearDisplay()` would make the lists differ.
        for (const auto& call : recorded->calls)
            if (std::find(expected.begin(), expected.end(), call) != expected.end())
                seen.push_back(call);
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(Lifecycle, UnpairIsSingleFlightAndNoticesAChangedDriver)
{
    std::shared_ptr<FakeNimo> nimo;
    installStandIn(DeviceTypes::NIMO, [&](const DriverHostPtr&) {
        nimo = std::make_shared<FakeNimo>();
        return nimo;
    });
    auto& m = manager();
    m.initSGC("NIMO");

    // The first unpair runs in the background and its error is kept here, so it can be checked
    // once the coroutine has ended.
    std::exception_ptr firstError;
    bool firstDone = false;
    auto first = [&]() -> awaitable<void> {
        try {
            co_await m.unpair();
        } catch (...) {
            firstError = std::current_exception();
        }
        firstDone = true;
    };
    loop.runtime().spawn(first());
    // Runs the first unpair up to the point where it waits for the reset's answer; until then the
    // flag stays set.
    loop.poll();
    ASSERT_TRUE(nimo->pending);
    EXPECT_TRUE(m.connection().unpairInProgress());

    try {
        // The second unpair fails at once instead of waiting, so it does not start a second reset.
        awaitOn(loop, [&] { return m.unpair(); });
        FAIL();
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), "NimoUnpair");
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.localizedDescription(), "Unpair already in progress");
    }
    EXPECT_TRUE(m.connection().unpairInProgress()) << "the second call leaves the first alone";

    auto waitingOn = nimo;
    // The glasses change while the first unpair still waits. The reset then reports success, but
    // it speaks for the old driver, so the unpair ends with code 2 and must not forget the new
    // one.
    m.initSGC("Even Realities G1");
    waitingOn->pending(true);
    loop.poll();
    ASSERT_TRUE(firstDone);
    ASSERT_TRUE(firstError);
    try {
        std::rethrow_exception(firstError);
    } catch (const DomainError& e) {
        EXPECT_EQ(e.code(), 2);
        EXPECT_EQ(e.localizedDescription(), "Glasses changed during Unpair");
    }
    // The flag is cleared on the error path as well, or no later unpair could start.
    EXPECT_FALSE(m.connection().unpairInProgress());
    EXPECT_NE(m.sgc(), nullptr) << "nothing was forgotten";
}

// The refusals of an unpair carry the domain the waiting model names, not the kit's own models' names.
TEST_F(Lifecycle, UnpairRefusalsCarryTheDomainOfTheModelsReset)
{
    class Bars : public BasicFakeDriver<>, public UnpairResetCapability {
    public:
        // The driver registers itself as the provider of the reset, which is how the manager finds
        // the capability.
        Bars() : BasicFakeDriver<>("Bars") { provideOwn<UnpairResetCapability>(*this); }
        std::function<void(bool)> pending;
        // Keeps the callback instead of answering, so the unpair stays suspended until the test
        // calls it.
        void resetForUnpair(std::function<void(bool)> onResult) override { pending = std::move(onResult); }
        std::string unpairErrorDomain() const override { return "BarsUnpair"; }
    };
    std::shared_ptr<Bars> bars;
    DriverFactory::install({"Bars", 700, [&](const DriverHostPtr&) {
                                bars = std::make_shared<Bars>();
                                return bars;
                            }});
    auto& m = manager();
    m.initSGC("Bars");
    std::exception_ptr firstError;
    auto first = [&]() -> awaitable<void> {
        try {
            co_await m.unpair();
        } catch (...) {
            firstError = std::current_exception();
        }
    };
    loop.runtime().spawn(first());
    loop.poll();
    ASSERT_TRUE(bars && bars->pending);
    try {
        awaitOn(loop, [&] { return m.unpair(); });
        FAIL();
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), "BarsUnpair");
        EXPECT_EQ(e.code(), 1);
    }
    // The same two refusals as for the NIMO, code 1 while busy and code 2 after a change, now
    // under this driver's domain.
    auto waitingOn = bars;
    m.initSGC("Even Realities G1");
    waitingOn->pending(true);
    loop.poll();
    ASSERT_TRUE(firstError);
    try {
        std::rethrow_exception(firstError);
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), "BarsUnpair");
        EXPECT_EQ(e.code(), 2);
    }
}

// An unpair asked for while another one forgets the glasses is refused with the manager's documented error, whatever
// glasses are held (also a model's whose reset names no domain of its own), and with none.
TEST_F(Lifecycle, AnUnpairAskedForWhileOneForgetsIsRefusedInTheDocumentedDomain)
{
    class Quiet : public BasicFakeDriver<>, public UnpairResetCapability {
    public:
        // Offers the reset like the driver in the test above but does not override the error
        // domain, so the manager has to do without one.
        Quiet() : BasicFakeDriver<>("Quiet") { provideOwn<UnpairResetCapability>(*this); }
        std::function<void(bool)> pending;
        void resetForUnpair(std::function<void(bool)> onResult) override { pending = std::move(onResult); }
    };
    std::shared_ptr<FakeNimo> nimo;
    installStandIn(DeviceTypes::NIMO, [&](const DriverHostPtr&) {
        nimo = std::make_shared<FakeNimo>();
        return nimo;
    });
    std::shared_ptr<Quiet> quiet;
    // Empty until the inner unpair has ended, so one that never finished differs from "done" and
    // from an error.
    std::optional<std::string> inner;
    ModelHooks hooks;
    // Started from inside the first unpair's forgetting, so it runs while that one is still in progress.
    hooks.pairing.forgetPairing = [&](DriverHost&) {
        // The completion handler gets the coroutine's exception, or null when it went through. It
        // turns a refusal into one string of domain, code and text.
        asio::co_spawn(loop.runtime().io(), manager().unpair(), [&](std::exception_ptr e) {
            try {
                if (e)
                    std::rethrow_exception(e);
                inner = "done";
            } catch (const DomainError& error) {
                inner = error.domain() + ":" + std::to_string(error.code()) + ":" + error.localizedDescription();
            }
        });
    };
    DriverFactory::install({"Quiet", 700,
                            [&](const DriverHostPtr&) {
                                quiet = std::make_shared<Quiet>();
                                return quiet;
                            },
                            hooks});
    bool outerDone = false;
    // Defined outside the loop below, so the lambda and the flag it sets outlive the coroutines of
    // every round.
    auto outer = [&]() -> awaitable<void> {
        co_await manager().unpair();
        outerDone = true;
    };
    // The empty name stands for the round without glasses, where no driver is made and the unpair
    // goes directly to forgetting.
    for (const char* wearable : {"", "Even Realities G1", "NIMO", "Quiet"}) {
        SCOPED_TRACE(*wearable ? wearable : "no glasses");
        inner.reset();
        if (*wearable)
            manager().initSGC(wearable);
        outerDone = false;
        loop.runtime().spawn(outer(), "outer unpair");
        loop.poll();
        // Answers whichever driver is waiting. Both pointers live on from round to round, so the
        // callback is swapped for null before it is called, and a later round finds it empty and
        // skips it.
        for (auto* pending : {nimo ? &nimo->pending : nullptr, quiet ? &quiet->pending : nullptr})
            if (pending && *pending)
                std::exchange(*pending, nullptr)(true);
        loop.poll();
        EXPECT_TRUE(outerDone);
        // The domain is the same in all four rounds, even for the driver whose reset names none.
        EXPECT_EQ(inner, std::optional<std::string>("NimoUnpair:1:Unpair already in progress"));
        EXPECT_FALSE(manager().connection().unpairInProgress());
        // The refused inner unpair must not disturb the outer one, which still forgets the glasses
        // to the end.
        EXPECT_EQ(manager().sgc(), nullptr);
    }
}

TEST_F(Lifecycle, RingConnectsDisconnectsAndIsForgotten)
{
    std::shared_ptr<FakeController> ring;
    // `ring` points to the newest ring, as each creation overwrites it.
    DriverFactory::setControllerCreator([&](const DriverHostPtr&) {
        ring = std::make_shared<FakeController>();
        return ring;
    });
    auto& m = manager();
    m.setDefaultController("Even Realities R1");
    // The ring's model is known but no device name is saved, so the connect stops before a ring is
    // made.
    m.connectDefaultController();
    EXPECT_TRUE(logs.contains("MAN: No controller device name, returning"));
    m.setControllerDeviceName("Ring 3");
    m.connectDefaultController();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(m.searchingController());
    EXPECT_THAT(ring->calls, ElementsAre("connectById(Ring 3)"));

    m.initSGC("Even Realities G1");
    // One call stops the scan for both: the ring gets its own `stopScan`, and its search flag is
    // cleared.
    m.stopScan();
    EXPECT_EQ(ring->calls.back(), "stopScan");
    EXPECT_FALSE(m.searchingController());

    // Holds the first ring, because the connect further down makes a new one and moves `ring` on
    // to it.
    auto held = ring;
    store().set("glasses", "controllerConnected", true);
    m.forgetController();
    EXPECT_THAT(held->calls, ElementsAre("connectById(Ring 3)", "stopScan", "forget", "disconnect"));
    EXPECT_EQ(m.controller(), nullptr);
    // The glasses are told as well, so that they end their own link to the ring.
    EXPECT_THAT(lastFake->calls, Contains("disconnectController()"));
    EXPECT_EQ(m.defaultController(), "");
    EXPECT_EQ(get("glasses", "controllerConnected"), nlohmann::json(false));
    auto saved = savedSettings();
    // Name and model are both saved as empty, so the host does not bring the ring back from its
    // own copy. Needs at least two saves in the list.
    EXPECT_THAT(std::vector<std::string>(saved.end() - 2, saved.end()),
                ElementsAre("controller_device_name=\"\"", "default_controller=\"\""));

    // After forgetting, a connect by model and name makes a new ring; its list starts with this
    // connect and has none of the old calls.
    m.connectDevice("Even Realities R1", "Ring 4");
    EXPECT_EQ(m.pendingWearable(), "Even Realities R1");
    EXPECT_THAT(ring->calls, ElementsAre("connectById(Ring 4)"));
    // The manager's plain disconnect takes the ring along with the glasses.
    m.disconnect();
    EXPECT_EQ(m.controller(), nullptr);
    EXPECT_EQ(ring->calls.back(), "disconnect");
    // A model that is neither known glasses nor the ring is turned down with a log line.
    m.connectDevice("Some Watch", "w");
    EXPECT_TRUE(logs.contains("MAN: No compatible device model, returning"));
}

} // namespace
