/*
 * Builds 1-bit BMP files and cuts them into the packets that carry them to the glasses.
 * convertToG1Bmp decodes, scales and thresholds a picture, then packs its rows behind the header
 * from g1BmpHeader; createBmpChunks slices such a file, and two small builders make the end and
 * checksum packets. The address goes into both the first chunk and the output of addressed(), so a
 * checksum over addressed() covers what the chunks carry after their two-byte prefixes. No
 * function keeps state between calls.
 */
#include "vorlen/g1/G1Bitmap.hpp"

#include "vorlen/g1/G1Bytes.hpp"
#include "vorlen/platform/image/ImageDecoder.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>

namespace vorlen::g1 {

namespace {

// Stores the low `size` bytes of value, least significant first, so 62 over 4 bytes becomes 3E 00
// 00 00. There is no bounds check: `out` must already reach at + size.
void putLe(Bytes& out, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t rowSize(int width)
{
    // BMP rows are padded to a multiple of 4 bytes, so the bits round up to whole 32-bit words:
    // 576 pixels take 72 bytes, 577 take 76.
    return static_cast<std::size_t>((width + 31) / 32) * 4;
}

} // namespace

Bytes invertBmpPixels(std::span<const std::uint8_t> bmp)
{
    Bytes out(bmp.begin(), bmp.end());
    if (bmp.size() <= BMP_HEADER_SIZE) {
        Bridge::log("G1: BMP data too small to contain pixel data");
        return out;
    }
    // Starting past the palette keeps the two colours as they are; inverting them as well would
    // cancel the effect. Row padding is flipped along with the pixels.
    for (std::size_t i = BMP_HEADER_SIZE; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(255 - out[i]);
    Bridge::log("G1: Inverted BMP pixels: " + std::to_string(out.size() - BMP_HEADER_SIZE) + " bytes processed");
    return out;
}

std::vector<Bytes> createBmpChunks(std::span<const std::uint8_t> bmp, std::size_t chunkSize)
{
    std::vector<Bytes> packets;
    if (chunkSize == 0)
        return packets;
    // Rounds up so that a short last pack still gets its packet: a 576 x 135 file of 9782 bytes
    // makes 51 packets of up to 194, the last with 82. An empty file makes none.
    const std::size_t count = (bmp.size() + chunkSize - 1) / chunkSize;
    packets.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        Bytes packet{0x15, static_cast<std::uint8_t>(k & 0xFF)};
        // Tests the full counter, not the index byte, which wraps: packet 256 also carries index 0
        // but gets no address.
        if (k == 0)
            packet.insert(packet.end(), BITMAP_ADDRESS.begin(), BITMAP_ADDRESS.end());
        const auto begin = k * chunkSize;
        const auto end = std::min(begin + chunkSize, bmp.size());
        packet.insert(packet.end(), bmp.begin() + static_cast<std::ptrdiff_t>(begin),
                      bmp.begin() + static_cast<std::ptrdiff_t>(end));
        packets.push_back(std::move(packet));
    }
    return packets;
}

Bytes bmpEndPacket()
{
    return {0x20, 0x0D, 0x0E};
}

Bytes bmpCrcPacket(std::uint32_t crc)
{
    return {0x16, static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
            static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
}

std::uint32_t calculateCRC32XZ(std::span<const std::uint8_t> data)
{
    std::uint32_t table[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        // Most-significant-bit-first form: the byte enters at the top and bits leave to the left,
        // the mirror image of crc32(), so the two tables or loops can't be swapped.
        std::uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    // The top byte of the running value, mixed with the next input byte, picks the table entry.
    // Empty input skips the loop and yields 0.
    for (const auto b : data)
        crc = table[((crc >> 24) ^ b) & 0xFF] ^ (crc << 8);
    return crc ^ 0xFFFFFFFFu;
}

// Not interchangeable with calculateCRC32XZ: the ASCII text "123456789" gives CBF43926 here and
// FC891918 there.
std::uint32_t calculateCRC32(std::span<const std::uint8_t> data)
{
    return crc32(data);
}

Bytes addressed(std::span<const std::uint8_t> bmp)
{
    Bytes out(BITMAP_ADDRESS.begin(), BITMAP_ADDRESS.end());
    out.insert(out.end(), bmp.begin(), bmp.end());
    return out;
}

Bytes g1BmpHeader(int width, int height)
{
    // Counts padded rows, so 576 x 135 gives 72 * 135 = 9720 bytes, and the file size field below
    // becomes 9782.
    const auto imageSize = static_cast<std::uint32_t>(rowSize(width) * static_cast<std::size_t>(height));
    // Fields not set below stay 0, among them the compression field, where 0 means uncompressed.
    Bytes header(BMP_HEADER_SIZE, 0);
    header[0] = 'B';
    header[1] = 'M';
    putLe(header, 2, static_cast<std::uint32_t>(BMP_HEADER_SIZE) + imageSize, 4);
    putLe(header, 10, static_cast<std::uint32_t>(BMP_HEADER_SIZE), 4);
    putLe(header, 14, 40, 4);
    putLe(header, 18, static_cast<std::uint32_t>(width), 4);
    // A positive height declares the rows as stored bottom-up, which the row loop in
    // convertToG1Bmp relies on.
    putLe(header, 22, static_cast<std::uint32_t>(height), 4);
    // One colour plane, then one bit per pixel.
    putLe(header, 26, 1, 2);
    putLe(header, 28, 1, 2);
    putLe(header, 34, imageSize, 4);
    // Horizontal and vertical resolution in pixels per metre; 3780 is about 96 dpi.
    putLe(header, 38, 3780, 4);
    putLe(header, 42, 3780, 4);
    putLe(header, 46, 2, 4);
    putLe(header, 50, 2, 4);
    // Palette: entry 0 black, entry 1 white.
    header[58] = header[59] = header[60] = 0xFF;
    return header;
}

std::optional<Bytes> convertToG1Bmp(std::span<const std::uint8_t> data, int width, int height)
{
    // Must come before the size arithmetic, where a negative dimension would turn into a huge
    // unsigned one.
    if (width <= 0 || height <= 0) {
        Bridge::log("G1: convertToG1Bmp - failed to create CGContext");
        return std::nullopt;
    }
    const auto decoded = image::decodeImage(data);
    if (!decoded || !decoded->valid()) {
        Bridge::log("G1: convertToG1Bmp - could not decode image");
        return std::nullopt;
    }
    const int w = decoded->width;
    const int h = decoded->height;
    // The smaller ratio keeps the proportions and fits both sides; small pictures are enlarged
    // too. A 288 x 54 input in 576 x 135 has ratios 2 and 2.5, so it is drawn 576 x 108 with
    // offsets 0 and 13.
    const double scale = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
    const int drawnWidth = static_cast<int>(w * scale);
    const int drawnHeight = static_cast<int>(h * scale);
    const int offsetX = (width - drawnWidth) / 2;
    const int offsetY = (height - drawnHeight) / 2;
    Bridge::log("G1: convertToG1Bmp - input " + std::to_string(w) + "x" + std::to_string(h) + " -> scaled " +
                std::to_string(drawnWidth) + "x" + std::to_string(drawnHeight) + " in " + std::to_string(width) + "x" +
                std::to_string(height));
    // The surface: grey, black everywhere the picture does not cover.
    std::vector<std::uint8_t> surface(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    // Truncation can bring a side of a very long, thin picture to 0. Drawing is then skipped and
    // the result is an all-black file, not a failure.
    if (drawnWidth > 0 && drawnHeight > 0) {
        const auto drawn = image::scaled(*decoded, drawnWidth, drawnHeight);
        if (!drawn) {
            Bridge::log("G1: convertToG1Bmp - failed to get pixel data");
            return std::nullopt;
        }
        const image::Bitmap grey = image::greyscale(*drawn);
        // The vertical offset counts from the bottom of the surface.
        const int top = height - offsetY - drawnHeight;
        // Surface row 0 is the top. In the 576 x 108 example top is 135 - 13 - 108 = 14, so the
        // odd spare row lands above the picture.
        for (int y = 0; y < drawnHeight; ++y)
            for (int x = 0; x < drawnWidth; ++x) {
                const int cx = offsetX + x, cy = top + y;
                if (cx >= 0 && cx < width && cy >= 0 && cy < height)
                    surface[static_cast<std::size_t>(cy) * width + cx] = *grey.pixel(x, y);
            }
    }
    Bytes file = g1BmpHeader(width, height);
    const std::size_t row = rowSize(width);
    file.reserve(file.size() + row * static_cast<std::size_t>(height));
    // The last surface row is written first, to match the positive height in the header; the other
    // order would show the picture upside down.
    for (int y = height - 1; y >= 0; --y) {
        Bytes bits(row, 0);
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Dark pixels and
        // padding stay 0, the black palette entry.
        for (int x = 0; x < width; ++x)
            if (surface[static_cast<std::size_t>(y) * width + x] >= 128)
                bits[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        file.insert(file.end(), bits.begin(), bits.end());
    }
    Bridge::log("G1: convertToG1Bmp - produced " + std::to_string(file.size()) + " byte BMP");
    return file;
}

std::string createTestBMPHex()
{
    constexpr int width = 576, height = 135;
    Bytes file = g1BmpHeader(width, height);
    const std::size_t row = rowSize(width);
    // In every ten file rows the first five are all white; the other five start each 32-pixel
    // group with 8 black pixels.
    for (int r = 0; r < height; ++r)
        for (std::size_t c = 0; c < row; ++c)
            file.push_back(r % 10 >= 5 && c % 4 == 0 ? 0x00 : 0xFF);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(file.size() * 2);
    for (const auto b : file) {
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

} // namespace vorlen::g1
