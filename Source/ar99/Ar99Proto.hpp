#pragma once

#include "vorlen/ar99/Ar99Protocol.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen::ar99 {

// The text of UTF-8 bytes, or nothing when they are not valid UTF-8.
std::optional<std::string> decodeUtf8(std::span<const std::uint8_t> bytes);

struct Ar99FieldKey {
    std::uint64_t field = 0;
    std::uint32_t wire = 0;
};

// A cursor over a copy of one protobuf message. Failed reads answer nothing and keep what they consumed, so a
// caller that gives up on a message never sees a half-read value.
class Ar99ProtoReader {
public:
    explicit Ar99ProtoReader(std::span<const std::uint8_t> input) : bytes(input.begin(), input.end()) {}

    bool isAtEnd() const { return offset < 0 || static_cast<std::size_t>(offset) >= bytes.size(); }
    // Nothing for an unreadable key or a key of 0, which ends a message early.
    std::optional<Ar99FieldKey> nextField();
    std::optional<std::uint64_t> readVarint();
    std::optional<std::uint32_t> readFixed32();
    std::optional<Bytes> readLengthDelimited();
    std::optional<std::string> readString();
    bool skipField(std::uint32_t wire);

    Bytes bytes;
    std::int64_t offset = 0;

private:
    std::size_t remaining() const { return isAtEnd() ? 0 : bytes.size() - static_cast<std::size_t>(offset); }
};

// Appends one field to a message being built. Every field is written, default values included.
namespace Ar99ProtoWriter {
void writeVarint(std::uint64_t value, Bytes& to);
void writeTag(std::uint64_t field, std::uint32_t wire, Bytes& to);
// Negative values go out as 0; values beyond 32 bits are written in full.
void writeUInt32(std::uint64_t field, std::int64_t value, Bytes& to);
void writeInt64(std::uint64_t field, std::int64_t value, Bytes& to);
void writeInt32(std::uint64_t field, std::int64_t value, Bytes& to);
void writeBool(std::uint64_t field, bool value, Bytes& to);
void writeFixed32(std::uint64_t field, std::uint32_t value, Bytes& to);
void writeBytes(std::uint64_t field, std::span<const std::uint8_t> value, Bytes& to);
void writeString(std::uint64_t field, std::string_view value, Bytes& to);
} // namespace Ar99ProtoWriter

// Payloads of a single field, as the device commands send them.
Bytes buildProtoBool(std::uint64_t field, bool value);
Bytes buildProtoUInt32(std::uint64_t field, std::int64_t value);

} // namespace vorlen::ar99
