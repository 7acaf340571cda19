#include "SdkRequestFixture.hpp"
#include "manager/ManagerTestFixture.hpp"

#include "manager/FakeController.hpp"
#include "support/ReasonedCentral.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/PhotoRequest.hpp"
#include "vorlen/utils/BluetoothAvailability.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

class CountingDelegate : public VorlenBluetoothSDKDelegate {
public:
    void didReceive(VorlenBluetoothSDK&, const BluetoothEvent&) override { ++events; }
    void didStopScan(VorlenBluetoothSDK&, ScanStopReason reason) override
    {
        stops.push_back(reason == ScanStopReason::cancelled ? "cancelled" : "other");
    }
    int events = 0;
    std::vector<std::string> stops;
};

// A kit whose default glasses and ring are known, so that a reconnection creates new drivers we can watch.
class Close : public SdkRequestFixture {
protected:
    Close()
    {
        installStandIn(DeviceTypes::LIVE, [this](const DriverHostPtr&) {
            auto created = std::make_shared<ScriptedDriver>();
            drivers.push_back(created);
            return created;
        });
        DriverFactory::setControllerCreator([this](const DriverHostPtr&) {
            auto created = std::make_shared<FakeController>();
            rings.push_back(created);
            return created;
        });
        auto manager = DeviceManager::shared();
        manager->setDefaultWearable(std::string(DeviceTypes::LIVE));
        manager->setDeviceName("Live-1");
        manager->setDefaultController(std::string(ControllerTypes::R1));
        manager->setControllerDeviceName("R1-1");
        sdk->setDelegate(delegate);
    }

    // What the glasses and the ring report before the power goes.
    void glassesReport(bool connected, const std::string& connectionState, bool ring)
    {
        auto& store = DeviceStore::shared();
        store.set("glasses", "connected", connected);
        store.set("glasses", "connectionState", connectionState);
        store.set("glasses", "controllerConnected", ring);
        if (ring) {
            ring_ = std::make_shared<FakeController>();
            DeviceManager::shared()->setController(ring_);
        }
        loop.poll();
    }
    // The power goes; the links then report themselves down, as real drivers do.
    void powerOff()
    {
        bluetooth->setPoweredOn(false);
        loop.poll();
        auto& store = DeviceStore::shared();
        if (!DeviceManager::shared()->sgc()) {
            store.set("glasses", "connected", false);
            store.set("glasses", "connectionState", "DISCONNECTED");
        }
        store.set("glasses", "controllerConnected", false);
        loop.poll();
    }
    void powerOn()
    {
        bluetooth->setPoweredOn(true);
        loop.poll();
    }
    std::size_t ringReconnects() const
    {
        std::size_t n = 0;
        for (const auto& r : rings)
            n += std::count(r->calls.begin(), r->calls.end(), "connectById(R1-1)");
        return n;
    }

    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    std::vector<std::shared_ptr<ScriptedDriver>> drivers;
    std::vector<std::shared_ptr<FakeController>> rings;
    std::shared_ptr<FakeController> ring_;
};

} // namespace

TEST_F(Close, ClosingSettlesTheWifiWaitersAndLeavesOthersToTheirTimeOuts)
{
    auto join = start<WifiStatusEvent>([this] { return sdk->sendWifiCredentials("Home", "pw", asio::use_awaitable); });
    auto photo = start<PhotoResponseEvent>([this] {
        return sdk->requestPhoto(PhotoRequest::fromParams({{"requestId", "p-1"}}), asio::use_awaitable);
    });
    sdk->invalidate();
    loop.poll();
    EXPECT_EQ(join->code, "sdk_closed");
    EXPECT_EQ(join->message, "The glasses WiFi protocol session changed.");
    EXPECT_FALSE(photo->done);

    // No reply reaches a closed kit, nor its former delegate.
    const int before = delegate->events;
    Bridge::sendPhotoResponse({{"requestId", "p-1"}, {"success", true}, {"uploadUrl", "https://u.example/p"}});
    loop.poll();
    EXPECT_FALSE(photo->done);
    EXPECT_EQ(delegate->events, before);
    EXPECT_FALSE(sdk->delegate());
    loop.advance(30s);
    EXPECT_EQ(photo->code, "request_timeout");

    sdk->invalidate(); // a second close finds nothing to settle
    loop.poll();
}

