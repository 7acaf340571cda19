#include "vorlen/internal/TextRules.hpp"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

TEST(TextRules, TrimsUnicodeWhiteSpace)
{
    EXPECT_EQ(trimmedWhitespace(" \t\n\r\u00a0\u2028 a b \u3000\u0085"), "a b");
    EXPECT_EQ(trimmedWhitespace(""), "");
    EXPECT_EQ(trimmedWhitespace("\xff "), "\xff"); // broken bytes are kept, never taken for spaces
    EXPECT_TRUE(isBlank(" \n\u2003"));
    EXPECT_FALSE(isBlank(" x "));
}

TEST(TextRules, ManufacturingSerial)
{
    EXPECT_EQ(validManufacturingSerial("  SN 12 \n"), "SN 12");
    EXPECT_EQ(validManufacturingSerial("000"), std::nullopt);
    EXPECT_EQ(validManufacturingSerial(" "), std::nullopt);
    EXPECT_EQ(validManufacturingSerial("0001"), "0001");
}

TEST(TextRules, GraphemesAndCase)
{
    EXPECT_EQ(prefixGraphemes("e\u0301e\u0301e\u0301", 2), "e\u0301e\u0301");
    EXPECT_EQ(prefixGraphemes("abc", 5), "abc");
    EXPECT_EQ(unicode::lowercased("ÀBC"), "àbc");
    EXPECT_EQ(scalarCount("aé✓"), 3u);
}

} // namespace
} // namespace vorlen
