// One second of AR99 microphone notifications (50 frames of 48 bytes) through the kit's Opus framing and
// decoding, against libopus decoding the 50 packets directly. Prints the ratio of the two.
#include "vorlen/ar99/Ar99OpusDecoder.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include "RatioReport.hpp"

#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <numbers>
#include <vector>

namespace {

constexpr int frames = 50;

// The framing runs where it is posted, so the measurement holds no thread hand-off.
class InlineWorker final : public vorlen::ar99::Ar99SerialWorker {
public:
    void post(std::function<void()> work) override { work(); }
};

const std::vector<std::vector<std::uint8_t>>& packets()
{
    static const std::vector<std::vector<std::uint8_t>> all = [] {
        int error = 0;
        OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
        opus_encoder_ctl(encoder, OPUS_SET_BITRATE(16000));
        opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
        std::vector<std::vector<std::uint8_t>> out;
        for (int f = 0; f < frames; ++f) {
            std::vector<opus_int16> pcm(320);
            for (int i = 0; i < 320; ++i)
                pcm[static_cast<std::size_t>(i)] =
                    static_cast<opus_int16>(12000 * std::sin(2 * std::numbers::pi * 440 * (f * 320 + i) / 16000.0) +
                                            3000 * std::sin(2 * std::numbers::pi * 3100 * (f * 320 + i) / 16000.0));
            std::vector<std::uint8_t> packet(400);
            const int size = opus_encode(encoder, pcm.data(), 320, packet.data(), 400);
            packet.resize(static_cast<std::size_t>(size));
            out.push_back(packet);
        }
        opus_encoder_destroy(encoder);
        return out;
    }();
    return all;
}

void KitFramingAndDecode(benchmark::State& state)
{
    vorlen::TestLoop loop;
    std::vector<std::vector<std::uint8_t>> notifications;
    for (const auto& packet : packets()) {
        std::vector<std::uint8_t> frame{0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00};
        frame.insert(frame.end(), packet.begin(), packet.end());
        notifications.push_back(frame);
    }
    std::size_t bytes = 0;
    auto decoder = vorlen::ar99::Ar99OpusPcmDecoder::create([&bytes](const auto& pcm) { bytes += pcm.size(); },
                                                            std::make_shared<InlineWorker>());
    for (auto _ : state) {
        for (const auto& n : notifications)
            decoder->submitBleNotify(n);
        loop.poll();
        benchmark::DoNotOptimize(bytes);
    }
}

void DirectLibopus(benchmark::State& state)
{
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(16000, 1, &error);
    std::vector<opus_int16> pcm(5760);
    for (auto _ : state) {
        for (const auto& packet : packets())
            benchmark::DoNotOptimize(
                opus_decode(decoder, packet.data(), static_cast<opus_int32>(packet.size()), pcm.data(), 5760, 0));
        benchmark::DoNotOptimize(pcm.data());
    }
    opus_decoder_destroy(decoder);
}

BENCHMARK(KitFramingAndDecode);
BENCHMARK(DirectLibopus);

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::TimeReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    if (const auto ratio = reporter.ratio("KitFramingAndDecode", "DirectLibopus"))
        std::printf("AR99 Opus kit/direct ratio: %.3f (target at most 1.5)\n", *ratio);
    return 0;
}
