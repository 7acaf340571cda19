// One second of NIMO microphone audio (50 packets of one 40-byte Opus frame, 16 kHz mono) through the driver's
// handleMicPacket to the device manager's handleGlassesPcm and the host's "mic_pcm" events, against libopus
// decoding the same packets directly. The driver is connected to the simulated glasses first. Prints the ratio of
// the two (both timed in turn in every iteration; the median of the repetitions).
#include "support/KitTestEnvironment.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/nimo/Nimo.hpp"
#include "vorlen/sim/peers/nimo/NimoPeer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include "OpusMicBench.hpp"
#include "RatioReport.hpp"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

using bench::secondOfOpus;

// The microphone packets as the glasses notify them: one entry per packet, right arm.
std::vector<std::vector<std::uint8_t>> micPackets()
{
    std::vector<std::vector<std::uint8_t>> out;
    std::uint16_t sequence = 0;
    for (const auto& opus : secondOfOpus().packets) {
        std::vector<std::uint8_t> entry(8, 0);
        entry[3] = static_cast<std::uint8_t>(opus.size());
        entry.insert(entry.end(), opus.begin(), opus.end());
        std::vector<std::uint8_t> body{std::uint8_t(sequence & 0xFF), std::uint8_t(sequence >> 8), 1, 0,
                                       std::uint8_t(entry.size())};
        ++sequence;
        body.insert(body.end(), entry.begin(), entry.end());
        std::vector<std::uint8_t> packet{0x52, 3, std::uint8_t(body.size() & 0xFF), std::uint8_t(body.size() >> 8)};
        packet.insert(packet.end(), body.begin(), body.end());
        out.push_back(std::move(packet));
    }
    return out;
}

// The driver connected to the simulated glasses, the microphone on, a host that wants PCM.
class KitPath {
public:
    KitPath()
    {
        nimo::installDriver();
        DeviceStore::shared().set("bluetooth", "should_send_pcm", true);
        Bridge::addEventSink([this](const std::string& name, const nlohmann::json& body) {
            if (name == "mic_pcm")
                pcmBytes += body["pcm"].get_binary().size();
        });
        peer->advertiseName();
        DeviceManager::shared()->initSGC("NIMO");
        driver = std::dynamic_pointer_cast<nimo::Nimo>(DeviceManager::shared()->sgc());
        driver->connectById("NIMO_BENCH");
        ready = env.loop().advanceUntil(
            [] {
                const auto booted = DeviceStore::shared().get("glasses", "fullyBooted");
                return booted && booted->is_boolean() && booted->get<bool>();
            },
            20s);
        driver->setMicEnabled(true);
        env.loop().advance(100ms);
    }
    ~KitPath()
    {
        driver.reset();
        env.retireDeviceManager();
    }

    void second()
    {
        for (const auto& packet : packets_)
            driver->handleMicPacket(packet);
    }

    testing::KitTestEnvironment env;
    std::unique_ptr<peers::NimoPeer> peer = std::make_unique<peers::NimoPeer>(env.world(), "NIMO_BENCH");
    std::shared_ptr<nimo::Nimo> driver;
    bool ready = false;
    std::size_t pcmBytes = 0;

private:
    std::vector<std::vector<std::uint8_t>> packets_ = micPackets();
};

void KitOverCodec(benchmark::State& state)
{
    KitPath kit;
    if (bench::timeKitOverCodec(state, kit) &&
        kit.pcmBytes != static_cast<std::size_t>(state.iterations()) * bench::opusPacketsPerSecond * 640)
        state.SkipWithError("the microphone path lost audio");
}

BENCHMARK(KitOverCodec);

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::RatioCounterReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    if (const auto ratio = reporter.medianRatio("KitOverCodec"))
        std::printf("NIMO microphone path over direct libopus: ratio %.3f (target at most 1.5)\n", *ratio);
    return 0;
}
