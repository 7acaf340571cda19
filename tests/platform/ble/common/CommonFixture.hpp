/*
 * Provides the fakes and the fixture for testing the shared central and peripheral logic without a
 * Bluetooth stack. FakeCentral and FakePeripheral hand each request to the checks of their base
 * class and act on the verdict, with public fields that let a test steer the verdict and see the
 * effect. Callbacks go through the loop's executor to Lines, which turns them into text. A test
 * therefore makes its calls, polls the loop and compares what take returns.
 */
#pragma once

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/common/CentralBase.hpp"
#include "vorlen/platform/ble/common/PeripheralBase.hpp"
#include "vorlen/platform/ble/common/WriteChecks.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vorlen::ble_common::test {

// The static local gives both fakes one logger, built on first use. Tests compare its category, so
// renaming it breaks them.
inline const Logger& testLog()
{
    static const Logger logger("ble.test");
    return logger;
}

// The least a backend adds to the shared central.
class FakeCentral final : public CentralBase, public std::enable_shared_from_this<FakeCentral> {
public:
    FakeCentral(std::weak_ptr<CentralManagerDelegate> delegate, boost::asio::any_io_executor executor)
        : CentralBase(std::move(delegate), std::move(executor), testLog())
    {
    }

    ManagerAuthorization authorization() const override { return ManagerAuthorization::allowedAlways; }
    void scanForPeripherals(const std::vector<BleUuid>&, ScanOptions) override { scanning_ = true; }
    void stopScan() override { scanning_ = false; }
    void connect(const std::shared_ptr<Peripheral>& p, PeripheralConnectOptions) override
    {
        // The base decides and reports a refusal itself; the fake supplies whether the peripheral
        // is its own and counts what is admitted. No connection follows, so an admitted connect
        // produces no callback here.
        if (admitConnect(p, own.count(p.get()) != 0))
            ++connectsStarted;
    }
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral>&) override {}
    std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<BleUuid>&) override { return {}; }
    std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripherals(const std::vector<BleUuid>&) override
    {
        return {};
    }

    using CentralBase::reportConnectionEvent;
    using CentralBase::setReason;
    using CentralBase::setState;
    using CentralBase::wantsConnectionEvent;

    // Filled by the test and empty at first, so a connect is refused as foreign until the
    // peripheral is inserted. The pointers are compared for identity and keep nothing alive.
    std::set<const Peripheral*> own;
    int connectsStarted = 0;
    int adapterLosses = 0;

private:
    // weak_from_this is empty unless a shared_ptr owns the object, so the fakes have to be created
    // with make_shared.
    std::weak_ptr<CentralManager> weakSelf() override { return weak_from_this(); }
    void adapterLost() override { ++adapterLosses; }
};

// The least a backend adds to the shared peripheral: a table of owned characteristics and a fixed MTU.
class FakePeripheral final : public PeripheralBase, public std::enable_shared_from_this<FakePeripheral> {
public:
    FakePeripheral(std::weak_ptr<FakeCentral> central, BleUuid identifier, boost::asio::any_io_executor executor)
        : PeripheralBase(identifier, std::move(executor), testLog()), central_(std::move(central))
    {
    }

    std::optional<std::string> name() const override { return "fake"; }
    void discoverServices(const std::vector<BleUuid>&) override {}
    void discoverCharacteristics(const std::vector<BleUuid>&, const std::shared_ptr<GattService>&) override {}
    void discoverDescriptors(const std::shared_ptr<GattCharacteristic>&) override {}
    // Answers straight away: a refusal goes out with its error and no value, an admitted read with
    // the single byte 0x2A.
    void readValue(const std::shared_ptr<GattCharacteristic>& c) override
    {
        if (auto e = readRefusal(c))
            answerValue(c, std::nullopt, e);
        else
            answerValue(c, Bytes{0x2A}, std::nullopt);
    }
    // The two write types leave different traces. Without response, an admitted value lands in
    // sent and no write answer is given. With response, the answer carries the refusal, or no
    // error if there is none, and sent stays untouched.
    void writeValue(const Bytes& value, const std::shared_ptr<GattCharacteristic>& c, WriteType type) override
    {
        if (type == WriteType::withoutResponse) {
            if (admitWriteWithoutResponse(value, c))
                sent.push_back(value);
            return;
        }
        answerWrite(c, writeRefusal(value, c));
    }
    void writeValue(const Bytes&, const std::shared_ptr<GattDescriptor>&) override {}
    void setNotifyValue(bool enabled, const std::shared_ptr<GattCharacteristic>& c) override
    {
        auto e = notifyRefusal(c);
        // A refusal passes no state at all, which differs from a successful switch-off, where the
        // optional holds false.
        answerNotificationState(c, e ? std::nullopt : std::optional<bool>(enabled), e);
    }
    bool canSendWriteWithoutResponse() const override { return true; }
    std::size_t maximumWriteValueLength(WriteType type) const override
    {
        // The limits differ by type: a write without response may carry 20 bytes, one with
        // response up to maxAttributeLength.
        return type == WriteType::withResponse ? maxAttributeLength : 20;
    }
    void readRssi() override {}
    void openL2capChannel(std::uint16_t) override {}
    bool ancsAuthorized() const override { return false; }

