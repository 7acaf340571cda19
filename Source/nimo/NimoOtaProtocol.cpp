#include "vorlen/nimo/NimoOtaProtocol.hpp"

#include <algorithm>
#include <array>

namespace vorlen::nimo::NimoOtaProtocol {

namespace {

constexpr std::array<std::uint8_t, 3> header{0x70, 0x07, 0x6E};
constexpr std::uint8_t footer = 0x33;

void require(bool condition, const char* message)
{
    if (!condition)
        throw ProtocolError(message);
}

std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at)
{
    return (static_cast<std::uint32_t>(b[at]) << 8) | b[at + 1];
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at)
{
    return (u16(b, at) << 16) | u16(b, at + 2);
}

void u32Bytes(Bytes& out, std::uint64_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

} // namespace

Bytes request(std::uint8_t command, std::uint8_t sequence, std::span<const std::uint8_t> params)
{
    require(params.size() <= 0xFFFE, "Invalid OTA request");
    const std::size_t length = params.size() + 1;
    Bytes out(header.begin(), header.end());
    out.reserve(length + 8);
    out.insert(out.end(), {0xC0, command, std::uint8_t(length >> 8), std::uint8_t(length & 0xFF), sequence});
    out.insert(out.end(), params.begin(), params.end());
    out.push_back(footer);
    return out;
}

std::vector<Response> Decoder::feed(std::span<const std::uint8_t> chunk)
{
    std::vector<Response> out;
    for (const std::uint8_t byte : chunk) {
        buffer_.push_back(byte);
        const std::size_t n = buffer_.size();
        try {
            if (n <= 3)
                require(byte == header[n - 1], "Invalid OTA header");
            else if (n == 4)
                require(byte == 0x00, "Invalid OTA direction");
            if (n >= 7) {
                const std::size_t length = u16(buffer_, 5);
                require(length >= 2 && length <= 4096, "Invalid OTA response length");
                if (n == length + 8) {
                    require(byte == footer, "Invalid OTA footer");
                    out.push_back({buffer_[4], buffer_[8], buffer_[7], Bytes(buffer_.begin() + 9, buffer_.end() - 1)});
                    buffer_.clear();
                }
            }
        } catch (const ProtocolError&) {
            buffer_.clear();
            throw;
        }
    }
    return out;
}

std::map<std::uint8_t, Bytes> deviceInfo(std::span<const std::uint8_t> body)
{
    std::map<std::uint8_t, Bytes> entries;
    for (std::size_t i = 0; i < body.size();) {
        const std::size_t n = body[i];
        require(n >= 1 && body.size() - i - 1 >= n, "Truncated OTA device info");
        const std::uint8_t tag = body[i + 1];
        require(!entries.contains(tag), "Duplicate OTA device info");
        entries[tag] = Bytes(body.begin() + static_cast<std::ptrdiff_t>(i + 2),
                             body.begin() + static_cast<std::ptrdiff_t>(i + 1 + n));
        i += n + 1;
    }
    return entries;
}

Slice fileOffset(std::span<const std::uint8_t> body)
{
    require(body.size() == 6, "Invalid OTA file offset");
    return {u32(body, 0), static_cast<int>(u16(body, 4))};
}

EnterResult enterResult(std::span<const std::uint8_t> body)
{
    require(body.size() == 8 && body[0] == 0 && body[7] < 2, "OTA upgrade entry refused");
    return {{u32(body, 1), static_cast<int>(u16(body, 5))}, body[7] == 1};
}

BlockResult blockResult(std::span<const std::uint8_t> body)
{
    require(body.size() == 9 && body[0] == 0, "OTA block refused");
    const int delay = static_cast<int>(u16(body, 7));
    require(delay <= 30000, "Invalid OTA block delay");
    return {{u32(body, 1), static_cast<int>(u16(body, 5))}, delay};
}

Bytes firmwareSlice(std::span<const std::uint8_t> image, const Slice& slice)
{
    require(slice.offset <= image.size() && slice.length >= 1 &&
                image.size() - slice.offset >= static_cast<std::uint64_t>(slice.length),
            "OTA slice exceeds firmware");
    const auto from = image.begin() + static_cast<std::ptrdiff_t>(slice.offset);
    return Bytes(from, from + slice.length);
}

std::vector<Bytes> blockParts(std::span<const std::uint8_t> image, const Slice& slice, bool crc, int writeCapacity)
{
    const Bytes data = firmwareSlice(image, slice);
    require(writeCapacity >= 20 && writeCapacity <= 512, "Unsupported OTA write capacity");
    const int chunk = std::min(496, writeCapacity - 16) - (crc ? 4 : 0);
    require(chunk > 0, "OTA write capacity too small for CRC");
    std::vector<Bytes> parts;
    for (std::size_t start = 0; start < data.size(); start += static_cast<std::size_t>(chunk)) {
        const auto end = std::min(data.size(), start + static_cast<std::size_t>(chunk));
        const std::span<const std::uint8_t> piece(data.data() + start, end - start);
        Bytes part;
        u32Bytes(part, slice.offset + start);
        part.insert(part.end(), piece.begin(), piece.end());
        if (crc)
            u32Bytes(part, crc32(piece));
        parts.push_back(std::move(part));
    }
    return parts;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t c = 0xFFFFFFFF;
    for (const std::uint8_t b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

} // namespace vorlen::nimo::NimoOtaProtocol
