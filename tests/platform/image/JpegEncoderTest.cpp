/*
 * Checks the JPEG encoder from outside, by decoding its output again and by reading its EXIF block
 * with libexif. Synthetic bitmaps go in; the tests then look at the leading markers, the file
 * size, the pixel error and the stored tags. Input that cannot be encoded must come back as an
 * empty result, which is why successful results are asserted before they are dereferenced in the
 * longer tests. Small helpers supply a smooth picture, an error measure and a view of the EXIF
 * entries.
 */
#include "vorlen/platform/image/JpegEncoder.hpp"
#include "vorlen/platform/image/ImageDecoder.hpp"

#include "ImageTestData.hpp"

#include <libexif/exif-data.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vorlen::image;
using namespace vorlen::image::test;

namespace {

// Red rises from left to right, green from top to bottom and blue along the diagonal, so the
// channels differ while staying smooth enough for a lossy codec. Both sides must be at least 2,
// because the divisors are w - 1 and h - 1. At width 96, x = 48 gives red 48 * 255 / 95 = 128.
Bitmap gradient(int w, int h)
{
    Bitmap b = Bitmap::filled(w, h, PixelFormat::rgb8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = b.pixels.data() + y * b.stride() + x * 3;
            p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<std::uint8_t>((x + y) * 255 / (w + h - 2));
        }
    return b;
}

// Averages the absolute difference over the bytes of a. The second bitmap must hold at least as
// many bytes in the same layout, and a must not be empty, or the division has no meaning.
double meanError(const Bitmap& a, const Bitmap& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / static_cast<double>(a.pixels.size());
}

TEST(JpegEncoder, RoundTripAtSeveralQualities)
{
    const Bitmap source = gradient(96, 64);
    struct Case {
        double quality;
        double maxError;
    };
    // The qualities must stay in falling order, since each file is expected to be strictly smaller
    // than the one before. The allowed error grows along with the loss.
    const Case cases[] = {{1.0, 2.0}, {0.9, 3.0}, {0.3, 8.0}, {0.0, 60.0}};
    // Starting at the largest value lets the first case pass the size comparison.
    std::size_t previousSize = std::numeric_limits<std::size_t>::max();
    for (const auto& c : cases) {
        auto bytes = encodeJpeg(source, c.quality);
        ASSERT_TRUE(bytes) << c.quality;
        // 0xFF 0xD8 is the start-of-image marker that opens a JPEG.
        EXPECT_EQ((*bytes)[0], 0xFF);
        EXPECT_EQ((*bytes)[1], 0xD8);
        EXPECT_LT(bytes->size(), previousSize) << "lower quality should give a smaller file: " << c.quality;
        previousSize = bytes->size();
        auto decoded = decodeImage(*bytes);
        ASSERT_TRUE(decoded) << c.quality;
        // The sizes are asserted before the error is measured, because that loop indexes both
        // buffers with one counter.
        ASSERT_EQ(decoded->width, 96);
        ASSERT_EQ(decoded->height, 64);
        EXPECT_LT(meanError(source, *decoded), c.maxError) << c.quality;
    }
}

TEST(JpegEncoder, QualityOutsideTheRangeIsClampedAndNaNRefused)
{
    const Bitmap source = gradient(16, 16);
    // Comparing whole files works because equal input at equal quality is expected to give
    // identical bytes.
    EXPECT_EQ(encodeJpeg(source, 7.0), encodeJpeg(source, 1.0));
    EXPECT_EQ(encodeJpeg(source, -3.0), encodeJpeg(source, 0.0));
    EXPECT_TRUE(encodeJpeg(source, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(encodeJpeg(source, std::nan("")));
}

TEST(JpegEncoder, GreyAndAlphaInputs)
{
    // One flat grey value should survive nearly unchanged, and looping over the decoded bytes
    // checks it in whatever channels the decoder returns.
    Bitmap grey = Bitmap::filled(8, 8, PixelFormat::grey8, 180);
    auto g = decodeImage(*encodeJpeg(grey, 0.9));
    ASSERT_TRUE(g);
    for (auto v : g->pixels)
        ASSERT_NEAR(v, 180, 2);

    Bitmap clear = Bitmap::filled(8, 8, PixelFormat::rgba8, 255);
    for (std::size_t i = 3; i < clear.pixels.size(); i += 4)
        clear.pixels[i] = 0; // white but fully transparent: black over a black ground
    auto c = decodeImage(*encodeJpeg(clear, 0.9));
    ASSERT_TRUE(c);
    // An encoder that merely dropped the alpha would return values near 255 here; the margin of 3
    // allows for lossy rounding.
    for (auto v : c->pixels)
        ASSERT_LE(v, 3);
}

TEST(JpegEncoder, InvalidBitmapsGiveNothing)
{
    EXPECT_FALSE(encodeJpeg(Bitmap{}, 0.9));
    Bitmap shortBuffer = Bitmap::filled(4, 4, PixelFormat::rgb8);
    // A 4 by 4 RGB picture needs 48 bytes, so the stated size no longer agrees with the 10 that
    // are left.
    shortBuffer.pixels.resize(10);
    EXPECT_FALSE(encodeJpeg(shortBuffer, 0.9));
    EXPECT_FALSE(encodeJpeg(Bitmap::filled(70000, 1, PixelFormat::grey8), 0.9)); // beyond JPEG's limit
}

// Reads the file's EXIF block with libexif, independently of the kit's reader.
struct ExifView {
    // Holds the reference that the destructor gives up, so a view must not be copied. It may be
    // null, and both readers dereference it, so callers check it first.
    ExifData* data = nullptr;
    explicit ExifView(const std::vector<std::uint8_t>& jpeg)
    {
        data = exif_data_new_from_data(jpeg.data(), jpeg.size());
    }
    ~ExifView()
    {
        if (data)
            exif_data_unref(data);
    }
    std::string text(ExifIfd ifd, ExifTag tag) const
    {
        ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
        if (!e || e->format != EXIF_FORMAT_ASCII)
            return "<none>";
        // EXIF text normally ends in a zero byte, which is left out here; the entry size bounds
        // the search when there is none.
        return std::string(reinterpret_cast<const char*>(e->data),
                           ::strnlen(reinterpret_cast<const char*>(e->data), e->size));
    }
    // Gives -1 for a missing tag and -2 for a format other than SHORT or LONG, so a failed
    // comparison shows which it was. Both integer formats are accepted, as a dimension may be
    // stored in either.
    long number(ExifIfd ifd, ExifTag tag) const
    {
        ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
        if (!e)
            return -1;
        // The entry data is still in the file's byte order, so the numbers have to be read with
        // it.
        auto order = exif_data_get_byte_order(data);
        if (e->format == EXIF_FORMAT_SHORT)
            return exif_get_short(e->data, order);
        if (e->format == EXIF_FORMAT_LONG)
            return static_cast<long>(exif_get_long(e->data, order));
        return -2;
    }
};

TEST(JpegEncoder, WritesTheExifBlockAsked)
{
    ExifProperties exif;
    exif.make = "Vorlen";
    exif.model = "Live";
    exif.software = "VorlenBluetoothSDK";
    exif.dateTimeOriginal = "2026:12:19 03:40:00";
    auto bytes = encodeJpeg(gradient(40, 30), 0.9, exif);
    ASSERT_TRUE(bytes);
    // The APP1 segment comes first.
    ASSERT_GT(bytes->size(), 10u);
    // Bytes 0 and 1 are the start-of-image marker, so the first segment's marker lies at 2 and 3;
    // 0xFF 0xE1 is APP1.
    EXPECT_EQ((*bytes)[2], 0xFF);
    EXPECT_EQ((*bytes)[3], 0xE1);

    ExifView view(*bytes);
    ASSERT_TRUE(view.data);
    // Orientation and dimensions were not among the properties set above: the encoder adds them
    // itself, taking 40 and 30 from the bitmap.
    EXPECT_EQ(view.number(EXIF_IFD_0, EXIF_TAG_ORIENTATION), 1);
    EXPECT_EQ(view.number(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), 40);
    EXPECT_EQ(view.number(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), 30);
    EXPECT_EQ(view.text(EXIF_IFD_0, EXIF_TAG_MAKE), "Vorlen");
    EXPECT_EQ(view.text(EXIF_IFD_0, EXIF_TAG_MODEL), "Live");
    EXPECT_EQ(view.text(EXIF_IFD_0, EXIF_TAG_SOFTWARE), "VorlenBluetoothSDK");
    EXPECT_EQ(view.text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL), "2026:12:19 03:40:00");

    // Without properties no EXIF block is written.
    auto plain = encodeJpeg(gradient(40, 30), 0.9);
    ASSERT_TRUE(plain);
    // The view may hold null or an empty structure for a file without EXIF, so the pointer is
    // tested before the entry is looked up.
    ExifView none(*plain);
    EXPECT_TRUE(!none.data || !exif_content_get_entry(none.data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION));
}

TEST(JpegEncoder, WritesTheUserCommentWithItsCharacterCode)
{
    // Returns the entry's bytes with the character code still in front. The check inside is EXPECT
    // because ASSERT cannot return from a lambda that yields a string; a failed encode goes on
    // with an empty vector.
    const auto raw = [](const std::string& comment) {
        ExifProperties exif;
        exif.userComment = comment;
        auto bytes = encodeJpeg(gradient(16, 8), 0.9, exif);
        EXPECT_TRUE(bytes);
        ExifView view(bytes.value_or(std::vector<std::uint8_t>{}));
        ExifEntry* e = view.data ? exif_content_get_entry(view.data->ifd[EXIF_IFD_EXIF], EXIF_TAG_USER_COMMENT)
                                 : nullptr;
        if (!e || e->format != EXIF_FORMAT_UNDEFINED)
            return std::string("<none>");
        // The stored size is used instead of a search for a zero byte, because both the character
        // code and UTF-16 text contain zeros.
        return std::string(reinterpret_cast<const char*>(e->data), e->size);
    };
    using namespace std::string_literals;
    // The s suffix keeps the embedded zeros, which pad the code to eight bytes. In the next check
    // U+1F600 splits into D83D and DE00, stored low byte first as 3D D8 00 DE.
    EXPECT_EQ(raw(R"({"ax":0.5})"), "ASCII\0\0\0"s + R"({"ax":0.5})");
    // Outside ASCII: UTF-16 in the file's (Intel) byte order, a surrogate pair for the emoji.
    EXPECT_EQ(raw("\u00e9\U0001F600"), "UNICODE\0"s + "\xE9\0"s + "\x3D\xD8\x00\xDE"s);
    // Text that is not UTF-8 cannot be stored as either.
    ExifProperties broken;
    // 0xFF never occurs in UTF-8. The whole encode is refused, so the comment is not silently
    // dropped.
    broken.userComment = "\xFF\xFE";
    EXPECT_FALSE(encodeJpeg(gradient(8, 8), 0.9, broken));
}

TEST(JpegEncoder, OversizedExifTextIsRefused)
{
    ExifProperties exif;
    // The segment length is a 16-bit field, at most 65535, and the encoder is expected to refuse
    // the picture, not cut the text.
    exif.software = std::string(70000, 'x'); // cannot fit one segment
    EXPECT_FALSE(encodeJpeg(gradient(8, 8), 0.9, exif));
}

} // namespace
