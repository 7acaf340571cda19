/*
 * Checks the text folding done for each display: which characters are kept, composed, stripped or
 * replaced. The four variants go through one dispatch function, so a table can mix them and a loop
 * can run the same input through all of them. The other tests cover malformed UTF-8 and calls from
 * several threads at once.
 */
#include "vorlen/utils/G1TextSanitizer.hpp"
#include "vorlen/utils/G2Text.hpp"
#include "vorlen/utils/LatinTextSanitizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace vorlen;

namespace {

// The two Latin variants call the same function and differ in its second argument.
enum class Fold { G1, LatinKeepingScripts, LatinWhole, G2Container };

struct FoldCase {
    Fold fold;
    std::string input;
    std::string expected;
};

std::string apply(Fold fold, const std::string& input)
{
    switch (fold) {
    case Fold::G1:
        return G1TextSanitizer::sanitizeForDisplay(input);
    case Fold::LatinKeepingScripts:
        return LatinTextSanitizer::sanitizeForDisplay(input, true);
    case Fold::LatinWhole:
        return LatinTextSanitizer::sanitizeForDisplay(input);
    case Fold::G2Container:
        return G2Text::containerContent(input);
    }
    // Reached by no listed enumerator; it gives the function a value on every path.
    return {};
}

const char* name(Fold fold)
{
    switch (fold) {
    case Fold::G1:
        return "G1";
    case Fold::LatinKeepingScripts:
        return "Latin(keep)";
    case Fold::LatinWhole:
        return "Latin(whole)";
    case Fold::G2Container:
        return "G2";
    }
    return "?";
}

TEST(TextSanitizers, FoldTextAsTheFontsNeed)
{
    // G1 composes a letter with its mark, keeps letters such as Ł and turns others into base
    // letters. Latin(keep) strips marks from Latin letters but leaves ά and й alone, while
    // Latin(whole) strips those too. G2 gives an empty line a zero-width space: a lone newline
    // makes two empty lines, so it gets two.
    const std::vector<FoldCase> cases = {
        {Fold::G1, "Hello", "Hello"},
        {Fold::G1, "123 !?", "123 !?"},
        {Fold::G1, "e\u0301", "\u00E9"},
        {Fold::G1, "A\u030A", "\u00C5"},
        {Fold::G1, "Œuvre", "OEuvre"},
        {Fold::G1, "Đakovo", "Dakovo"},
        {Fold::G1, "ŵ", "w"},
        {Fold::G1, "\u01F8", "N"},
        {Fold::G1, "ß ẞ Æ Ø Ł ą ǚ ⁱ", "ß ẞ Æ Ø Ł ą ǚ ⁱ"},
        {Fold::G1, "Привет Καλημέρα 你好 👋🏽", "Привет Καλημέρα 你好 👋🏽"},
        {Fold::G1, "и\u0306", "и\u0306"},
        {Fold::G1, "\u0301x", "\u0301x"},
        {Fold::G1, "Ŵ Привет", "W Привет"},
        {Fold::LatinKeepingScripts, "Ærøskøbing", "AEroskobing"},
        {Fold::LatinKeepingScripts, "Ł\u0301", "L"},
        {Fold::LatinKeepingScripts, "é ñ Å ǚ", "e n A u"},
        {Fold::LatinKeepingScripts, "\u03AC й", "\u03AC й"},
        {Fold::LatinWhole, "Ærø", "AEro"},
        {Fold::LatinWhole, "\u03AC", "\u03B1"},
        {Fold::LatinWhole, "\u0439", "\u0438"},
        {Fold::LatinWhole, "Ł\u0301", "Ł"},
        {Fold::LatinWhole, "Þórr ß", "THorr ss"},
        {Fold::G2Container, "", " "},
        {Fold::G2Container, " ", " "},
        {Fold::G2Container, "a", "a"},
        {Fold::G2Container, "a\n\nb", "a\n\u200B\nb"},
        {Fold::G2Container, "a\n", "a\n\u200B"},
        {Fold::G2Container, "\n", "\u200B\n\u200B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply(c.fold, c.input), c.expected) << name(c.fold) << " of \"" << c.input << "\"";
}

TEST(TextSanitizers, InvalidUtf8BecomesReplacementCharactersWithoutReadingPastTheEnd)
{
    const std::string replacement = "\uFFFD";
    // A lone continuation byte, an overlong form and a sequence cut off at the very end.
    const std::string input = std::string("\x80") + "é" + "\xC0\xAF" + std::string("a\0b", 3) + "\xE2\x82";
    for (const Fold fold : {Fold::G1, Fold::LatinKeepingScripts, Fold::LatinWhole, Fold::G2Container}) {
        const std::string out = apply(fold, input);
        // G1 and G2 keep the accented letter, whereas both Latin variants reduce it.
        const std::string expectedLetter = fold == Fold::G1 || fold == Fold::G2Container ? "é" : "e";
        // The overlong pair gives one replacement for each of its two bytes, but the cut-off pair
        // at the end gives a single one. The length passed with a\0b keeps the text after the zero
        // byte, which must survive the folding.
        EXPECT_EQ(out, replacement + expectedLetter + replacement + replacement + std::string("a\0b", 3) + replacement)
            << name(fold);
    }
}

TEST(TextSanitizers, ConcurrentCallersAgree)
{
    const std::string input = "Ærøskøbing Œuvre ŵ Привет e\u0301";
    const std::string g1 = G1TextSanitizer::sanitizeForDisplay(input);
    const std::string latin = LatinTextSanitizer::sanitizeForDisplay(input, true);
    std::vector<std::thread> threads;
    // Each thread writes to its own slot, and the slots are read after the joins, so the counters
    // need no lock.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                if (G1TextSanitizer::sanitizeForDisplay(input) != g1 ||
                    LatinTextSanitizer::sanitizeForDisplay(input, true) != latin)
                    ++mismatches[t];
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    // The threads compare against g1, so this checks that the reference itself is right.
    EXPECT_EQ(g1, "Ærøskøbing OEuvre w Привет \u00E9");
}

} // namespace
