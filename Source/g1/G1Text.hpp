#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlen::g1 {

// The widths of the glasses' font, one entry per glyph the font has. Loaded once per driver.
class G1FontLoader {
public:
    struct FontGlyph {
        std::int64_t width = 0;
        std::int64_t height = 0;
    };

    G1FontLoader();

    // The glyph of one user-perceived character given as UTF-8; a character the font lacks (a letter with a
    // separate mark, a flag, any emoji) measures 6 wide and 26 high.
    FontGlyph getGlyph(std::string_view character) const;
    std::size_t glyphCount() const { return fontMap_.size(); }

private:
    void loadHardcodedFontData();

    std::unordered_map<std::string, FontGlyph> fontMap_;
};

// Text packets of the G1 text command and the font measure. One per driver; its sequence number lives as long as
// the driver.
class G1Text {
public:
    static constexpr std::uint8_t TEXT_COMMAND = 0x4E;
    static constexpr std::size_t MAX_CHUNK_SIZE = 176;
    // The packet count and index are single bytes.
    static constexpr std::size_t MAX_CHUNKS = 255;
    static constexpr std::int64_t DISPLAY_WIDTH = 488;
    static constexpr std::int64_t DISPLAY_USE_WIDTH = 488;
    static constexpr std::int64_t LINES_PER_SCREEN = 5;

    G1Text() = default;

    static std::string sanitizeForDisplay(std::string_view text);

    // The packets of one text, all with the current sequence number, which then advances (255 wraps to 0). A blank
    // text is sent as one space; content beyond 255 packets is cut at a character boundary.
    std::vector<Bytes> chunkTextForTransmission(std::string_view text);
    std::vector<Bytes> createTextWallChunks(std::string_view text);
    // Both texts as one, joined by a newline, under one sequence number.
    std::vector<Bytes> createDoubleTextWallChunks(std::string_view textTop, std::string_view textBottom);

    std::uint8_t textSeqNum() const { return textSeqNum_; }
    void setTextSeqNum(std::uint8_t value) { textSeqNum_ = value; }
    const G1FontLoader& fontLoader() const { return fontLoader_; }

    // Layout by glyph width, for hosts that lay text out themselves; the display path sends text unsplit.
    std::int64_t calculateTextWidth(std::string_view text) const;
    // The width of the characters [start, end), counted in user-perceived characters.
    std::int64_t calculateSubstringWidth(std::string_view text, std::size_t start, std::size_t end) const;
    static std::int64_t calculateSpacesForAlignment(std::int64_t currentWidth, std::int64_t targetPosition,
                                                    std::int64_t spaceWidth);
    std::vector<std::string> splitIntoLines(std::string_view text, std::int64_t maxDisplayWidth) const;

private:
    std::int64_t characterWidth(std::string_view character) const;

    std::uint8_t textSeqNum_ = 0;
    G1FontLoader fontLoader_;
};

} // namespace vorlen::g1
