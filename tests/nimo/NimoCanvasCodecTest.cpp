/*
 * Pins the byte layout of canvas objects, pages and transport frames, and the error reported when
 * an input breaks a limit. Builders turn coordinates, text or pixels into objects, `replace` joins
 * objects into a page, and `frames` cuts a command into chunks that fit one write; `response` goes
 * the other way and unpacks an answer. `scene` runs the object and page steps for a list of
 * elements, with image decoding passed in as a function. Many inputs break several rules at once
 * or sit one step past a limit, so the expected message also fixes the order of the checks.
 */
#include "vorlen/nimo/NimoCanvasCodec.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vorlen::nimo {
namespace {

using C = NimoCanvasCodec;
using ::testing::ElementsAre;

// The message of the Invalid thrown by `call`, or "" when it succeeds.
std::string failure(const std::function<void()>& call)
{
    try {
        // An exception of another type is not caught here and fails the test, so it cannot pass
        // for a success.
        call();
    } catch (const C::Invalid& e) {
        return e.message();
    }
    return "";
}

std::string base64(const Bytes& bytes)
{
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes make one 24-bit group of four characters. Missing bytes count as zero and
        // their characters become '=': 23 bytes give 24 characters with one '=' at the end, 30
        // bytes give 40 with none.
        const unsigned v = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? a[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? a[v & 63] : '=';
    }
    return out;
}

Bytes file(std::initializer_list<std::uint8_t> magic, std::size_t size)
{
    // The filler matters only for the size; a size below the magic's length would cut the magic
    // itself.
    Bytes b(magic);
    b.resize(size, 0x11);
    return b;
}

TEST(NimoCanvasCodecTest, BuildersCheckTheirArgumentsInOrder)
{
    const std::string region = "Region exceeds 500x220";
    const std::string invalid = "Invalid canvas value";
    const std::string label = "Label exceeds 2048 UTF-8 bytes or contains NUL";
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    // A value out of range by itself and a sum that leaves the canvas give different messages: x
    // 500 or width 501 is an invalid value, while x 1 with width 500 ends at 501 and exceeds the
    // region. A circle must keep its outermost pixel on the canvas, so centre 489 with radius 10
    // reaches the last column, 499, and centre 490 does not. The 64 newlines make 65 rows, one too
    // many.
    const std::vector<Case> cases{
        {"whole canvas", [] { C::region(0, 0, 500, 220); }, ""},
        {"last pixel", [] { C::region(499, 219, 1, 1); }, ""},
        {"one too wide", [] { C::region(1, 0, 500, 1); }, region},
        {"x off canvas", [] { C::region(500, 0, 1, 1); }, invalid},
        {"zero width", [] { C::region(0, 0, 0, 1); }, invalid},
        {"rectangle stroke 0", [] { C::rectangle(0, 0, 10, 10, 0); }, ""},
        {"line stroke 0", [] { C::line(0, 0, 10, 10, 0); }, invalid},
        {"line end off canvas", [] { C::line(0, 0, 500, 10); }, invalid},
        {"circle touching edge", [] { C::circle(489, 100, 10); }, ""},
        {"circle over edge", [] { C::circle(490, 100, 10); }, invalid},
        {"circle radius 111", [] { C::circle(250, 110, 111); }, invalid},
        {"empty label", [] { C::label("", 0, 0, 10, 10); }, label},
        {"label with NUL", [] { C::label(std::string("a\0b", 3), 0, 0, 10, 10); }, label},
        {"label of 2049 bytes", [] { C::label(std::string(2049, 'a'), 0, 0, 10, 10); }, label},
        {"label font 4", [] { C::label("a", 0, 0, 10, 10, 4); }, invalid},
        {"label region first", [] { C::label("", 0, 0, 501, 10); }, invalid},
        {"65 rows", [] { C::textRows(std::string(64, '\n'), 0, 0, 500, 40); }, invalid},
        {"text border 33", [] { C::text("a", 0, 0, 10, 10, 33, 0); }, invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.call), c.message) << c.what;
}

TEST(NimoCanvasCodecTest, PayloadsAreLittleEndianWithTheLanguageBeforeTheFont)
{
    // Coordinates take two bytes with the low one first, so 300 is 0x2C, 1 (1 * 256 + 44); stroke
    // and colour take one byte apiece.
    EXPECT_EQ(C::line(1, 2, 300, 4, 5, 6).payload, (Bytes{1, 0, 2, 0, 0x2C, 1, 4, 0, 5, 6}));
    EXPECT_EQ(C::rectangle(1, 2, 3, 4, 5, 6, 7, true).payload, (Bytes{1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7, 1}));
    EXPECT_EQ(C::circle(20, 30, 10, 2, 9, false).payload, (Bytes{20, 0, 30, 0, 10, 0, 2, 9, 0}));
    // The arguments run font 2, then 7, then 9, but the payload carries the 7 ahead of the font.
    // The em dash is three UTF-8 bytes and folds to one '-', and both `textBytes` and the length
    // before the text count the folded form.
    const auto label = C::label("\xE2\x80\x94", 1, 2, 3, 4, 2, 7, 9);
    EXPECT_EQ(label.type, 3);
    EXPECT_EQ(label.textBytes, 1u);
    EXPECT_EQ(label.payload, (Bytes{1, 0, 2, 0, 3, 0, 4, 0, 7, 0, 2, 9, 1, 0, '-'}));
    // Latin letters fold for the glasses' fonts; other scripts pass through.
    const auto folded = C::label("Caf\xC3\xA9 \xD0\x96", 0, 0, 10, 10);
    // The text begins at byte 14: 8 bytes of region, 4 of language and style, 2 of length. "Cafe "
    // is 5 bytes and the Cyrillic letter keeps its 2, hence 7 below.
    EXPECT_EQ(std::string(folded.payload.begin() + 14, folded.payload.end()), "Cafe \xD0\x96");
    EXPECT_EQ(folded.textBytes, 7u);
}

TEST(NimoCanvasCodecTest, TextRowsKeepTwentyPixelsPerRowAndSkipEmptyOnes)
{
    const auto rowsOf = [](int h) {
        std::vector<std::pair<int, int>> out; // (y, height) of each label
        for (const auto& o : C::textRows("a\n\nb", 10, 5, 100, h))
            out.emplace_back(o.payload[2] | (o.payload[3] << 8), o.payload[6] | (o.payload[7] << 8));
        return out;
    };
    // The rows start at y 5, 25 and 45; the empty one yields no label but keeps its 20 pixels.
    // With height 50 the box ends at 55 and leaves the last row 10 pixels, and with height 30 it
    // ends at 35, above the last row, which is dropped.
    EXPECT_THAT(rowsOf(60), ElementsAre(std::pair{5, 20}, std::pair{45, 20}));
    EXPECT_THAT(rowsOf(50), ElementsAre(std::pair{5, 20}, std::pair{45, 10}));
    EXPECT_THAT(rowsOf(30), ElementsAre(std::pair{5, 20}));

    EXPECT_TRUE(C::text("", 0, 0, 100, 100, 0, 0).empty());
    const auto framed = C::text("", 0, 0, 100, 100, 2, 4);
    ASSERT_EQ(framed.size(), 1u);
    EXPECT_EQ(framed[0].type, 1);
    // A single line spans the whole box; several lines go through the rows.
    const auto single = C::text("hello", 0, 0, 100, 100, 0, 0);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].payload[6], 100);
}

