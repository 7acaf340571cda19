#include "FakeController.hpp"
#include "ManagerTestFixture.hpp"

#include "support/DeepJson.hpp"
#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/manager/DomainError.hpp"
#include "vorlen/manager/Simulated.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <nlohmann/json.hpp>

#include <thread>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

bool flag(const std::optional<nlohmann::json>& v)
{
    return v && v->is_boolean() && v->get<bool>();
}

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

PhotoRequest photo(std::optional<double> exposure, std::optional<std::int64_t> iso,
                   std::optional<std::string> webhook = std::nullopt)
{
    return PhotoRequest(std::string("photo-7"), PhotoSize::high, webhook, std::string("tok-secret"),
                        PhotoCompression::medium, true, false, exposure, iso, std::nullopt, 4, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// ---- construction and store-backed properties

using DeviceManagerConstruction = ManagerTest;

TEST_F(DeviceManagerConstruction, OneInstanceForConcurrentFirstUse)
{
    std::shared_ptr<DeviceManager> a, b;
    std::thread t1([&] { a = DeviceManager::shared(); });
    std::thread t2([&] { b = DeviceManager::shared(); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(DeviceManager::getInstance(), a);
    EXPECT_EQ(logs.count("MAN: init()"), 1u);
}

TEST_F(DeviceManagerConstruction, StartsWithNothingConnectedAndTouchesNoKey)
{
    auto before = store().store().getCategory("glasses").dump() + store().store().getCategory("bluetooth").dump();
    auto& m = manager();
    EXPECT_EQ(m.sgc(), nullptr);
    EXPECT_EQ(m.controller(), nullptr);
    EXPECT_EQ(m.viewStates().size(), 4u);
    EXPECT_EQ(m.sceneStates().size(), 2u);
    EXPECT_FALSE(m.micAudio().reinitTimerRunning()) << "the timer starts from the main loop";
    loop.poll();
    EXPECT_TRUE(m.micAudio().reinitTimerRunning());
    EXPECT_THAT(logLines(), ElementsAre("MAN: init()", "LC3 converter initialized for unified audio encoding"));
    EXPECT_EQ(store().store().getCategory("glasses").dump() + store().store().getCategory("bluetooth").dump(), before);
}

TEST_F(DeviceManagerConstruction, IntegerPropertiesConvertNumbersOnly)
{
    auto& m = manager();
    struct Case {
        std::optional<nlohmann::json> stored;
        std::int64_t brightness;
    };
    for (const auto& c : {Case{std::nullopt, 50}, Case{72.9, 72}, Case{72, 72}, Case{"72", 50}}) {
        if (c.stored)
            store().set("bluetooth", "brightness", *c.stored);
        else
            store().remove("bluetooth", "brightness");
        EXPECT_EQ(m.brightness(), c.brightness);
    }
    store().remove("bluetooth", "head_up_angle");
    EXPECT_EQ(m.headUpAngle(), 30);
}

TEST_F(DeviceManagerConstruction, FlagPropertiesFallBackToTheirDefaults)
{
    auto& m = manager();
    for (const char* key : {"auto_brightness", "sensing_enabled", "contextual_dashboard", "shouldSendBootingMessage",
                            "should_send_pcm", "screen_disabled", "searching"})
        store().set("bluetooth", key, "yes");
    EXPECT_TRUE(m.autoBrightness());
    EXPECT_TRUE(m.sensingEnabled());
    EXPECT_TRUE(m.contextualDashboard());
    EXPECT_TRUE(m.shouldSendBootingMessage());
    EXPECT_FALSE(m.shouldSendPcm());
    EXPECT_FALSE(m.screenDisabled());
    EXPECT_FALSE(m.searching());

    store().set("bluetooth", "micRanking", nlohmann::json::array({"phone", 3}));
    EXPECT_THAT(m.micRanking(), ElementsAre("glasses", "phone", "bluetooth", "bluetoothClassic"));
    store().set("bluetooth", "micRanking", nlohmann::json::array({"phone"}));
    EXPECT_THAT(m.micRanking(), ElementsAre("phone"));
    store().set("bluetooth", "searchResults", nlohmann::json::array({1}));
    EXPECT_EQ(m.searchResults(), nlohmann::json::array());
}

TEST_F(DeviceManagerConstruction, WritingAPropertyRunsTheKeySideEffectOnlyOnChange)
{
    auto& m = manager();
    m.setDefaultWearable("Even Realities G2");
    m.setDefaultWearable("Even Realities G2");
    EXPECT_THAT(savedSettings(), ElementsAre("default_wearable=\"Even Realities G2\""));
    EXPECT_EQ(m.sgc(), nullptr) << "only the simulated glasses' name creates a driver";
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

    store().set("glasses", "micEnabled", true);
    m.initSGC("Even Realities G2 Pro");
    EXPECT_NE(m.sgc(), first);
    EXPECT_EQ(m.sgc(), lastFake);
    EXPECT_THAT(first->calls, Contains("cleanup()"));
    EXPECT_EQ(get("glasses", "micEnabled"), nlohmann::json(false));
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
    m.initController("Even Realities R1 Pro");
    EXPECT_EQ(m.controller(), nullptr);
    m.initController("Even Realities R1");
    ASSERT_NE(m.controller(), nullptr);
    m.initController("Even Realities R1");
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(logs.contains("MAN: Controller already initialized"));
}

// ---- connecting the simulated glasses

class SimulatedConnection : public ManagerTest {
protected:
    void expectConnectedAndPromoted()
    {
        EXPECT_TRUE(flag(get("glasses", "fullyBooted")));
        EXPECT_TRUE(flag(get("glasses", "connected")));
        EXPECT_EQ(get("glasses", "deviceModel"), nlohmann::json("Simulated Glasses"));
        auto& m = manager();
        ASSERT_NE(m.sgc(), nullptr);
        EXPECT_EQ(m.defaultWearable(), "Simulated Glasses");
        EXPECT_EQ(m.pendingWearable(), "");
        EXPECT_EQ(m.pendingDeviceName(), "");
        EXPECT_FALSE(m.searching());
        EXPECT_FALSE(logs.contains("MAN: SGC is nil, returning"));
        EXPECT_EQ(logs.count("MAN: handleDeviceReady(): Simulated Glasses"), 1u);
        EXPECT_THAT(savedSettings(), Contains("default_wearable=\"Simulated Glasses\""));
    }
};

TEST_F(SimulatedConnection, ConnectSimulated)
{
    manager().setDefaultWearable("Even Realities G2");
    events.clear();
    manager().connectSimulated();
    settle();
    expectConnectedAndPromoted();
    EXPECT_EQ(manager().deviceName(), "Simulated Glasses");
    auto saved = savedSettings();
    EXPECT_THAT(saved, Contains("device_name=\"Simulated Glasses\""));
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

TEST_F(SimulatedConnection, ConnectByScan)
{
    manager().findCompatibleDevices("Simulated Glasses");
    settle();
    expectConnectedAndPromoted();
    EXPECT_TRUE(logs.contains("findCompatibleDevices"));
}

TEST_F(SimulatedConnection, AlreadyReportedReadyStillRunsReadiness)
{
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
        manager().setPendingWearable("Even Realities G2");
        manager().setPendingDeviceName(name);
        manager().initSGC("Even Realities G2");
        store().apply("glasses", "fullyBooted", true);
    }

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
    Clock::setWallMillis(1'700'000'000'000);
    connect("G2 left");
    loop.advance(2900ms);
    EXPECT_EQ(syncs(), 0u);
    loop.advance(200ms);
    ASSERT_EQ(syncs(), 1u);
    EXPECT_THAT(lastFake->calls, Contains(::testing::StartsWith("sendSetSystemTime(1700000003")));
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
    loop.advance(1s);
    store().apply("glasses", "fullyBooted", false);
    loop.advance(10s);
    EXPECT_EQ(syncs(), 0u);

    // The next connection syncs again.
    store().apply("glasses", "fullyBooted", true);
    loop.advance(3100ms);
    EXPECT_EQ(syncs(), 1u);
}

TEST_F(Readiness, ExplicitDisconnectCancelsAPendingSync)
{
    connect("G2 left");
    manager().disconnect();
    loop.advance(10s);
    EXPECT_EQ(syncs(), 0u);
}

TEST_F(Readiness, NoClockSyncForSimulatedGlasses)
{
    manager().connectSimulated();
    loop.advance(10s);
    EXPECT_EQ(manager().connection().lastSystemTimeSyncConnectionKey(), "");
    EXPECT_FALSE(logs.contains("MAN: Syncing glasses system time"));
}

TEST_F(Readiness, PromotesThePendingDeviceAndTellsTheHost)
{
    auto& m = manager();
    m.setDeviceName("Old");
    m.setDeviceAddress("AA:AA");
    connect("New");
    EXPECT_EQ(m.deviceName(), "New");
    EXPECT_EQ(m.deviceAddress(), "") << "a different device leaves no stale address";
    EXPECT_EQ(m.defaultWearable(), "Even Realities G2");
    auto saved = savedSettings();
    auto tail = std::vector<std::string>(saved.end() - 3, saved.end());
    EXPECT_THAT(tail,
                ElementsAre("default_wearable=\"Even Realities G2\"", "device_name=\"New\"", "device_address=\"\""));
}

TEST_F(Readiness, SameDeviceKeepsItsAddress)
{
    auto& m = manager();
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
    store().set("bluetooth", "dashboard_depth", 7);
    store().set("bluetooth", "dashboard_height", 12);
    connect("G2");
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
        loop.advance(1s);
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
        if (!asked && name == "log" && body.value("message", "").rfind("MAN: handleDeviceReady(): ", 0) == 0) {
            asked = true;
            manager().disconnect();
            EXPECT_NE(manager().sgc(), nullptr) << "dropped inside the readiness";
        }
    });
    connect("G2");
    ASSERT_TRUE(asked);
    loop.advance(10s);
    EXPECT_EQ(manager().sgc(), nullptr);
    EXPECT_EQ(syncs(), 0u);
    EXPECT_FALSE(lastFake->called("setDashboardPosition"));
    EXPECT_FALSE(get("glasses", "connected")->get<bool>());
}

// A manager reset during the confirmation's pause goes at once, and its driver is cleaned up as it is let go.
TEST_F(Readiness, AManagerResetDuringTheConfirmationGoesAtOnceAndCleansUpItsDriver)
{
    connect("G2");
    loop.advance(1s);
    ASSERT_THAT(lastFake->calls, Contains("sendTextWall(// VorlenOS Connected)"));
    std::weak_ptr<DeviceManager> old = DeviceManager::shared();
    DeviceManager::resetShared();
    loop.poll();
    EXPECT_TRUE(old.expired());
    EXPECT_TRUE(lastFake->called("cleanup"));
    loop.advance(4s);
    EXPECT_FALSE(lastFake->called("clearDisplay"));
}

TEST_F(Readiness, ConfirmationOnlyOnTheFirstReadinessAfterAnExplicitConnect)
{
    connect("G2");
    loop.advance(4s);
    EXPECT_THAT(lastFake->calls, Contains("sendTextWall(// VorlenOS Connected)"));
    EXPECT_FALSE(manager().shouldSendBootingMessage());
    // A link loss and reconnection shows nothing.
    store().apply("glasses", "fullyBooted", false);
    store().apply("glasses", "fullyBooted", true);
    loop.advance(4s);
    EXPECT_EQ(lastFake->count("sendTextWall"), 1u);
}

// The ready model's own steps: after the confirmation and before the microphone is chosen, and once the default
// device was saved. Other models run none.
TEST_F(Readiness, TheReadyModelsHooksRunInTheirPlaces)
{
    std::vector<std::string> steps;
    std::size_t savedAtReady = 0;
    std::shared_ptr<SGCManager> activeAtReady;
    ModelHooks hooks;
    hooks.onReady = [&](const ModelHooks::ActiveDriver& activeDriver, const DriverHostPtr&) {
        activeAtReady = activeDriver();
        savedAtReady = savedSettings().size();
        steps.push_back("ready");
    };
    hooks.onSavedAsDefault = [&](DriverHost&) { steps.push_back("saved after " + savedSettings().back()); };
    installFake(DeviceTypes::AR99, "AR99", hooks);
    connect("G2");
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
    m.handleControllerReady();
    EXPECT_TRUE(logs.contains("MAN: Controller is nil, returning"));
    EXPECT_THAT(savedSettings(), IsEmpty());

    DriverFactory::setControllerCreator([](const DriverHostPtr&) { return std::make_shared<FakeController>(); });
    m.setControllerDeviceName("Ring 1");
    m.initController("Even Realities R1");
    m.setSearching(true);
    m.setSearchingController(true);
    m.setPendingController("Even Realities R1");
    store().apply("glasses", "controllerFullyBooted", true);
    EXPECT_FALSE(m.searchingController());
    EXPECT_TRUE(m.searching());
    EXPECT_EQ(m.pendingController(), "");
    EXPECT_EQ(m.defaultController(), "Even Realities R1");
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
    EXPECT_TRUE(logs.contains("MAN: No reconnect target, returning"));

    m.setDeviceName("ar-name");
    m.setDeviceAddress("11:22");
    m.connectDefault();
    EXPECT_THAT(lastFake->calls, Contains("connectById(11:22)"));
    EXPECT_TRUE(m.searching());

    m.setDefaultWearable("Even Realities G1");
    m.connectDefault();
    EXPECT_THAT(lastFake->calls, Contains("connectById(ar-name)"));
    EXPECT_TRUE(logs.contains("MAN: No default controller, returning"));
}

TEST_F(Lifecycle, ConnectDefaultHonoursThePairingRecordOfTheCameraGlasses)
{
    bool rejected = true;
    bool paused = false;
    ModelHooks hooks;
    hooks.pairing.isRejected = [&] { return rejected; };
    hooks.pairing.isPaused = [&] { return paused; };
    installFakeLive(hooks);
    auto& m = manager();
    m.setDefaultWearable("Vorlen Live");
    m.setDeviceName("Live 1");
    m.setDefaultController("Even Realities R1");
    m.setControllerDeviceName("Ring");
    m.connectDefault(false);
    EXPECT_THAT(lastLive->calls, ElementsAre("didBecomeActive()", "setRequiresAncs(false)"));
    EXPECT_FALSE(m.searching());

    rejected = false;
    paused = true;
    m.connectDefault();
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
    m.disconnect(false);
    EXPECT_EQ(m.pendingWearable(), "Even Realities G1");
    EXPECT_EQ(m.pendingDeviceName(), "n");
    m.disconnect();
    EXPECT_EQ(m.pendingWearable(), "");
    EXPECT_EQ(m.pendingDeviceName(), "");
    EXPECT_EQ(m.pendingDeviceAddress(), "");
}

TEST_F(Lifecycle, ConnectByNameWithAnEmptyNameUsesTheStoredOne)
{
    auto& m = manager();
    m.connectByName("x");
    EXPECT_TRUE(logs.contains("PAIRFLOW: connect_by_name abort reason=no_wearable"));
    m.setDefaultWearable("Even Realities G1");
    m.setDeviceName("G1 stored");
    m.connectByName("");
    EXPECT_TRUE(logs.contains("PAIRFLOW: connect_by_name requested= resolved=G1 stored"));
    EXPECT_TRUE(logs.contains("PAIRFLOW: connect_by_name pending=Even Realities G1"));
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
    m.connectByName("Live 9", false);
    EXPECT_THAT(lastLive->calls, ElementsAre("didBecomeActive()", "setRequiresAncs(false)", "connectById(Live 9)"));

    auto old = lastLive;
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
    m.connectByName("Ring 2");
    EXPECT_EQ(m.controller(), nullptr);
    auto ring = std::make_shared<FakeController>();
    m.setController(ring);
    m.connectByName("Ring 2");
    EXPECT_THAT(ring->calls, ElementsAre("disconnect", "connectById(Ring 2)"));
}

TEST_F(Lifecycle, ScanWithAnUnknownNameKeepsTheOlderPendingModel)
{
    auto& m = manager();
    m.findCompatibleDevices("Even Realities G1");
    ASSERT_NE(m.sgc(), nullptr);
    m.findCompatibleDevices("Nothing Known");
    EXPECT_EQ(m.pendingWearable(), "Even Realities G1");
    EXPECT_EQ(lastFake->count("findCompatibleDevices"), 2u);
    m.stopScan();
    EXPECT_TRUE(lastFake->called("stopScan"));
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
    auto driver = lastFake;
    events.clear();
    m.forget();
    EXPECT_THAT(driver->calls, Contains("forget()"));
    EXPECT_EQ(m.sgc(), nullptr);
    EXPECT_EQ(m.defaultWearable(), "");
    EXPECT_EQ(get("bluetooth", "vorlen_live_secure_firmware"), nlohmann::json(false));
    EXPECT_EQ(get("bluetooth", "vorlen_live_owner_lost"), nlohmann::json("true"));
    auto saved = savedSettings();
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
    hooks.pairing.clearSavedPeripheral = [&] { ++cleared; };
    hooks.pairing.forgetPairing = [&](DriverHost&) { ++pairingForgotten; };
    installFakeLive(hooks);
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
    awaitOn(loop, [&] { return manager().unpair(); });
    EXPECT_EQ(manager().sgc(), nullptr);
    EXPECT_TRUE(logs.contains("MAN: Forgetting smart glasses"));
    EXPECT_FALSE(manager().connection().unpairInProgress());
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
    loop.poll();
    ASSERT_TRUE(nimo->pending);
    EXPECT_TRUE(m.connection().unpairInProgress());

    try {
        awaitOn(loop, [&] { return m.unpair(); });
        FAIL();
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), "NimoUnpair");
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.localizedDescription(), "Unpair already in progress");
    }
    EXPECT_TRUE(m.connection().unpairInProgress()) << "the second call leaves the first alone";

    auto waitingOn = nimo;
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
    EXPECT_FALSE(m.connection().unpairInProgress());
    EXPECT_NE(m.sgc(), nullptr) << "nothing was forgotten";
}

