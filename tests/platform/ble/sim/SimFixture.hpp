/*
 * Gives the simulator tests a world, a loop with virtual time and one central whose callbacks end
 * up in a Recorder. SimTest builds these in its constructor; addGlasses puts a peer into the
 * world, and connectGlasses takes it through retrieval, connection and discovery. From there a
 * test acts on either end, moves the loop and compares the recorder's lines. Callbacks run on
 * strand, so the loop has to be polled or advanced before their lines can be read. The tests match
 * whole lines, so changing the wording in a callback here changes what they must expect.
 */
#pragma once

#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vorlen::sim::test {

// The text has to be a well-formed UUID, because the result of parse is dereferenced directly.
inline BleUuid uuid(const char* text)
{
    return *BleUuid::parse(text);
}

// This and the next three lie on the Bluetooth base UUID, so toString shortens them: this one
// prints as 4860, and the recorded lines use that form.
inline const BleUuid serviceUuid = uuid("00004860-0000-1000-8000-00805f9b34fb");
inline const BleUuid txUuid = uuid("000071FF-0000-1000-8000-00805f9b34fb");
inline const BleUuid rxUuid = uuid("000070FF-0000-1000-8000-00805f9b34fb");
inline const BleUuid secureUuid = uuid("000072FF-0000-1000-8000-00805f9b34fb");
inline const BleUuid otherService = uuid("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");

inline std::string uuidText(const std::shared_ptr<GattCharacteristic>& c)
{
    return c ? c->uuid().toString() : "null";
}

// The domain is part of the text because the two domains number their errors separately:
// CBErrorDomain/14 and CBATTErrorDomain/14 are different errors.
inline std::string errorText(const std::optional<BleError>& e)
{
    return e ? e->domain + "/" + std::to_string(e->code) : "ok";
}

// Records every callback as a short line and checks that each one runs on
// the executor the central manager was given.
struct Recorder : CentralManagerDelegate, PeripheralDelegate {
    // Left empty, it switches the check in note off.
    std::function<bool()> onExecutor;
    // Drops to false at the first callback that runs elsewhere and is not set back, not even when
    // events is cleared. One check at the end of a test therefore covers all callbacks before it.
    bool allOnExecutor = true;
    std::vector<std::string> events;
    // These are strong references, so a peripheral found by a scan stays alive until a test clears
    // the list.
    std::vector<std::shared_ptr<Peripheral>> discovered;
    std::vector<AdvertisementData> advertisements;
    std::vector<int> rssis;
    // Filled for reads and notifications alike, but not on an error, so after a failed read back()
    // is still the last good value.
    std::vector<Bytes> values;
    std::shared_ptr<L2capChannel> channel;
    std::function<void(const PeripheralPtr&)> onReady;

    void note(std::string e)
    {
        if (onExecutor && !onExecutor())
            allOnExecutor = false;
        events.push_back(std::move(e));
    }
    bool saw(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    // Compares whole lines: "services ok" does not count a services line that ends in an error.
    std::size_t count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }

    void didUpdateState(CentralManager& c) override { note("state " + std::to_string(rawValue(c.state()))); }
    void didDiscover(CentralManager&, const PeripheralPtr& p, const AdvertisementData& ad, int rssi) override
    {
        // The name is the peripheral's own, not the one in the advertisement, and a missing name
        // is written as a dash.
        note("discover " + p->name().value_or("-"));
        discovered.push_back(p);
        advertisements.push_back(ad);
        rssis.push_back(rssi);
    }
    void didConnect(CentralManager&, const PeripheralPtr& p) override { note("connect " + p->name().value_or("-")); }
    void didFailToConnect(CentralManager&, const PeripheralPtr& p, const MaybeBleError& e) override
    {
        note("fail " + p->name().value_or("-") + " " + errorText(e));
    }
    void didDisconnect(CentralManager&, const PeripheralPtr& p, const MaybeBleError& e) override
    {
        note("disconnect " + p->name().value_or("-") + " " + errorText(e));
    }
    void connectionEventDidOccur(CentralManager&, ConnectionEvent ev, const PeripheralPtr& p) override
    {
        note(std::string(ev == ConnectionEvent::peerConnected ? "event connected " : "event disconnected ") +
             p->name().value_or("-"));
    }
    void didUpdateAncsAuthorization(CentralManager&, const PeripheralPtr& p) override
    {
        note(std::string("ancs ") + (p->ancsAuthorized() ? "on" : "off"));
    }