TEST(NimoCanvasCodecTest, PageLimitsAreCheckedInTheirOrder)
{
    EXPECT_EQ(C::replace({}), (Bytes{0, 0, 1}));
    const auto dot = C::line(0, 0, 1, 1);
    // The page head takes 3 bytes, the first being 1 here and 0 for the empty page. Then come the
    // object's type 0, its payload length 10 in two bytes, and the payload with the default stroke
    // 1 and colour 255.
    EXPECT_EQ(C::replace({dot}), (Bytes{1, 0, 1, 0, 10, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 255}));

    // 65 labels of 200 bytes break every limit; the count is reported first.
    const auto big = C::label(std::string(200, 'x'), 0, 0, 10, 10);
    EXPECT_EQ(failure([&] { C::replace(std::vector(65, big)); }), "More than 64 canvas objects");
    // 41 * 200 = 8200 bytes of text is over the limit while the page itself, 3 + 41 * 217 = 8900
    // bytes, still fits, so the text limit alone is hit.
    EXPECT_EQ(failure([&] { C::replace(std::vector(41, big)); }), "Frame text exceeds 8192 bytes");
    // Objects filled in by hand get past the builders' checks, so a single page limit can be
    // tested. The budget equals the canvas area, 500 * 220 = 110000, and this is one pixel more.
    C::Object pixels{4, {}, 0, 110001};
    EXPECT_EQ(failure([&] { C::replace({pixels}); }), "Frame exceeds image pixel budget");
    C::Object wide{4, Bytes(12275, 0), 0, 1};
    EXPECT_EQ(failure([&] { C::replace({wide}); }), "Frame exceeds reassembly budget");
    // The largest page is 3 + 3 + 12274 = 12280 bytes. An update command adds 8 bytes of its own,
    // which makes a message of 12288.
    wide.payload.resize(12274);
    EXPECT_EQ(C::replace({wide}).size(), 12280u);
}

