/*
 * Decodes JPEG, PNG and AVIF pictures, nearly all built in memory, and compares size, pixel
 * format, colours and metadata with what went in. The main fixture is a picture of four coloured
 * quadrants: after an orientation is applied, the order of the colours tells which turn or mirror
 * took place, even after lossy coding. readImageInfo reports what the headers claim, while
 * decodeImage must also find sound picture data, so several tests call both on the same bytes. The
 * rest feed cut, patched or randomly damaged files, where the answer has to be an empty result or
 * a valid bitmap.
 */
#include "vorlen/platform/image/ImageDecoder.hpp"
#include "vorlen/platform/image/JpegEncoder.hpp"

#include "AvifTestData.hpp"
#include "ImageTestData.hpp"
#include "vorlen/platform/image/Exif.hpp"

#include <gtest/gtest.h>

#include <cstdio> // jpeglib.h needs FILE
#include <fstream>
#include <random>

#include <jpeglib.h>

using namespace vorlen::image;
using namespace vorlen::image::test;

namespace {

// Uses EXPECT because the fatal ASSERT macros return without a value and so need a void function.
// When encoding fails, the test is marked failed and the caller goes on with an empty vector.
std::vector<std::uint8_t> jpegOf(const Bitmap& b, std::optional<ExifProperties> exif = std::nullopt)
{
    auto bytes = encodeJpeg(b, 0.95, exif);
    EXPECT_TRUE(bytes);
    return bytes.value_or(std::vector<std::uint8_t>{});
}

struct QuadrantCase {
    int orientation;
    std::array<Rgb, 4> upright; // top left, top right, bottom left, bottom right
};

// Samples the middle of each quadrant, at a quarter and three quarters of both sides, well away
// from the borders where lossy coding bleeds one colour into the next. For 32 x 16 that is x 8 and
// 24, y 4 and 12. The index q runs in reading order, q % 2 giving the column and q / 2 the row,
// which has to match the order of the colours in the array.
void expectQuadrants(const Bitmap& b, const std::array<Rgb, 4>& want)
{
    const int xs[2] = {b.width / 4, b.width * 3 / 4};
    const int ys[2] = {b.height / 4, b.height * 3 / 4};
    for (int q = 0; q < 4; ++q) {
        const std::uint8_t* p = b.pixel(xs[q % 2], ys[q / 2]);
        EXPECT_TRUE(near(p, want[q])) << "quadrant " << q << " is " << int(p[0]) << "," << int(p[1]) << ","
                                      << int(p[2]);
    }
}

// A 32 x 16 picture (red, green / blue, white) stored under each orientation must come out upright.
class DecodeOrientationTest : public ::testing::TestWithParam<QuadrantCase> {};

TEST_P(DecodeOrientationTest, JpegStandsUpright)
{
    const auto& c = GetParam();
    ExifProperties exif;
    exif.orientation = static_cast<std::uint16_t>(c.orientation);
    auto bytes = jpegOf(quadrants(32, 16), exif);

    auto info = readImageInfo(bytes);
    ASSERT_TRUE(info);
    // The header report keeps the stored side, 32, whatever the orientation; only the decoded
    // bitmap is turned.
    EXPECT_EQ(info->orientation, c.orientation);
    EXPECT_EQ(info->storedWidth, 32);

    auto decoded = decodeImage(bytes);
    ASSERT_TRUE(decoded);
    // Orientations 5 to 8 contain a quarter turn, so 32 x 16 comes out as 16 x 32; 1 to 4 only
    // mirror or turn by half and keep the sides.
    const bool turned = c.orientation >= 5;
    EXPECT_EQ(decoded->width, turned ? 16 : 32);
    EXPECT_EQ(decoded->height, turned ? 32 : 16);
    EXPECT_EQ(decoded->format, PixelFormat::rgb8);
    expectQuadrants(*decoded, c.upright);
}

TEST_P(DecodeOrientationTest, PngEXifStandsUpright)
{
    const auto& c = GetParam();
    Bitmap b = quadrants(32, 16);
    PngSpec spec;
    spec.width = 32;
    spec.height = 16;
    spec.rows = b.pixels;
    // PNG carries the same TIFF block as a JPEG's EXIF segment, in its eXIf chunk, so the table of
    // expected quadrants is shared by both formats.
    spec.exif = tiffWithOrientation(false, static_cast<std::uint16_t>(c.orientation));
    auto decoded = decodeImage(writePng(spec));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.orientation >= 5 ? 16 : 32);
    expectQuadrants(*decoded, c.upright);
}