    void didDiscoverServices(const PeripheralPtr&, const MaybeBleError& e) override
    {
        note("services " + errorText(e));
    }
    void didDiscoverCharacteristics(const PeripheralPtr&, const std::shared_ptr<GattService>&,
                                    const MaybeBleError& e) override
    {
        note("characteristics " + errorText(e));
    }
    void didDiscoverDescriptors(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                                const MaybeBleError& e) override
    {
        note("descriptors " + errorText(e));
    }
    void didUpdateValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& c, const Bytes& v,
                        const MaybeBleError& e) override
    {
        note("value " + uuidText(c) + " " + errorText(e));
        if (!e)
            values.push_back(v);
    }
    void didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& c,
                       const MaybeBleError& e) override
    {
        note("write " + uuidText(c) + " " + errorText(e));
    }
    void didWriteDescriptorValue(const PeripheralPtr&, const std::shared_ptr<GattDescriptor>& d,
                                 const MaybeBleError& e) override
    {
        note("descriptor write " + d->uuid().toString() + " " + errorText(e));
    }
    void didUpdateNotificationState(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& c,
                                    const MaybeBleError& e) override
    {
        // Puts the characteristic's state at the time of the callback beside the result, so a
        // refused subscription reads "notify 70FF off CBATTErrorDomain/8". A null characteristic
        // counts as off.
        note("notify " + uuidText(c) + " " + (c && c->isNotifying() ? "on " : "off ") + errorText(e));
    }
    void isReadyToSendWriteWithoutResponse(const PeripheralPtr& p) override
    {
        note("ready");
        // Runs inside the callback and after the line is noted, so a test can send its next writes
        // from here.
        if (onReady)
            onReady(p);
    }
    void didReadRssi(const PeripheralPtr&, int rssi, const MaybeBleError& e) override
    {
        note("rssi " + std::to_string(rssi) + " " + errorText(e));
    }
    void didOpenL2capChannel(const PeripheralPtr&, const std::shared_ptr<L2capChannel>& ch,
                             const MaybeBleError& e) override
    {
        note("l2cap " + errorText(e));
        // Taken over whatever the result, so each later answer replaces the channel held from an
        // earlier one.
        channel = ch;
    }
    void didModifyServices(const PeripheralPtr&, const std::vector<std::shared_ptr<GattService>>& gone) override
    {
        // The number is that of the services lost; it is 0 when a change left the discovered ones
        // in place.
        note("modified " + std::to_string(gone.size()));
    }
};

// A test loop, a world, a strand as the callback executor and one central on it.
class SimTest : public ::testing::Test {
protected:
    SimTest() : world(SimWorld::create()), strand(loop.runtime().makeStrand()), recorder(std::make_shared<Recorder>())
    {
        // The strand is copied into the check, which so needs no reference to the fixture.
        recorder->onExecutor = [s = strand] { return s.running_in_this_thread(); };
        central = world->makeCentralManager(recorder, strand, CentralManagerOptions{false});
        // Runs what the central posted when it was made. Its first report, "state 5" for powered
        // on, therefore heads the list in a test that does not clear events.
        loop.poll();
    }

    // Glasses with a write characteristic, a notify characteristic and one that needs encryption.
    std::shared_ptr<SimPeripheralPeer> addGlasses(const std::string& name = "XyBLE_1")
    {
        SimPeripheralConfig config;
        config.name = name;
        config.advertisement.localName = name;
        config.advertisement.manufacturerData = Bytes{0x34, 0x12, 0xAA};
        config.advertisement.serviceUuids = {serviceUuid};
        config.rssi = -61;
        config.services = {SimService{
            serviceUuid,
            {
                SimCharacteristic{txUuid,
                                  CharacteristicProperties::write | CharacteristicProperties::writeWithoutResponse,
                                  {},
                                  false,
                                  {}},
                SimCharacteristic{rxUuid, CharacteristicProperties::notify, {}, false, {}},
                SimCharacteristic{secureUuid,
                                  CharacteristicProperties::read | CharacteristicProperties::notify,
                                  Bytes{0x01},
                                  true,
                                  {}},
            }}};
        return world->addPeripheral(std::move(config));
    }

    std::shared_ptr<Peripheral> retrieve(const std::shared_ptr<SimPeripheralPeer>& peer)
    {
        auto found = central->retrievePeripherals({peer->identifier()});
        EXPECT_EQ(found.size(), 1u);
        // The expectation above records a failure but does not leave the function, so an empty
        // result has to be handled here.
        auto p = found.empty() ? nullptr : found.front();
        if (p)
            p->setDelegate(recorder);
        return p;
    }

    bool connect(const std::shared_ptr<Peripheral>& p, PeripheralConnectOptions options = {})
    {
        central->connect(p, options);
        return loop.advanceUntil(
            [&] {
                // The state alone may be ahead of the callback, and the line alone may be left
                // from an earlier link of the same peripheral. Asking for both covers a first
                // connect and a reconnect.
                return p->state() == PeripheralState::connected && recorder->saw("connect " + p->name().value_or("-"));
            },
            std::chrono::seconds(5));
    }

    // Connects and discovers the glasses' service and its characteristics.
    std::shared_ptr<Peripheral> connectGlasses(const std::shared_ptr<SimPeripheralPeer>& peer)
    {
        // Returns null if a step up to the service discovery fails, which is why callers assert
        // the result before using it.
        auto p = retrieve(peer);
        if (!p || !connect(p))
            return nullptr;
        p->discoverServices({serviceUuid});
        loop.advance(std::chrono::milliseconds(100));
        if (p->services().size() != 1)
            return nullptr;
        // An empty filter asks for all characteristics, here the three that addGlasses defines.
        p->discoverCharacteristics({}, p->services().front());
        loop.advance(std::chrono::milliseconds(100));
        return p;
    }

    // Searches what the peripheral has discovered, not the peer's table, so it returns null before
    // discovery and again once the link has ended and the services are forgotten.
    static std::shared_ptr<GattCharacteristic> characteristic(const std::shared_ptr<Peripheral>& p, const BleUuid& u)
    {
        for (auto& s : p->services())
            for (auto& c : s->characteristics())
                if (c->uuid() == u)
                    return c;
        return nullptr;
    }

    // Stands first because strand is made from its runtime during construction, and because
    // members are destroyed in reverse order, which keeps the loop in place until the fixture's
    // other members are gone.
    TestLoop loop;
    std::shared_ptr<SimWorld> world;
    Runtime::Strand strand;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<CentralManager> central;
};

} // namespace vorlen::sim::test