TEST(NimoCanvasCodecTest, CommandsAreFramedToTheWriteCapacity)
{
    const auto quit = C::frames(3, {}, 20);
    // CRC-16/CCITT-FALSE of 07 03 01 00 FD is 0xE486 (Python's binascii.crc_hqx with initial value 0xFFFF).
    ASSERT_EQ(quit.size(), 1u);
    // Eight header bytes (magic, flags, length, CRC and chunk index, with two-byte values low byte
    // first) come before the message. The message has its own length, 1, which counts only what
    // follows its first four bytes.
    EXPECT_EQ(quit[0], (Bytes{0xBF, 0, 5, 0, 0x86, 0xE4, 0, 0, 7, 3, 1, 0, 0xFD}));
    const auto enter = C::frames(1, {}, 512);
    ASSERT_EQ(enter.size(), 1u);
    EXPECT_EQ(Bytes(enter[0].begin() + 6, enter[0].end()), (Bytes{0, 0, 7, 1, 2, 0, 0xFD, 0}));

    // 22 bytes of content make a 30-byte update message: chunks of 12, 12 and 6 at capacity 20.
    const Bytes content(22, 0xAA);
    // Capacity 20 less the 8-byte frame header leaves 12 bytes a chunk.
    const auto update = C::frames(4, content, 20);
    ASSERT_EQ(update.size(), 3u);
    std::vector<std::pair<std::size_t, int>> shape;
    Bytes joined;
    for (const auto& f : update) {
        // Chunks are numbered from 1, but the last one carries index 0, which is also why a
        // single-frame command has index 0.
        shape.emplace_back(f.size() - 8, f[6] | (f[7] << 8));
        EXPECT_EQ(f[1], 0);
        // The CRC covers the chunk in its own frame, not the whole message.
        EXPECT_EQ(f[4] | (f[5] << 8), nimoCrc16(std::span(f).subspan(8)));
        joined.insert(joined.end(), f.begin() + 8, f.end());
    }
    EXPECT_THAT(shape, ElementsAre(std::pair{12u, 1}, std::pair{12u, 2}, std::pair{6u, 0}));
    // The inner length 26 is the 22 content bytes plus the 4 that the update command puts before
    // them.
    EXPECT_EQ(std::vector(joined.begin(), joined.begin() + 8), (Bytes{7, 4, 26, 0, 0xFD, 0, 0, 0}));
    EXPECT_EQ(C::frames(4, content, 512).size(), 1u);

    EXPECT_EQ(failure([] { C::frames(2, {}, 20); }), "Unsupported canvas command");
    // 20 and 512, both used above, are the ends of the accepted range.
    EXPECT_EQ(failure([] { C::frames(3, {}, 19); }), "Invalid canvas value");
    EXPECT_EQ(failure([] { C::frames(3, {}, 513); }), "Invalid canvas value");
}

Bytes answer(Bytes message, int index = 0)
{
    // The CRC is computed from the message as given, so a message with a wrong field still passes
    // the CRC check and has to be refused for that field. One length byte is enough because the
    // messages here are short.
    const auto crc = nimoCrc16(message);
    Bytes f{
        0xBF, 0, std::uint8_t(message.size()), 0, std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8), std::uint8_t(index),
        0};
    f.insert(f.end(), message.begin(), message.end());
    return f;
}

TEST(NimoCanvasCodecTest, ResponsesPassEveryCheckOrYieldNothing)
{
    EXPECT_EQ(C::response(answer({7, 4, 5, 0, 0, 0xFD, 0, 0, 0})), (std::pair{4, Bytes{0, 0xFD, 0, 0, 0}}));
    EXPECT_EQ(C::response(answer({7, 1, 1, 0, 5})), (std::pair{1, Bytes{5}}));

    auto badCrc = answer({7, 4, 1, 0, 0});
    badCrc[4] ^= 1;
    // Magic, flags and length lie outside the bytes that the CRC covers, so these edits leave it
    // valid.
    auto badMagic = answer({7, 4, 1, 0, 0});
    badMagic[0] = 0xBE;
    auto flagged = answer({7, 4, 1, 0, 0});
    flagged[1] = 2;
    auto badLength = answer({7, 4, 1, 0, 0});
    badLength[2] = 6;
    // Refused in turn for a nonzero chunk index, a first byte other than 7, a key that has no
    // answer, the edited header fields, an inner length of 2 with one byte present, no status
    // byte, and frames shorter than the header.
    for (const auto& frame : std::vector<Bytes>{answer({7, 4, 1, 0, 0}, 1), answer({6, 4, 1, 0, 0}),
                                                answer({7, 2, 1, 0, 0}), badCrc, badMagic, flagged, badLength,
                                                answer({7, 4, 2, 0, 0}), answer({7, 4, 0, 0}), Bytes{0xBF, 0}, Bytes{}})
        EXPECT_FALSE(C::response(frame)) << ::testing::PrintToString(frame);
}