// The refusals of an unpair carry the domain the waiting model names, not the kit's own models' names.
TEST_F(Lifecycle, UnpairRefusalsCarryTheDomainOfTheModelsReset)
{
    class Bars : public BasicFakeDriver<>, public UnpairResetCapability {
    public:
        Bars() : BasicFakeDriver<>("Bars") {}
        std::function<void(bool)> pending;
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
        Quiet() : BasicFakeDriver<>("Quiet") {}
        std::function<void(bool)> pending;
        void resetForUnpair(std::function<void(bool)> onResult) override { pending = std::move(onResult); }
    };
    std::shared_ptr<FakeNimo> nimo;
    installStandIn(DeviceTypes::NIMO, [&](const DriverHostPtr&) {
        nimo = std::make_shared<FakeNimo>();
        return nimo;
    });
    std::shared_ptr<Quiet> quiet;
    std::optional<std::string> inner;
    ModelHooks hooks;
    // Started from inside the first unpair's forgetting, so it runs while that one is still in progress.
    hooks.pairing.forgetPairing = [&](DriverHost&) {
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
    auto outer = [&]() -> awaitable<void> {
        co_await manager().unpair();
        outerDone = true;
    };
    for (const char* wearable : {"", "Even Realities G1", "NIMO", "Quiet"}) {
        SCOPED_TRACE(*wearable ? wearable : "no glasses");
        inner.reset();
        if (*wearable)
            manager().initSGC(wearable);
        outerDone = false;
        loop.runtime().spawn(outer(), "outer unpair");
        loop.poll();
        for (auto* pending : {nimo ? &nimo->pending : nullptr, quiet ? &quiet->pending : nullptr})
            if (pending && *pending)
                std::exchange(*pending, nullptr)(true);
        loop.poll();
        EXPECT_TRUE(outerDone);
        EXPECT_EQ(inner, std::optional<std::string>("NimoUnpair:1:Unpair already in progress"));
        EXPECT_FALSE(manager().connection().unpairInProgress());
        EXPECT_EQ(manager().sgc(), nullptr);
    }
}

TEST_F(Lifecycle, RingConnectsDisconnectsAndIsForgotten)
{
    std::shared_ptr<FakeController> ring;
    DriverFactory::setControllerCreator([&](const DriverHostPtr&) {
        ring = std::make_shared<FakeController>();
        return ring;
    });
    auto& m = manager();
    m.setDefaultController("Even Realities R1");
    m.connectDefaultController();
    EXPECT_TRUE(logs.contains("MAN: No controller device name, returning"));
    m.setControllerDeviceName("Ring 3");
    m.connectDefaultController();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(m.searchingController());
    EXPECT_THAT(ring->calls, ElementsAre("connectById(Ring 3)"));

    m.initSGC("Even Realities G1");
    m.stopScan();
    EXPECT_EQ(ring->calls.back(), "stopScan");
    EXPECT_FALSE(m.searchingController());

    auto held = ring;
    store().set("glasses", "controllerConnected", true);
    m.forgetController();
    EXPECT_THAT(held->calls, ElementsAre("connectById(Ring 3)", "stopScan", "forget", "disconnect"));
    EXPECT_EQ(m.controller(), nullptr);
    EXPECT_THAT(lastFake->calls, Contains("disconnectController()"));
    EXPECT_EQ(m.defaultController(), "");
    EXPECT_EQ(get("glasses", "controllerConnected"), nlohmann::json(false));
    auto saved = savedSettings();
    EXPECT_THAT(std::vector<std::string>(saved.end() - 2, saved.end()),
                ElementsAre("controller_device_name=\"\"", "default_controller=\"\""));

    m.connectDevice("Even Realities R1", "Ring 4");
    EXPECT_EQ(m.pendingWearable(), "Even Realities R1");
    EXPECT_THAT(ring->calls, ElementsAre("connectById(Ring 4)"));
    m.disconnect();
    EXPECT_EQ(m.controller(), nullptr);
    EXPECT_EQ(ring->calls.back(), "disconnect");
    m.connectDevice("Some Watch", "w");
    EXPECT_TRUE(logs.contains("MAN: No compatible device model, returning"));
}

// ---- command routing

class Routing : public ManagerTest {};

TEST_F(Routing, CameraAndAr99CommandsThrowOnTheSimulatedGlasses)
{
    auto& m = manager();
    m.initSGC("Simulated Glasses");
    std::vector<std::function<void()>> liveOnly = {
        [&] { m.sendGalleryServerEnabled("r", true); },
        [&] { m.sendTouchGestureDefaultBehaviorEnabled("r", TouchGesture::singleTap, true); },
        [&] { m.sendGalleryMode("r", true); },
        [&] { m.sendButtonPhotoSettings("r", std::string("full")); },
        [&] { m.sendButtonPhotoSettings("r", PhotoCaptureDefaults{}); },
        [&] { m.sendButtonVideoRecordingSettings("r", 1, 2, 3); },
        [&] { m.sendButtonMaxRecordingTime("r", 3); },
        [&] { m.sendCameraFovSetting("r", 90, 0); },
        [&] { m.sendCameraFovOverride("r", "l", 90, 0, 100); },
        [&] { m.releaseCameraFovOverride("r", "l"); },
        [&] { m.sendCameraTuningConfig("r", true, false); },
        [&] {
            m.warmUpCamera("r", PhotoSize::medium, PhotoMode::photo, std::nullopt, 1000, std::nullopt, std::nullopt);
        },
        [&] { m.stopCameraWarmUp("r"); },
    };
    for (std::size_t i = 0; i < liveOnly.size(); ++i) {
        try {
            liveOnly[i]();
            ADD_FAILURE() << "command " << i << " did not throw";
        } catch (const BluetoothSdkError& e) {
            EXPECT_EQ(e.code(), "unsupported_device");
            EXPECT_EQ(e.message(), "This command requires Vorlen Live glasses.");
        }
    }
    for (auto& ar99Only : std::vector<std::function<void()>>{[&] { m.startAr99OtaFromFile("/fw.bin"); },
                                                             [&] { m.sendAr99FactoryReset(); }}) {
        try {
            ar99Only();
            ADD_FAILURE() << "no error";
        } catch (const BluetoothSdkError& e) {
            EXPECT_EQ(e.code(), "unsupported_device");
            EXPECT_EQ(e.message(), "This command requires AR99 glasses.");
        }
    }
    m.cancelAr99Ota();
    for (auto volume : {0, 1}) {
        try {
            awaitOn<nlohmann::json>(loop,
                                    [&] { return volume ? m.setGlassesMediaVolume(5) : m.getGlassesMediaVolume(); });
            ADD_FAILURE() << "no error";
        } catch (const DomainError& e) {
            EXPECT_EQ(e.domain(), "DeviceManager");
            EXPECT_EQ(e.code(), 100);
            EXPECT_EQ(e.localizedDescription(), "unsupported_device");
        }
    }
    EXPECT_THROW(m.setWifiAdbState(true, std::string("AA:BB:CC:DD:EE:FF")), BluetoothSdkError);
    EXPECT_NO_THROW(m.setWifiAdbState(true, std::nullopt));
    EXPECT_THROW(m.sendBesCrashReported("k", "r"), BluetoothSdkError);
}

TEST_F(Routing, LegacyFieldOfViewChecksTheConnectionFirst)
{
    installFakeLive();
    auto& m = manager();
    m.initSGC("Vorlen Live");
    try {
        m.sendLegacyCameraFovSetting(90, 1);
        FAIL();
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.code(), "not_connected");
    }
    store().set("glasses", "connected", true);
    m.sendLegacyCameraFovSetting(90, 1);
    m.restoreLegacyCameraFovSetting();
    EXPECT_THAT(lastLive->calls,
                ElementsAre("didBecomeActive()", "sendCameraFovSetting(nil,90,1)", "sendCameraFovSetting()"));
    m.sendButtonPhotoSettings("b1", std::string("small"));
    EXPECT_EQ(lastLive->calls.back(), "sendButtonPhotoSettings(b1,low)");

    m.disconnect();
    store().set("glasses", "connected", true);
    m.initSGC("Simulated Glasses");
    try {
        m.sendLegacyCameraFovSetting(90, 1);
        FAIL();
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.code(), "unsupported_device");
    }
}

