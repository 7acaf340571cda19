/*
 * Pins hexDigitValue to a table of boundary characters: both letter cases give 10 to 15, and the
 * direct neighbours of each digit range give no value.
 */
#include "vorlen/platform/Hex.hpp"

#include <gtest/gtest.h>

using namespace vorlen;

TEST(HexTest, ReadsDigitsOfEitherCaseAndNothingElse)
{
    const std::pair<char, std::optional<int>> cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', {}},  {'G', {}},
        {'/', {}}, {':', {}}, {'@', {}}, {'`', {}}, {' ', {}}, {'x', {}}, {'\0', {}}, {static_cast<char>(0xB0), {}},
    };
    for (const auto& [c, value] : cases)
        EXPECT_EQ(hexDigitValue(c), value) << static_cast<int>(c);
}
