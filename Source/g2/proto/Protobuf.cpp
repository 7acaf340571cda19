/*
 * Encodes and decodes the protobuf wire format without a schema, so callers supply field numbers
 * and know the meaning of each field. The writer appends to one growing buffer, which makes the
 * order of calls the order on the wire. The reader moves a single offset through its own copy of
 * the bytes and reports malformed input as an empty optional. Nested messages are built in their
 * own writer first, because their length has to precede them. The free functions look up parsed
 * fields and wrap a nested message in the common command envelope.
 */
#include "vorlen/g2/proto/Protobuf.hpp"

#include <unicode/utf8.h>

namespace vorlen::g2 {

namespace {
// Wire types occupy the low three bits of a tag, so these values are fixed by the protobuf format.
constexpr int WIRE_VARINT = 0;
constexpr int WIRE_FIXED64 = 1;
constexpr int WIRE_LENGTH = 2;
constexpr int WIRE_FIXED32 = 5;
} // namespace

// U8_NEXT moves i past one sequence and sets c negative when that sequence is ill-formed. Empty
// input counts as valid.
bool isValidUtf8(std::span<const std::uint8_t> bytes)
{
    const auto* s = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

// Seven bits go out per byte, lowest first, with the high bit set on all but the last. 300 becomes
// AC 02, and 0 still takes one byte.
void ProtobufWriter::writeVarint(std::uint64_t value)
{
    while (value >= 0x80) {
        data.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    data.push_back(static_cast<std::uint8_t>(value));
}

// Multiplying by 8 leaves the low three bits free for the wire type: field 5 with type 2 gives 42,
// the byte 2A.
void ProtobufWriter::writeTag(int field, int wireType)
{
    writeVarint(static_cast<std::uint64_t>(field) * 8 + static_cast<std::uint64_t>(wireType));
}

void ProtobufWriter::writeInt32Field(int field, std::int32_t value)
{
    writeTag(field, WIRE_VARINT);
    // Sign extension to 64 bits is what protobuf expects of a negative int32, so -1 takes ten
    // bytes rather than five.
    writeVarint(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

void ProtobufWriter::writeInt64Field(int field, std::int64_t value)
{
    writeTag(field, WIRE_VARINT);
    writeVarint(static_cast<std::uint64_t>(value));
}

void ProtobufWriter::writeBoolField(int field, bool value)
{
    writeInt32Field(field, value ? 1 : 0);
}

void ProtobufWriter::writeStringField(int field, std::string_view text)
{
    writeBytesField(field, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ProtobufWriter::writeBytesField(int field, std::span<const std::uint8_t> bytes)
{
    writeTag(field, WIRE_LENGTH);
    // The length goes first, so an empty span still produces a field: its tag followed by 00.
    writeVarint(bytes.size());
    data.insert(data.end(), bytes.begin(), bytes.end());
}

// Rebuilds the value from seven-bit groups, lowest first. Gives nothing when the data ends before
// a byte without the continuation bit.
std::optional<std::uint64_t> ProtobufReader::readVarint()
{
    std::uint64_t result = 0;
    int shift = 0;
    while (true) {
        if (!hasMore())
            return std::nullopt;
        const std::uint8_t byte = data[static_cast<std::size_t>(offset++)];
        if (shift < 64)
            result |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return result;
        shift += 7;
        // A 64-bit value needs at most ten bytes; a tenth byte that still asks for more is
        // rejected here.
        if (shift > 63)
            return std::nullopt;
    }
}

std::optional<std::pair<int, int>> ProtobufReader::readTag()
{
    const auto v = readVarint();
    if (!v)
        return std::nullopt;
    // Field numbers beyond int range cannot name a field of ours; they keep their low bits like every varint.
    return std::pair{static_cast<int>(static_cast<std::uint32_t>(*v >> 3)), static_cast<int>(*v & 7)};
}

std::optional<std::int32_t> ProtobufReader::readInt32()
{
    const auto v = readVarint();
    if (!v)
        return std::nullopt;
    // Dropping the high half undoes the sign extension made by writeInt32Field, so ten bytes for
    // -1 read back as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
}

std::optional<std::vector<std::uint8_t>> ProtobufReader::readBytes()
{
    const auto length = readVarint();
    if (!length)
        return std::nullopt;
    const std::size_t remaining = data.size() - static_cast<std::size_t>(offset);
    // Comparing with what remains, rather than adding the length to the offset, keeps a huge
    // length from overflowing. On refusal the offset stands just behind the length prefix.
    if (*length > remaining)
        return std::nullopt;
    const auto begin = data.begin() + offset;
    offset += static_cast<std::int64_t>(*length);
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(*length));
}

// Invalid UTF-8 gives nothing, yet the field's bytes are consumed, so reading can go on with the
// next tag.
std::optional<std::string> ProtobufReader::readString()
{
    auto bytes = readBytes();
    if (!bytes || !isValidUtf8(*bytes))
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Must be called right after readTag, with the type that it returned. The fixed widths only move
// the offset, which may pass the end of truncated data; hasMore then reports the end.
void ProtobufReader::skipField(int wireType)
{
    switch (wireType) {
    case WIRE_VARINT:
        readVarint();
        break;
    case WIRE_FIXED64:
        offset += 8;
        break;
    case WIRE_LENGTH:
        readBytes();
        break;
    case WIRE_FIXED32:
        offset += 4;
        break;
    default:
        break;
    }
}

// Fixed-width fields are stepped over and leave no entry. A broken tag ends the loop, and the
// fields gathered before it are still returned.
std::map<int, ProtobufReader::Value> ProtobufReader::parseFields()
{
    std::map<int, Value> fields;
    while (hasMore()) {
        const auto tag = readTag();
        if (!tag)
            break;
        const auto [field, wireType] = *tag;
        if (wireType == WIRE_VARINT) {
            if (auto v = readInt32())
                fields[field] = *v;
        } else if (wireType == WIRE_LENGTH) {
            if (auto bytes = readBytes())
                fields[field] = std::move(*bytes);
        } else {
            skipField(wireType);
        }
    }
    return fields;
}

std::optional<std::int32_t> varintField(const ProtobufFields& fields, int field)
{
    const auto it = fields.find(field);
    if (it == fields.end())
        return std::nullopt;
    if (const auto* value = std::get_if<std::int32_t>(&it->second))
        return *value;
    return std::nullopt;
}

// The pointer refers into the map that was passed in, so it is valid only while that map and its
// entry exist.
const std::vector<std::uint8_t>* bytesField(const ProtobufFields& fields, int field)
{
    const auto it = fields.find(field);
    return it == fields.end() ? nullptr : std::get_if<std::vector<std::uint8_t>>(&it->second);
}

void writeStringFieldIfPresent(ProtobufWriter& writer, int field, const std::optional<std::string>& text)
{
    if (text)
        writer.writeStringField(field, *text);
}

std::vector<std::uint8_t> commandMessage(std::int32_t command, std::int32_t magicRandom, int field,
                                         std::span<const std::uint8_t> nested)
{
    ProtobufWriter w;
    w.writeInt32Field(1, command);
    w.writeInt32Field(2, magicRandom);
    w.writeMessageField(field, nested);
    // A member of a local object is not moved implicitly on return; without std::move the buffer
    // would be copied.
    return std::move(w.data);
}

} // namespace vorlen::g2
