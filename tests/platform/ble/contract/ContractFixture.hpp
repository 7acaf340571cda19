/*
 * Gives typed tests one set of helpers that run unchanged on every backend harness listed in
 * `Backends`. `ContractTest` puts a simulated peer in the harness's world and a central on top,
 * and `Events` turns the callbacks of both the central and its peripherals into short text lines.
 * The helpers ask for something and then serve the harness until the count of a certain line has
 * grown, so the wording of the lines is what ties recording, waiting and expectation together.
 * When a case fails, the recorded lines are added to its output.
 */
#pragma once

#include "BackendHarness.hpp"
#include "BluezHarness.hpp"
#include "SimHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vorlen::testing::contract {

// Short names for the characteristics of the simulated glasses, so that expectations can be
// written out by hand. A null pointer gives "null", and a UUID outside the map gives its full
// text, so an unexpected characteristic still shows in a line.
inline std::string characteristicName(const std::shared_ptr<GattCharacteristic>& c)
{
    if (!c)
        return "null";
    const std::map<BleUuid, std::string> names = {
        {rxUuid, "rx"}, {txUuid, "tx"}, {statusUuid, "status"}, {batteryUuid, "battery"}};
    auto it = names.find(c->uuid());
    return it == names.end() ? c->uuid().toString() : it->second;
}

inline std::string errorText(const MaybeBleError& e)
{
    if (!e)
        return "ok";
    // Any domain other than ATT is written as "platform/". The two functions below must keep to
    // the same form, since tests compare their result with lines made here: an ATT code of 0x80
    // reads "att/128" in both.
    return std::string(e->domain == BleError::attDomain ? "att/" : "platform/") + std::to_string(e->code);
}

inline std::string attText(AttErrorCode code)
{
    return "att/" + std::to_string(static_cast<int>(code));
}

inline std::string platformText(BleErrorCode code)
{
    return "platform/" + std::to_string(static_cast<int>(code));
}

// Every callback of the central and its peripherals as a short line, in order.
struct Events : CentralManagerDelegate, PeripheralDelegate {
    std::vector<std::string> lines;
    // This vector and the two after it grow together in didDiscover, so one index means the same
    // report in all three. `discover` looks up the name in one and takes the peripheral from
    // another.
    std::vector<PeripheralPtr> discovered;
    std::vector<AdvertisementData> advertisements;
    std::vector<int> rssis;
    // Values that arrived without error, by characteristic name and in order of arrival. Answers
    // to reads and notifications both land here, because they come through the same callback.
    std::map<std::string, std::vector<Bytes>> values;

    std::size_t count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }
    // Counts a kind of answer whatever its outcome: "write rx" matches "write rx ok" as well as
    // "write rx att/13".
    std::size_t countStarting(const std::string& prefix) const
    {
        return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(prefix); });
    }
    // Position of the first such line, or the number of lines when there is none.
    std::size_t indexOf(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    }

    void didUpdateState(CentralManager& c) override { lines.push_back("state " + std::to_string(rawValue(c.state()))); }
    void didDiscover(CentralManager&, const PeripheralPtr& p, const AdvertisementData& ad, int rssi) override
    {
        lines.push_back("discover " + ad.localName.value_or("-"));
        discovered.push_back(p);
        advertisements.push_back(ad);
        rssis.push_back(rssi);
    }
    void didConnect(CentralManager&, const PeripheralPtr&) override { lines.push_back("connect"); }
    void didFailToConnect(CentralManager&, const PeripheralPtr&, const MaybeBleError& e) override
    {
        lines.push_back("fail " + errorText(e));
    }
    void didDisconnect(CentralManager&, const PeripheralPtr&, const MaybeBleError& e) override
    {
        lines.push_back("disconnect " + errorText(e));
    }
    void didDiscoverServices(const PeripheralPtr&, const MaybeBleError& e) override
    {
        lines.push_back("services " + errorText(e));
    }
    void didDiscoverCharacteristics(const PeripheralPtr&, const std::shared_ptr<GattService>&,
                                    const MaybeBleError& e) override
    {
        lines.push_back("characteristics " + errorText(e));
    }
    void didDiscoverDescriptors(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& c,
                                const MaybeBleError& e) override
    {
        lines.push_back("descriptors " + characteristicName(c) + " " + errorText(e));
    }
    void didUpdateValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& c, const Bytes& v,
                        const MaybeBleError& e) override
    {
        lines.push_back("value " + characteristicName(c) + " " + errorText(e));
        // A failed read leaves its line but no bytes, so `values` can be shorter than the number
        // of value lines.
        if (!e)
            values[characteristicName(c)].push_back(v);
    }
    void didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& c,
                       const MaybeBleError& e) override
    {
        lines.push_back("write " + characteristicName(c) + " " + errorText(e));
    }
    void didUpdateNotificationState(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& c,
                                    const MaybeBleError& e) override
    {
        // The state is read from the characteristic during the callback, so an "on" line also
        // proves that the flag was set before the delegate was told. A refused subscription
        // therefore reads "off" followed by the error.
        lines.push_back("notify " + characteristicName(c) + (c && c->isNotifying() ? " on " : " off ") + errorText(e));
    }
    void didWriteDescriptorValue(const PeripheralPtr&, const std::shared_ptr<GattDescriptor>&,
                                 const MaybeBleError& e) override
    {
        lines.push_back("descriptor write " + errorText(e));
    }
    void isReadyToSendWriteWithoutResponse(const PeripheralPtr&) override { lines.push_back("ready"); }
};

