/*
 * Checks the wire-format reader and writer that AR99 messages are built from. The reader tests
 * feed hand-written hex and compare the offset as well as the value, so they fix what a failed
 * read has consumed. The writer tests compare exact bytes, and one test joins both halves by
 * writing fields and reading them back. UTF-8 decoding is tested separately, with well-formed and
 * malformed sequences.
 */
#include "vorlen/ar99/Ar99Proto.hpp"

#include "Hex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace vorlen::ar99 {
namespace {

using test::hex;

struct VarintCase {
    const char* bytes;
    std::optional<std::uint64_t> value;
    std::int64_t offsetAfter;
};

TEST(Ar99ProtoReaderTest, ReadsVarints)
{
    // The low seven bits come first: AC 02 is 0x2C + (2 << 7) = 44 + 256 = 300. An unfinished
    // varint keeps its bytes consumed, so 80 80 fails at offset 2.
    const VarintCase cases[] = {
        {"00", 0, 1},
        {"AC 02", 300, 2},
        {"FF FF FF FF FF FF FF FF FF 01", std::numeric_limits<std::uint64_t>::max(), 10},
        // Bits beyond 64 are lost rather than rejected.
        {"FF FF FF FF FF FF FF FF FF 7F", std::numeric_limits<std::uint64_t>::max(), 10},
        // An eleventh byte is one too many; what was read stays consumed.
        {"FF FF FF FF FF FF FF FF FF FF 01", std::nullopt, 10},
        {"80 80", std::nullopt, 2},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        Ar99ProtoReader reader(hex(c.bytes));
        EXPECT_EQ(reader.readVarint(), c.value) << c.bytes;
        EXPECT_EQ(reader.offset, c.offsetAfter) << c.bytes;
    }
}

TEST(Ar99ProtoReaderTest, KeysSplitIntoFieldAndWireType)
{
    // A key is field << 3 | wire type: 0x42 = 66 gives field 8, wire 2, and 0x0D = 13 gives field
    // 1, wire 5. No value is read in between, so the second byte is taken as a key too.
    Ar99ProtoReader reader(hex("42 0D 00 01"));
    auto key = reader.nextField();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->field, 8u);
    EXPECT_EQ(key->wire, 2u);
    key = reader.nextField();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->field, 1u);
    EXPECT_EQ(key->wire, 5u);
    // A zero key ends the message although bytes remain.
    EXPECT_FALSE(reader.nextField());
    EXPECT_FALSE(reader.isAtEnd());
}

TEST(Ar99ProtoReaderTest, FixedAndLengthDelimitedValues)
{
    Ar99ProtoReader fixed(hex("4D 3C 2B 1A"));
    EXPECT_EQ(fixed.readFixed32(), 0x1A2B3C4Du);
    EXPECT_TRUE(fixed.isAtEnd());

    // A fixed-width read takes all four bytes or none, unlike a varint, which keeps what it
    // consumed.
    Ar99ProtoReader shortFixed(hex("4D 3C 2B"));
    EXPECT_FALSE(shortFixed.readFixed32());
    EXPECT_EQ(shortFixed.offset, 0);

    // The length 5 is read, then only three bytes follow; the length byte stays consumed.
    Ar99ProtoReader truncated(hex("05 61 62 63"));
    EXPECT_FALSE(truncated.readLengthDelimited());
    EXPECT_EQ(truncated.offset, 1);

    Ar99ProtoReader empty(hex("00"));
    EXPECT_THAT(empty.readLengthDelimited(), ::testing::Optional(::testing::IsEmpty()));

    // A length of 2^63 and more cannot fit what remains.
    Ar99ProtoReader huge(hex("FF FF FF FF FF FF FF FF FF 01 61"));
    // Cast to a signed 64-bit number this length would be -1 and pass a plain comparison with the
    // bytes left.
    EXPECT_FALSE(huge.readLengthDelimited());

    Ar99ProtoReader text(hex("02 C3 A9 02 C3 28"));
    EXPECT_EQ(text.readString(), "\xC3\xA9");
    EXPECT_FALSE(text.readString());
}

