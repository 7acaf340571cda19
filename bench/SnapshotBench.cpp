// One microphone tick's snapshot work against a full snapshot of every area, on a view model with a full event log,
// connected glasses and a list of discovered devices. A tick changes the microphone counters, which only the System
// area shows, so the bridge rebuilds that area alone; a full snapshot is what every change cost before the state was
// split by area. Prints the ratio of the two (both timed in turn in every iteration; the median of the repetitions).
#include "app/core/FakeExampleSdk.hpp"
#include "core/BluetoothViewModel.hpp"
#include "ui/StateSnapshot.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Runtime.hpp"

#include "RatioReport.hpp"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace vorlen;
using namespace vorlen::example;

namespace {

GlassesRuntimeState connectedGlasses()
{
    ConnectedGlassesInfo info;
    info.deviceModel = DeviceModel::vorlenLive;
    info.bluetoothName = "Vorlen Live 7";
    return GlassesRuntimeState(GlassesRuntimeState::Connected{
        GlassesBatteryState{false, 76}, GlassesConnectionState::connected, info,
        FirmwareInfo{std::string("1.4.2"), std::nullopt, FirmwareSource::firmware, std::nullopt},
        HotspotStatus::disabled(), true, SignalState{}, false, WifiStatus(WifiStatus::Connected{"Lab", "10.0.0.7"})});
}

// A recording view model as the app has it while the microphone streams.
class Recording {
public:
    Recording() : folder_(std::filesystem::temp_directory_path() / "vorlen-snapshot-bench")
    {
        Runtime::shared().adoptCurrentThread();
        std::filesystem::create_directories(folder_);
        defaults_ = std::make_unique<Defaults>(folder_ / "defaults.json");
        BluetoothViewModelEnvironment env;
        env.sdk = sdk_;
        env.defaults = defaults_.get();
        env.environment = [](const std::string&) { return std::optional<std::string>(); };
        env.temporaryFolder = folder_;
        vm = BluetoothViewModel::create(std::move(env));
        poll();
        sdk_->glassesState = connectedGlasses();
        vm->didUpdateGlasses(connectedGlasses());
        std::vector<Device> devices;
        for (int i = 0; i < 6; ++i)
            devices.emplace_back(DeviceModel::vorlenLive, "Live " + std::to_string(i),
                                 std::string("AA-0") + std::to_string(i), std::nullopt, -40 - i, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt);
        vm->discoveredDevices = devices;
        for (int i = 0; i < 40; ++i)
            vm->didLog("BLE_TRACE direction=phone_to_app type=status line " + std::to_string(i));
        vm->toggleMic();
        poll();
        vm->objectWillChange.connect([this](const StateChange& change) { changed_ |= change.areas; });
    }
    ~Recording()
    {
        vm.reset();
        poll();
        std::filesystem::remove_all(folder_);
    }

    // What one block of microphone audio changes, and the areas that then are rebuilt.
    AreaSnapshots tick()
    {
        changed_ = {};
        vm->pcmFrames = vm->pcmFrames.get() + 1;
        vm->pcmBytes = vm->pcmBytes.get() + 320;
        return stateSnapshot(*vm, changed_);
    }
    AreaSnapshots full() { return stateSnapshot(*vm); }

    std::shared_ptr<BluetoothViewModel> vm;

private:
    static void poll()
    {
        Runtime::shared().io().restart();
        Runtime::shared().io().poll();
    }

    std::filesystem::path folder_;
    std::unique_ptr<Defaults> defaults_;
    std::shared_ptr<testing::FakeExampleSdk> sdk_ = std::make_shared<testing::FakeExampleSdk>();
    StateAreas changed_;
};

void MicrophoneTick(benchmark::State& state)
{
    Recording recording;
    for (auto _ : state)
        benchmark::DoNotOptimize(recording.tick());
}

void FullSnapshot(benchmark::State& state)
{
    Recording recording;
    for (auto _ : state)
        benchmark::DoNotOptimize(recording.full());
}

// Both in turn within every iteration, so that a busy machine slows them alike; the counter "ratio" is the tick's
// time over the full snapshot's.
void TickOverFull(benchmark::State& state)
{
    Recording recording;
    Clock::duration tickTime{}, fullTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(recording.tick());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(recording.full());
        const auto t2 = Clock::now();
        tickTime += t1 - t0;
        fullTime += t2 - t1;
    }
    if (recording.vm->pcmFrames.get() < static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("the ticks did not reach the view model");
    if (fullTime.count() > 0)
        state.counters["ratio"] = toSeconds(tickTime) / toSeconds(fullTime);
}

BENCHMARK(MicrophoneTick);
BENCHMARK(FullSnapshot);
BENCHMARK(TickOverFull)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::RatioCounterReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    if (const auto ratio = reporter.medianRatio("TickOverFull"))
        std::printf("microphone tick: ratio %.3f (target at most 0.2)\n", *ratio);
    return 0;
}
