/*
 * Builds the frames sent to the firmware-update service and reads the header of frames that come
 * back. Functions with parameters assemble their block first and hand it to buildFrame, which puts
 * the five-byte header in front. Image blocks also carry a CRC-32 of their bytes. The one thing
 * kept between calls is the CRC table, which is only read once it is built.
 */
#include "vorlen/ar99/Ar99OtaProtocol.hpp"

#include <array>

namespace vorlen::ar99 {

namespace Ar99OtaByteUtils {

std::int64_t readUInt16LE(std::span<const std::uint8_t> data, std::int64_t offset)
{
    // Both bytes must lie inside: in a buffer of 4, offset 2 still reads and offset 3 gives 0. The
    // caller cannot tell that 0 from a stored zero.
    if (offset < 0 || offset + 1 >= static_cast<std::int64_t>(data.size()))
        return 0;
    const auto at = static_cast<std::size_t>(offset);
    return static_cast<std::int64_t>(data[at]) + 256 * static_cast<std::int64_t>(data[at + 1]);
}

std::int64_t readInt32LE(std::span<const std::uint8_t> data, std::int64_t offset)
{
    if (offset < 0 || offset + 3 >= static_cast<std::int64_t>(data.size()))
        return 0;
    const auto at = static_cast<std::size_t>(offset);
    // Each byte is widened to unsigned before its shift; left as a promoted int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    const std::uint32_t value = static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
                                static_cast<std::uint32_t>(data[at + 2]) << 16 |
                                static_cast<std::uint32_t>(data[at + 3]) << 24;
    // The result is signed: FF FF FF FF reads as -1, so values from 2^31 up come out negative.
    return static_cast<std::int32_t>(value);
}

} // namespace Ar99OtaByteUtils

namespace Ar99OtaCrc32 {

namespace {

// Built once, on first use; a function-local static is initialised safely when two threads get there at once.
const std::array<std::uint32_t, 256>& table()
{
    static const auto built = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Eight rounds of the reflected CRC, lowest bit first; entry 1, for instance, ends as
            // 0x77073096.
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
        return entries;
    }();
    return built;
}

} // namespace

std::uint32_t calculate(std::optional<std::span<const std::uint8_t>> data)
{
    const auto& entries = table();
    // The register starts as all ones and is inverted at the end, so an absent or empty buffer
    // gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    if (data)
        for (const auto byte : *data)
            c = entries[(c ^ byte) & 0xFF] ^ (c >> 8);
    return ~c;
}

} // namespace Ar99OtaCrc32

namespace Ar99OtaProtocol {

namespace {

void appendLE32(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

} // namespace

Bytes buildFrame(std::uint8_t command, std::uint8_t parameterType, std::optional<std::span<const std::uint8_t>> payload)
{
    const std::size_t length = payload ? payload->size() : 0;
    // The length goes out low byte first: 300 bytes are announced as 2C 01. Only 16 bits fit, so
    // the payload must stay within maximumParameterLength.
    Bytes frame{Ar99OtaCommand::serviceId, command, parameterType, static_cast<std::uint8_t>(length & 0xFF),
                static_cast<std::uint8_t>((length >> 8) & 0xFF)};
    if (payload && !payload->empty())
        frame.insert(frame.end(), payload->begin(), payload->end());
    return frame;
}

Bytes buildRequestUpgrade(std::int64_t firmwareSize)
{
    Bytes parameters{0x09, 0x01, 0x00, 0x01, 0x0A, 0x04};
    appendLE32(parameters, static_cast<std::uint32_t>(firmwareSize));
    parameters.push_back(0x00);
    return buildFrame(Ar99OtaCommand::requestUpgrade, phoneParameterType, parameters);
}

Bytes buildConnectNegotiation()
{
    // No payload, so the frame is the bare header with a length of 0.
    return buildFrame(Ar99OtaCommand::connectNegotiation, phoneParameterType, std::nullopt);
}

Bytes buildNegotiationResult()
{
    const Bytes parameters{0x01, 0x01, 0x00, 0x01};
    return buildFrame(Ar99OtaCommand::negotiationResult, phoneParameterType, parameters);
}

Bytes buildSendImageData(std::int64_t packetSequenceNumber, std::span<const std::uint8_t> block)
{
    Bytes parameters;
    // The 5 extra bytes are the sequence byte and the CRC. With the header they make up
    // dataFrameOverhead: a block of 200 becomes a frame of 210.
    parameters.reserve(block.size() + 5);
    // Only the low byte is sent, so the number wraps: 256 goes out as 0.
    parameters.push_back(static_cast<std::uint8_t>(packetSequenceNumber & 0xFF));
    // The checksum covers the block alone, neither the sequence byte nor the header.
    appendLE32(parameters, Ar99OtaCrc32::calculate(block));
    parameters.insert(parameters.end(), block.begin(), block.end());
    return buildFrame(Ar99OtaCommand::sendImageData, phoneParameterType, parameters);
}

std::optional<Ar99OtaFrameHeader> parseFrameHeader(std::span<const std::uint8_t> data)
{
    if (data.size() < headerLength)
        return std::nullopt;
    // The parameter type, data[2], is not passed on. A caller must compare the length with the
    // bytes present before slicing.
    return Ar99OtaFrameHeader{data[0], data[1],
                              static_cast<std::int64_t>(data[3]) | static_cast<std::int64_t>(data[4]) << 8,
                              static_cast<std::int64_t>(headerLength)};
}

} // namespace Ar99OtaProtocol

} // namespace vorlen::ar99
