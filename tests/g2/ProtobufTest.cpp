#include "vorlen/g2/proto/Protobuf.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::g2 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

std::map<int, ProtobufReader::Value> parse(const Bytes& bytes)
{
    ProtobufReader reader(bytes);
    return reader.parseFields();
}

TEST(ProtobufWriterTest, WritesEveryFieldWithZerosAndSignExtension)
{
    ProtobufWriter w;
    w.writeInt32Field(1, 150);
    w.writeInt32Field(3, 0);
    w.writeStringField(2, "");
    w.writeBoolField(4, true);
    EXPECT_THAT(w.data, ElementsAre(0x08, 0x96, 0x01, 0x18, 0x00, 0x12, 0x00, 0x20, 0x01));

    ProtobufWriter negative;
    negative.writeInt32Field(1, -1);
    EXPECT_THAT(negative.data, ElementsAre(0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01));

    ProtobufWriter text;
    text.writeStringField(2, "\u00e9t\u00e9"); // three characters, five bytes
    EXPECT_THAT(text.data, ElementsAre(0x12, 0x05, 0xC3, 0xA9, 0x74, 0xC3, 0xA9));

    ProtobufWriter wide;
    wide.writeInt64Field(128, INT64_C(1) << 40);
    EXPECT_THAT(wide.data, ElementsAre(0x80, 0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20));
}

TEST(ProtobufReaderTest, ParseFieldsKeepsTheLastOccurrenceAndLow32Bits)
{
    EXPECT_EQ(parse({0x08, 0x96, 0x01}), (std::map<int, ProtobufReader::Value>{{1, 150}}));
    EXPECT_EQ(parse({0x08, 0x01, 0x08, 0x02}), (std::map<int, ProtobufReader::Value>{{1, 2}}));

    ProtobufWriter w;
    w.writeInt32Field(1, -5);
    w.writeInt64Field(2, INT64_C(0x1'0000'0007));
    w.writeVarint(3 << 3); // field 3, varint
    w.writeVarint(3000000000u);
    w.writeBytesField(4, Bytes{1, 2});
    const auto fields = parse(w.data);
    EXPECT_EQ(std::get<std::int32_t>(fields.at(1)), -5);
    EXPECT_EQ(std::get<std::int32_t>(fields.at(2)), 7);
    EXPECT_LT(std::get<std::int32_t>(fields.at(3)), 0);
    EXPECT_EQ(std::get<Bytes>(fields.at(4)), (Bytes{1, 2}));
}

TEST(ProtobufReaderTest, SkipsFixedWidthFields)
{
    const Bytes bytes{0x08, 0x01, 0x11, 1, 2, 3, 4, 5, 6, 7, 8, 0x1D, 1, 2, 3, 4, 0x20, 0x05};
    EXPECT_EQ(parse(bytes), (std::map<int, ProtobufReader::Value>{{1, 1}, {4, 5}}));

    // A fixed-width field near the end moves past it; nothing more is read.
    ProtobufReader reader(Bytes{0x11, 1, 2});
    EXPECT_TRUE(reader.parseFields().empty());
    EXPECT_FALSE(reader.hasMore());
    EXPECT_FALSE(reader.readVarint());
}

TEST(ProtobufReaderTest, OverlongLengthConsumesOnlyItsPrefix)
{
    ProtobufReader reader(Bytes{0x12, 0x0A, 0x08, 0x07, 0x00});
    ASSERT_TRUE(reader.readTag());
    EXPECT_FALSE(reader.readBytes());
    EXPECT_EQ(reader.offset, 2);
    // parseFields reads the remaining bytes as further fields.
    EXPECT_EQ(parse({0x12, 0x0A, 0x08, 0x07}), (std::map<int, ProtobufReader::Value>{{1, 7}}));
    // A length too large to represent is refused the same way.
    EXPECT_EQ(parse({0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x08, 0x03}),
              (std::map<int, ProtobufReader::Value>{{1, 3}}));
}

TEST(ProtobufReaderTest, TruncatedAndOverlongVarints)
{
    ProtobufReader eleven(Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
    EXPECT_FALSE(eleven.readVarint());
    EXPECT_EQ(eleven.offset, 10);

    EXPECT_TRUE(parse({}).empty());
    EXPECT_TRUE(parse({0x08}).empty());
    EXPECT_TRUE(parse({0x08, 0x80}).empty());
}

TEST(ProtobufReaderTest, StringsMustBeUtf8AndOtherWireTypesConsumeNothing)
{
    ProtobufReader good(Bytes{0x03, 'a', 0xC3, 0xA9});
    EXPECT_EQ(good.readString(), "a\u00e9");
    ProtobufReader bad(Bytes{0x02, 0xC3, 0x28});
    EXPECT_FALSE(bad.readString());
    EXPECT_EQ(bad.offset, 3);

    ProtobufReader group(Bytes{0x01, 0x02});
    group.skipField(3);
    EXPECT_EQ(group.offset, 0);
}

} // namespace
} // namespace vorlen::g2
