// One second of AR99 microphone audio (50 notifications of one 48-byte frame) through the driver's handleOpusData,
// its decoder on the main loop to the device manager's handleGlassesPcm and the host's "mic_pcm" events,
// against libopus decoding the same packets directly. The driver is connected to the simulated glasses first.
// Prints the ratio of the two (both timed in turn in every iteration; the median of the repetitions).
#include "support/KitTestEnvironment.hpp"
#include "vorlen/ar99/Ar99.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/sim/peers/ar99/Ar99Peer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include "OpusMicBench.hpp"
#include "RatioReport.hpp"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

using bench::secondOfOpus;
constexpr std::size_t frames = bench::opusPacketsPerSecond;

// The driver connected to the simulated glasses, decoding as it does by default, a host that wants PCM.
class KitPath {
public:
    KitPath()
    {
        DeviceStore::shared().set("bluetooth", "should_send_pcm", true);
        Bridge::addEventSink([this](const std::string& name, const nlohmann::json& body) {
            if (name != "mic_pcm")
                return;
            const std::vector<std::uint8_t>& pcm = body["pcm"].get_binary();
            // The first second must be what libopus makes of it, or the path measured is not the real one.
            if (delivered < frames && pcm != secondOfOpus().referencePcm[delivered])
                wrong = true;
            ++delivered;
        });
        driver = ar99::Ar99::create({.host = DeviceManager::shared()->driverHost()});
        driver->connectById("");
        ready = env.loop().advanceUntil(
            [] {
                const auto booted = DeviceStore::shared().get("glasses", "fullyBooted");
                return booted && booted->is_boolean() && booted->get<bool>();
            },
            5s);
        for (const auto& packet : secondOfOpus().packets) {
            std::vector<std::uint8_t> frame{0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00};
            frame.insert(frame.end(), packet.begin(), packet.end());
            notifications_.push_back(std::move(frame));
        }
    }
    ~KitPath()
    {
        driver.reset();
        env.retireDeviceManager();
    }

    // Returns once every block of the second reached the host, or marks the path stalled after ten seconds.
    void second()
    {
        const auto target = delivered + frames;
        for (const auto& n : notifications_)
            driver->handleOpusData(n);
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (delivered < target && !stalled) {
            env.loop().poll();
            stalled = std::chrono::steady_clock::now() > giveUp;
        }
    }

    testing::KitTestEnvironment env;
    std::unique_ptr<peers::Ar99Peer> peer = std::make_unique<peers::Ar99Peer>(env.world());
    std::shared_ptr<ar99::Ar99> driver;
    bool ready = false;
    std::size_t delivered = 0;
    bool wrong = false;
    bool stalled = false;

private:
    std::vector<std::vector<std::uint8_t>> notifications_;
};

void KitOverCodec(benchmark::State& state)
{
    KitPath kit;
    if (!bench::timeKitOverCodec(state, kit))
        return;
    if (kit.stalled)
        state.SkipWithError("the microphone audio did not reach the host");
    else if (kit.wrong)
        state.SkipWithError("the microphone path changed the audio");
}

BENCHMARK(KitOverCodec);

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::RatioCounterReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    if (const auto ratio = reporter.medianRatio("KitOverCodec"))
        std::printf("AR99 microphone path over direct libopus: ratio %.3f (target at most 1.3)\n", *ratio);
    return 0;
}