TEST_F(Routing, MediaVolumeResumesWithTheDriversAnswerOrError)
{
    installFakeLive();
    auto& m = manager();
    m.initSGC("Vorlen Live");
    lastLive->onVolume = [](MediaVolumeCapability::VolumeCompletion done) {
        done(nlohmann::json{{"level", 7}, {"statusCode", 0}}, nullptr);
    };
    auto got = awaitOn<nlohmann::json>(loop, [&] { return m.getGlassesMediaVolume(); });
    EXPECT_EQ(got["level"], 7);

    lastLive->onVolume = [](MediaVolumeCapability::VolumeCompletion done) {
        done(nullptr, std::make_exception_ptr(DomainError("VorlenLive", -1003, "glasses_volume_busy")));
    };
    try {
        awaitOn<nlohmann::json>(loop, [&] { return m.setGlassesMediaVolume(20); });
        FAIL();
    } catch (const DomainError& e) {
        EXPECT_EQ(e.code(), -1003);
    }
    EXPECT_EQ(lastLive->calls.back(), "setGlassesMediaVolume(20)");
}

TEST_F(Routing, WithoutDriverCommandsLogAndAnswerQuietly)
{
    auto& m = manager();
    store().set("bluetooth", "wifiScanResults", nlohmann::json::array({nlohmann::json{{"ssid", "x"}}}));
    m.requestWifiScan(std::string("scan-1"));
    EXPECT_EQ(get("bluetooth", "wifiScanResults"), nlohmann::json::array());
    EXPECT_TRUE(logs.contains("MAN: Requesting wifi scan"));
    EXPECT_FALSE(m.requestSavedWifiNetworks("r", "s"));
    EXPECT_FALSE(m.forgetWifiNetwork("home", std::nullopt, std::nullopt));
    try {
        m.sendIncidentId("inc", std::nullopt);
        FAIL();
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.code(), "glasses_not_connected");
        EXPECT_EQ(e.message(), "Cannot request incident logs because glasses are not connected.");
    }
    try {
        m.sendBesCrashReported("k", "r");
        FAIL();
    } catch (const BluetoothSdkError& e) {
        EXPECT_EQ(e.message(), "Cannot report the BES crash because glasses are not connected.");
    }
    m.requestPhoto(photo(5.0, 100));
    EXPECT_TRUE(logs.contains("MAN: PHOTO PIPELINE - sgc is null (glasses not connected); dropping requestId=photo-7"));
}