    using PeripheralBase::announceModifiedServices;
    using PeripheralBase::reportConnected;
    using PeripheralBase::reportDisconnected;
    using PeripheralBase::writeWithoutResponseQueued;
    using PeripheralBase::writeWithoutResponseTaken;
    // Assigns the state directly, without going through reportConnected or reportDisconnected, so
    // a test can start from a given state.
    void setState(PeripheralState s) { state_ = s; }

    // The characteristics this peripheral accepts as its own, matched by address and not by UUID.
    // The entries do not keep them alive, so the test has to hold the shared_ptr.
    std::set<const GattCharacteristic*> table;
    // Returned by reachable; a test sets it to false to act as if the peer were gone.
    bool peerThere = true;
    std::vector<Bytes> sent;

private:
    std::weak_ptr<Peripheral> weakSelf() override { return weak_from_this(); }
    // Null once the central has been destroyed, since only a weak reference is held.
    std::shared_ptr<CentralBase> owner() const override { return central_.lock(); }
    bool owns(const std::shared_ptr<GattCharacteristic>& c) const override { return table.count(c.get()) != 0; }
    bool reachable() const override { return peerThere; }
    void releaseLink(const BleError&, bool) override {}

    // Weak, so that resetting the fixture's central really destroys it.
    std::weak_ptr<FakeCentral> central_;
};

// Every callback as a short line.
struct Lines : CentralManagerDelegate, PeripheralDelegate {
    std::vector<std::string> lines;

    // Gives \"domain/code\" for an error and \"ok\" for none. Tests build their expected lines
    // with it too, which keeps both sides in the same form.
    static std::string text(const MaybeBleError& e) { return e ? e->domain + "/" + std::to_string(e->code) : "ok"; }

    // Reads the state at delivery, not at the change, so tests that want a line per state poll
    // between the changes.
    void didUpdateState(CentralManager& c) override { lines.push_back("state " + std::to_string(rawValue(c.state()))); }
    void didConnect(CentralManager&, const PeripheralPtr&) override { lines.push_back("connect"); }
    void didFailToConnect(CentralManager&, const PeripheralPtr&, const MaybeBleError& e) override
    {
        lines.push_back("fail " + text(e));
    }
    void didDisconnect(CentralManager&, const PeripheralPtr&, const MaybeBleError& e) override
    {
        lines.push_back("disconnect " + text(e));
    }
    void connectionEventDidOccur(CentralManager&, ConnectionEvent ev, const PeripheralPtr&) override
    {
        lines.push_back(ev == ConnectionEvent::peerConnected ? "event connected" : "event disconnected");
    }
    void didUpdateValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& c, const Bytes& v,
                        const MaybeBleError& e) override
    {
        // Looks at the characteristic as well as the delivered bytes. One byte without an error
        // reads \"value 1 kept ok\" if the characteristic holds a value by then, and \"value 1
        // none ok\" if not.
        auto known = c->value();
        lines.push_back("value " + std::to_string(v.size()) + " " + (known ? "kept" : "none") + " " + text(e));
    }
    void didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&, const MaybeBleError& e) override
    {
        lines.push_back("write " + text(e));
    }
    void didUpdateNotificationState(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>& c,
                                    const MaybeBleError& e) override
    {
        // The on or off comes from the characteristic itself, so the line shows its state at the
        // time of the callback.
        lines.push_back(std::string("notify ") + (c->isNotifying() ? "on " : "off ") + text(e));
    }
    void isReadyToSendWriteWithoutResponse(const PeripheralPtr&) override { lines.push_back("ready"); }
    void didModifyServices(const PeripheralPtr&, const std::vector<std::shared_ptr<GattService>>& gone) override
    {
        lines.push_back("modified " + std::to_string(gone.size()));
    }
    // Empties the list while returning it, so the next comparison sees only what came later.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

class CommonTest : public ::testing::Test {
protected:
    CommonTest()
    {
        central->setDelegate(lines);
        // The peripheral gets no delegate through its constructor, so without this its callbacks
        // would not reach lines.
        peripheral->setDelegate(lines);
    }

    // Makes a characteristic the peripheral owns by entering it in the table. Repeated calls use
    // the same UUID and service, so two results differ by address and properties only. One built
    // without this helper is not in the table and counts as foreign.
    std::shared_ptr<GattCharacteristic> characteristic(CharacteristicProperties properties)
    {
        auto c = std::make_shared<GattCharacteristic>(BleUuid::fromShort(0xFFF1), properties, 3, service);
        peripheral->table.insert(c.get());
        return c;
    }

    // The order of these members matters: they are initialised from top to bottom, and the central
    // needs loop and lines, the peripheral needs central and id. Destruction runs backwards, so
    // the loop outlives both fakes.
    TestLoop loop;
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
    std::shared_ptr<FakeCentral> central = std::make_shared<FakeCentral>(lines, loop.io().get_executor());
    BleUuid id = *BleUuid::parse("12345678-0000-1000-8000-00805f9b34fb");
    std::shared_ptr<FakePeripheral> peripheral = std::make_shared<FakePeripheral>(central, id, loop.io().get_executor());
    std::shared_ptr<GattService> service = std::make_shared<GattService>(BleUuid::fromShort(0xFFF0), true, 1);
};

} // namespace vorlen::ble_common::test
