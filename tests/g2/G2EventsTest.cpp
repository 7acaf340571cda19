/*
 * Checks small parsing and formatting functions for inbound data, mostly with tables of inputs and
 * their expected results. Raw reports are put together here byte by byte, and nullopt stands for
 * input that is refused or has no meaning. The tests share no state, so they can run in any order.
 */
#include "vorlen/g2/inbound/G2Events.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace vorlen::g2 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One fixed-32 field of an IMU report: the tag byte and the float little-endian.
Bytes axis(int field, float value)
{
    const auto raw = std::bit_cast<std::uint32_t>(value);
    // The tag is the field number shifted by three with wire type 5, so fields 1, 2 and 3 give
    // 0x0D, 0x15 and 0x1D. The value 1.0 is 0x3F800000 and follows as 00 00 80 3F.
    return {static_cast<std::uint8_t>(field << 3 | 5), static_cast<std::uint8_t>(raw),
            static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw >> 16),
            static_cast<std::uint8_t>(raw >> 24)};
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(G2EventsTest, ImuReportsNeedAllThreeAxesBeforeAnythingElse)
{
    // Field 4 with wire type 0 and value 1. Its position decides the outcome: before the axes it
    // makes the report fail, after all three it changes nothing. A fixed-32 field 4, by contrast,
    // is skipped.
    const Bytes varint{0x20, 0x01};
    struct Case {
        const char* name;
        Bytes report;
        std::optional<ImuSample> expected;
    } cases[] = {
        {"x y z", join({axis(1, 1.0f), axis(2, -0.25f), axis(3, 9.5f)}), ImuSample{1.0f, -0.25f, 9.5f}},
        {"any order, repeat overwrites, other fields skipped",
         join({axis(3, 2), axis(4, 7), axis(2, 1), axis(1, 5), axis(1, 6)}), ImuSample{6, 1, 2}},
        {"z missing", join({axis(1, 1), axis(2, 2)}), std::nullopt},
        {"a varint first", join({varint, axis(1, 1), axis(2, 2), axis(3, 3)}), std::nullopt},
        {"a varint after the floats", join({axis(1, 1), axis(2, 2), axis(3, 3), varint}), ImuSample{1, 2, 3}},
        {"z cut short",
         [] {
             // Three axes take 15 bytes. Without the last one, z has three of its four value bytes
             // and does not count.
             auto b = join({axis(1, 1), axis(2, 2), axis(3, 3)});
             b.pop_back();
             return b;
         }(),
         std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseImuReportData(c.report), c.expected) << c.name;
}

TEST(G2EventsTest, RingMacTextsKeepSixReadableBytes)
{
    using Mac = std::array<std::uint8_t, 6>;
    // The text is split at colons, pieces that are not one hex byte are dropped, and exactly six
    // must remain. So ZZ and empty pieces do no harm, while 100 is too large and leaves five, and
    // a seventh byte refuses the text.
    const Mac abc{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    struct Case {
        const char* text;
        std::optional<Mac> expected;
    } cases[] = {
        {"AA:BB:CC:DD:EE:FF", abc},
        {"aa:bb:cc:dd:ee:ff", abc},
        {"AA:BB:CC:DD:EE:FF:ZZ", abc},
        {"AA::BB:CC:DD:EE:FF", abc},
        {":AA:BB:CC:DD:EE:FF:", abc},
        {"AA:BB:CC:DD:EE", std::nullopt},
        {"AABBCCDDEEFF", std::nullopt},
        {"AA:BB:CC:DD:EE:FF:01", std::nullopt},
        {"AA:BB:CC:DD:EE:100", std::nullopt},
        {"AA:BB:CC:DD:EE:-1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ringMacBytes(c.text), c.expected) << c.text;
}

TEST(G2EventsTest, AudioBlocksAreBoundedAndRepeatsDropped)
{
    // The sizes sit around the limits: 39 is one below the minimum of 40, and 240 is above the
    // maximum of 200.
    const Bytes frame39(39, 1), frame40(40, 2), long240(240, 3);
    EXPECT_EQ(audioBlock(frame39, std::nullopt), std::nullopt);
    EXPECT_EQ(audioBlock(frame40, std::nullopt), frame40);
    EXPECT_EQ(audioBlock(long240, std::nullopt), Bytes(200, 3));
    EXPECT_EQ(audioBlock(frame40, frame40), std::nullopt);
    // The block is cut to 200 bytes before it is compared with the previous one; otherwise this
    // repeat would pass as new.
    EXPECT_EQ(audioBlock(long240, Bytes(200, 3)), std::nullopt);
    EXPECT_EQ(audioBlock(frame40, Bytes(200, 3)), frame40);
    // A length between the limits is kept as it is and need not be a multiple of 40.
    const Bytes odd(50, 4);
    EXPECT_EQ(audioBlock(odd, std::nullopt), odd);
}

TEST(G2EventsTest, HeartbeatEchoIsFoundAnywhereInTheHexText)
{
    EXPECT_TRUE(isHeartbeatEcho(Bytes{0x08, 0x0C, 0x7A, 0x02, 0x10, 0x0C}));
    // The marker is found with other bytes on both sides of it.
    EXPECT_TRUE(isHeartbeatEcho(Bytes{0x12, 0x08, 0x0C, 0x7A, 0x02, 0x10, 0x0C, 0x00}));
    // "X0 80 C7 A0 21 00 CX": the marker starts in the middle of a byte.
    EXPECT_TRUE(isHeartbeatEcho(Bytes{0x10, 0x80, 0xC7, 0xA0, 0x21, 0x00, 0xC1}));
    // The final 0C is missing, and a partial marker does not count.
    EXPECT_FALSE(isHeartbeatEcho(Bytes{0x08, 0x0C, 0x7A, 0x02, 0x10}));
}

TEST(G2EventsTest, FloatsPrintShortestWithAPointForWholeNumbers)
{
    EXPECT_EQ(shortestFloat(1.0f), "1.0");
    EXPECT_EQ(shortestFloat(-0.25f), "-0.25");
    // The float nearest to 0.1 is not exactly 0.1; the shortest text that reads back as the same
    // float is wanted, not its full decimal expansion.
    EXPECT_EQ(shortestFloat(0.1f), "0.1");
    EXPECT_EQ(shortestFloat(-3.0f), "-3.0");
    // 2 to the power of 24 is written out in full, without an exponent.
    EXPECT_EQ(shortestFloat(16777216.0f), "16777216.0");
}

TEST(G2EventsTest, EveryEventTypeHasItsGestureOrNone)
{
    // A null gesture marks a type that is known but has no gesture, which differs from a raw
    // number that is no type at all.
    const std::pair<int, const char*> table[] = {{0, "single_tap"}, {1, "swipe_up"},         {2, "swipe_down"},
                                                 {3, "double_tap"}, {4, "foreground_enter"}, {5, "foreground_exit"},
                                                 {6, nullptr},      {7, "system_exit"},      {8, nullptr}};
    for (const auto& [raw, gesture] : table) {
        const auto type = osEventTypeFromRaw(raw);
        // Stops the test here, since the next line dereferences the value.
        ASSERT_TRUE(type) << raw;
        const auto mapped = mapEventTypeToGesture(*type);
        if (gesture)
            EXPECT_EQ(mapped, gesture) << raw;
        else
            EXPECT_FALSE(mapped) << raw;
    }
    EXPECT_FALSE(osEventTypeFromRaw(9));
    EXPECT_FALSE(osEventTypeFromRaw(-1));
}

TEST(G2EventsTest, NotificationTextsLoseSurroundingNulsAndBadUtf8)
{
    // Field 2 holds nothing but NULs and becomes an empty text, not a missing one. 0xC3 opens a
    // two-byte UTF-8 sequence that never ends, field 4 is a number instead of bytes, and field 5
    // is absent.
    const std::map<int, ProtobufReader::Value> fields{
        {1, Bytes{'c', 'o', 'm', '.', 'x', 0, 0}}, {2, Bytes{0, 0}}, {3, Bytes{0xC3}}, {4, 7}};
    EXPECT_EQ(nulTrimmedText(fields, 1), "com.x");
    EXPECT_EQ(nulTrimmedText(fields, 2), "");
    EXPECT_EQ(nulTrimmedText(fields, 3), std::nullopt);
    EXPECT_EQ(nulTrimmedText(fields, 4), std::nullopt);
    EXPECT_EQ(nulTrimmedText(fields, 5), std::nullopt);
}

} // namespace
} // namespace vorlen::g2