// The stored order is red, green, blue, white. Under 6, a quarter turn clockwise, the left column
// read upwards becomes the top row: blue, red, and then white, green below. Under 5 the picture is
// mirrored across its main diagonal, so red and white stay and the other two change places.
INSTANTIATE_TEST_SUITE_P(
    Exif, DecodeOrientationTest,
    ::testing::Values(QuadrantCase{1, {red, green, blue, white}}, QuadrantCase{2, {green, red, white, blue}},
                      QuadrantCase{3, {white, blue, green, red}}, QuadrantCase{4, {blue, white, red, green}},
                      QuadrantCase{5, {red, blue, green, white}}, QuadrantCase{6, {blue, red, white, green}},
                      QuadrantCase{7, {white, green, blue, red}}, QuadrantCase{8, {green, white, red, blue}}),
    [](const auto& info) { return "Orientation" + std::to_string(info.param.orientation); });

TEST(ImageDecoder, QuarterTurnSwapsWidthAndHeightAndReencodesUpright)
{
    ExifProperties exif;
    exif.orientation = 6;
    auto bytes = jpegOf(quadrants(64, 48), exif);
    auto decoded = decodeImage(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 48);
    EXPECT_EQ(decoded->height, 64);

    // The pixels already stand upright here, so the new file must say orientation 1. Carrying the
    // old 6 over would have a reader turn the picture a second time; the last check would then no
    // longer find blue, red, white, green.
    auto again = encodeJpeg(*decoded, 0.9, ExifProperties{});
    ASSERT_TRUE(again);
    auto info = readImageInfo(*again);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->orientation, 1);
    EXPECT_EQ(info->storedWidth, 48);
    EXPECT_EQ(info->storedHeight, 64);
    auto redecoded = decodeImage(*again);
    ASSERT_TRUE(redecoded);
    expectQuadrants(*redecoded, {blue, red, white, green});
}

TEST(ImageDecoder, ExifWrittenByHandInEitherByteOrder)
{
    auto plain = jpegOf(quadrants(32, 16)); // no EXIF at all: orientation 1
    ASSERT_EQ(readImageInfo(plain)->orientation, 1);

    // Only a SHORT from 1 to 8 counts as an orientation. Anything else reads as 1 and the picture
    // still decodes, so broken metadata never costs the picture itself.
    struct Case {
        std::vector<std::uint8_t> tiff;
        int want;
    };
    const Case cases[] = {
        {tiffWithOrientation(true, 8), 8},
        {tiffWithOrientation(false, 3), 3},
        {tiffWithOrientation(true, 9), 1}, // out of range
        {tiffWithOrientation(true, 0), 1},
        {tiffWithOrientation(false, 6, 4), 1},     // a LONG where a SHORT belongs
        {{'M', 'M', 0, 42, 0xFF, 0, 0, 0}, 1},     // IFD offset far past the end
        {{'I', 'I', 42, 0, 8, 0, 0, 0, 50, 0}, 1}, // 50 entries announced, none there
        {{'X', 'X', 0, 42}, 1},
    };
    for (const auto& c : cases) {
        auto bytes = withExifSegment(plain, c.tiff);
        auto info = readImageInfo(bytes);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->orientation, c.want);
        auto decoded = decodeImage(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.want >= 5 ? 16 : 32);
    }
}

TEST(ImageDecoder, OrientationCanBeLeftAlone)
{
    ExifProperties exif;
    exif.orientation = 8;
    DecodeOptions options;
    // With the option off the pixels come back as stored, so the width stays 32 although
    // orientation 8 would make it 16.
    options.applyOrientation = false;
    auto decoded = decodeImage(jpegOf(quadrants(32, 16), exif), options);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 32);
    expectQuadrants(*decoded, {red, green, blue, white});
}

