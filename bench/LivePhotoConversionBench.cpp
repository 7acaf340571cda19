// A 4032 x 3024 AVIF photo from the camera glasses with IMU text in its Exif item, converted to a JPEG that keeps
// the text, against what the conversion cannot avoid: libavif's decode and one libjpeg-turbo encode of the same
// pixels at the same quality. Both run in turn in every iteration; the ratio is the median over the repetitions.
#include "platform/image/AvifTestData.hpp"

#include "vorlen/live/media/BlePhotoUploadService.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/image/Exif.hpp"
#include "vorlen/platform/image/ImageDecoder.hpp"

#include "RatioReport.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <random>
#include <thread>

#include <avif/avif.h>
#include <jpeglib.h>

namespace {

using namespace vorlen;
using live::BlePhotoUploadService;

// The check before the timed loop compares this text with the one read back from the JPEG as a
// whole string, so a single changed character fails the run; nothing here parses it as JSON.
const std::string imu = R"({"timestamp":1704200645000,"accel":[0.012,-9.807,0.214],"gyro":[0.001,-0.002,0.0005],)"
                        R"("mag":[21.5,-4.2,38.9],"quat":[0.999,0.001,-0.012,0.031]})";

// A picture with texture (smooth gradients and grain), so that the AV1 decoder does the work a photo gives it.
const std::vector<std::uint8_t>& photo()
{
    // Built once, on the first call. That call comes from the check in the benchmark function,
    // before any clock is read, so drawing and encoding the picture never count in either time.
    static const std::vector<std::uint8_t> file = [] {
        auto bitmap = image::Bitmap::filled(4032, 3024, image::PixelFormat::rgb8);
        // A fixed seed gives the same grain in every run, so ratios from different runs are for
        // the same picture.
        std::mt19937 random(1);
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x) {
                auto* p = bitmap.pixels.data() + y * bitmap.stride() + x * 3;
                const int grain = static_cast<int>(random() % 24);
                // The sum can pass 255 and then wraps to a dark value: at x = 4031 the gradient is
                // 254, and with grain 23 the sum 277 becomes 21.
                p[0] = static_cast<std::uint8_t>((x * 255 / bitmap.width + grain) & 0xFF);
                p[1] = static_cast<std::uint8_t>((y * 255 / bitmap.height + grain) & 0xFF);
                // Diagonal bands 32 pixels wide: x + y = 40 gives 1, so 200, and x + y = 70 gives
                // 2, so 60. With grain the most is 223, so no mask is needed.
                p[2] = static_cast<std::uint8_t>(((x + y) / 32 % 2 ? 200 : 60) + grain);
            }
        image::ExifProperties exif;
        exif.userComment = imu;
        auto item = image::exif::app1Payload(exif, bitmap.width, bitmap.height);
        return image::test::writeAvif(bitmap, {.exif = std::move(item), .fast = true});
    }();
    return file;
}

// Returns 0 when the conversion gives no JPEG; otherwise the size, which the timed loop passes to
// DoNotOptimize so that the work is kept.
std::size_t convert()
{
    std::string error;
    std::vector<std::string> lines;
    const auto jpeg = BlePhotoUploadService::convertToJpegPreservingExif(photo(), error, lines);
    return jpeg ? jpeg->size() : 0;
}

// libavif's decode to 8-bit RGB with the decoder threads the kit uses, then one libjpeg-turbo encode at quality 90.
std::size_t baseline()
{
    const auto& file = photo();
    avifDecoder* decoder = avifDecoderCreate();
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1,
    // and 16 cores into 8.
    decoder->maxThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    avifImage* image = avifImageCreateEmpty();
    std::size_t size = 0;
    if (avifDecoderReadMemory(decoder, image, file.data(), file.size()) == AVIF_RESULT_OK) {
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_RGB;
        rgb.depth = 8;
        // The width is widened to size_t before the product; a full photo takes 4032 * 3024 * 3 =
        // 36,578,304 bytes.
        std::vector<std::uint8_t> pixels(std::size_t{image->width} * image->height * 3);
        rgb.pixels = pixels.data();
        // Rows have no padding, 12,096 bytes each here; the scanline loop below finds its rows by
        // the same stride.
        rgb.rowBytes = image->width * 3;
        if (avifImageYUVToRGB(image, &rgb) == AVIF_RESULT_OK) {
            jpeg_compress_struct cinfo;
            jpeg_error_mgr errors;
            // The error handler must be in place before jpeg_create_compress, which already
            // reports through it.
            cinfo.err = jpeg_std_error(&errors);
            jpeg_create_compress(&cinfo);
            unsigned char* out = nullptr;
            unsigned long outSize = 0;
            // With a null buffer and size 0 the library allocates the output itself and grows it
            // as needed; the caller frees it with free.
            jpeg_mem_dest(&cinfo, &out, &outSize);
            cinfo.image_width = image->width;
            cinfo.image_height = image->height;
            cinfo.input_components = 3;
            cinfo.in_color_space = JCS_RGB;
            // The defaults depend on in_color_space, so that is set first; they also set a quality
            // of their own, so jpeg_set_quality has to follow.
            jpeg_set_defaults(&cinfo);
            jpeg_set_quality(&cinfo, 90, TRUE);
            jpeg_start_compress(&cinfo, TRUE);
            while (cinfo.next_scanline < cinfo.image_height) {
                JSAMPROW row = pixels.data() + std::size_t{cinfo.next_scanline} * rgb.rowBytes;
                jpeg_write_scanlines(&cinfo, &row, 1);
            }
            // Finishing writes out the last data and sets out and outSize; before this call the
            // size is not valid.
            jpeg_finish_compress(&cinfo);
            jpeg_destroy_compress(&cinfo);
            size = outSize;
            std::free(out);
        }
    }
    avifImageDestroy(image);
    avifDecoderDestroy(decoder);
    return size;
}

void ConversionOverDecodeAndEncode(benchmark::State& state)
{
    {
        std::string error;
        std::vector<std::string> lines;
        const auto jpeg = BlePhotoUploadService::convertToJpegPreservingExif(photo(), error, lines);
        const auto info = jpeg ? image::readImageInfo(*jpeg) : std::nullopt;
        if (!info || info->width() != 4032 || info->userComment != imu) {
            state.SkipWithError("the conversion lost the picture or its IMU text");
            return;
        }
    }
    // The braces start both sums at zero; a duration declared without them would hold an
    // indeterminate value.
    Clock::duration kit{}, plain{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(convert());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(baseline());
        const auto t2 = Clock::now();
        kit += t1 - t0;
        plain += t2 - t1;
    }
    // A ratio of sums, not a mean of ratios: 3.6 s against 3.0 s over the three iterations gives
    // 1.2.
    state.counters["ratio"] = toSeconds(kit) / toSeconds(plain);
    state.counters["kit_ms"] = toSeconds(kit) * 1000 / static_cast<double>(state.iterations());
    state.counters["plain_ms"] = toSeconds(plain) * 1000 / static_cast<double>(state.iterations());
}

// The iteration count is fixed, so each side runs 3 * 5 = 15 times; the time the library reports
// for an iteration covers both sides together.
BENCHMARK(ConversionOverDecodeAndEncode)->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    vorlen::bench::RatioCounterReporter reporter;
    vorlen::bench::runBenchmarks(argc, argv, reporter);
    if (const auto ratio = reporter.medianRatio("ConversionOverDecodeAndEncode"))
        std::printf("AVIF photo conversion: ratio %.3f (target at most 1.25)\n", *ratio);
    return 0;
}
