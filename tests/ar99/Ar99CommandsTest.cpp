/*
 * Compares the payloads of the AR99 command builders with exact bytes in protobuf wire format,
 * where a tag byte precedes each value. The time tests first ask icuZoneSource for the zone's
 * state at a fixed instant and feed that to buildSetTimePayload, so they cover both the zone
 * lookup and the encoding.
 */
#include "vorlen/ar99/Ar99Commands.hpp"

#include "Hex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::ar99 {
namespace {

using test::hex;

Bytes asciiBytes(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// 2026-01-15 12:00:00 UTC: Newfoundland keeps standard time then.
constexpr std::int64_t january = 1768478400000;

TEST(Ar99CommandsTest, SetTimeInFixedZonesAndLocales)
{
    // The zone decides the offset and the locale decides the 24-hour flag, which goes out behind
    // tag 18. The offset 330 becomes CA 02: 0x4A is 74, plus 2 times 128.
    const auto kolkata = icuZoneSource("Asia/Kolkata", "de_DE")(january);
    EXPECT_EQ(kolkata.offsetMinutes, 330);
    EXPECT_TRUE(kolkata.uses24Hour);
    EXPECT_EQ(kolkata.zoneId, "Asia/Kolkata");
    EXPECT_EQ(buildSetTimePayload(january, kolkata),
              join({hex("08 80 BC 9B 8C BC 33 10 01 18 01 20 CA 02 2A 0C"), asciiBytes("Asia/Kolkata")}));

    const auto stJohns = icuZoneSource("America/St_Johns", "en_US")(january);
    EXPECT_EQ(stJohns.offsetMinutes, -210);
    EXPECT_FALSE(stJohns.uses24Hour);
    // A negative offset is sent as a plain 64-bit varint, not zigzag, so -210 takes ten bytes.
    EXPECT_EQ(buildSetTimePayload(january, stJohns),
              join({hex("08 80 BC 9B 8C BC 33 10 01 18 00 20 AE FE FF FF FF FF FF FF FF 01 2A 10"),
                    asciiBytes("America/St_Johns")}));
}

TEST(Ar99CommandsTest, SetTimeWritesEveryField)
{
    // Zeros and an empty zone are written out too, where proto3 encoders usually leave such
    // defaults off.
    EXPECT_EQ(buildSetTimePayload(0, {0, true, "UTC"}),
              join({hex("08 00 10 01 18 01 20 00 2A 03"), asciiBytes("UTC")}));
    EXPECT_EQ(buildSetTimePayload(-1, {0, true, ""}), hex("08 FF FF FF FF FF FF FF FF FF 01 10 01 18 01 20 00 2A 00"));
}

TEST(Ar99CommandsTest, CommandPayloads)
{
    EXPECT_EQ(buildBrightnessPayload(50), hex("08 32"));
    // Brightness is clamped to 0 to 100: 150 is sent as 0x64 and -5 as 0.
    EXPECT_EQ(buildBrightnessPayload(150), hex("08 64"));
    EXPECT_EQ(buildBrightnessPayload(-5), hex("08 00"));
    EXPECT_EQ(buildFactoryResetPayload(), hex("08 AA 01"));
    EXPECT_EQ(buildDisplaySystemFunctionPayload(2, 1), hex("08 02 10 01"));
    EXPECT_EQ(buildMinimalTextSetPayload("Hi"), hex("0A 02 48 69"));
    // The flag is inverted on the wire: true is sent as 0 and false as 1.
    EXPECT_EQ(buildControlDisplayAudioRecordPayload(true), hex("08 00"));
    EXPECT_EQ(buildControlDisplayAudioRecordPayload(false), hex("08 01"));
}

TEST(Ar99CommandsTest, JoinsDisplayLines)
{
    // Each line is trimmed first, and the newline goes in only when both still hold text.
    EXPECT_EQ(joinDisplayLines("  top  ", "bottom\n"), "top\nbottom");
    EXPECT_EQ(joinDisplayLines("", " bottom"), "bottom");
    EXPECT_EQ(joinDisplayLines("top", " \n"), "top");
    EXPECT_EQ(joinDisplayLines(" ", "\t"), "");
}

} // namespace
} // namespace vorlen::ar99