TEST(ImageDecoder, GarbageAndTruncatedInputGiveNothing)
{
    auto jpeg = jpegOf(quadrants(64, 48));
    PngSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.rows = quadrants(64, 48).pixels;
    auto png = writePng(spec);

    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(4096);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> jpegNoise = {0xFF, 0xD8, 0xFF};
    jpegNoise.insert(jpegNoise.end(), noise.begin(), noise.end());
    // The first 8 bytes are the PNG signature, enough for the format to be recognised before the
    // noise begins.
    std::vector<std::uint8_t> pngNoise(png.begin(), png.begin() + 8);
    pngNoise.insert(pngNoise.end(), noise.begin(), noise.end());
    auto badCrc = png;
    // XOR with a non-zero value is sure to change the byte. The chunk's CRC is left alone and no
    // longer matches its data.
    badCrc[png.size() / 2] ^= 0x55; // inside the image data

    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"empty", {}},
        {"noise", noise},
        {"jpeg signature only", {0xFF, 0xD8, 0xFF}},
        {"jpeg header then noise", jpegNoise},
        {"jpeg cut after 20 bytes", {jpeg.begin(), jpeg.begin() + 20}},
        {"jpeg cut in half", {jpeg.begin(), jpeg.begin() + jpeg.size() / 2}},
        {"jpeg without its end", {jpeg.begin(), jpeg.end() - 40}},
        {"png signature only", {png.begin(), png.begin() + 8}},
        {"png header then noise", pngNoise},
        {"png cut in half", {png.begin(), png.begin() + png.size() / 2}},
        {"png damaged image data", badCrc},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE(decodeImage(bytes)) << name;
    // The undamaged files decode, which shows that the refusals above come from the damage and not
    // from the way the files were built.
    EXPECT_TRUE(decodeImage(jpeg));
    EXPECT_TRUE(decodeImage(png));
}

// The image data cut at `keep` of its length and closed with an end-of-image marker, as a transfer that stops
// early and a writer that closes the file anyway leave it.
std::vector<std::uint8_t> jpegEndingEarly(const std::vector<std::uint8_t>& jpeg, double keep)
{
    // Looks for the start-of-scan marker, FF DA, beginning after the two bytes of the
    // start-of-image marker. The last match wins: inside the coded data an FF byte is followed by
    // 00 or a restart marker, so a chance match can only lie in the headers before it.
    std::size_t scan = 0;
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            scan = i;
    EXPECT_GT(scan, 0u) << "no scan";
    // Only the part from the scan marker on is shortened; the headers stay whole. A keep of 1.0
    // cuts at jpeg.size(), which leaves the file's own end marker in place ahead of the added one.
    auto cut = scan + static_cast<std::size_t>(static_cast<double>(jpeg.size() - scan) * keep);
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

TEST(ImageDecoder, JpegWhoseDataEndsEarlyGivesNothingNotGreyFiller)
{
    auto jpeg = jpegOf(quadrants(64, 48));
    EXPECT_FALSE(decodeImage(jpegEndingEarly(jpeg, 0.5)));
    EXPECT_FALSE(decodeImage(jpegEndingEarly(jpeg, 0.05)));
    EXPECT_TRUE(decodeImage(jpegEndingEarly(jpeg, 1.0))); // all data, two end markers: the picture is whole
}

// Patches the frame header of a JPEG to claim another size.
std::vector<std::uint8_t> jpegClaiming(std::vector<std::uint8_t> jpeg, std::uint16_t w, std::uint16_t h)
{
    // In a baseline frame header, FF C0 is followed by two length bytes and one precision byte,
    // then the height and after it the width, both big-endian. A claimed 65000 is 0xFDE8 and is
    // stored as FD E8. The loop bound keeps all four patched bytes inside the vector. If there is
    // no such header, the test is marked failed and the bytes come back unchanged.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = std::uint8_t(h >> 8);
            jpeg[i + 6] = std::uint8_t(h);
            jpeg[i + 7] = std::uint8_t(w >> 8);
            jpeg[i + 8] = std::uint8_t(w);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// The CRC that PNG uses, computed bit by bit without a table. 0u - (c & 1) is all ones when the
// low bit is set and zero otherwise, so the polynomial is mixed in only when a one is shifted out.
// Starting from all ones and inverting at the end are both part of the definition; leaving out
// either gives a checksum that PNG readers reject.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t c = 0xFFFFFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Patches the IHDR of a PNG (always the first chunk) to claim another size, with a correct CRC.
std::vector<std::uint8_t> pngClaiming(std::vector<std::uint8_t> png, std::uint32_t w, std::uint32_t h)
{
    // PNG integers are big-endian: k = 0 writes the top byte. 1000000 is 0x000F4240 and is stored
    // as 00 0F 42 40.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            png[at + k] = std::uint8_t(v >> (24 - 8 * k));
    };
    // After the 8-byte signature come 4 bytes of chunk length and 4 of chunk type, which puts the
    // width at 16 and the height at 20. The CRC follows the 13 data bytes, at 29, and covers type
    // and data: 17 bytes from offset 12. It has to be written last because it is computed over the
    // patched size.
    put(16, w);
    put(20, h);
    put(29, crc32(png.data() + 12, 17));
    return png;
}

TEST(ImageDecoder, HugeClaimedSizeGivesNothingWithoutAllocating)
{
    // Decoding either would need gigabytes; the size is refused from the header alone, before any buffer is
    // made, so this runs in milliseconds.
    auto jpeg = jpegClaiming(jpegOf(quadrants(16, 16)), 65000, 65000);
    auto info = readImageInfo(jpeg);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->storedWidth, 65000);
    EXPECT_FALSE(decodeImage(jpeg));

    PngSpec spec;
    spec.width = 16;
    spec.height = 16;
    spec.rows.assign(16 * 16 * 3, 128);
    auto png = pngClaiming(writePng(spec), 1000000, 1000000);
    // The corrected CRC matters here: the header must read as genuine, so that the refusal below
    // comes from the size and not from a checksum error.
    ASSERT_TRUE(readImageInfo(png));
    EXPECT_EQ(readImageInfo(png)->storedHeight, 1000000);
    EXPECT_FALSE(decodeImage(png));

    // 9000 x 8000 = 72 million pixels: above the default cap, as an honest header.
    EXPECT_FALSE(decodeImage(jpegClaiming(jpegOf(quadrants(16, 16)), 9000, 8000)));
    // Under the cap, but the data covers only the first rows: nothing, not a grey bitmap of the claimed size.
    EXPECT_FALSE(decodeImage(jpegClaiming(jpegOf(quadrants(16, 16)), 2000, 1500)));
}

