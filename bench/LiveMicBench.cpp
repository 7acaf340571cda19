// One second of camera-glasses microphone audio (100 LC3 notifications of two 40-byte frames: 10 ms each at
// 16 kHz) through the driver's value callback (intake guard, LC3 route, device manager) to the host's "mic_pcm"
// events, against the same packets' frames handed to DeviceManager::handleGlassesMicData directly. The driver is
// connected to the simulated glasses first. Prints the ratio of the two (both timed in turn in every iteration;
// the median of five repetitions, as one run on a busy machine strays by a few hundredths). The driver's side
// also carries the test loop's two reactor passes, which under virtual time re-arm an expired timer each.
#include "support/KitTestEnvironment.hpp"
#include "vorlen/audio/PcmConverter.hpp"
#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/live/LiveGlassesPeer.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include "RatioReport.hpp"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

constexpr int packets = 100; // one second
constexpr int framesPerPacket = 1;
constexpr int frameBytes = 40;

// The notifications as the glasses send them: F1, the sequence number, then the frames.
std::vector<Bytes> secondOfNotifications()
{
    Bytes pcm;
    for (int i = 0; i < 160 * framesPerPacket * packets; ++i) {
        auto v = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * i / 16000.0));
        pcm.push_back(static_cast<std::uint8_t>(v & 0xff));
        pcm.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
    }
    PcmConverter codec;
    const auto lc3 = codec.encode(pcm, frameBytes);
    std::vector<Bytes> out;
    const std::size_t bytes = framesPerPacket * frameBytes;
    for (std::size_t offset = 0; offset + bytes <= lc3.size(); offset += bytes) {
        Bytes packet{0xF1, static_cast<std::uint8_t>(out.size() & 0xFF)};
        packet.insert(packet.end(), lc3.begin() + static_cast<std::ptrdiff_t>(offset),
                      lc3.begin() + static_cast<std::ptrdiff_t>(offset + bytes));
        out.push_back(std::move(packet));
    }
    return out;
}

// The driver connected to the simulated glasses, a host that wants PCM.
class KitPath {
public:
    KitPath()
    {
        live::installDriver();
        DeviceStore::shared().set("bluetooth", "should_send_pcm", true);
        Bridge::addEventSink([this](const std::string& name, const nlohmann::json& body) {
            if (name == "mic_pcm")
                pcmBytes += body["pcm"].get_binary().size();
        });
        DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
        driver = std::dynamic_pointer_cast<live::VorlenLive>(DeviceManager::shared()->sgc());
        driver->connectById(peer->name());
        ready = env.loop().advanceUntil(
            [this] { return peer->peripheral().isSubscribed(live::VorlenLive::LC3_READ_UUID()); }, 10s);
        if (!ready)
            return;
        peripheral = driver->connectedPeripheral();
        delegate = driver->peripheralDelegate();
        for (const auto& service : peripheral->services())
            for (const auto& c : service->characteristics())
                if (c->uuid() == live::VorlenLive::LC3_READ_UUID())
                    lc3 = c;
        ready = lc3 != nullptr;
        env.loop().advance(100ms);
        pcmBytes = 0;
    }
    ~KitPath()
    {
        driver.reset();
        peer.reset();
        env.retireDeviceManager();
    }

    // As the platform calls the driver: each notification on the Bluetooth strand, then the main loop runs what
    // they posted. One pass, as a running loop takes them; the test loop's poll() also waits out idle passes for
    // its virtual timers, which a running loop never makes.
    void second()
    {
        for (const auto& packet : notifications)
            delegate->didUpdateValue(peripheral, lc3, packet, std::nullopt);
        env.loop().io().restart();
        env.loop().io().poll();
    }

    vorlen::testing::KitTestEnvironment env;
    std::unique_ptr<peers::LiveGlassesPeer> peer = std::make_unique<peers::LiveGlassesPeer>(env.world());
    std::shared_ptr<live::VorlenLive> driver;
    PeripheralPtr peripheral;
    std::shared_ptr<PeripheralDelegate> delegate;
    std::shared_ptr<GattCharacteristic> lc3;
    std::vector<Bytes> notifications = secondOfNotifications();
    bool ready = false;
    std::size_t pcmBytes = 0;
};

// The device manager alone, given the frames and sequence numbers of the same packets, so that both paths meet
// the same one sequence jump per second.
void direct(const std::vector<Bytes>& notifications)
{
    for (const auto& packet : notifications)
        DeviceManager::shared()->handleGlassesMicData(std::span(packet).subspan(2), frameBytes, packet[1]);
}

void DriverOverManager(benchmark::State& state)
{
    KitPath kit;
    if (!kit.ready) {
        state.SkipWithError("the glasses did not connect");
        return;
    }
    // Real time: the kit's own clock is virtual here.
    std::chrono::steady_clock::duration kitTime{}, directTime{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        kit.second();
        const auto t1 = std::chrono::steady_clock::now();
        direct(kit.notifications);
        const auto t2 = std::chrono::steady_clock::now();
        kitTime += t1 - t0;
        directTime += t2 - t1;
    }
    const auto perSecond = static_cast<std::size_t>(packets * framesPerPacket * 320);
    if (kit.pcmBytes != 2 * static_cast<std::size_t>(state.iterations()) * perSecond)
        state.SkipWithError("the microphone path lost audio");
    if (directTime.count() > 0)
        state.counters["ratio"] = std::chrono::duration<double>(kitTime) / std::chrono::duration<double>(directTime);
}

BENCHMARK(DriverOverManager)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::RatioCounterReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    if (const auto ratio = reporter.medianRatio("DriverOverManager"))
        std::printf("Camera-glasses microphone path over the device manager alone: ratio %.3f (target at most 1.1)\n",
                    *ratio);
    return 0;
}
