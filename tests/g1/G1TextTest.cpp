/*
 * Pins how G1Text measures text, breaks it into lines and packs it for sending, using exact widths
 * and bytes. Text is folded to characters the font can show, measured or split by glyph width, or
 * cut into packets of at most 176 text bytes behind a nine-byte header. Each test builds its own
 * G1Text, so glyph data and the sequence number start afresh. The fixture's log recorder is shared
 * between the code under test and the checks on its messages.
 */
#include "vorlen/g1/G1Text.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vorlen::g1 {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class G1TextTest : public ::testing::Test {
protected:
    // Drops the nine header bytes, so a ten-byte packet yields one byte of text. The packet must
    // hold at least nine bytes, or the iterator range is invalid.
    static Bytes payload(const Bytes& packet) { return Bytes(packet.begin() + 9, packet.end()); }

    testing::KitTestEnvironment env;
    testing::BridgeRecorder bridge;
    // A reference into the recorder, so it must be declared after bridge. Messages logged later
    // appear here, and clearing it empties the recorder itself.
    std::vector<std::string>& lines = bridge.logs();
};

TEST_F(G1TextTest, FontHasEveryGlyphOnceAndLogsTheCount)
{
    G1Text text;
    EXPECT_EQ(text.fontLoader().glyphCount(), 264u);
    // ElementsAre matches the whole log, so building a G1Text must write this one line and nothing
    // else.
    EXPECT_THAT(lines, ElementsAre("Hardcoded font data loaded successfully! 264 glyphs mapped."));
    struct Case {
        const char* character;
        std::int64_t width;
    };
    for (const Case& c :
         {Case{"A", 6}, Case{"\u00E9", 4}, Case{"\u0105", 6}, Case{"e\u0301", 6}, Case{" ", 2}, Case{"i", 1},
          Case{"1", 3}, Case{"W", 7}, Case{"\u25CC", 9}, Case{"\u00C6", 8}, Case{"\U0001F44B", 6}, Case{"\u0416", 6}}) {
        const auto glyph = text.fontLoader().getGlyph(c.character);
        EXPECT_EQ(glyph.width, c.width) << c.character;
        EXPECT_EQ(glyph.height, 26) << c.character;
    }
}

TEST_F(G1TextTest, MeasuresAndAligns)
{
    G1Text text;
    EXPECT_EQ(text.calculateTextWidth(""), 0);
    // Each character takes (glyph width + 1) * 2: a space of width 2 gives 6, and the accented e
    // without a glyph below gives (6 + 1) * 2 = 14.
    EXPECT_EQ(text.calculateTextWidth(" "), 6);
    EXPECT_EQ(text.calculateTextWidth("Hi"), 16);
    EXPECT_EQ(text.calculateTextWidth("hello world"), 92);
    // A letter with a separate mark is one character without a glyph.
    EXPECT_EQ(text.calculateTextWidth("e\u0301"), 14);
    // The end index is exclusive, so 6 to 11 is "world". Its 48, the space's 6 and 38 for "hello"
    // make up the 92 above.
    EXPECT_EQ(text.calculateSubstringWidth("hello world", 6, 11), 48);
    // The gap is divided by the space width, rounded up and kept within 1 to 100: a gap of 0 gives
    // 1, 13 / 6 gives 3, and 10000 / 6 stops at 100.
    EXPECT_EQ(G1Text::calculateSpacesForAlignment(100, 100, 6), 1);
    EXPECT_EQ(G1Text::calculateSpacesForAlignment(100, 113, 6), 3);
    EXPECT_EQ(G1Text::calculateSpacesForAlignment(0, 10000, 6), 100);
}