TEST(ImageDecoder, PixelCapIsInclusive)
{
    // 100 x 100 is exactly 10000 pixels: a cap of 10000 lets it through and 9999 does not.
    auto jpeg = jpegOf(quadrants(100, 100));
    DecodeOptions options;
    options.maxPixels = 10000;
    EXPECT_TRUE(decodeImage(jpeg, options));
    options.maxPixels = 9999;
    EXPECT_FALSE(decodeImage(jpeg, options));
}

TEST(ImageDecoder, PngFormatsDecodeToEightBitRgbOrRgba)
{
    PngSpec rgb;
    rgb.width = 2;
    rgb.height = 1;
    rgb.rows = {1, 2, 3, 250, 251, 252};
    auto a = decodeImage(writePng(rgb));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->format, PixelFormat::rgb8);
    EXPECT_EQ(a->pixels, rgb.rows);

    PngSpec rgba = rgb;
    rgba.colorType = PNG_COLOR_TYPE_RGBA;
    // The first pixel is fully transparent yet must keep its colour 1, 2, 3: the decoder hands out
    // colours as stored, not multiplied by alpha.
    rgba.rows = {1, 2, 3, 0, 250, 251, 252, 128};
    auto b = decodeImage(writePng(rgba));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->format, PixelFormat::rgba8);
    EXPECT_EQ(b->pixels, rgba.rows);

    PngSpec grey = rgb;
    grey.colorType = PNG_COLOR_TYPE_GRAY;
    grey.rows = {7, 200};
    EXPECT_EQ(decodeImage(writePng(grey))->pixels, (std::vector<std::uint8_t>{7, 7, 7, 200, 200, 200}));

    PngSpec palette = rgb;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{10, 20, 30}, {40, 50, 60}};
    // One alpha value per palette entry: entry 0 is opaque, entry 1 transparent. The row {1, 0}
    // therefore gives 40, 50, 60 with alpha 0 and then 10, 20, 30 with alpha 255, and the
    // transparency makes the result rgba8.
    palette.transparency = {255, 0};
    palette.rows = {1, 0};
    auto p = decodeImage(writePng(palette));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->format, PixelFormat::rgba8);
    EXPECT_EQ(p->pixels, (std::vector<std::uint8_t>{40, 50, 60, 0, 10, 20, 30, 255}));

    PngSpec deep = rgb;
    deep.bitDepth = 16;
    // Two bytes per sample, high byte first. The expected eight-bit values are the high bytes:
    // 0x1234 gives 0x12 and 0x0001 gives 0x00.
    deep.rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0x00, 0x01, 0x80, 0x00};
    EXPECT_EQ(decodeImage(writePng(deep))->pixels, (std::vector<std::uint8_t>{0x12, 0x56, 0x9A, 0xFF, 0x00, 0x80}));
}

