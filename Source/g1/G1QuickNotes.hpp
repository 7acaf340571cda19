#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlen::g1 {

// One quick note; notes are the same note when their ids are equal, whatever their texts.
struct QuickNote {
    std::string id;
    std::string text;
    // Wall-clock milliseconds since 1970 of its creation or last edit.
    std::int64_t timestamp = 0;

    friend bool operator==(const QuickNote& a, const QuickNote& b) { return a.id == b.id; }
};

// The packet that opens a quick-note transfer.
Bytes quickNoteOpeningPacket();
// Note `number` (1 to 4) with its text; the time byte is the wall-clock seconds modulo 256. The text length is one
// byte, so a longer text is cut at a character boundary to at most 255 bytes.
Bytes quickNotePacket(std::uint8_t number, std::string_view text, std::int64_t wallSeconds);

} // namespace vorlen::g1