TEST(Ar99ProtoReaderTest, SkipsByWireType)
{
    struct Case {
        std::uint32_t wire;
        const char* bytes;
        bool skipped;
        std::int64_t offsetAfter;
    };
    // Types 3, 4, 6 and 7 are refused with the offset untouched. For type 2 the length byte is
    // gone even when its content is cut short.
    const Case cases[] = {
        {0, "AC 02 01", true, 2},    {0, "80", false, 1},         {1, "01 02 03 04 05 06 07 08", true, 8},
        {1, "01 02 03", false, 0},   {2, "02 61 62 63", true, 3}, {2, "05 61", false, 1},
        {5, "01 02 03 04", true, 4}, {5, "01 02", false, 0},      {3, "01 02", false, 0},
        {4, "01 02", false, 0},      {6, "01", false, 0},         {7, "01", false, 0},
    };
    for (const auto& c : cases) {
        Ar99ProtoReader reader(hex(c.bytes));
        EXPECT_EQ(reader.skipField(c.wire), c.skipped) << c.wire << " " << c.bytes;
        EXPECT_EQ(reader.offset, c.offsetAfter) << c.wire << " " << c.bytes;
    }
}

TEST(Ar99ProtoWriterTest, WritesEveryFieldAsTheWireFormatSays)
{
    using namespace Ar99ProtoWriter;
    struct Case {
        const char* name;
        void (*write)(Bytes&);
        const char* bytes;
    };
    // A negative writeUInt32 value becomes 0, while the signed writers extend it to 64 bits and so
    // need ten bytes. False and the empty string are written, not left out as defaults. Field 16
    // has the key 16 << 3 = 128, the first that takes two bytes.
    const Case cases[] = {
        {"uint32 negative", [](Bytes& b) { writeUInt32(1, -5, b); }, "08 00"},
        {"uint32 300", [](Bytes& b) { writeUInt32(1, 300, b); }, "08 AC 02"},
        {"uint32 beyond 32 bits", [](Bytes& b) { writeUInt32(1, 0x100000000, b); }, "08 80 80 80 80 10"},
        {"int32 -1", [](Bytes& b) { writeInt32(4, -1, b); }, "20 FF FF FF FF FF FF FF FF FF 01"},
        {"int64 -2", [](Bytes& b) { writeInt64(1, -2, b); }, "08 FE FF FF FF FF FF FF FF FF 01"},
        {"bool true", [](Bytes& b) { writeBool(1, true, b); }, "08 01"},
        {"bool false", [](Bytes& b) { writeBool(2, false, b); }, "10 00"},
        {"fixed32", [](Bytes& b) { writeFixed32(1, 0x1A2B3C4D, b); }, "0D 4D 3C 2B 1A"},
        {"empty string", [](Bytes& b) { writeString(1, "", b); }, "0A 00"},
        {"bytes", [](Bytes& b) { writeBytes(8, hex("08 32"), b); }, "42 02 08 32"},
        {"varint 0", [](Bytes& b) { writeVarint(0, b); }, "00"},
        {"large field number", [](Bytes& b) { writeTag(16, 0, b); }, "80 01"},
    };
    for (const auto& c : cases) {
        // The writers must append: the byte already in the buffer has to survive in front of the
        // field.
        Bytes out{0xEE};
        c.write(out);
        Bytes expected{0xEE};
        const auto tail = hex(c.bytes);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(out, expected) << c.name;
    }
    EXPECT_EQ(buildProtoBool(1, true), hex("08 01"));
    EXPECT_EQ(buildProtoUInt32(1, 170), hex("08 AA 01"));
}

TEST(Ar99ProtoTest, WrittenFieldsReadBack)
{
    Bytes message;
    Ar99ProtoWriter::writeInt64(3, -7, message);
    Ar99ProtoWriter::writeString(9, "SN123", message);
    Ar99ProtoReader reader(message);
    auto key = reader.nextField();
    ASSERT_TRUE(key);
    // readVarint returns an unsigned number, here 2^64 - 7, and the cast brings back the sign.
    EXPECT_EQ(static_cast<std::int64_t>(*reader.readVarint()), -7);
    key = reader.nextField();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->field, 9u);
    EXPECT_EQ(reader.readString(), "SN123");
    EXPECT_TRUE(reader.isAtEnd());
}

TEST(Ar99ProtoTest, Utf8Validation)
{
    EXPECT_EQ(decodeUtf8(hex("41 52 39 39")), "AR99");
    EXPECT_EQ(decodeUtf8(hex("F0 9F 98 80")), "\xF0\x9F\x98\x80");
    // Each entry breaks a rule of UTF-8: an impossible byte, two overlong forms, a surrogate, a
    // value above U+10FFFF, a sequence cut short and a continuation byte without its lead.
    for (const char* bad : {"FF", "C0 80", "E0 80 80", "ED A0 80", "F4 90 80 80", "C3", "80"})
        EXPECT_FALSE(decodeUtf8(hex(bad))) << bad;
}

} // namespace
} // namespace vorlen::ar99
