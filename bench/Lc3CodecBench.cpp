// The kit's LC3 decode and re-encode of one second of 16 kHz audio against
// liblc3 called directly on the same frames. Prints the ratio of the two.
#include "vorlen/audio/PcmConverter.hpp"

#include "RatioReport.hpp"

#include <benchmark/benchmark.h>
#include <lc3.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using vorlen::PcmConverter;

namespace {

// 40 bytes every 10 ms make 32 kbit/s.
constexpr int frameBytes = 40;
constexpr int frames = 100; // one second of 10 ms frames

const std::vector<std::uint8_t>& secondOfLc3()
{
    static const std::vector<std::uint8_t> lc3 = [] {
        std::vector<std::uint8_t> pcm;
        // 160 samples are 10 ms at 16 kHz, so the loop makes 16000 samples, or 32000 bytes, which
        // fill exactly 100 frames.
        for (int i = 0; i < 160 * frames; ++i) {
            // The two amplitudes add up to at most 15000, so the sum always fits 16 bits.
            auto v = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * i / 16000.0) +
                                               3000 * std::sin(2 * std::numbers::pi * 3100 * i / 16000.0));
            // Low byte first: -2 becomes FE FF.
            pcm.push_back(static_cast<std::uint8_t>(v & 0xff));
            pcm.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
        }
        PcmConverter enc;
        return enc.encode(pcm, frameBytes);
    }();
    return lc3;
}

void KitDecodeAndReencode(benchmark::State& state)
{
    // Made outside the loop, as the direct path's decoder and encoder are, so neither side's setup
    // is timed.
    PcmConverter codec;
    const auto& lc3 = secondOfLc3();
    for (auto _ : state) {
        auto pcm = codec.decode(lc3, frameBytes);
        // Must stay the same 60 bytes a frame as in DirectLiblc3, or the two would encode at
        // different bit rates.
        auto again = codec.encode(pcm, 60);
        benchmark::DoNotOptimize(again.data());
    }
}

void DirectLiblc3(benchmark::State& state)
{
    const auto& lc3 = secondOfLc3();
    // liblc3 allocates nothing itself: its state lives in these buffers, which must outlive dec
    // and enc. Sizes are asked for with the frame length in microseconds and the sample rate.
    std::vector<char> decMem(lc3_decoder_size(10000, 16000)), encMem(lc3_encoder_size(10000, 16000));
    auto dec = lc3_setup_decoder(10000, 16000, 0, decMem.data());
    auto enc = lc3_setup_encoder(10000, 16000, 0, encMem.data());
    std::vector<std::int16_t> pcm(160);
    std::vector<std::uint8_t> out(60 * frames);
    for (auto _ : state) {
        // One frame at a time through the same 160-sample buffer: frame 2 is read at byte 80 and
        // written at byte 120.
        for (int f = 0; f < frames; ++f) {
            lc3_decode(dec, lc3.data() + f * frameBytes, frameBytes, LC3_PCM_FORMAT_S16, pcm.data(), 1);
            lc3_encode(enc, LC3_PCM_FORMAT_S16, pcm.data(), 1, 60, out.data() + f * 60);
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(KitDecodeAndReencode);
BENCHMARK(DirectLiblc3);

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::TimeReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    if (const auto ratio = reporter.ratio("KitDecodeAndReencode", "DirectLiblc3"))
        std::printf("LC3 kit/direct ratio: %.3f (target at most 1.3)\n", *ratio);
    return 0;
}
