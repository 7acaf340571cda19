// Any bytes as a text from the host: both sanitizers and the G2 container content give valid UTF-8, the line
// splitter gives lines without newlines, and every text, note and whitelist packet keeps its one-byte counts.
#include "support/FuzzSupport.hpp"
#include "vorlen/g1/G1DisplayPackets.hpp"
#include "vorlen/g1/G1QuickNotes.hpp"
#include "vorlen/g1/G1Text.hpp"
#include "vorlen/g1/G1Whitelist.hpp"
#include "vorlen/utils/G1TextSanitizer.hpp"
#include "vorlen/utils/G2Text.hpp"
#include "vorlen/utils/LatinTextSanitizer.hpp"

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vorlen;
using namespace vorlen::g1;

namespace {

// U8_NEXT moves i past at least one byte on each turn and sets c negative for an ill-formed
// sequence, so the loop ends on any input. Empty text counts as valid.
bool validUtf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

// Holds for one text and for a pair alike: byte 1 is the same in the whole batch, byte 2 is the
// packet count and byte 3 the packet's own index from 0.
void checkTextPackets(const std::vector<Bytes>& packets)
{
    // Comes first because the loop reads packets[0], and a count above 255 would not fit byte 2.
    fuzz::check(!packets.empty() && packets.size() <= 255, "text packet count outside 1 to 255");
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& p = packets[i];
        fuzz::check(p.size() > 9 && p.size() <= 185, "text packet outside 10 to 185 bytes");
        fuzz::check(p[0] == 0x4E && p[1] == packets[0][1], "text packet header");
        fuzz::check(p[2] == packets.size() && p[3] == i, "text packet count or index");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogs();
    // Built once and reused for later inputs, so the packet checks compare byte 1 within a batch,
    // not with a fixed value.
    static G1Text text;
    // The first byte chooses the width, so there must be one.
    if (size == 0)
        return 0;
    // Gives 1 to 1021 in steps of 4 and never zero: a byte of 0 gives 1, 255 gives 1021.
    const std::int64_t width = 1 + data[0] * 4;
    const std::string input(fuzz::text(data + 1, size - 1));

    const auto g1 = G1TextSanitizer::sanitizeForDisplay(input);
    fuzz::check(validUtf8(g1), "G1 sanitizer output is not UTF-8");
    fuzz::check(validUtf8(LatinTextSanitizer::sanitizeForDisplay(input, true)), "Latin output is not UTF-8");
    fuzz::check(validUtf8(LatinTextSanitizer::sanitizeForDisplay(input, false)), "Latin output is not UTF-8");
    const auto container = G2Text::containerContent(input);
    // Must stay ahead of the next check, as front() and back() are undefined on an empty string.
    fuzz::check(!container.empty() && validUtf8(container), "G2 container content empty or not UTF-8");
    fuzz::check(container.find("\n\n") == std::string::npos && container.front() != '\n' && container.back() != '\n',
                "G2 container content has an empty line");

    const auto lines = text.splitIntoLines(input, width);
    // An input of one byte leaves an empty text, and even that must give a line.
    fuzz::check(!lines.empty(), "no line");
    for (const auto& line : lines)
        fuzz::check(line.find('\n') == std::string::npos, "a line holds a newline");

    checkTextPackets(text.chunkTextForTransmission(input));
    // Halves by bytes, not characters: 5 bytes split into 2 and 3, so the cut may fall inside a
    // multi-byte character.
    const auto half = input.size() / 2;
    checkTextPackets(text.createDoubleTextWallChunks(input.substr(0, half), input.substr(half)));

    const auto single = singleTextPacket(g1);
    fuzz::check(single.size() == 9 + g1.size(), "single text packet size");
    const auto note = quickNotePacket(1, input, 0);
    // The text starts at offset 25 and byte 23 holds its length, which caps it at 255 bytes.
    fuzz::check(note.size() <= 25 + 255 && note[23] == note.size() - 25, "quick note text length");
    // Byte 1 keeps the low eight bits of the total: 230 text bytes give 255, while 255 give 280,
    // stored as 24.
    fuzz::check(note[1] == ((25 + note[23]) & 0xFF), "quick note length byte");

    for (const auto& packet : createWhitelistChunks(input))
        fuzz::check(packet.size() <= 179 && packet[1] >= 1, "whitelist packet size or count");
    return 0;
}
