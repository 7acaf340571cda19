/*
 * Turns drawing requests into the bytes that the canvas app reads. Builders such as label and
 * bitmap check their arguments and return an object with a little-endian payload; replace joins
 * objects into one page within the page's budgets, and frames wraps that page in a command and
 * cuts it to the transport's write size. scene drives the path from display elements to a finished
 * page, while response goes the other way and unpacks an answer. Nothing but a constant lookup
 * table outlives a call, so a failed check leaves no state to undo.
 */
#include "vorlen/nimo/NimoCanvasCodec.hpp"

#include "vorlen/audio/PcmStreamPlayer.hpp"
#include "vorlen/nimo/NimoProtocol.hpp"
#include "vorlen/utils/LatinTextSanitizer.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace vorlen::nimo {

namespace {

constexpr int FORMAT_2BPP = 2;
constexpr int COMPRESSION_RLE = 3;
constexpr int COMPRESSION_ZLIB = 7;

// Keeps only the low 16 bits of each value, low byte first, so 500 becomes F4 01. Larger values
// would be cut silently, which is why the callers bound coordinates and lengths beforehand.
void words(Bytes& out, std::initializer_list<int> values)
{
    for (const int v : values) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
}

void bytes(Bytes& out, std::initializer_list<int> values)
{
    for (const int v : values)
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void dword(Bytes& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

// Does no bounds check: the caller must know that at + 1 lies within the span.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

bool inRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

// Latin letters fold to what the glasses' fonts draw; the em dash, which they lack, becomes a hyphen.
std::string normaliseLabel(std::string_view raw)
{
    const std::string text = LatinTextSanitizer::sanitizeForDisplay(raw, true);
    std::string out;
    out.reserve(text.size());
    static constexpr std::string_view emDash = "\xE2\x80\x94";
    for (std::size_t i = 0; i < text.size();) {
        if (std::string_view(text).substr(i, emDash.size()) == emDash) {
            out.push_back('-');
            i += emDash.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// UTF-16 length of UTF-8 text: one unit per sequence, two for those beyond the basic plane.
std::size_t utf16Units(std::string_view text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

void NimoCanvasCodec::require(bool condition, const char* message)
{
    if (!condition)
        throw Invalid(message);
}

void NimoCanvasCodec::region(int x, int y, int w, int h)
{
    // The single ranges are checked first, so the sums below are of small numbers and cannot
    // overflow. A width of 500 passes only with x = 0.
    require(inRange(x, 0, width - 1) && inRange(y, 0, height - 1) && inRange(w, 1, width) && inRange(h, 1, height));
    require(x + w <= width && y + h <= height, "Region exceeds 500x220");
}

NimoCanvasCodec::Object NimoCanvasCodec::line(int x1, int y1, int x2, int y2, int stroke, int intensity)
{
    // Each end point is checked as a 1 x 1 region, so the largest one allowed is (499, 219).
    region(x1, y1, 1, 1);
    region(x2, y2, 1, 1);
    require(inRange(stroke, 1, 32) && inRange(intensity, 0, 255));
    // The fields are the type number, the payload, the text bytes and the pixels. replace writes
    // the first two and adds up the last two against the page's budgets, so a builder must fill
    // them in for text and images.
    Object o{0, {}, 0, 0};
    words(o.payload, {x1, y1, x2, y2});
    bytes(o.payload, {stroke, intensity});
    return o;
}

NimoCanvasCodec::Object NimoCanvasCodec::rectangle(int x, int y, int w, int h, int stroke, int radius, int intensity,
                                                   bool filled)
{
    region(x, y, w, h);
    require(inRange(stroke, 0, 32) && inRange(radius, 0, 255) && inRange(intensity, 0, 255));
    Object o{1, {}, 0, 0};
    words(o.payload, {x, y, w, h});
    bytes(o.payload, {stroke, radius, intensity, filled ? 1 : 0});
    return o;
}

NimoCanvasCodec::Object NimoCanvasCodec::circle(int cx, int cy, int radius, int stroke, int intensity, bool filled)
{
    require(inRange(radius, 1, 110));
    region(cx, cy, 1, 1);
    // The whole circle must lie on the canvas. With cy = 110 a radius of 109 fits, covering rows 1
    // to 219, while 110 would reach row 220. The stroke width is not part of this check.
    require(cx - radius >= 0 && cy - radius >= 0 && cx + radius < width && cy + radius < height);
    require(inRange(stroke, 0, 32) && inRange(intensity, 0, 255));
    Object o{2, {}, 0, 0};
    words(o.payload, {cx, cy, radius});
    bytes(o.payload, {stroke, intensity, filled ? 1 : 0});
    return o;
}

NimoCanvasCodec::Object NimoCanvasCodec::label(std::string_view text, int x, int y, int w, int h, int font,
                                               int language, int intensity)
{
    region(x, y, w, h);
    require(inRange(font, 0, 3) && inRange(language, 0, 20) && inRange(intensity, 0, 255));
    const std::string utf8 = normaliseLabel(text);
    // The limits apply to the text after folding, since that is what gets sent and folding can
    // change its length. A label that folds to nothing is refused as well, so callers leave out
    // empty rows.
    require(!utf8.empty() && utf8.size() <= maxLabelBytes && utf8.find('\0') == std::string::npos,
            "Label exceeds 2048 UTF-8 bytes or contains NUL");
    Object o{3, {}, utf8.size(), 0};
    words(o.payload, {x, y, w, h, language});
    bytes(o.payload, {font, intensity});
    words(o.payload, {static_cast<int>(utf8.size())});
    o.payload.insert(o.payload.end(), utf8.begin(), utf8.end());
    return o;
}

// Splits the text at line feeds and gives each non-empty row its own label, 20 pixels below the
// previous row. An empty row makes no object but still takes up its height. A trailing line feed
// adds one more empty row, which counts towards maxRows.
std::vector<NimoCanvasCodec::Object> NimoCanvasCodec::textRows(std::string_view text, int x, int y, int w, int h)
{
    region(x, y, w, h);
    require(utf16Units(text) <= maxTextUnits && text.find('\0') == std::string_view::npos);
    std::vector<std::string_view> rows;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        rows.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    require(rows.size() <= maxRows);
    std::vector<Object> labels;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows that start below the box are dropped and the last visible one is cut to what is
        // left. With h = 50 the rows start at 0, 20 and 40, the third is 10 high, and a fourth at
        // 60 is left out.
        const int top = static_cast<int>(i) * lineHeight;
        if (top >= h || rows[i].empty())
            continue;
        labels.push_back(label(rows[i], x, y + top, w, std::min(lineHeight, h - top)));
    }
    return labels;
}

std::vector<NimoCanvasCodec::Object> NimoCanvasCodec::text(std::string_view text, int x, int y, int w, int h,
                                                           int border, int radius)
{
    region(x, y, w, h);
    require(inRange(border, 0, 32) && inRange(radius, 0, 255));
    std::vector<Object> objects;
    if (border > 0)
        objects.push_back(rectangle(x, y, w, h, border, radius, 255, false));
    // A single line becomes one label with the full height of the box, whereas textRows would
    // limit it to 20 pixels. Empty text must take the other branch, because label refuses it and
    // textRows just returns no objects.
    if (!text.empty() && text.find('\n') == std::string_view::npos) {
        objects.push_back(label(text, x, y, w, h));
    } else {
        auto rows = textRows(text, x, y, w, h);
        objects.insert(objects.end(), rows.begin(), rows.end());
    }
    return objects;
}

Bytes NimoCanvasCodec::replace(const std::vector<Object>& objects)
{
    require(objects.size() <= maxObjects, "More than 64 canvas objects");
    std::size_t text = 0;
    std::size_t pixels = 0;
    // Starts with the 3 bytes of the page header, the object count and the 0x01; each object then
    // adds 3 for its type and length. All budgets are settled here, before the first byte is
    // written.
    std::size_t size = 3;
    for (const auto& o : objects) {
        text += o.textBytes;
        pixels += o.pixels;
        size += 3 + o.payload.size();
    }
    require(text <= maxTextBytes, "Frame text exceeds 8192 bytes");
    require(pixels <= maxPixels, "Frame exceeds image pixel budget");
    require(size <= maxPageBytes, "Frame exceeds reassembly budget");
    Bytes out;
    out.reserve(size);
    words(out, {static_cast<int>(objects.size())});
    out.push_back(0x01);
    for (const auto& o : objects) {
        // Object is a plain struct that can be filled in by hand, so the type is checked again
        // before it is narrowed to a byte.
        require(inRange(o.type, 0, 4));
        out.push_back(static_cast<std::uint8_t>(o.type));
        words(out, {static_cast<int>(o.payload.size())});
        out.insert(out.end(), o.payload.begin(), o.payload.end());
    }
    return out;
}

// Wraps one command in a message of key, length and body, then cuts the message into frames with
// an 8-byte header each. The content is used only for CTRL_UPDATE_CONTENT; the enter and quit
// commands ignore it.
std::vector<Bytes> NimoCanvasCodec::frames(int key, std::span<const std::uint8_t> content, int writeCapacity)
{
    require(inRange(writeCapacity, 20, 512));
    Bytes body;
    if (key == NimoProtocol::CTRL_ENTER_APP)
        body = {appId, 0x00};
    else if (key == NimoProtocol::CTRL_QUIT_APP)
        body = {appId};
    else if (key == NimoProtocol::CTRL_UPDATE_CONTENT) {
        body = {appId, 0x00, 0x00, 0x00};
        body.insert(body.end(), content.begin(), content.end());
    } else
        throw Invalid("Unsupported canvas command");
    // The update body adds 4 bytes to the content and the message header another 4, so the largest
    // page, 12280 bytes, exactly fills the stream limit of 12288.
    require(body.size() + 4 <= maxStream);
    Bytes message;
    message.reserve(body.size() + 4);
    bytes(message, {NimoProtocol::CMD_CONTROL_INSTRUCTION, key});
    words(message, {static_cast<int>(body.size())});
    message.insert(message.end(), body.begin(), body.end());

    // The 8-byte frame header counts towards the write capacity. With a capacity of 20 each frame
    // carries 12 bytes, so a 30-byte message gives (30 + 11) / 12 = 3 frames with 12, 12 and 6
    // bytes.
    const std::size_t chunk = static_cast<std::size_t>(writeCapacity) - 8;
    const std::size_t count = (message.size() + chunk - 1) / chunk;
    std::vector<Bytes> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto piece =
            std::span<const std::uint8_t>(message).subspan(i * chunk, std::min(chunk, message.size() - i * chunk));
        Bytes frame;
        frame.reserve(8 + piece.size());
        bytes(frame, {NimoProtocol::FRAME_MAGIC, 0x00});
        // The length and the checksum cover this piece alone. Frames are numbered from 1, but the
        // last one carries 0 to mark the end: three frames are numbered 1, 2, 0, and a message
        // that fits in one frame has just 0.
        words(frame, {static_cast<int>(piece.size()), nimoCrc16(piece), i + 1 == count ? 0 : static_cast<int>(i + 1)});
        frame.insert(frame.end(), piece.begin(), piece.end());
        out.push_back(std::move(frame));
    }
    return out;
}

std::optional<std::pair<int, Bytes>> NimoCanvasCodec::response(std::span<const std::uint8_t> frame)
{
    const std::size_t n = frame.size();
    // An answer has 8 bytes of frame header, 4 of message header and at least one of payload. This
    // test must come first, since the reads below go up to byte 11.
    if (n <= 12 || frame[0] != NimoProtocol::FRAME_MAGIC || frame[1] != 0x00)
        return std::nullopt;
    // The 0 at offset 6 marks a last frame, so an answer that is split over several frames is not
    // put together here. Both length fields must match the real size exactly: a 20-byte frame has
    // to declare 12 and then 8.
    if (u16(frame, 2) != n - 8 || u16(frame, 6) != 0 || frame[8] != NimoProtocol::CMD_CONTROL_INSTRUCTION)
        return std::nullopt;
    if (u16(frame, 4) != nimoCrc16(frame.subspan(8)) || u16(frame, 10) != n - 12)
        return std::nullopt;
    const int key = frame[9];
    if (key != NimoProtocol::CTRL_ENTER_APP && key != NimoProtocol::CTRL_QUIT_APP &&
        key != NimoProtocol::CTRL_UPDATE_CONTENT)
        return std::nullopt;
    return std::pair{key, Bytes(frame.begin() + 12, frame.end())};
}

Bytes NimoCanvasCodec::imageBytes(std::string_view image)
{
    require(image.size() <= 2'800'000, "Encoded image exceeds limit");
    std::optional<std::string_view> declared;
    std::string_view base64 = image;
    for (const std::string_view name : {"png", "bmp", "jpeg"}) {
        const std::string prefix = "data:image/" + std::string(name) + ";base64,";
        if (startsWith(image, prefix)) {
            declared = name;
            base64 = image.substr(prefix.size());
            break;
        }
    }
    // A data URI of another type is refused here instead of being decoded as if its prefix were
    // base64. The prefixes are compared case-sensitively, and "image/jpg" is not among them.
    require(declared || !startsWith(image, "data:"), "Unsupported image data URI");
    require(base64.size() % 4 == 0, "Base64 must be padded");
    auto decoded = PcmStreamPlayer::decodeBase64(base64);
    require(decoded.has_value(), "Invalid Base64");
    const Bytes& file = *decoded;
    // The lower bound also keeps the signature comparisons below within the file, as they read up
    // to 8 bytes.
    require(file.size() >= 24 && file.size() <= 2'000'000, "Image file exceeds limit");
    static constexpr std::array<std::uint8_t, 8> pngMagic{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::optional<std::string_view> detected;
    if (std::equal(pngMagic.begin(), pngMagic.end(), file.begin()))
        detected = "png";
    else if (file.size() >= 54 && file[0] == 0x42 && file[1] == 0x4D)
        detected = "bmp";
    else if (file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF)
        detected = "jpeg";
    // The content decides the format. A declared type only has to agree with it, and plain base64
    // without a prefix is accepted on its signature alone.
    require(detected && (!declared || *declared == *detected), "Image must be PNG, BMP or JPEG matching its MIME type");
    return std::move(*decoded);
}

// ---- bitmaps

Bytes NimoCanvasCodec::pack2(std::span<const std::uint8_t> gray)
{
    require(!gray.empty() && gray.size() <= maxPixels);
    static const auto levels = [] {
        std::array<std::uint8_t, 256> t{};
        // Adding 42 before dividing by 85 rounds to the nearest level: 213 gives 84 / 85 = 0,
        // while 212 gives 85 / 85 = 1.
        for (int g = 0; g < 256; ++g)
            t[static_cast<std::size_t>(g)] = static_cast<std::uint8_t>(std::min(3, (255 - g + 42) / 85));
        return t;
    }();
    const std::size_t n = gray.size();
    Bytes out((n + 3) / 4, 0xFF);
    const std::size_t whole = n / 4;
    const std::uint8_t* g = gray.data();
    for (std::size_t i = 0; i < whole; ++i, g += 4)
        out[i] =
            static_cast<std::uint8_t>((levels[g[0]] << 6) | (levels[g[1]] << 4) | (levels[g[2]] << 2) | levels[g[3]]);
    // The unfilled slots of a last partial byte stay at level 3.
    for (std::size_t i = whole * 4; i < n; ++i) {
        const int shift = 6 - 2 * static_cast<int>(i % 4);
        auto& b = out[i / 4];
        b = static_cast<std::uint8_t>((b & ~(0x3 << shift)) | (levels[gray[i]] << shift));
    }
    return out;
}

// Writes two kinds of block. A run of 3 to 127 equal bytes becomes its length and the value;
// anything else becomes 0x80 plus a length of 1 to 127, followed by the bytes themselves. 5 5 5 5
// 1 2 turns into 04 05 82 01 02. Empty input gives empty output.
Bytes NimoCanvasCodec::rle(std::span<const std::uint8_t> in)
{
    require(in.size() <= maxPixels);
    const std::size_t n = in.size();
    const std::uint8_t* data = in.data();
    const auto runAt = [data, n](std::size_t i) {
        // The cap of 127 keeps the top bit of a run length clear, which is what sets it apart from
        // a literal block. 300 equal bytes become runs of 127, 127 and 46.
        const std::size_t limit = std::min<std::size_t>(127, n - i);
        std::size_t r = 1;
        while (r < limit && data[i + r] == data[i])
            ++r;
        return r;
    };
    // Sized for the worst case, because the writes below do not check the bounds. A literal block
    // costs one extra byte; unless it is full or the last one, a run follows it and saves at least
    // one byte.
    Bytes out(n + n / 127 + 2);
    std::size_t w = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t r = runAt(i);
        if (r >= 3) {
            out[w++] = static_cast<std::uint8_t>(r);
            out[w++] = data[i];
            i += r;
            continue;
        }
        // Gathers literals until a run of 3 or more begins. A pair stays in the block, since a run
        // block of its own would take two bytes as well.
        std::size_t j = i + r;
        while (j < n && j - i <= 126) {
            const std::size_t next = runAt(j);
            if (next > 2)
                break;
            // Only as much is taken as fits in 127: with 126 bytes gathered, a following pair
            // gives one byte here and leaves the other for the next block.
            j += std::min(next, 127 - (j - i));
        }
        out[w++] = static_cast<std::uint8_t>(0x80 + (j - i));
        std::copy(data + i, data + j, out.data() + w);
        w += j - i;
        i = j;
    }
    out.resize(w);
    return out;
}

Bytes NimoCanvasCodec::zlib(std::span<const std::uint8_t> in)
{
    // The length goes in as the buffer's capacity and comes back as the size really written, hence
    // the resize after the call.
    uLongf length = compressBound(static_cast<uLong>(in.size()));
    Bytes out(length);
    if (compress2(out.data(), &length, in.data(), static_cast<uLong>(in.size()), 6) != Z_OK)
        throw Invalid("Image compression failed");
    out.resize(length);
    return out;
}

NimoCanvasCodec::Object NimoCanvasCodec::bitmap(int x, int y, int w, int h, std::span<const std::uint8_t> gray)
{
    region(x, y, w, h);
    const auto pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    require(gray.size() == pixels);
    const Bytes packed = pack2(gray);
    Bytes rl = rle(packed);
    Bytes z = zlib(packed);
    // Both compressions are tried on every image and the smaller result is sent; a tie goes to
    // RLE.
    const bool useZlib = z.size() < rl.size();
    const Bytes& data = useZlib ? z : rl;
    Bytes block;
    // The 15 bytes are the leading zero, width and height (4), format and compression (2), and the
    // packed and compressed sizes (4 each).
    block.reserve(15 + data.size());
    block.push_back(0x00);
    words(block, {w, h});
    bytes(block, {FORMAT_2BPP, useZlib ? COMPRESSION_ZLIB : COMPRESSION_RLE});
    dword(block, static_cast<std::uint32_t>(packed.size()));
    dword(block, static_cast<std::uint32_t>(data.size()));
    block.insert(block.end(), data.begin(), data.end());
    // The block length goes into a 16-bit field. Passing here does not mean that the image fits a
    // page, as replace applies the tighter maxPageBytes.
    require(block.size() <= 65535);
    Object o{4, {}, 0, pixels};
    words(o.payload, {x, y, w, h, 0, 1, static_cast<int>(block.size())});
    o.payload.insert(o.payload.end(), block.begin(), block.end());
    return o;
}

Bytes NimoCanvasCodec::scene(const std::vector<SceneElement>& elements, const ImageDecoder& decodeImage)
{
    require(elements.size() <= maxObjects);
    // Everything is checked before any image is decoded.
    std::size_t pixels = 0;
    for (const auto& e : elements) {
        region(e.x, e.y, e.w, e.h);
        require(e.type == "text" || e.type == "rect" || e.type == "image");
        require(inRange(e.border, 0, 32) && inRange(e.radius, 0, 255));
        if (e.type == "image") {
            require(e.data.has_value());
            // The canvas has 500 x 220 = 110000 pixels, which equals maxPixels, so one full-size
            // image uses up the whole budget.
            pixels += static_cast<std::size_t>(e.w) * static_cast<std::size_t>(e.h);
            require(pixels <= maxPixels, "Frame exceeds image pixel budget");
        }
    }
    std::vector<Object> objects;
    for (const auto& e : elements) {
        if (e.type == "text") {
            if (e.border >= 1)
                objects.push_back(rectangle(e.x, e.y, e.w, e.h, e.border, e.radius, 255, false));
            // Goes straight to textRows, so even a single line gets a label at most 20 high,
            // unlike in text. A missing text counts as empty and draws only the border, if there
            // is one.
            auto rows = textRows(e.text.value_or(""), e.x, e.y, e.w, e.h);
            objects.insert(objects.end(), rows.begin(), rows.end());
        } else if (e.type == "rect") {
            // A border of 0 is raised to 1, so a rect element always has an outline.
            objects.push_back(
                rectangle(e.x, e.y, e.w, e.h, std::max(1, static_cast<int>(e.border)), e.radius, 255, false));
        } else {
            // The decoder has to return exactly w x h gray bytes, one per pixel, or bitmap throws.
            const Bytes gray = decodeImage(*e.data, e.w, e.h);
            objects.push_back(bitmap(e.x, e.y, e.w, e.h, gray));
        }
        // Checked again because one text element can become many objects: a bordered one of full
        // height gives up to 12, so six of them reach 72.
        require(objects.size() <= maxObjects);
    }
    return replace(objects);
}

} // namespace vorlen::nimo