TEST_F(Routing, ForwardersReachTheDriverWithTheirLogLines)
{
    installFake(DeviceTypes::G2, "Even Realities G2");
    auto& m = manager();
    m.initSGC("Even Realities G2");
    m.startVideoRecording("v1", true, false, 1920, 1080, 30, 10);
    m.stopVideoRecording("v1", std::string(""), std::nullopt);
    m.stopVideoRecording("v1", std::string("https://x/y?token=abc"), std::string("tok"));
    m.setWifiAdbState(true, std::nullopt);
    m.requestVersionInfo(std::string("ver-1"));
    m.sendOtaQueryStatus();
    m.sendWifiCredentials("home", "hunter2");
    m.setSystemTime(42);
    EXPECT_THAT(lastFake->calls, ElementsAre("didBecomeActive()", "startVideoRecording(v1,true,false)",
                                             "stopVideoRecording(v1)", "stopVideoRecording(v1)", "requestVersionInfo()",
                                             "sendWifiCredentials(home,hunter2)", "sendSetSystemTime(42)"));
    EXPECT_TRUE(logs.contains("MAN: onStartVideoRecording: requestId=v1, save=true, sound=false, "
                              "resolution=1920x1080@30fps, maxRecordingTimeMinutes=10"));
    EXPECT_TRUE(logs.contains("MAN: onStopVideoRecording: requestId=v1, webhook=none"));
    EXPECT_TRUE(logs.contains("MAN: onStopVideoRecording: requestId=v1, webhook=set"));
    EXPECT_TRUE(logs.contains("MAN: 🔧 Setting glasses Wi-Fi ADB state: true"));
    EXPECT_TRUE(logs.contains("MAN: Sending wifi credentials: home"));
    for (const auto& line : logLines()) {
        EXPECT_THAT(line, Not(HasSubstr("hunter2")));
        EXPECT_THAT(line, Not(HasSubstr("token=abc")));
    }
}

