// The BlueZ backend's main loop in a busy place, over the fake BlueZ on a private bus (real D-Bus, real time): how
// long its next answer takes after BlueZ removed a thousand temporary devices in one burst, against how long it
// took to hear those thousand when they came. Each removal costing the same small, fixed work keeps the two close;
// a removal that looked at every device left would make the first grow with the square of the crowd. Prints the
// median ratio of five repetitions.
#include "FakeBluez.hpp"
#include "PrivateBus.hpp"

#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/bluez/BluezCentralManager.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include "RatioReport.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using namespace vorlen;

namespace {

constexpr std::size_t crowd = 1000;

// An app that counts what it hears and keeps none of it.
class Counter : public CentralManagerDelegate {
public:
    std::size_t discovered = 0;
    void didUpdateState(CentralManager&) override {}
    void didDiscover(CentralManager&, const PeripheralPtr&, const AdvertisementData&, int) override { ++discovered; }
};

// A scanning central beside the fake BlueZ, both served by one loop on this thread.
class Place {
public:
    Place()
    {
        fake = testing::FakeBluez::start(world, loop.runtime());
        central = bluez::BluezCentralManager::create(counter, loop.runtime().executor(), {}, loop.runtime());
        ready = serveUntil([&] { return central->state() == ManagerState::poweredOn; });
        if (ready)
            central->scanForPeripherals({service});
    }
    ~Place()
    {
        central.reset();
        fake.reset();
        loop.poll();
    }

    // Serves the bus until `done`, for at most 15 s.
    bool serveUntil(const std::function<bool()>& done)
    {
        return testing::serveBusUntil(loop, done, std::chrono::seconds(15));
    }
    // The real time from now until the central has heard `count` discoveries in all; none when it never does.
    std::optional<std::chrono::duration<double>> untilHeard(std::size_t count)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!serveUntil([&] { return counter->discovered >= count; }))
            return std::nullopt;
        return std::chrono::steady_clock::now() - start;
    }

    TestLoop loop;
    testing::PrivateBus bus;
    std::shared_ptr<sim::SimWorld> world = sim::SimWorld::create(loop.runtime());
    std::shared_ptr<testing::FakeBluez> fake;
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    std::shared_ptr<CentralManager> central;
    BleUuid service = *BleUuid::parse("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
    bool ready = false;
};

void AnswerAfterRemovalBurstOverArrivalBurst(benchmark::State& state)
{
    Place place;
    if (!place.ready) {
        state.SkipWithError("the adapter never powered on");
        return;
    }
    std::chrono::duration<double> arrivals{}, answers{};
    for (auto _ : state) {
        // The signals are on their way once the fake has sent them (it shares this thread).
        place.fake->addPassingDevices(crowd, place.service);
        const auto heard = place.untilHeard(place.counter->discovered + crowd);
        // BlueZ removes them all at once; an advertiser heard right after is the loop's next answer.
        place.fake->removePassingDevices();
        place.fake->addPassingDevices(1, place.service);
        const auto answered = place.untilHeard(place.counter->discovered + 1);
        if (!heard || !answered) {
            state.SkipWithError("the central stopped hearing the crowd");
            return;
        }
        arrivals += *heard;
        answers += *answered;
    }
    if (arrivals.count() > 0)
        state.counters["ratio"] = answers / arrivals;
}

BENCHMARK(AnswerAfterRemovalBurstOverArrivalBurst)->Iterations(3)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::RatioCounterReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    if (const auto ratio = reporter.medianRatio("AnswerAfterRemovalBurstOverArrivalBurst"))
        std::printf("BlueZ loop's answer after a thousand removals over hearing the thousand: ratio %.3f (target at "
                    "most 1.0)\n",
                    *ratio);
    return 0;
}
