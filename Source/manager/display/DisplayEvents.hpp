#pragma once

#include "vorlen/manager/display/DisplayScenes.hpp"
#include "vorlen/manager/display/DisplayTypes.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace vorlen {

// Reduces a view state to one string for the display events' change test. Every field that changes what the
// glasses show takes part (texts, layout, data, animation, box and border numbers), each kept apart from the
// next, so a moved or resized view, or text that shifts from one field to another, counts as changed. Absent
// data counts as the empty string.
std::string displayChangeKey(const ViewState& state);

// Builds the view state of a display event's "layout" dictionary whose "layoutType" is `layoutType`. Texts
// pass through `replace`; "bitmap_animation" also reads its animation description and logs what it found.
ViewState readDisplayLayout(const nlohmann::json& layout, const std::string& layoutType,
                            const PlaceholderReplacer& replace);

// A double as the host's logs print it: shortest round-trip digits, a whole number with ".0".
std::string formatLogDouble(double value);

} // namespace vorlen