TEST_F(Close, PowerLossDisconnectsWhatIsLinkedAndPowerBackReconnectsOnlyThat)
{
    struct Case {
        const char* name;
        bool connected;
        const char* connectionState;
        bool ring;
        bool glassesCut;      // the glasses driver is dropped
        bool glassesBack;     // the default glasses are connected again
        std::size_t ringBack; // reconnections of the ring (the default glasses bring the default ring along)
    };
    const Case cases[] = {
        {"glasses and ring", true, "CONNECTED", true, true, true, 1},
        {"ring only", false, "DISCONNECTED", true, false, false, 1},
        {"glasses connecting", false, "CONNECTING", false, true, true, 1},
        {"nothing", false, "DISCONNECTED", false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drivers.clear();
        rings.clear();
        DeviceManager::shared()->setController(nullptr);
        driver = ScriptedDriver::install();
        glassesReport(c.connected, c.connectionState, c.ring);
        auto linked = driver;

        powerOff();
        EXPECT_EQ(!DeviceManager::shared()->sgc(), c.glassesCut);
        EXPECT_EQ(linked->called("disconnect()"), c.glassesCut);
        EXPECT_EQ(Access::restoreGlasses(*sdk), c.glassesCut);
        EXPECT_EQ(Access::restoreController(*sdk), c.ring);
        if (c.ring) {
            EXPECT_EQ(std::count(ring_->calls.begin(), ring_->calls.end(), "disconnect"), 1);
            EXPECT_FALSE(DeviceManager::shared()->controller());
        }

        powerOn();
        EXPECT_EQ(drivers.size(), c.glassesBack ? 1u : 0u);
        if (c.glassesBack) {
            EXPECT_TRUE(drivers[0]->called("connectById(Live-1)"));
        }
        EXPECT_EQ(ringReconnects(), c.ringBack);
        EXPECT_FALSE(Access::restoreGlasses(*sdk)) << "a restore consumes the memory";
        EXPECT_FALSE(Access::restoreController(*sdk));
    }
}

TEST_F(Close, SimulatedGlassesStayConnectedThroughAPowerLoss)
{
    driver = ScriptedDriver::install();
    DeviceStore::shared().set("glasses", "deviceModel", std::string(DeviceTypes::SIMULATED));
    glassesReport(true, "CONNECTED", true);
    bluetooth->setPoweredOn(false);
    loop.poll();
    EXPECT_EQ(DeviceManager::shared()->sgc(), driver);
    EXPECT_FALSE(driver->called("disconnect()"));
    EXPECT_FALSE(Access::restoreGlasses(*sdk));
    EXPECT_TRUE(Access::restoreController(*sdk)) << "the ring needs Bluetooth all the same";
}

TEST_F(Close, AnExplicitConnectionChoiceDuringTheLossWinsOverTheMemory)
{
    glassesReport(true, "CONNECTED", false);
    powerOff();
    ASSERT_TRUE(Access::restoreGlasses(*sdk));
    sdk->disconnect();
    EXPECT_FALSE(Access::restoreGlasses(*sdk));
    powerOn();
    EXPECT_TRUE(drivers.empty());
}

TEST_F(Close, PowerLossEndsEveryScanSessionAndStopsTheScanOnce)
{
    std::vector<std::vector<std::string>> completed;
    auto names = [](const std::vector<Device>& devices) {
        std::vector<std::string> out;
        for (const auto& d : devices)
            out.push_back(d.name());
        return out;
    };
    auto onComplete = [&](const std::vector<Device>& devices) { completed.push_back(names(devices)); };
    auto first = sdk->scan(DeviceModel::vorlenLive, 30, {}, onComplete);
    auto second = sdk->scan(DeviceModel::vorlenLive, 30, {}, onComplete);
    Bridge::sendDiscoveredDevice(std::string(DeviceTypes::LIVE), "Live-A");
    loop.poll();
    const auto stopsBefore = driver->count("stopScan");

    powerOff();
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0], std::vector<std::string>{"Live-A"});
    EXPECT_EQ(completed[1], std::vector<std::string>{"Live-A"});
    EXPECT_EQ(driver->count("stopScan") - stopsBefore, 1u);
    EXPECT_EQ(delegate->stops, std::vector<std::string>{"cancelled"});
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "searchResults"), json::array());

    // Without a session, a running search is still stopped, with the same reason.
    powerOn();
    DeviceStore::shared().set("bluetooth", "searching", true);
    powerOff();
    EXPECT_EQ(delegate->stops, (std::vector<std::string>{"cancelled", "cancelled"}));
    EXPECT_EQ(DeviceStore::shared().get("bluetooth", "searching"), json(false));
}

// On BlueZ the backend can say why Bluetooth went: a running scan ends with that reason, and what the host tries next
// is refused with it.
TEST_F(Close, ABackendsReasonEndsTheScanAsAnErrorAndRefusesTheNextScanAndConnect)
{
    auto reason = std::make_shared<BluetoothUnavailableReason>(BluetoothUnavailableReason::none);
    sdk->invalidate();
    sdk.reset();
    BluetoothAvailability::resetShared();
    setCentralManagerFactory(ReasonedCentral::wrap(
        [world = env.worldPtr()](auto delegate, auto executor, auto options) {
            return world->makeCentralManager(std::move(delegate), std::move(executor), options);
        },
        reason));
    sdk = VorlenBluetoothSDK::create();
    sdk->setDelegate(delegate);
    loop.poll();

    std::vector<ScanDiagnostic> diagnostics;
    int completions = 0;
    auto session = sdk->scan(
        DeviceModel::vorlenLive, 30, {}, [&](const ScanDiagnostic& d) { diagnostics.push_back(d); },
        [&](const std::vector<Device>&) { ++completions; });
    *reason = BluetoothUnavailableReason::poweredOff;
    powerOff();
    const std::string advice = "The Bluetooth adapter is powered off. Turn it on with: bluetoothctl power on";
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(diagnostics, (std::vector<ScanDiagnostic>{{"bluetooth_powered_off", advice}}));
    EXPECT_EQ(delegate->stops, std::vector<std::string>{"other"});

    auto refusal = [&](const std::function<void()>& attempt) {
        try {
            attempt();
        } catch (const BluetoothSdkError& e) {
            return e.code() + "|" + e.message();
        }
        return std::string();
    };
    EXPECT_EQ(refusal([&] { sdk->scan(DeviceModel::vorlenLive, 30, {}, {}); }), "bluetooth_powered_off|" + advice);
    EXPECT_EQ(refusal([&] {
                  sdk->connect(Device(DeviceModel::vorlenLive, "Live-1", std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt));
              }),
              "bluetooth_powered_off|" + advice);
}
