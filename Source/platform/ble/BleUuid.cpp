/*
 * Converts Bluetooth UUIDs between text, a short number and 16 bytes kept in printed order, most
 * significant first. A short value fills the first four bytes of a fixed base UUID, so a UUID has
 * a short form exactly when its last twelve bytes match that base. Parsing and printing both rely
 * on this, which makes short and long spellings of one UUID compare equal.
 */
#include "vorlen/platform/ble/BleUuid.hpp"

#include "vorlen/platform/Hex.hpp"

#include <random>

namespace vorlen {

namespace {

// 0000xxxx-0000-1000-8000-00805F9B34FB
constexpr std::array<std::uint8_t, 16> baseUuid{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

int hexValue(char c)
{
    return hexDigitValue(c).value_or(-1);
}

// Does not check the length: parse() passes 4 or 8 digits, which fit in 32 bits. More digits would
// push the first ones out.
std::optional<std::uint32_t> parseHex(std::string_view digits)
{
    std::uint32_t v = 0;
    for (char c : digits) {
        int h = hexValue(c);
        if (h < 0)
            return std::nullopt;
        v = (v << 4) | static_cast<std::uint32_t>(h);
    }
    return v;
}

void appendHex(std::string& out, std::uint8_t b)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
}

} // namespace

BleUuid BleUuid::fromShort(std::uint32_t value)
{
    // 0x180D becomes 0000180D-0000-1000-8000-00805F9B34FB.
    auto bytes = baseUuid;
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
    return BleUuid(bytes);
}

std::optional<BleUuid> BleUuid::parse(std::string_view text)
{
    if (text.size() == 4 || text.size() == 8) {
        auto v = parseHex(text);
        if (!v)
            return std::nullopt;
        return fromShort(*v);
    }
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int hi = hexValue(text[i]);
        // Reading i + 1 stays in range, because each group between dashes has an even length and
        // the last pair starts at 34.
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[out++] = static_cast<std::uint8_t>((hi << 4) | lo);
        i += 2;
    }
    return BleUuid(bytes);
}

BleUuid BleUuid::random()
{
    static std::mt19937_64 engine{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; i += 8) {
        auto r = engine();
        for (std::size_t j = 0; j < 8; ++j)
            bytes[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
    }
    // Sets the version 4 and variant bits of a random UUID: 0xAB in byte 6 becomes 0x4B, and 0xFF
    // in byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return BleUuid(bytes);
}

std::string BleUuid::canonical() const
{
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        appendHex(out, bytes_[i]);
    }
    return out;
}

std::string BleUuid::toString() const
{
    auto v = shortValue();
    if (!v)
        return canonical();
    std::string out;
    // Values up to 0xFFFF print as four digits, larger ones as eight; parse() accepts both.
    if (*v > 0xFFFF) {
        appendHex(out, bytes_[0]);
        appendHex(out, bytes_[1]);
    }
    appendHex(out, bytes_[2]);
    appendHex(out, bytes_[3]);
    return out;
}

bool BleUuid::isNil() const
{
    return *this == BleUuid();
}

std::optional<std::uint32_t> BleUuid::shortValue() const
{
    // Starts at 4 because the first four bytes carry the value itself.
    for (std::size_t i = 4; i < 16; ++i)
        if (bytes_[i] != baseUuid[i])
            return std::nullopt;
    return (std::uint32_t{bytes_[0]} << 24) | (std::uint32_t{bytes_[1]} << 16) | (std::uint32_t{bytes_[2]} << 8) |
           std::uint32_t{bytes_[3]};
}

} // namespace vorlen
