// A 400 x 200 JPEG drawn as a G2 layout bitmap (one decode, one grey rendering, four tiles encoded as 4-bit
// bitmaps) against decoding the same JPEG alone. Prints the ratio of the two.
#include "vorlen/g2/display/G2Bitmap.hpp"
#include "vorlen/platform/image/ImageDecoder.hpp"
#include "vorlen/platform/image/JpegEncoder.hpp"

#include "RatioReport.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace vorlen;

// Encoded once, on the first call, and kept for the process. Both benchmarks fetch it before their
// timed loop, so the encoding is never measured and both work on the same bytes.
const std::vector<std::uint8_t>& jpeg()
{
    static const auto data = [] {
        auto bitmap = image::Bitmap::filled(400, 200, image::PixelFormat::rgb8);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 400; ++x) {
                // Rows follow each other without padding, three bytes a pixel: x = 10, y = 2
                // starts at (2 * 400 + 10) * 3 = 2430.
                auto* p = bitmap.pixels.data() + (static_cast<std::size_t>(y) * 400 + x) * 3;
                p[0] = static_cast<std::uint8_t>(x * 255 / 399);
                p[1] = static_cast<std::uint8_t>(y * 255 / 199);
                // Blue wraps at 256 where red and green run once from 0 to 255: the last pixel has
                // (399 + 199) % 256 = 86.
                p[2] = static_cast<std::uint8_t>((x + y) % 256);
            }
        return *image::encodeJpeg(bitmap, 0.8);
    }();
    return data;
}

void LayoutBitmap(benchmark::State& state)
{
    const auto& data = jpeg();
    for (auto _ : state) {
        const auto grey = g2::G2Bitmap::renderGrayscale(data, 400, 200);
        // The offsets split the 400 x 200 picture into four 200 x 100 quarters without overlap.
        // Only the first needs to name std::pair; the others take its type.
        for (const auto [dx, dy] : {std::pair{0, 0}, {200, 0}, {0, 100}, {200, 100}}) {
            auto bmp = g2::G2Bitmap::build4BitBmpTile(*grey, 400, dx, dy, 200, 100);
            benchmark::DoNotOptimize(bmp);
        }
    }
}

void DecodeOnly(benchmark::State& state)
{
    const auto& data = jpeg();
    for (auto _ : state) {
        auto bitmap = image::decodeImage(data);
        benchmark::DoNotOptimize(bitmap);
    }
}

BENCHMARK(LayoutBitmap);
BENCHMARK(DecodeOnly);

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::TimeReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    // Both names must match the registered functions. The target is only printed: a ratio above it
    // still exits with 0.
    if (const auto ratio = reporter.ratio("LayoutBitmap", "DecodeOnly"))
        std::printf("G2 layout bitmap/decode ratio: %.3f (target at most 1.5)\n", *ratio);
    return 0;
}
