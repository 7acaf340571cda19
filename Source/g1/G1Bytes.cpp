/*
 * Stateless helpers for packet bytes: hex text in both directions, the reflected CRC-32 and
 * slicing into pieces. bytesFromHexString drops the spaces that hexEncodedString puts in, so it
 * reads that output back to the same bytes.
 */
#include "vorlen/g1/G1Bytes.hpp"

#include "vorlen/platform/Hex.hpp"

namespace vorlen::g1 {

namespace {

// The second character must be a digit in every accepted form, so it is checked first. "4e" gives
// 4 * 16 + 14 = 78, "+7" gives 7, and "-5" gives nothing.
std::optional<std::uint8_t> hexPair(char first, char second)
{
    const auto low = hexDigitValue(second);
    if (!low)
        return std::nullopt;
    if (first == '+')
        return static_cast<std::uint8_t>(*low);
    if (first == '-')
        return *low == 0 ? std::optional<std::uint8_t>(0) : std::nullopt;
    const auto high = hexDigitValue(first);
    if (!high)
        return std::nullopt;
    return static_cast<std::uint8_t>(*high * 16 + *low);
}

} // namespace

std::string hexEncodedString(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes)
{
    // Works bit by bit from the lowest bit, hence the bit-reversed polynomial. Empty input returns
    // 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

std::vector<Bytes> chunked(std::span<const std::uint8_t> bytes, std::size_t size)
{
    std::vector<Bytes> pieces;
    if (size == 0)
        return pieces;
    // Ten bytes in pieces of 4 come out as 4, 4 and 2; empty input gives no pieces.
    for (std::size_t offset = 0; offset < bytes.size(); offset += size) {
        const auto piece = bytes.subspan(offset, std::min(size, bytes.size() - offset));
        pieces.emplace_back(piece.begin(), piece.end());
    }
    return pieces;
}

std::optional<Bytes> bytesFromHexString(std::string_view text)
{
    std::string digits;
    digits.reserve(text.size());
    // Spaces go before pairing, so they need not fall between bytes: "4 e0 1" reads as 4e 01.
    for (const char c : text)
        if (c != ' ')
            digits += c;
    if (digits.size() % 2 != 0)
        return std::nullopt;
    Bytes bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const auto byte = hexPair(digits[i], digits[i + 1]);
        // One bad pair discards the whole result, bytes already read included. Empty text, by
        // contrast, gives an empty list.
        if (!byte)
            return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

} // namespace vorlen::g1