TEST(ImageDecoder, InterlacedPngMatchesPlainOne)
{
    PngSpec spec;
    spec.width = 37;
    spec.height = 23;
    // The values wrap at 256. A row is 111 bytes, so the same column differs by 777 mod 256 = 9
    // from one row to the next, and a misplaced row shows up. Neither 37 nor 23 is a multiple of
    // 8, so the interlacing passes end in incomplete blocks.
    for (int i = 0; i < 37 * 23 * 3; ++i)
        spec.rows.push_back(static_cast<std::uint8_t>(i * 7));
    auto plain = decodeImage(writePng(spec));
    spec.interlaced = true;
    auto interlaced = decodeImage(writePng(spec));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(interlaced);
    EXPECT_EQ(plain->pixels, spec.rows);
    EXPECT_EQ(interlaced->pixels, spec.rows);
}

} // namespace

namespace {

// Damaged copies of real files (bytes flipped, cut, repeated) must decode to a picture or to nothing, never
// crash or read out of bounds; the sanitizers watch every run.
TEST(ImageDecoder, DamagedFilesNeverCrash)
{
    // Both originals carry EXIF, and the PNG adds alpha and interlacing, so that the damage can
    // also reach the metadata parser and the less common decoding paths.
    ExifProperties exif;
    exif.orientation = 6;
    exif.make = "Vorlen";
    const std::vector<std::uint8_t> jpeg = *encodeJpeg(quadrants(40, 24), 0.8, exif);
    PngSpec spec;
    spec.width = 20;
    spec.height = 12;
    spec.colorType = PNG_COLOR_TYPE_RGBA;
    spec.interlaced = true;
    spec.rows.assign(20 * 12 * 4, 99);
    spec.exif = tiffWithOrientation(true, 8);
    const std::vector<std::uint8_t> png = writePng(spec);

    std::mt19937 random(2026);
    int decoded = 0;
    for (const auto* original : {&jpeg, &png}) {
        for (int round = 0; round < 400; ++round) {
            // Each round starts from the undamaged file, so the damage is at most the 1 to 8 edits
            // of that round and does not pile up.
            auto bytes = *original;
            int edits = 1 + static_cast<int>(random() % 8);
            for (int e = 0; e < edits; ++e) {
                std::size_t at = random() % bytes.size();
                switch (random() % 3) {
                case 0:
                    bytes[at] = static_cast<std::uint8_t>(random());
                    break;
                case 1:
                    // At least one byte stays, because the next edit takes a random number modulo
                    // the size, which must not be zero.
                    bytes.resize(std::max<std::size_t>(at, 1));
                    break;
                case 2:
                    // Doubling one byte shifts everything after it, so lengths and offsets
                    // recorded in the file no longer agree with where the data lies.
                    bytes.insert(bytes.begin() + static_cast<long>(at), bytes[at]);
                    break;
                }
            }
            (void)readImageInfo(bytes);
            if (auto b = decodeImage(bytes)) {
                ASSERT_TRUE(b->valid());
                ++decoded;
            }
        }
    }
    EXPECT_GT(decoded, 0); // some damage (in the picture data) still leaves a picture
}

} // namespace

