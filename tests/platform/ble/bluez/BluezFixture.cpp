/*
 * Gives the BlueZ tests their common steps: a simulated pair of glasses, a fake daemon to serve
 * it, and helpers that scan, connect and walk the GATT table. Each helper makes a request on a
 * central, then drives the loop until the shared recorder shows the answer. Progress is judged by
 * comparing the recorder's counts with those taken before the request, so the helpers can be used
 * repeatedly in one test. They check with EXPECT and not ASSERT, which cannot be used in functions
 * that return a value, so execution goes on after a failed wait.
 */
#include "BluezFixture.hpp"

#include "vorlen/platform/ble/bluez/BluezDevice.hpp"

namespace vorlen::testing {

const BleUuid BluezFixture::serviceUuid = *BleUuid::parse("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
const BleUuid BluezFixture::rxUuid = *BleUuid::parse("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
const BleUuid BluezFixture::txUuid = *BleUuid::parse("6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
const BleUuid BluezFixture::batteryUuid = BleUuid::fromShort(0x2A19);

sim::SimPeripheralConfig BluezFixture::glasses(std::string name)
{
    sim::SimPeripheralConfig config;
    config.name = name;
    config.advertisement.localName = name;
    config.advertisement.manufacturerData = Bytes{0x34, 0x12, 0x01, 0x02, 0x03};
    config.advertisement.serviceUuids = {serviceUuid};
    config.rssi = -48;
    // The order matters: tests reach the battery characteristic as services[0].characteristics[2]
    // to change its properties, and expect a read of it to give 0x55.
    config.services = {sim::SimService{
        serviceUuid,
        {
            sim::SimCharacteristic{rxUuid,
                                   CharacteristicProperties::write | CharacteristicProperties::writeWithoutResponse,
                                   {},
                                   false,
                                   {}},
            sim::SimCharacteristic{txUuid, CharacteristicProperties::notify, {}, false, {}},
            sim::SimCharacteristic{batteryUuid, CharacteristicProperties::read, Bytes{0x55}, false, {}},
        }}};
    return config;
}

BluezFixture::BluezFixture()
{
    // Started in the body because it needs the loop, bus and world, which are members and so
    // already built.
    fake = FakeBluez::start(world, loop.runtime());
    loop.poll();
}

BluezFixture::~BluezFixture()
{
    // The central goes while the daemon is still there to talk to; the last poll runs handlers
    // that both left queued.
    central.reset();
    fake.reset();
    loop.poll();
}

bool BluezFixture::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return serveBusUntil(loop, done, limit);
}

void BluezFixture::settle(Clock::duration d)
{
    auto until = Clock::now() + d;
    // The condition depends on the clock alone, so events that arrive do not end the wait early.
    // The result is dropped, and waitFor's default limit still applies.
    waitFor([&] { return Clock::now() >= until; });
}

std::shared_ptr<CentralManager> BluezFixture::makeCentral(boost::asio::any_io_executor executor)
{
    auto c = bluez::BluezCentralManager::create(recorder, std::move(executor), {}, loop.runtime());
    return c;
}

PeripheralPtr BluezFixture::connectTo(const std::shared_ptr<sim::SimPeripheralPeer>& peer)
{
    // A central made by an earlier helper or by the test is kept, so its peripherals and state
    // carry over.
    if (!central)
        central = makeCentral();
    EXPECT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    central->scanForPeripherals({serviceUuid});
    PeripheralPtr found;
    EXPECT_TRUE(waitFor([&] {
        // Looks through the whole record, earlier scans included, and matches by advertised name;
        // the last match wins.
        for (auto& d : recorder->discoveries)
            if (d.advertisement.localName == peer->name())
                found = d.peripheral;
        return found != nullptr;
    }));
    // The failed expectation above does not leave the function, so a peer that was never seen must
    // be handled here.
    if (!found)
        return nullptr;
    central->stopScan();
    found->setDelegate(recorder);
    // Taken before the request: with one earlier connection recorded, the wait ends when the count
    // reaches two.
    auto before = recorder->connected.size();
    central->connect(found);
    EXPECT_TRUE(waitFor([&] { return recorder->connected.size() > before; }));
    auto services = recorder->servicesDiscovered;
    found->discoverServices({});
    EXPECT_TRUE(waitFor([&] { return recorder->servicesDiscovered > services; }));
    // One service at a time, so that each rise of the count belongs to the service just asked
    // about.
    for (auto& s : found->services()) {
        auto chars = recorder->characteristicsDiscovered;
        found->discoverCharacteristics({}, s);
        EXPECT_TRUE(waitFor([&] { return recorder->characteristicsDiscovered > chars; }));
    }
    return found;
}

PeripheralPtr BluezFixture::discover(const std::shared_ptr<sim::SimPeripheralPeer>& peer,
                                     const std::string& adapterAddress)
{
    if (!central)
        central = makeCentral();
    EXPECT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    // The identifier is derived from both the adapter's and the device's address, which tells
    // apart the same peer seen through two adapters.
    auto id = bluez::deviceIdentifier(adapterAddress, FakeBluez::addressOf(peer->identifier()));
    // Entries before this index come from earlier scans and must not satisfy this one.
    auto from = recorder->discoveries.size();
    central->scanForPeripherals({serviceUuid});
    PeripheralPtr found;
    EXPECT_TRUE(waitFor([&] {
        for (auto i = from; i < recorder->discoveries.size(); ++i)
            if (recorder->discoveries[i].peripheral->identifier() == id)
                found = recorder->discoveries[i].peripheral;
        return found != nullptr;
    }));
    central->stopScan();
    if (found)
        found->setDelegate(recorder);
    return found;
}

std::pair<std::shared_ptr<CentralManager>, PeripheralPtr>
BluezFixture::secondCentralFor(const PeripheralPtr& p, const std::shared_ptr<Recorder>& delegate)
{
    std::shared_ptr<CentralManager> other =
        bluez::BluezCentralManager::create(delegate, loop.runtime().executor(), {}, loop.runtime());
    EXPECT_TRUE(waitFor([&] { return other->state() == ManagerState::poweredOn; }));
    // Looks the device up by identifier, without a scan of its own.
    auto found = other->retrievePeripherals({p->identifier()});
    EXPECT_EQ(found.size(), 1u);
    PeripheralPtr q = found.empty() ? nullptr : found[0];
    if (q)
        q->setDelegate(delegate);
    return {other, q};
}

std::shared_ptr<GattCharacteristic> BluezFixture::characteristic(const PeripheralPtr& p, const BleUuid& uuid) const
{
    for (auto& s : p->services())
        for (auto& c : s->characteristics())
            if (c->uuid() == uuid)
                return c;
    // Null when no discovered service holds the UUID, as before characteristics are discovered.
    return nullptr;
}

} // namespace vorlen::testing
