// One second of glasses microphone audio (100 LC3 frames of 10 ms at 16 kHz,
// 40-byte frames from the glasses) through the device manager's microphone path
// to the host's "mic_pcm" and "mic_lc3" events (60-byte frames), against liblc3
// decoding and encoding the same frames directly. Prints the ratio of the two.
#include "manager/GlassesMicAudio.hpp"
#include "platform/TestLoop.hpp"
#include "utils/Bridge.hpp"
#include "utils/DeviceStore.hpp"

#include <benchmark/benchmark.h>
#include <lc3.h>

#include <cmath>
#include <cstdio>
#include <map>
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
            auto v = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * i / 16000.0)
                                               + 3000 * std::sin(2 * std::numbers::pi * 3100 * i / 16000.0));
            pcm.push_back(static_cast<std::uint8_t>(v & 0xff));
            pcm.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
        }
        PcmConverter enc;
        return enc.encode(pcm, glassesFrameBytes);
    }();
    return lc3;
}

// Frames per glasses packet: one (the finest split) or five (200-byte notifications).
void KitMicPath(benchmark::State& state)
{
    const auto framesPerPacket = static_cast<std::size_t>(state.range(0));
    TestLoop loop;
    DeviceStore::resetShared();
    Bridge::resetForTesting();
    auto& store = DeviceStore::shared();
    store.apply("bluetooth", "should_send_pcm", true);
    store.apply("bluetooth", "should_send_lc3", true);
    store.apply("bluetooth", "lc3_frame_size", hostFrameBytes);
    store.apply("bluetooth", "currentMic", "glasses");
    std::size_t pcmBytes = 0, lc3Bytes = 0;
    Bridge::addEventSink([&](const std::string& name, const nlohmann::json& body) {
        if (name == "mic_pcm")
            pcmBytes += body["pcm"].get_binary().size();
        else if (name == "mic_lc3")
            lc3Bytes += body["lc3"].get_binary().size();
    });
    GlassesMicAudio audio([] { return nullptr; }, [] { return false; });
    const auto& lc3 = secondOfLc3();
    const std::size_t packetBytes = framesPerPacket * glassesFrameBytes;
    std::int64_t sequence = 0;
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < lc3.size(); offset += packetBytes)
            audio.handleGlassesMicData(std::span(lc3).subspan(offset, packetBytes), glassesFrameBytes, sequence++);
    }
    if (pcmBytes != static_cast<std::size_t>(state.iterations()) * frames * 320
        || lc3Bytes != static_cast<std::size_t>(state.iterations()) * frames * hostFrameBytes)
        state.SkipWithError("the microphone path lost audio");
    Bridge::resetForTesting();
    DeviceStore::resetShared();
}

void DirectLiblc3(benchmark::State& state)
{
    const auto& lc3 = secondOfLc3();
    std::vector<char> decMem(lc3_decoder_size(10000, 16000)), encMem(lc3_encoder_size(10000, 16000));
    auto dec = lc3_setup_decoder(10000, 16000, 0, decMem.data());
    auto enc = lc3_setup_encoder(10000, 16000, 0, encMem.data());
    std::vector<std::int16_t> pcm(160 * frames);
    std::vector<std::uint8_t> out(hostFrameBytes * frames);
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f)
            lc3_decode(dec, lc3.data() + f * glassesFrameBytes, glassesFrameBytes, LC3_PCM_FORMAT_S16,
                       pcm.data() + f * 160, 1);
        for (int f = 0; f < frames; ++f)
            lc3_encode(enc, LC3_PCM_FORMAT_S16, pcm.data() + f * 160, 1, hostFrameBytes,
                       out.data() + f * hostFrameBytes);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(KitMicPath)->Arg(1)->Arg(5);
BENCHMARK(DirectLiblc3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
                perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perIteration;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto direct = reporter.perIteration.find("DirectLiblc3");
    for (const char* name : {"KitMicPath/1", "KitMicPath/5"}) {
        auto kit = reporter.perIteration.find(name);
        if (kit != reporter.perIteration.end() && direct != reporter.perIteration.end() && direct->second > 0)
            std::printf("Microphone path %s / direct liblc3 ratio: %.3f (target at most 1.5)\n", name,
                        kit->second / direct->second);
    }
    benchmark::Shutdown();
    return 0;
}