namespace {

// Adobe CMYK files (as print workflows write them) store the inks inverted; libjpeg writes them so when given
// CMYK input.
std::vector<std::uint8_t> adobeCmykJpeg(const std::array<std::uint8_t, 4>& inverted, int w, int h)
{
    // libjpeg depends on this order: the error handler is set before the compressor is created,
    // and the input colour space before jpeg_set_defaults, which picks the file's colour space and
    // the Adobe marker from it. Size, destination and quality must be in place before
    // jpeg_start_compress.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row;
    // The picture has one colour throughout, so a single row is built and handed over again for
    // each scanline.
    for (int x = 0; x < w; ++x)
        row.insert(row.end(), inverted.begin(), inverted.end());
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer pointer and size are final only after jpeg_finish_compress. The library allocated
    // the buffer with malloc and leaves it to the caller, so the bytes are copied out before it is
    // freed.
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

TEST(ImageDecoder, AdobeCmykJpegDecodesToRgb)
{
    // No cyan, full magenta and yellow, no black: red.
    auto decoded = decodeImage(adobeCmykJpeg({255, 0, 0, 255}, 16, 8));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, PixelFormat::rgb8);
    EXPECT_EQ(decoded->width, 16);
    // Stored inverted, 255 means no ink and 0 full ink. Red is 255 x 255 / 255 = 255, while green
    // and blue are 0 x 255 / 255 = 0. The tolerance of 8 allows for lossy coding.
    EXPECT_TRUE(near(decoded->pixel(8, 4), Rgb{255, 0, 0}, 8));
    // Full black ink: black whatever the colours.
    auto black = decodeImage(adobeCmykJpeg({255, 255, 255, 0}, 8, 8));
    ASSERT_TRUE(black);
    EXPECT_TRUE(near(black->pixel(4, 4), Rgb{0, 0, 0}, 8));
}

} // namespace

namespace {

// The rotation is applied first and the mirror after it; an empty optional means that the step is
// absent. The orientation is the one EXIF number that has the same effect as the two steps
// together.
struct AvifOrientationCase {
    const char* name;
    std::optional<int> rotation; // anticlockwise quarter turns
    std::optional<int> mirror;   // 0 top and bottom exchanged, 1 left and right
    int orientation;
    std::array<Rgb, 4> upright;
};

} // namespace

TEST(ImageDecoder, AvifStandsUprightUnderItsRotationAndMirror)
{
    // Two steps can meet in one orientation. A quarter anticlockwise turns red, green / blue,
    // white into green, white / red, blue, and exchanging left and right gives white, green /
    // blue, red. A quarter clockwise followed by exchanging top and bottom ends in the same
    // picture, so both rows expect 7.
    const AvifOrientationCase cases[] = {
        {"none", std::nullopt, std::nullopt, 1, {red, green, blue, white}},
        {"quarter anticlockwise", 1, std::nullopt, 8, {green, white, red, blue}},
        {"half", 2, std::nullopt, 3, {white, blue, green, red}},
        {"quarter clockwise", 3, std::nullopt, 6, {blue, red, white, green}},
        {"top and bottom", std::nullopt, 0, 4, {blue, white, red, green}},
        {"left and right", std::nullopt, 1, 2, {green, red, white, blue}},
        {"quarter anticlockwise, then left and right", 1, 1, 7, {white, green, blue, red}},
        {"quarter clockwise, then top and bottom", 3, 0, 7, {white, green, blue, red}},
        {"quarter anticlockwise, then top and bottom", 1, 0, 5, {red, blue, green, white}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = writeAvif(quadrants(32, 16), {.rotation = c.rotation, .mirror = c.mirror});
        const auto info = readImageInfo(file);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, ImageFormat::avif);
        EXPECT_EQ(info->orientation, c.orientation);
        const auto decoded = decodeImage(file);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->format, PixelFormat::rgb8);
        // Unlike storedWidth, width() and height() give the upright size, so they must agree with
        // the decoded bitmap after a quarter turn too.
        EXPECT_EQ(decoded->width, info->width());
        EXPECT_EQ(decoded->height, info->height());
        EXPECT_EQ(decoded->width, c.orientation >= 5 ? 16 : 32);
        expectQuadrants(*decoded, c.upright);
        // With orientation switched off the same file must show its stored quadrants, which proves
        // that the turn happens in decoding and was not baked into the pixels by the writer.
        const auto stored = decodeImage(file, DecodeOptions{defaultMaxPixels, false});
        ASSERT_TRUE(stored);
        expectQuadrants(*stored, {red, green, blue, white});
    }
}

