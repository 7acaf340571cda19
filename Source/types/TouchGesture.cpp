/*
 * Converts touch gestures to their raw texts by array index, and back by comparing the text with
 * each gesture's raw text.
 */
#include "vorlen/types/TouchGesture.hpp"

namespace vorlen {

std::string_view rawValue(TouchGesture gesture)
{
    // Must follow the order of the enumerators, whose value is the index: tripleTap is 2 and gives
    // "triple_tap".
    static constexpr std::array<std::string_view, 8> names{"single_tap", "double_tap",    "triple_tap",
                                                           "long_press", "forward_swipe", "backward_swipe",
                                                           "up_swipe",   "down_swipe"};
    return names[static_cast<std::size_t>(gesture)];
}

std::optional<TouchGesture> touchGestureFromRawValue(std::string_view text)
{
    for (auto gesture : allTouchGestures) {
        if (rawValue(gesture) == text) {
            return gesture;
        }
    }
    return std::nullopt;
}

} // namespace vorlen
