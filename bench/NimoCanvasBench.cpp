// The bitmap object of a full 500 x 220 grey image (gradient plus noise): packing, the run-length code and zlib,
// against zlib's compress2 of the same packed pixels alone. Prints the ratio of the two: packing and the
// run-length code together should cost no more than the zlib pass.
#include "vorlen/nimo/NimoCanvasCodec.hpp"

#include "RatioReport.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <random>

namespace {

using vorlen::nimo::Bytes;
using vorlen::nimo::NimoCanvasCodec;

const Bytes& image()
{
    static const Bytes grey = [] {
        Bytes g(500 * 220);
        std::mt19937 noise(7);
        std::uniform_int_distribution<int> jitter(-24, 24);
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 500; ++x)
                g[static_cast<std::size_t>(y * 500 + x)] =
                    static_cast<std::uint8_t>(std::clamp(x * 255 / 499 + jitter(noise), 0, 255));
        return g;
    }();
    return grey;
}

void BitmapObject(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NimoCanvasCodec::bitmap(0, 0, 500, 220, image()));
}
BENCHMARK(BitmapObject);

void PackAndRunLength(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NimoCanvasCodec::rle(NimoCanvasCodec::pack2(image())));
}
BENCHMARK(PackAndRunLength);

void ZlibOfPackedPixels(benchmark::State& state)
{
    const Bytes packed = NimoCanvasCodec::pack2(image());
    Bytes out(compressBound(static_cast<uLong>(packed.size())));
    for (auto _ : state) {
        uLongf length = static_cast<uLongf>(out.size());
        compress2(out.data(), &length, packed.data(), static_cast<uLong>(packed.size()), 6);
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(ZlibOfPackedPixels);

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::TimeReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    if (const auto ratio = reporter.ratio("BitmapObject", "ZlibOfPackedPixels"))
        std::printf("NIMO canvas bitmap/zlib ratio: %.3f (target at most 2)\n", *ratio);
    return 0;
}
