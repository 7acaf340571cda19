// One second of glasses microphone audio (100 LC3 frames of 10 ms at 16 kHz,
// 40-byte frames from the glasses) through the device manager's microphone path
// to the host's "mic_pcm" and "mic_lc3" events (60-byte frames), against liblc3
// decoding and encoding the same frames directly. Prints the ratio of the two
// (both timed in turn in every iteration; the median of the repetitions).
#include "vorlen/audio/PcmConverter.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include "RatioReport.hpp"

#include <benchmark/benchmark.h>
#include <lc3.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

using namespace vorlen;

namespace {

constexpr int glassesFrameBytes = 40;
constexpr int hostFrameBytes = 60;
constexpr int frames = 100; // one second

const std::vector<std::uint8_t>& secondOfLc3()
{
    static const std::vector<std::uint8_t> lc3 = [] {
        std::vector<std::uint8_t> pcm;
        for (int i = 0; i < 160 * frames; ++i) {
            auto v = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * i / 16000.0) +
                                               3000 * std::sin(2 * std::numbers::pi * 3100 * i / 16000.0));
            pcm.push_back(static_cast<std::uint8_t>(v & 0xff));
            pcm.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
        }
        PcmConverter enc;
        return enc.encode(pcm, glassesFrameBytes);
    }();
    return lc3;
}

struct DirectCodec {
    std::vector<char> decMem = std::vector<char>(lc3_decoder_size(10000, 16000));
    std::vector<char> encMem = std::vector<char>(lc3_encoder_size(10000, 16000));
    lc3_decoder_t dec = lc3_setup_decoder(10000, 16000, 0, decMem.data());
    lc3_encoder_t enc = lc3_setup_encoder(10000, 16000, 0, encMem.data());
    std::vector<std::int16_t> pcm = std::vector<std::int16_t>(160 * frames);
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(hostFrameBytes * frames);

    void second(const std::vector<std::uint8_t>& lc3)
    {
        for (int f = 0; f < frames; ++f)
            lc3_decode(dec, lc3.data() + f * glassesFrameBytes, glassesFrameBytes, LC3_PCM_FORMAT_S16,
                       pcm.data() + f * 160, 1);
        for (int f = 0; f < frames; ++f)
            lc3_encode(enc, LC3_PCM_FORMAT_S16, pcm.data() + f * 160, 1, hostFrameBytes,
                       out.data() + f * hostFrameBytes);
        benchmark::DoNotOptimize(out.data());
    }
};

// The device manager on the calling thread's main loop, with a host that wants both events.
class KitPath {
public:
    explicit KitPath(std::size_t framesPerPacket) : packetBytes_(framesPerPacket * glassesFrameBytes)
    {
        Runtime::shared().adoptCurrentThread();
        DeviceStore::resetShared();
        Bridge::resetForTesting();
        auto& store = DeviceStore::shared();
        store.apply("bluetooth", "should_send_pcm", true);
        store.apply("bluetooth", "should_send_lc3", true);
        store.apply("bluetooth", "lc3_frame_size", hostFrameBytes);
        Bridge::addEventSink([this](const std::string& name, const nlohmann::json& body) {
            if (name == "mic_pcm")
                pcmBytes += body["pcm"].get_binary().size();
            else if (name == "mic_lc3")
                lc3Bytes += body["lc3"].get_binary().size();
        });
        manager_ = DeviceManager::shared();
    }
    ~KitPath()
    {
        manager_.reset();
        DeviceManager::resetShared();
        Bridge::resetForTesting();
        DeviceStore::resetShared();
    }

    void second(const std::vector<std::uint8_t>& lc3)
    {
        for (std::size_t offset = 0; offset < lc3.size(); offset += packetBytes_)
            manager_->handleGlassesMicData(std::span(lc3).subspan(offset, packetBytes_), glassesFrameBytes,
                                           sequence_++);
    }
    bool lostAudio(std::int64_t seconds) const
    {
        return pcmBytes != static_cast<std::size_t>(seconds) * frames * 320 ||
               lc3Bytes != static_cast<std::size_t>(seconds) * frames * hostFrameBytes;
    }

    std::size_t pcmBytes = 0;
    std::size_t lc3Bytes = 0;

private:
    std::size_t packetBytes_;
    std::int64_t sequence_ = 0;
    std::shared_ptr<DeviceManager> manager_;
};

// Frames per glasses packet: one (the finest split) or five (200-byte notifications).
void KitMicPath(benchmark::State& state)
{
    KitPath kit(static_cast<std::size_t>(state.range(0)));
    const auto& lc3 = secondOfLc3();
    for (auto _ : state)
        kit.second(lc3);
    if (kit.lostAudio(state.iterations()))
        state.SkipWithError("the microphone path lost audio");
}

void DirectLiblc3(benchmark::State& state)
{
    DirectCodec codec;
    const auto& lc3 = secondOfLc3();
    for (auto _ : state)
        codec.second(lc3);
}

// Both in turn within every iteration, so that a busy machine slows them alike;
// the counter "ratio" is the kit's time over the codec's.
void KitOverCodec(benchmark::State& state)
{
    KitPath kit(static_cast<std::size_t>(state.range(0)));
    DirectCodec codec;
    const auto& lc3 = secondOfLc3();
    Clock::duration kitTime{}, codecTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kit.second(lc3);
        const auto t1 = Clock::now();
        codec.second(lc3);
        const auto t2 = Clock::now();
        kitTime += t1 - t0;
        codecTime += t2 - t1;
    }
    if (kit.lostAudio(state.iterations()))
        state.SkipWithError("the microphone path lost audio");
    if (codecTime.count() > 0)
        state.counters["ratio"] = toSeconds(kitTime) / toSeconds(codecTime);
}

BENCHMARK(KitMicPath)->Arg(1)->Arg(5);
BENCHMARK(DirectLiblc3);
BENCHMARK(KitOverCodec)->Arg(1)->Arg(5);

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::RatioCounterReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    for (const auto& [name, values] : reporter.ratios)
        std::printf("Microphone path %s over direct liblc3: ratio %.3f (target at most 1.5)\n", name.c_str(),
                    vorlen::bench::median(values));
    return 0;
}
