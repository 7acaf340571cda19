/*
 * Reads and writes the protobuf wire format and checks UTF-8. The reader moves one offset through
 * its own copy of a message: after nextField the caller has to read or skip the value by its wire
 * type, or the next key would be taken from value bytes. The writers append a tag and then the
 * value to the caller's buffer, and the two build functions put one such field into a new payload.
 */
#include "vorlen/ar99/Ar99Proto.hpp"

namespace vorlen::ar99 {

// Steps from lead byte to lead byte and copies the input only once every sequence has passed.
// Empty input gives an empty string, not nothing.
std::optional<std::string> decodeUtf8(std::span<const std::uint8_t> bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Leads C0 and C1 are left out because they could only start overlong forms, so
            // two-byte sequences need no range check further down.
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // Refuses a sequence cut off by the end of the input before the loop below would read past
        // it.
        if (bytes.size() - i < length)
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            point = (point << 6) | (bytes[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and points beyond Unicode are not UTF-8.
        if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
            (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        i += length;
    }
    return std::string(bytes.begin(), bytes.end());
}

std::optional<Ar99FieldKey> Ar99ProtoReader::nextField()
{
    // The end of the message, a cut-off key and a key of 0 all give nothing, so the result alone
    // does not tell them apart.
    const auto key = readVarint();
    if (!key || *key == 0)
        return std::nullopt;
    // The low three bits are the wire type, the rest the field number: 0x0D is field 1 with wire
    // type 5.
    return Ar99FieldKey{*key >> 3, static_cast<std::uint32_t>(*key & 7)};
}

std::optional<std::uint64_t> Ar99ProtoReader::readVarint()
{
    std::uint64_t value = 0;
    unsigned shift = 0;
    while (true) {
        // Allows ten bytes, at shifts 0 to 63; without the limit a long run of continuation bytes
        // would shift by more than the type holds.
        if (isAtEnd() || shift > 63)
            return std::nullopt;
        const std::uint8_t byte = bytes[static_cast<std::size_t>(offset)];
        ++offset;
        // Groups come lowest first: AC 02 gives 44 + (2 << 7) = 300.
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return value;
        shift += 7;
    }
}

std::optional<std::uint32_t> Ar99ProtoReader::readFixed32()
{
    // Checked before anything is read, so a short tail leaves the offset where it was.
    if (remaining() < 4)
        return std::nullopt;
    const auto at = static_cast<std::size_t>(offset);
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    offset += 4;
    return value;
}

std::optional<Bytes> Ar99ProtoReader::readLengthDelimited()
{
    const auto length = readVarint();
    // The length is compared while still unsigned, before the casts below; a huge one is refused
    // here instead of turning negative. The length prefix stays consumed.
    if (!length || *length > remaining())
        return std::nullopt;
    const auto at = bytes.begin() + offset;
    Bytes value(at, at + static_cast<std::ptrdiff_t>(*length));
    offset += static_cast<std::int64_t>(*length);
    return value;
}

std::optional<std::string> Ar99ProtoReader::readString()
{
    const auto value = readLengthDelimited();
    if (!value)
        return std::nullopt;
    // When the text is not valid UTF-8 the field has still been consumed, and the offset stands
    // behind it.
    return decodeUtf8(*value);
}

bool Ar99ProtoReader::skipField(std::uint32_t wire)
{
    switch (wire) {
    case 0:
        return readVarint().has_value();
    case 1:
        if (remaining() < 8)
            return false;
        offset += 8;
        return true;
    case 2: {
        const auto length = readVarint();
        if (!length || *length > remaining())
            return false;
        offset += static_cast<std::int64_t>(*length);
        return true;
    }
    case 5:
        if (remaining() < 4)
            return false;
        offset += 4;
        return true;
    default:
        // Other wire types, groups (3 and 4) included, have no size known here, so the caller
        // cannot go on to the next field.
        return false;
    }
}

namespace Ar99ProtoWriter {

void writeVarint(std::uint64_t value, Bytes& to)
{
    // 300 becomes AC 02. The last byte is written outside the loop, so 0 still takes one byte.
    while (value >= 0x80) {
        to.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    to.push_back(static_cast<std::uint8_t>(value));
}

void writeTag(std::uint64_t field, std::uint32_t wire, Bytes& to)
{
    writeVarint((field << 3) | wire, to);
}

void writeUInt32(std::uint64_t field, std::int64_t value, Bytes& to)
{
    writeTag(field, 0, to);
    writeVarint(value < 0 ? 0 : static_cast<std::uint64_t>(value), to);
}

void writeInt64(std::uint64_t field, std::int64_t value, Bytes& to)
{
    writeTag(field, 0, to);
    // Negative values go out in two's complement and take ten bytes.
    writeVarint(static_cast<std::uint64_t>(value), to);
}

void writeInt32(std::uint64_t field, std::int64_t value, Bytes& to)
{
    writeTag(field, 0, to);
    // Cut to 32 bits, then widened with its sign, as protobuf encodes int32: -1 takes ten bytes,
    // and 4294967295 is also written as -1.
    writeVarint(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(value))), to);
}

void writeBool(std::uint64_t field, bool value, Bytes& to)
{
    writeTag(field, 0, to);
    to.push_back(value ? 1 : 0);
}

void writeFixed32(std::uint64_t field, std::uint32_t value, Bytes& to)
{
    writeTag(field, 5, to);
    for (int shift = 0; shift < 32; shift += 8)
        to.push_back(static_cast<std::uint8_t>(value >> shift));
}

void writeBytes(std::uint64_t field, std::span<const std::uint8_t> value, Bytes& to)
{
    // The value must not be a view into the output buffer, which may reallocate as the tag is
    // appended.
    writeTag(field, 2, to);
    writeVarint(value.size(), to);
    to.insert(to.end(), value.begin(), value.end());
}

void writeString(std::uint64_t field, std::string_view value, Bytes& to)
{
    writeBytes(field, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()), to);
}

} // namespace Ar99ProtoWriter

Bytes buildProtoBool(std::uint64_t field, bool value)
{
    Bytes out;
    Ar99ProtoWriter::writeBool(field, value, out);
    return out;
}

// Field 1 with value 300 gives 08 AC 02.
Bytes buildProtoUInt32(std::uint64_t field, std::int64_t value)
{
    Bytes out;
    Ar99ProtoWriter::writeUInt32(field, value, out);
    return out;
}

} // namespace vorlen::ar99
