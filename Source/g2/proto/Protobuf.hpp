#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorlen::g2 {

// Writes protobuf fields by number, without a schema; zero values are written like any other.
class ProtobufWriter {
public:
    void writeVarint(std::uint64_t value);
    void writeInt32Field(int field, std::int32_t value);
    void writeInt64Field(int field, std::int64_t value);
    void writeBoolField(int field, bool value);
    void writeStringField(int field, std::string_view text);
    void writeBytesField(int field, std::span<const std::uint8_t> bytes);
    void writeMessageField(int field, std::span<const std::uint8_t> message) { writeBytesField(field, message); }

    std::vector<std::uint8_t> data;

private:
    void writeTag(int field, int wireType);
};

// Reads one protobuf message level. Every read advances `offset` past what it consumed, also when it fails.
class ProtobufReader {
public:
    using Value = std::variant<std::int32_t, std::vector<std::uint8_t>>;

    explicit ProtobufReader(std::span<const std::uint8_t> bytes) : data(bytes.begin(), bytes.end()) {}

    bool hasMore() const { return offset >= 0 && static_cast<std::size_t>(offset) < data.size(); }
    std::optional<std::uint64_t> readVarint();
    std::optional<std::pair<int, int>> readTag();
    std::optional<std::int32_t> readInt32();
    std::optional<std::vector<std::uint8_t>> readBytes();
    std::optional<std::string> readString();
    void skipField(int wireType);
    // The rest of the message by field number; varints as their low 32 bits, the last occurrence kept.
    std::map<int, Value> parseFields();

    const std::vector<std::uint8_t> data;
    std::int64_t offset = 0;
};

using ProtobufFields = std::map<int, ProtobufReader::Value>;

// A field read by `parseFields()`; one that is absent or of another wire type gives nothing.
std::optional<std::int32_t> varintField(const ProtobufFields& fields, int field);
const std::vector<std::uint8_t>* bytesField(const ProtobufFields& fields, int field);

// Well-formed UTF-8: no overlong forms, surrogates or scalars beyond U+10FFFF.
bool isValidUtf8(std::span<const std::uint8_t> bytes);

// Writes the text field only when the text is present.
void writeStringFieldIfPresent(ProtobufWriter& writer, int field, const std::optional<std::string>& text);

// The shape every G2 service message shares: field 1 the command, field 2 the magic value, then one nested
// message under `field`.
std::vector<std::uint8_t> commandMessage(std::int32_t command, std::int32_t magicRandom, int field,
                                         std::span<const std::uint8_t> nested);

} // namespace vorlen::g2