TEST_F(Routing, StreamLogHidesTokenAndAddress)
{
    auto& m = manager();
    m.initSGC("Simulated Glasses");
    nlohmann::json message{{"type", "start_stream"},
                           {"streamUrl", "rtmp://live.example/app/STREAMKEY"},
                           {"authToken", "bearer-xyz"},
                           {"video", {{"width", 1280}}},
                           {"ice", {{"whipUrl", "https://whip/KEY2"}}}};
    m.startStream(message);
    m.keepStreamAlive(message);
    ASSERT_TRUE(logs.contains("MAN: startStream: "));
    for (const auto& line : logLines()) {
        EXPECT_THAT(line, Not(HasSubstr("STREAMKEY")));
        EXPECT_THAT(line, Not(HasSubstr("bearer-xyz")));
        EXPECT_THAT(line, Not(HasSubstr("KEY2")));
    }
    EXPECT_TRUE(logs.contains("\"width\":1280"));
    EXPECT_TRUE(logs.contains("startStream")) << "the driver still gets the message";
}

TEST_F(Routing, StreamMessageNestedTooDeeplyIsRefusedBeforeItIsLoggedOrSent)
{
    auto& m = manager();
    m.initSGC("Simulated Glasses");
    const auto deep = test::deeplyNested(100000, nlohmann::json{{"type", "start_stream"}});
    m.startStream(deep);
    m.keepStreamAlive(deep);
    EXPECT_TRUE(logs.contains("MAN: startStream: message nests deeper than 64 levels; not sent"));
    EXPECT_TRUE(logs.contains("MAN: sendStreamKeepAlive: message nests deeper than 64 levels; not sent"));
    EXPECT_FALSE(logs.contains("MAN: startStream: {"));
}

