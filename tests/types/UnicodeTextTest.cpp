/*
 * Pins how the text helpers treat UTF-8 input written as raw bytes: trimming and blank checks,
 * case mapping, and counting by grapheme.
 */
#include "vorlen/types/UnicodeText.hpp"

#include <gtest/gtest.h>

namespace vorlen::unicode {
namespace {

TEST(UnicodeText, TrimsUnicodeWhitespaceAndLineBreaks)
{
    EXPECT_EQ(trimmed("\t\n Hi there \r\x0B\x0C"), "Hi there");
    EXPECT_EQ(trimmed("\xC2\x85\xC2\xA0"
                      "a"
                      "\xE2\x80\xA9\xE3\x80\x80"),
              "a"); // NEL, NBSP, PS, ideographic space
    EXPECT_EQ(trimmed("\xE2\x80\x8B"
                      "a"),
              "\xE2\x80\x8B"
              "a")
        << "zero-width space is not white space";
    EXPECT_EQ(trimmed("   "), "");
    EXPECT_EQ(trimmed(" \xFF "), "\xFF") << "invalid bytes are kept";
    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \n\xE2\x80\xA8"));
    EXPECT_FALSE(isBlank(" x"));
}

TEST(UnicodeText, CaseMappingAndGraphemes)
{
    EXPECT_EQ(lowercased("CONNECTED \xC3\x89"), "connected \xC3\xA9");
    // Upper-casing can change the number of letters: the one sharp s (C3 9F) becomes SS.
    EXPECT_EQ(uppercased("stra\xC3\x9F"
                         "e"),
              "STRASSE");
    // The e and the combining accent after it (CC 81, U+0301) form one grapheme, and x is the
    // second.
    EXPECT_EQ(graphemeCount("e\xCC\x81x"), 2u);
    EXPECT_EQ(graphemeCount(""), 0u);
}

} // namespace
} // namespace vorlen::unicode