TEST(ImageDecoder, AvifAlphaCapAndDamage)
{
    auto clear = Bitmap::filled(8, 4, PixelFormat::rgba8, 200);
    // Index 3 is the alpha of the first pixel and index 7 that of the second. The checks below use
    // the ranges under 20 and over 235 because lossy coding may shift both values.
    clear.pixels[3] = 0;
    clear.pixels[7] = 255;
    const auto withAlpha = decodeImage(writeAvif(clear));
    ASSERT_TRUE(withAlpha);
    EXPECT_EQ(withAlpha->format, PixelFormat::rgba8);
    EXPECT_LT(withAlpha->pixels[3], 20);
    EXPECT_GT(withAlpha->pixels[7], 235);

    const auto file = writeAvif(quadrants(100, 100));
    EXPECT_TRUE(decodeImage(file, DecodeOptions{10000, true}));
    EXPECT_FALSE(decodeImage(file, DecodeOptions{9999, true}));
    // The last cut drops a single byte: a file that is short by even that much must give nothing.
    for (std::size_t cut : {std::size_t{12}, std::size_t{40}, file.size() / 2, file.size() - 1})
        EXPECT_FALSE(decodeImage(std::span(file).first(cut))) << cut;
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        auto damaged = file;
        // The XOR value lies between 1 and 255, never 0, so an edit always changes the byte it
        // hits.
        for (int k = 0; k < 4; ++k)
            damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        if (auto b = decodeImage(damaged)) {
            EXPECT_TRUE(b->valid());
        }
        (void)readImageInfo(damaged);
    }
}

// An Exif item that libavif cannot read loses only its texts: the picture decodes, so its headers read too.
TEST(ImageDecoder, AnAvifWithABrokenExifItemKeepsItsHeaders)
{
    std::ifstream in(VORLEN_TESTS_SOURCE_DIR "/../fuzz/corpus/image_decode/avif-damaged-exif-item", std::ios::binary);
    const std::vector<std::uint8_t> file(std::istreambuf_iterator<char>(in), {});
    // A file that cannot be opened reads as empty; stopping here keeps a wrong path from looking
    // like a decoder failure.
    ASSERT_FALSE(file.empty());
    const auto bitmap = decodeImage(file);
    ASSERT_TRUE(bitmap);
    const auto info = readImageInfo(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, ImageFormat::avif);
    EXPECT_EQ(info->width(), bitmap->width);
    EXPECT_EQ(info->height(), bitmap->height);
    EXPECT_FALSE(info->userComment);
}

namespace {

// A big-endian TIFF structure: IFD0 with an ImageDescription (longer than 4 bytes, so stored apart) and the Exif IFD pointer, the Exif IFD with a
// UserComment of the given raw value.
std::vector<std::uint8_t> tiffWithTexts(const std::string& description, const std::vector<std::uint8_t>& comment)
{
    // Offsets count from the first byte of this block. The header is 8 bytes: the byte-order mark,
    // the number 42 and the offset of IFD0, which follows at once.
    std::vector<std::uint8_t> t{'M', 'M', 0, 42, 0, 0, 0, 8};
    const auto u16 = [&](std::uint32_t v) { t.insert(t.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); };
    // Writes the high half first, so the value is big-endian like the two halves themselves.
    const auto u32 = [&](std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    };
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link to the next one. IFD0
    // has two entries, so the Exif directory starts at 8 + 2 + 24 + 4 = 38, and with its one entry
    // the values start at 38 + 2 + 12 + 4 = 56. Adding an entry means changing these sums as well
    // as the counts written below.
    const std::uint32_t ifd0 = 8, exifIfd = ifd0 + 2 + 24 + 4, values = exifIfd + 2 + 12 + 4;
    u16(2);
    u16(0x010E);
    u16(2);
    // An entry is tag, type, count and then the value or its offset. The count of a text includes
    // its closing NUL, so the comment begins at 56 + description length + 1: at 61 for desc.
    u32(static_cast<std::uint32_t>(description.size() + 1));
    u32(values);
    u16(0x8769);
    u16(4);
    u32(1);
    u32(exifIfd);
    u32(0);
    u16(1);
    u16(0x9286);
    u16(7);
    u32(static_cast<std::uint32_t>(comment.size()));
    u32(static_cast<std::uint32_t>(values + description.size() + 1));
    u32(0);
    t.insert(t.end(), description.begin(), description.end());
    t.push_back(0);
    t.insert(t.end(), comment.begin(), comment.end());
    return t;
}

// Copies by length, so NUL bytes inside the text survive. The literals passed in carry the s
// suffix for the same reason: without it they would end at their first NUL.
std::vector<std::uint8_t> raw(std::string_view s)
{
    return {s.begin(), s.end()};
}

} // namespace

