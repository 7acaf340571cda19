#include "BluezFixture.hpp"

#include "vorlen/platform/ble/bluez/BluezCentralManager.hpp"
#include "vorlen/platform/ble/bluez/BluezDevice.hpp"

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator replaces malloc's, whose statistics then say nothing.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define VORLEN_SANITIZER_HEAP 1
#endif

// A busy place: hundreds of advertisers at private addresses that rotate, each a temporary device BlueZ forgets.
namespace vorlen::testing {
namespace {

// Bytes the process has allocated and not freed.
std::size_t heapInUse()
{
#ifdef VORLEN_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// An app that counts what it hears and keeps none of it.
class Counter : public CentralManagerDelegate {
public:
    std::size_t discovered = 0;
    void didUpdateState(CentralManager&) override {}
    void didDiscover(CentralManager&, const PeripheralPtr&, const AdvertisementData&, int) override { ++discovered; }
};

class BluezCrowd : public BluezFixture {
protected:
    void scanning(std::shared_ptr<CentralManagerDelegate> delegate)
    {
        central = bluez::BluezCentralManager::create(delegate, loop.runtime().executor(), {}, loop.runtime());
        ASSERT_TRUE(waitFor([&] { return central->state() == ManagerState::poweredOn; }));
        central->scanForPeripherals({serviceUuid});
    }
    BleUuid passingId(std::size_t n) const
    {
        return bluez::deviceIdentifier(FakeBluez::adapterAddress, FakeBluez::passingAddress(n));
    }
    // Signals are handled in order: once the last one's peripheral is gone from the central, so are the others.
    bool forgotten(std::size_t n)
    {
        return waitFor([&] { return central->retrievePeripherals({passingId(n)}).empty(); });
    }
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    std::size_t heard = 0;
    // `count` new advertisers are heard and reported, then BlueZ removes them.
    void rotate(std::size_t count)
    {
        auto before = counter->discovered;
        fake->addPassingDevices(count, serviceUuid);
        heard += count;
        ASSERT_TRUE(waitFor([&] { return counter->discovered == before + count; }));
        fake->removePassingDevices();
        ASSERT_TRUE(forgotten(heard - 1));
    }
};

TEST_F(BluezCrowd, AdvertisersBluezForgotAndTheAppDoesNotHoldTakeNoMemory)
{
    ASSERT_NO_FATAL_FAILURE(scanning(counter));
    // The first thousand bring the maps, the bus's buffers and the log to the size they keep.
    for (int i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(rotate(500));
    auto start = heapInUse();
    while (heard < 6000)
        ASSERT_NO_FATAL_FAILURE(rotate(500));
    auto grown = static_cast<long long>(heapInUse()) - static_cast<long long>(start);
    // Kept for each address ever heard, 5,000 of them would take several megabytes (over a kilobyte each).
    RecordProperty("heap_growth_bytes", std::to_string(grown));
    EXPECT_LT(grown, 1 << 20) << "heap grew by " << grown << " bytes over 5000 addresses";
    EXPECT_TRUE(central->isScanning());
}

TEST_F(BluezCrowd, APeripheralTheAppHoldsIsFoundAgainOnceBluezHearsItAgain)
{
    ASSERT_NO_FATAL_FAILURE(scanning(recorder));
    fake->addPassingDevices(3, serviceUuid);
    ASSERT_TRUE(waitFor([&] { return recorder->discoveries.size() == 3; }));
    PeripheralPtr held;
    for (auto& d : recorder->discoveries)
        if (d.peripheral->identifier() == passingId(1))
            held = d.peripheral;
    ASSERT_TRUE(held);
    recorder->discoveries.clear();

    fake->removePassingDevices();
    ASSERT_TRUE(forgotten(1));
    // A new object at the same address: the app's peripheral stands for it again, reported once more.
    fake->addPassingDevices(1, serviceUuid, 1);
    ASSERT_TRUE(waitFor([&] { return recorder->discoveries.size() == 1; }));
    EXPECT_EQ(recorder->discoveries[0].peripheral, held);
    auto found = central->retrievePeripherals({passingId(1)});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], held);
    EXPECT_TRUE(central->retrievePeripherals({passingId(0)}).empty());
}

TEST_F(BluezCrowd, GlassesConnectedNowAndThenAmongTheAdvertisersLeaveNoMemoryOnceTheLinksAreOver)
{
    auto peer = world->addPeripheral(glasses());
    central = bluez::BluezCentralManager::create(recorder, loop.runtime().executor(), {}, loop.runtime());
    // Connected, subscribed and read, then let go; the scan goes on.
    auto visit = [&] {
        auto p = connectTo(peer);
        ASSERT_TRUE(p);
        auto values = recorder->values.size();
        p->setNotifyValue(true, characteristic(p, txUuid));
        p->readValue(characteristic(p, batteryUuid));
        ASSERT_TRUE(waitFor([&] { return recorder->values.size() > values && !recorder->subscriptions.empty(); }));
        auto ended = recorder->disconnections.size();
        central->cancelPeripheralConnection(p);
        ASSERT_TRUE(waitFor([&] { return recorder->disconnections.size() > ended && !peer->isConnected(); }));
        recorder->discoveries.clear();
        recorder->connected.clear();
        recorder->values.clear();
        recorder->subscriptions.clear();
        central->scanForPeripherals({serviceUuid});
    };
    auto crowd = [&](std::size_t count) {
        auto before = recorder->discoveries.size();
        fake->addPassingDevices(count, serviceUuid);
        heard += count;
        ASSERT_TRUE(waitFor([&] { return recorder->discoveries.size() >= before + count; }));
        // The app keeps none of them.
        recorder->discoveries.clear();
        fake->removePassingDevices();
        ASSERT_TRUE(forgotten(heard - 1));
    };
    for (int i = 0; i < 2; ++i) {
        ASSERT_NO_FATAL_FAILURE(visit());
        ASSERT_NO_FATAL_FAILURE(crowd(500));
    }
    auto start = heapInUse();
    while (heard < 6000) {
        if (heard % 1000 == 0) {
            ASSERT_NO_FATAL_FAILURE(visit());
        }
        ASSERT_NO_FATAL_FAILURE(crowd(500));
    }
    auto grown = static_cast<long long>(heapInUse()) - static_cast<long long>(start);
    RecordProperty("heap_growth_bytes", std::to_string(grown));
    EXPECT_LT(grown, 1 << 20) << "heap grew by " << grown << " bytes over 5000 addresses and 5 links";
}

// How soon it answers is bench/BluezCrowdBench's measure; here, that it answers and forgets the thousand.
TEST_F(BluezCrowd, TheLoopAnswersAfterBluezRemovesAThousandDevicesInOneBurst)
{
    ASSERT_NO_FATAL_FAILURE(scanning(counter));
    fake->addPassingDevices(1000, serviceUuid);
    ASSERT_TRUE(waitFor([&] { return counter->discovered == 1000; }));

    // The last discovery stops and BlueZ removes every temporary device at once; an advertiser heard right after is
    // the loop's next answer.
    fake->removePassingDevices();
    fake->addPassingDevices(1, serviceUuid);
    ASSERT_TRUE(waitFor([&] { return counter->discovered == 1001; }));
    EXPECT_TRUE(central->retrievePeripherals({passingId(0)}).empty());
    EXPECT_TRUE(central->retrievePeripherals({passingId(999)}).empty());
}

} // namespace
} // namespace vorlen::testing
