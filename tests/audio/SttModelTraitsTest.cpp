/*
 * Checks how SttModelTraits tells a capitals-only vocabulary from its token list and which
 * settings follow from the model kind. The two meet in format, which lowers text only when the
 * vocabulary flag is set.
 */
#include "vorlen/audio/SttModelTraits.hpp"

#include <gtest/gtest.h>

using namespace vorlen;

TEST(SttModelTraits, UppercaseOnlyVocabularyIsReadFromTheTokenList)
{
    struct Case {
        const char* text;
        bool upper;
    };
    // True takes at least one capital and no lower-case letter, so empty text, digits and
    // punctuation give false. A token may contain spaces: the w in "HELLO wORLD 7" still counts.
    const Case cases[] = {
        {"", false},
        {"<blk> 0\n<unk> 1\n", false},
        {"A 0\nB 1\n", true},
        {"A 0\nc 2\nB 1\n", false},
        {"c 0\nA 1", false},
        {"HELLO", true},
        {"HELLO WORLD 7", true},
        {"HELLO wORLD 7", false},
        {"<A 3", true},
        {"1 0\n, 1\n\xE2\x96\x81 2", false},
        {"\xE2\x96\x81THE 5\r\n\t  \r\n", true},
        {"A 0\xE2\x80\xA8"
         "b 1",
         false},                       // line separator splits lines
        {"\xE3\x81\x82 0\nA 1", true}, // kana has no case
        {"\xC3\x89T\xC3\x89 3", true}, // accented capitals
    };
    for (auto& c : cases)
        EXPECT_EQ(SttModelTraits::isUppercaseOnly(c.text), c.upper) << c.text;
}

TEST(SttModelTraits, KindGivesSettingsAndFormatLowersOnlyForCapitals)
{
    EXPECT_EQ(SttModelTraits::kindFromRawValue("ctc"), SttModelTraits::Kind::ctc);
    EXPECT_EQ(SttModelTraits::kindFromRawValue("CTC"), std::nullopt);
    SttModelTraits t(SttModelTraits::Kind::transducer, "HELLO 1\n");
    EXPECT_TRUE(t.uppercaseOnlyVocabulary);
    EXPECT_TRUE(t.canFinalizeEarly());
    EXPECT_EQ(t.numThreads(), 4);
    // Lowering has to work on UTF-8 letters, not just ASCII: C3 89 becomes C3 A9.
    EXPECT_EQ(t.format("HELLO \xC3\x89T\xC3\x89"), "hello \xC3\xA9t\xC3\xA9");
    SttModelTraits c(SttModelTraits::Kind::ctc, false);
    EXPECT_FALSE(c.canFinalizeEarly());
    EXPECT_EQ(c.numThreads(), 1);
    EXPECT_EQ(c.format("HELLO"), "HELLO");
}