TEST(NimoCanvasCodecTest, ImageStringsMustBePaddedBase64OfAMatchingFormat)
{
    const Bytes jpeg = file({0xFF, 0xD8, 0xFF}, 30);
    const Bytes png = file({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, 30);
    const std::string mime = "Image must be PNG, BMP or JPEG matching its MIME type";
    struct Case {
        std::string text;
        std::string message;
    };
    // Thirty bytes encode to 40 characters. Dropping one breaks the multiple of four and is
    // reported as padding; replacing one by a newline keeps 40, so the alphabet check has to find
    // it. The file of 23 bytes is too small, yet gets the same message as one over the limit. The
    // last text is a multiple of four long, so padding is not what stops it.
    const std::vector<Case> cases{
        {base64(jpeg), ""},
        {"data:image/jpeg;base64," + base64(jpeg), ""},
        {"data:image/png;base64," + base64(png), ""},
        {"data:image/bmp;base64," + base64(file({'B', 'M'}, 54)), ""},
        {"data:image/png;base64," + base64(jpeg), mime},
        {"data:image/bmp;base64," + base64(file({'B', 'M'}, 53)), mime},
        {base64(file({'G', 'I', 'F'}, 30)), mime},
        {"data:image/gif;base64," + base64(jpeg), "Unsupported image data URI"},
        {base64(jpeg).substr(1), "Base64 must be padded"},
        {base64(jpeg).substr(0, 36) + "\n" + base64(jpeg).substr(37), "Invalid Base64"},
        {base64(file({0xFF, 0xD8, 0xFF}, 23)), "Image file exceeds limit"},
        {std::string(2'800'004, 'A'), "Encoded image exceeds limit"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { C::imageBytes(c.text); }), c.message) << c.text.substr(0, 40);
    EXPECT_EQ(C::imageBytes(base64(jpeg)), jpeg);
}

TEST(NimoCanvasCodecTest, GreyPacksToFourLevelsFourPixelsAByte)
{
    const Bytes levels{255, 213, 212, 128, 127, 43, 42, 0};
    // White is 0 and black is 3, with the first pixel in the top bits. The inputs sit on both
    // sides of the steps: 213 and up gives 0, 128 to 212 gives 1, 43 to 127 gives 2, and the rest
    // 3.
    EXPECT_EQ(C::pack2(levels), (Bytes{0b00000101, 0b10101111}));
    // Unused pixels of the last byte are filled with 3, as black, so five white pixels end in 0x3F
    // and not in 0.
    EXPECT_EQ(C::pack2(Bytes(5, 0)), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(C::pack2(Bytes(5, 255)), (Bytes{0x00, 0x3F}));
    EXPECT_EQ(failure([] { C::pack2({}); }), "Invalid canvas value");
}

TEST(NimoCanvasCodecTest, RunLengthCodeRepeatsRunsOfThreeAndCopiesTheRest)
{
    const std::uint8_t v = 0x5A;
    const std::uint8_t A = 'A', B = 'B';
    struct Case {
        Bytes in;
        Bytes out;
    };
    // A count byte up to 0x7F repeats the next byte; with the top bit set it announces that many
    // literal bytes. A run of 128 is split into 127 and a remainder of 1, which is too short for a
    // run and becomes a literal. The pair B, B stays inside its literal for the same reason.
    const std::vector<Case> cases{
        {{}, {}},
        {Bytes(127, v), {0x7F, v}},
        {Bytes(128, v), {0x7F, v, 0x81, v}},
        {Bytes(130, v), {0x7F, v, 0x03, v}},
        {{A, B, B, A, A, A}, {0x83, A, B, B, 0x03, A}},
        {{A, A}, {0x82, A, A}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(C::rle(c.in), c.out) << ::testing::PrintToString(c.in);

    // Neighbours may be equal, as at indices 1 and 2, but three in a row are not, so the whole
    // input goes out as literals.
    Bytes noRuns(300);
    for (std::size_t i = 0; i < noRuns.size(); ++i)
        noRuns[i] = static_cast<std::uint8_t>(i % 2 ? i : i / 2);
    const auto coded = C::rle(noRuns);
    // Literals hold at most 127 bytes: 127 + 127 + 46 = 300, plus three count bytes. They start at
    // 0, 128 and 256, and 0x80 + 46 is 0xAE.
    ASSERT_EQ(coded.size(), 303u);
    EXPECT_EQ(coded[0], 0xFF);
    EXPECT_EQ(coded[128], 0xFF);
    EXPECT_EQ(coded[256], 0xAE);
}

TEST(NimoCanvasCodecTest, BitmapKeepsTheShorterCompressionAndRlePrevailsOnATie)
{
    // A flat image: the run-length code (a handful of bytes) beats zlib's header and checksum.
    const auto flat = C::bitmap(10, 20, 100, 10, Bytes(1000, 0));
    EXPECT_EQ(flat.type, 4);
    EXPECT_EQ(flat.pixels, 1000u);
    EXPECT_EQ(flat.textBytes, 0u);
    const auto& p = flat.payload;
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 12), (Bytes{10, 0, 20, 0, 100, 0, 10, 0, 0, 0, 1, 0}));
    // The block length counts what follows these 14 bytes: a 15-byte block header and the
    // compressed data from byte 29.
    const std::size_t block = p[12] | (p[13] << 8);
    EXPECT_EQ(block, p.size() - 14);
    EXPECT_EQ(p[14], 0);
    EXPECT_EQ(p[19], 2);
    EXPECT_EQ(p[20], 3);
    // The size before compression, 1000 pixels at four to a byte.
    EXPECT_EQ(p[21] | (p[22] << 8), 250);
    EXPECT_EQ(Bytes(p.begin() + 29, p.end()), C::rle(C::pack2(Bytes(1000, 0))));

    // A repeating pattern without runs: zlib wins.
    Bytes pattern(4000);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>((i * 37 % 11) * 23);
    // The levels repeat every 11 pixels, so the packed bytes repeat every 11 bytes, which zlib can
    // refer back to. Byte 20 names the compression: 7 here, 3 for the run-length code above.
    EXPECT_EQ(C::bitmap(0, 0, 100, 40, pattern).payload[20], 7);

    EXPECT_EQ(failure([] { C::bitmap(0, 0, 10, 10, Bytes(99, 0)); }), "Invalid canvas value");
}

TEST(NimoCanvasCodecTest, ScenesAreCheckedWholeBeforeAnyImageIsDecoded)
{
    int decoded = 0;
    // The count shows whether a scene was refused before any decoding; the image text itself is
    // not read, so "x" will do.
    const C::ImageDecoder decoder = [&](const std::string&, int w, int h) {
        ++decoded;
        return Bytes(static_cast<std::size_t>(w * h), 255);
    };
    const auto element = [](std::string type, int w, int h, int border = 0) {
        SceneElement e;
        e.type = std::move(type);
        e.w = w;
        e.h = h;
        e.border = border;
        if (e.type == "image")
            e.data = "x";
        if (e.type == "text")
            e.text = "one line";
        return e;
    };
    // Either image fits alone with 66000 pixels, but together they make 132000.
    EXPECT_EQ(failure([&] {
                  C::scene({element("image", 300, 220), element("image", 300, 220)}, decoder);
              }),
              "Frame exceeds image pixel budget");
    // The valid image comes first in this scene and the next, so decoding element by element would
    // raise the count before the bad element is reached.
    auto noData = element("image", 10, 10);
    noData.data.reset();
    EXPECT_EQ(failure([&] { C::scene({element("image", 10, 10), noData}, decoder); }), "Invalid canvas value");
    EXPECT_EQ(failure([&] {
                  C::scene({element("image", 10, 10), element("circle", 10, 10)}, decoder);
              }),
              "Invalid canvas value");
    EXPECT_EQ(decoded, 0);

    // A rect of border 0 gets stroke 1, text of border 0 no frame, and one line of text one 20-pixel label.
    const auto page = C::scene({element("rect", 50, 50), element("text", 100, 60), element("image", 4, 4)}, decoder);
    EXPECT_EQ(decoded, 1);
    const auto expected = C::replace(
        {C::rectangle(0, 0, 50, 50, 1), C::label("one line", 0, 0, 100, 20), C::bitmap(0, 0, 4, 4, Bytes(16, 255))});
    EXPECT_EQ(page, expected);
}

} // namespace
} // namespace vorlen::nimo
