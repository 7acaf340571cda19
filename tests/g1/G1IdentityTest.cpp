/*
 * Checks the pure functions that read a pair number, arm side, serial number, style and colour out
 * of what the glasses advertise, and that decide whether a remembered peripheral belongs to the
 * pair being sought. Inputs are literal names and bytes, so no loop, radio or store is involved
 * and the tests share no state. Most tests walk a table of inputs and expected results, where
 * std::nullopt stands for a refused input.
 */
#include "vorlen/g1/G1Identity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlen::g1 {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    // The iterators select the vector's range constructor, which copies the characters without
    // adding a terminating zero.
    return {text.begin(), text.end()};
}

TEST(G1IdentityTest, ArmNamesAreTestedBySubstring)
{
    EXPECT_TRUE(isG1ArmName("Even G1_45_L_1A2B3C"));
    EXPECT_FALSE(isG1ArmName("Even G2_45_L_1A2B3C"));
    EXPECT_TRUE(isLeftArmName("Even G1_45_L_1A2B3C"));
    EXPECT_FALSE(isRightArmName("Even G1_45_L_1A2B3C"));
    EXPECT_TRUE(isRightArmName("Even G1_45_R_1A2B3C"));
}

TEST(G1IdentityTest, PairIdIsTheFirstMatch)
{
    struct Case {
        std::string name;
        std::optional<std::int64_t> id;
    };
    // The digits need an underscore on both sides, so "Even G1_45" gives nothing. They are read as
    // decimal, so "045" is 45, and a number too large for 64 bits gives no id instead of throwing.
    const std::vector<Case> cases = {
        {"Even G1_45_L_1A2B3C", 45},
        {"Even G1_045_R_", 45},
        {"Even G1_L_", std::nullopt},
        {"Even G1_45", std::nullopt},
        {"G1_x_G1_7_", 7},
        {"Even G1_12_34_", 12},
        {"Even G1_99999999999999999999999_L_", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractIdNumber(c.name), c.id) << c.name;
}

TEST(G1IdentityTest, SerialComesFromPrintableManufacturerBytes)
{
    struct Case {
        std::vector<std::uint8_t> data;
        std::optional<std::string> serial;
    };
    std::vector<std::uint8_t> withCompany = {0x10, 0x05};
    const auto text = bytesOf("S110LABL000123");
    withCompany.insert(withCompany.end(), text.begin(), text.end());

    std::vector<std::uint8_t> cutShort = bytesOf("S110LABL0001");
    // The zero lands after "S110LA". Were it skipped like the two leading bytes above, the
    // remaining twelve characters would pass as a serial.
    cutShort.insert(cutShort.begin() + 6, 0x00);

    const std::vector<Case> cases = {
        {withCompany, "S110LABL000123"},
        {bytesOf("S1234567890A"), "S1234567890A"},
        {bytesOf("  1001234567890  "), "1001234567890"},
        {bytesOf("110ABCDEFGHI"), "110ABCDEFGHI"},
        {bytesOf("S12345678"), std::nullopt},     // 9 bytes
        {bytesOf("S1234567890"), std::nullopt},   // 11 characters
        {bytesOf("X1234567890AB"), std::nullopt}, // wrong start
        {cutShort, std::nullopt},
        {{0xFF, 0x80, 0x7F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, std::nullopt},
        {{}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(decodeSerialFromManufacturerData(cases[i].data), cases[i].serial) << "case " << i;
}

TEST(G1IdentityTest, StyleAndColourFromSerial)
{
    struct Case {
        std::string serial;
        std::string style;
        std::string color;
    };
    // The sixth character picks the colour: A, B and C differ, while the unlisted Z falls back to
    // Grey. Five characters are too few, hence Unknown for both values.
    const std::vector<Case> cases = {
        {"S100LA000123", "Round", "Grey"},  {"S110LB000123", "Rectangular", "Brown"},
        {"S170LC000123", "Round", "Green"}, {"S110LZ000123", "Rectangular", "Grey"},
        {"S110L", "Unknown", "Unknown"},    {"", "Unknown", "Unknown"},
        {"ééééééé", "Round", "Grey"},
    };
    for (const auto& c : cases) {
        const auto [style, color] = decodeEvenG1SerialNumber(c.serial);
        EXPECT_EQ(style, c.style) << c.serial;
        EXPECT_EQ(color, c.color) << c.serial;
    }
}

TEST(G1IdentityTest, CachedPeripheralMatch)
{
    using G1ConnectionTarget::matchesCachedPeripheral;
    struct Case {
        std::optional<std::string> name;
        std::string searchID;
        std::optional<std::string> cached;
        bool matches;
    };
    // A non-empty name decides alone, whatever is cached; a missing or empty one leaves the
    // decision to the cached value. "NOT_SET" and "_4" are refused even when the cache holds the
    // same text.
    const std::vector<Case> cases = {
        {"Even G1_45_L_", "NOT_SET", "NOT_SET", false},
        {"Even G1_45_L_", "_4", "_4", false},
        {"Even G1_45_L_", "_45_", std::nullopt, true},
        {"Even G1_46_L_", "_45_", "_45_", false},
        {"", "_45_", "_45_", true},
        {std::nullopt, "_45_", "_45_", true},
        {std::nullopt, "_45_", "_46_", false},
        {std::nullopt, "_45_", std::nullopt, false},
        {"Even G1_45_L_", "_45_", "_46_", true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(matchesCachedPeripheral(cases[i].name, cases[i].searchID, cases[i].cached), cases[i].matches)
            << "case " << i;
}

} // namespace
} // namespace vorlen::g1