using Backends = ::testing::Types<SimHarness, BluezHarness>;

struct BackendNames {
    // Names the test instances after the harness instead of its index in `Backends`, so they stay
    // the same when the list is reordered.
    template <class Harness> static std::string GetName(int) { return Harness::name; }
};

// A central on the powered adapter of one backend, and the glasses in reach.
template <class Harness> class ContractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer = world()->addPeripheral(glasses());
        central = h.makeCentral(events);
        // The state reaches poweredOn only while the loop is served, so the wait is needed before
        // a case may scan.
        ASSERT_TRUE(h.waitFor([&] { return central->state() == ManagerState::poweredOn; }));
    }

    void TearDown() override
    {
        // Runs while the members still exist, so the events can be read. The lines are printed for
        // failed cases only.
        if (!HasFailure())
            return;
        std::string all;
        for (auto& line : events->lines)
            all += "\n  " + line;
        ADD_FAILURE() << "callbacks on " << Harness::name << ":" << all;
    }

    std::shared_ptr<sim::SimWorld> world() { return h.world(); }

    // Scans until `who` is reported and stops; the peripheral tells `events`.
    PeripheralPtr discover(const std::shared_ptr<sim::SimPeripheralPeer>& who)
    {
        // Reports from an earlier scan stay in the vectors, so the search starts behind them.
        // Without this a second call would return the old report at once.
        auto from = events->discovered.size();
        central->scanForPeripherals({serviceUuid});
        PeripheralPtr found;
        EXPECT_TRUE(h.waitFor([&] {
            for (auto i = from; i < events->discovered.size(); ++i)
                if (events->advertisements[i].localName == who->name())
                    found = events->discovered[i];
            return found != nullptr;
        }));
        central->stopScan();
        // The central's delegate does not cover the peripheral's own callbacks. Without this step
        // the answers to discovery, reads and writes would not reach `events`, and the waits for
        // them would run out.
        if (found)
            found->setDelegate(events);
        return found;
    }

    // Connects `p` and discovers its table.
    bool connectAndDiscover(const PeripheralPtr& p)
    {
        // The count is taken before the request, so a reconnect waits for a new line: with one
        // "connect" recorded it waits for the second. A failed connect adds a "fail" line instead,
        // and the wait ends in false.
        auto connected = events->count("connect");
        central->connect(p);
        return h.waitFor([&] { return events->count("connect") > connected; }) && discoverTable(p);
    }

    bool discoverTable(const PeripheralPtr& p)
    {
        auto services = events->count("services ok");
        p->discoverServices({});
        // An answer without error may still bring no services, which counts as a failure here.
        if (!h.waitFor([&] { return events->count("services ok") > services; }) || p->services().empty())
            return false;
        // One service at a time: the line does not say which service it belongs to, so the next
        // request waits until this one is answered.
        for (auto& s : p->services()) {
            auto found = events->count("characteristics ok");
            p->discoverCharacteristics({}, s);
            if (!h.waitFor([&] { return events->count("characteristics ok") > found; }))
                return false;
        }
        return true;
    }

    PeripheralPtr connected()
    {
        auto p = discover(peer);
        if (!p || !connectAndDiscover(p))
            return nullptr;
        return p;
    }

    // Searches the table found on the current link and gives null when the UUID is not there. Look
    // it up again after a reconnect, as characteristics from an earlier link are refused.
    static std::shared_ptr<GattCharacteristic> characteristic(const PeripheralPtr& p, const BleUuid& uuid)
    {
        for (auto& s : p->services())
            for (auto& c : s->characteristics())
                if (c->uuid() == uuid)
                    return c;
        return nullptr;
    }

    bool subscribe(const PeripheralPtr& p, const BleUuid& uuid)
    {
        auto c = characteristic(p, uuid);
        // Waits for success alone. A refusal is recorded with "off", does not match, and makes the
        // function return false once the harness gives up.
        auto line = "notify " + characteristicName(c) + " on ok";
        auto before = events->count(line);
        p->setNotifyValue(true, c);
        return h.waitFor([&] { return events->count(line) > before; });
    }

    // Members in this order: the central goes before the harness that serves it.
    Harness h;
    std::shared_ptr<sim::SimPeripheralPeer> peer;
    // makeCentral takes the delegate as a weak pointer, so the fixture has to keep the events
    // alive.
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::shared_ptr<CentralManager> central;
};

} // namespace vorlen::testing::contract