TEST_F(Routing, PhotoRequestLogsTheRoutedCopy)
{
    auto& m = manager();
    m.initSGC("Simulated Glasses");
    m.requestPhoto(photo(0.0, 200, std::string("https://hook.example/p?key=abc")));
    m.requestPhoto(photo(1500000.0, 200));
    auto lines = logLines();
    std::vector<std::string> photoLines;
    for (const auto& l : lines)
        if (l.rfind("MAN: PHOTO PIPELINE [4/6]", 0) == 0)
            photoLines.push_back(l);
    ASSERT_EQ(photoLines.size(), 2u);
    EXPECT_EQ(photoLines[0], "MAN: PHOTO PIPELINE [4/6] DeviceManager.requestPhoto requestId=photo-7 "
                             "webhookUrl=<redacted> size=high compress=medium save=true sound=false "
                             "exposureTimeNs=nil iso=auto aeDivisor=nil isoCap=4 sgc=Simulated");
    EXPECT_THAT(photoLines[1], HasSubstr("webhookUrl=nil"));
    EXPECT_THAT(photoLines[1], HasSubstr("exposureTimeNs=1500000.0 iso=200"));
    for (const auto& l : lines) {
        EXPECT_THAT(l, Not(HasSubstr("tok-secret")));
        EXPECT_THAT(l, Not(HasSubstr("key=abc")));
    }
    EXPECT_EQ(logs.count("requestPhoto save=true sound=false"), 2u);
}