TEST_F(G1TextTest, SplitsIntoLinesThatFit)
{
    G1Text text;
    const std::string a100(100, 'a');
    struct Case {
        std::string text;
        std::int64_t width;
        std::vector<std::string> lines;
    };
    // An "a" measures 12, so 40 of them take 480 of 488 and a 41st would need 492. A leading space
    // before a word too long for the line is itself the break, which leaves an empty first line.
    // In the tab case the tab measures 14: 48 + 14 passes 60, so the second line is the tab and
    // three letters (50), trimmed to "aaa", and the last letter is left over.
    const std::vector<Case> cases = {
        {"", 488, {""}},
        {" ", 10, {" "}},
        {"a\n\nb", 488, {"a", "", "b"}},
        {"x\n", 488, {"x", ""}},
        {"hello world", 60, {"hello", "world"}},
        {a100, 488, {std::string(40, 'a'), std::string(40, 'a'), std::string(20, 'a')}},
        {"mm", 10, {"m", "m"}},
        {" " + std::string(50, 'a'), 488, {"", std::string(40, 'a'), std::string(10, 'a')}},
        {"ab ", 488, {"ab "}},
        {"\u2B06 \u27F6", 488, {"^ -"}},
        // Only a plain space is a break; a tab is cut through but trimmed from the line's ends.
        {"aaaa\taaaa", 60, {"aaaa", "aaa", "a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text.splitIntoLines(c.text, c.width), c.lines) << "\"" << c.text << "\" at " << c.width;
}

TEST_F(G1TextTest, PacketsCarryTheSequenceCountAndIndex)
{
    G1Text text;
    text.setTextSeqNum(7);
    // Byte 1 is the sequence number, byte 2 the packet count and byte 3 the packet's index; the
    // text begins at byte 9.
    EXPECT_THAT(
        text.chunkTextForTransmission("Hello"),
        ElementsAre(ElementsAre(0x4E, 0x07, 0x01, 0x00, 0x71, 0x00, 0x00, 0x00, 0x01, 0x48, 0x65, 0x6C, 0x6C, 0x6F)));
    EXPECT_EQ(text.textSeqNum(), 8);

    // Text with nothing but whitespace is sent as a single space, so there is still one packet.
    // Spaces around real text are kept, as the "  hi  " check shows.
    for (const char* blank : {"", "  \n \t\n"}) {
        const auto packets = text.chunkTextForTransmission(blank);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_THAT(payload(packets[0]), ElementsAre(0x20));
    }
    EXPECT_THAT(payload(text.chunkTextForTransmission("  hi  ")[0]), ElementsAre(0x20, 0x20, 0x68, 0x69, 0x20, 0x20));
    // Folded before it is cut.
    EXPECT_THAT(payload(text.chunkTextForTransmission("Œ")[0]), ElementsAre('O', 'E'));

    // 176 text bytes and 9 header bytes fill a packet at 185. One byte more opens a second packet
    // of 10 bytes, and both carry the same sequence number.
    const auto exact = text.chunkTextForTransmission(std::string(176, 'x'));
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].size(), 185u);
    const auto over = text.chunkTextForTransmission(std::string(177, 'x'));
    ASSERT_EQ(over.size(), 2u);
    EXPECT_EQ(over[0][2], 2);
    EXPECT_EQ(over[1][2], 2);
    EXPECT_EQ(over[1][3], 1);
    EXPECT_EQ(over[1].size(), 10u);
    EXPECT_EQ(over[0][1], over[1][1]);
}

TEST_F(G1TextTest, SequenceWrapsAfter255)
{
    G1Text text;
    // The number is one byte in the packet, so after 255 the next text must carry 0.
    text.setTextSeqNum(255);
    EXPECT_EQ(text.chunkTextForTransmission("a")[0][1], 255);
    EXPECT_EQ(text.chunkTextForTransmission("b")[0][1], 0);
}

TEST_F(G1TextTest, DoubleWallIsOneTextJoinedByANewline)
{
    G1Text text;
    const auto joined = text.createDoubleTextWallChunks("A", "B");
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_THAT(payload(joined[0]), ElementsAre(0x41, 0x0A, 0x42));
    // Two empty sides join to a lone newline, which counts as blank and becomes one space.
    EXPECT_THAT(payload(text.createDoubleTextWallChunks("", "")[0]), ElementsAre(0x20));
    // The number starts at 0 and each wall uses one, however many sides it has.
    EXPECT_EQ(text.textSeqNum(), 2);
}

// The count is one byte: a longer text is cut to 255 packets, never wrapped, and never inside a character.
TEST_F(G1TextTest, TextBeyond255PacketsIsCutAtACharacterBoundary)
{
    G1Text text;
    // Building the G1Text has already logged the glyph count, which would break the exact match on
    // the log below.
    lines.clear();
    // 44,879 ASCII bytes and then two-byte letters: the limit falls inside the first of them.
    std::string content(44879, 'x');
    for (int i = 0; i < 50; ++i)
        content += "\u00E9";
    const auto packets = text.chunkTextForTransmission(content);
    ASSERT_EQ(packets.size(), 255u);
    std::size_t carried = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i][2], 255);
        EXPECT_EQ(packets[i][3], i);
        EXPECT_LE(packets[i].size(), 185u);
        carried += packets[i].size() - 9;
    }
    EXPECT_EQ(carried, 44879u);
    EXPECT_THAT(lines, ElementsAre("G1: Text of 44979 bytes is more than 255 packets, cut to 44879 bytes"));
}

} // namespace
} // namespace vorlen::g1
