#pragma once
// What the microphone benchmarks share: one second of the glasses' Opus, libopus decoding it directly, and the loop
// that times a kit path against that decoding in turn.
#include "support/OpusFixtures.hpp"

#include <benchmark/benchmark.h>
#include <opus.h>

#include <chrono>
#include <vector>

namespace vorlen::bench {

inline constexpr int opusPacketsPerSecond = 50;

inline const testing::OpusFixture& secondOfOpus()
{
    static const testing::OpusFixture fixture = testing::opusTone(opusPacketsPerSecond);
    return fixture;
}

struct DirectCodec {
    DirectCodec()
    {
        int error = OPUS_OK;
        decoder = opus_decoder_create(16000, 1, &error);
    }
    ~DirectCodec() { opus_decoder_destroy(decoder); }
    DirectCodec(const DirectCodec&) = delete;
    DirectCodec& operator=(const DirectCodec&) = delete;

    void second()
    {
        for (const auto& packet : secondOfOpus().packets)
            benchmark::DoNotOptimize(
                opus_decode(decoder, packet.data(), static_cast<opus_int32>(packet.size()), pcm.data(), 640, 0));
        benchmark::DoNotOptimize(pcm.data());
    }

    OpusDecoder* decoder = nullptr;
    std::vector<opus_int16> pcm = std::vector<opus_int16>(640);
};

// Times `kit.second()` and the direct decoding in turn in every iteration and sets the "ratio" counter. Real time:
// the kit's own clock is virtual here. False, with the run skipped, when the kit's glasses did not connect.
template <typename Kit> bool timeKitOverCodec(benchmark::State& state, Kit& kit)
{
    if (!kit.ready) {
        state.SkipWithError("the glasses did not connect");
        return false;
    }
    DirectCodec codec;
    std::chrono::steady_clock::duration kitTime{}, codecTime{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        kit.second();
        const auto t1 = std::chrono::steady_clock::now();
        codec.second();
        const auto t2 = std::chrono::steady_clock::now();
        kitTime += t1 - t0;
        codecTime += t2 - t1;
    }
    if (codecTime.count() > 0)
        state.counters["ratio"] = std::chrono::duration<double>(kitTime) / std::chrono::duration<double>(codecTime);
    return true;
}

} // namespace vorlen::bench