// The manager's driver slot belongs to the main loop: a connection change from another thread stops a debug build.
TEST_F(DeviceManagerConstruction, DriverChangesOffTheMainLoopAbort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto manager = DeviceManager::shared();
    const auto offMain = [](const std::function<void()>& work) { std::thread(work).join(); };
    EXPECT_DEATH(offMain([&] { manager->initSGC("Simulated Glasses"); }), "DeviceManager::initSGC used off the main");
    EXPECT_DEATH(offMain([&] { manager->disconnect(); }), "DeviceManager::disconnect used off the main");
    EXPECT_DEATH(offMain([&] { manager->handleDeviceDisconnected(); }), "DeviceManager::handleDeviceDisconnected used");
}

} // namespace

using Reentrancy = ManagerTest;

// A reset asked for from inside a callback the manager sends lets the manager finish that call with its parts.
TEST_F(Reentrancy, ResetInsideACallbackRetiresTheManagerAfterItsCall)
{
    auto old = DeviceManager::shared();
    bool reset = false;
    bridge.onEvent([&](const std::string& name, const nlohmann::json& body) {
        if (!reset && name == "log" && body.value("message", "").rfind("MAN: Interruption: ", 0) == 0) {
            reset = true;
            DeviceManager::resetShared();
        }
    });
    old->onInterruption(true);
    ASSERT_TRUE(reset);
    EXPECT_NE(old->micSelector(), nullptr) << "retired inside its own call";
    EXPECT_NE(DeviceManager::shared(), old);
    loop.poll();
    EXPECT_EQ(old->micSelector(), nullptr);
}