TEST(ImageDecoder, ReadsTheExifTexts)
{
    using namespace std::string_literals;
    const std::string imu = R"({"ax":0.12,"gz":-3.5})";
    ExifProperties withComment;
    withComment.userComment = imu;
    const auto app1 = exif::app1Payload(withComment, 32, 16);
    ASSERT_TRUE(app1);
    const auto jpeg = jpegOf(quadrants(32, 16));
    const auto bigEndian = [&](const std::string& description, std::string_view comment) {
        return withExifSegment(jpeg, tiffWithTexts(description, raw(comment)));
    };
    PngSpec png;
    png.rows = {1, 2, 3};
    // The JPEG payload opens with the six bytes Exif NUL NUL, while a PNG eXIf chunk begins
    // directly with the TIFF header, so those six are skipped.
    png.exif = std::vector<std::uint8_t>(app1->begin() + 6, app1->end());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::optional<std::string> comment;
        std::optional<std::string> description;
    };
    // The first 8 bytes of a UserComment name its character code and the text follows. In the
    // big-endian block 00 68 00 E9 reads as h and e acute, which is C3 A9 in UTF-8; a byte-order
    // mark FF FE overrides the block's order, so 68 00 is h again. The two texts are judged
    // separately: an unreadable comment leaves the description in place.
    const Case cases[] = {
        {"written by the encoder", jpegOf(quadrants(32, 16), withComment), imu, std::nullopt},
        {"no EXIF", jpeg, std::nullopt, std::nullopt},
        {"ASCII, NUL padded", bigEndian("desc", "ASCII\0\0\0hi\0\0"s), "hi", "desc"},
        {"undefined code, UTF-8", bigEndian("", "\0\0\0\0\0\0\0\0caf\xC3\xA9"s), "caf\xC3\xA9", ""},
        {"Unicode in the file's order", bigEndian("note", "UNICODE\0\0h\0\xE9"s), "h\xC3\xA9", "note"},
        {"Unicode with a byte-order mark", bigEndian("note", "UNICODE\0\xFF\xFEh\0"s), "h", "note"},
        {"JIS is not read", bigEndian("note", "JIS\0\0\0\0\0xy"s), std::nullopt, "note"},
        {"shorter than its code", bigEndian("note", "ASCII"s), std::nullopt, "note"},
        {"not UTF-8", bigEndian("\xFF\xFF\xFF\xFF", "ASCII\0\0\0\xC3"s), std::nullopt, std::nullopt},
        {"lone surrogate", bigEndian("note", "UNICODE\0\xD8\x3D"s), std::nullopt, "note"},
        {"PNG eXIf", writePng(png), imu, std::nullopt},
        {"AVIF Exif item", writeAvif(quadrants(16, 16), {.exif = *app1}), imu, std::nullopt},
        {"AVIF Exif item first", writeAvif(quadrants(16, 16), {.exif = *app1, .exifAtEnd = false}), imu,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = readImageInfo(c.file);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->userComment, c.comment);
        EXPECT_EQ(info->imageDescription, c.description);
    }

    // Offsets that point past the block read as nothing, without reading beyond it.
    auto broken = tiffWithTexts("description", raw("ASCII\0\0\0text"s));
    // The description takes 12 bytes from 56 and the comment 12 bytes from 68, so the whole block
    // has 80. With 77 left the comment runs past the end and is dropped, while the description
    // still fits.
    broken.resize(broken.size() - 3);
    const auto texts = exif::textsFromTiff(broken);
    EXPECT_EQ(texts.userComment, std::nullopt);
    EXPECT_EQ(texts.imageDescription, "description");
    // Tries each shorter length, down to an empty block. The results are ignored; what counts is
    // that no length leads to a read past the end.
    for (std::size_t cut = 0; cut < broken.size(); ++cut)
        (void)exif::textsFromTiff(std::span(broken).first(cut));
}
