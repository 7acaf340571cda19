/*
 * Turns a ring packet into a gesture, and a gesture into the name the host receives and back,
 * keeping no state between calls.
 */
#include "vorlen/r1/R1Gesture.hpp"

#include "vorlen/r1/R1BLE.hpp"

#include <array>

namespace vorlen::r1 {

namespace {
// Indexed by the numeric value of Case, so the order must follow the enum: swipeUp is 3 and reads
// "swipe_up".
constexpr std::array<std::string_view, 5> rawValues{"hold", "single_tap", "double_tap", "swipe_up", "swipe_down"};
}

std::optional<R1Gesture> R1Gesture::parse(std::span<const std::uint8_t> data)
{
    if (data.size() < 3 || data[0] != R1BLE::GESTURE_MARKER)
        return std::nullopt;
    const std::uint8_t parameter = data[2];
    switch (data[1]) {
    case 0x03:
        return hold;
    case 0x04:
        if (parameter == 0x01)
            return singleTap;
        if (parameter == 0x02)
            return doubleTap;
        return std::nullopt;
    case 0x05:
        // No parameter is rejected here: FF 05 7F is swipeUp and FF 05 80 is swipeDown.
        return parameter < 0x80 ? swipeUp : swipeDown;
    default:
        return std::nullopt;
    }
}

std::optional<R1Gesture> R1Gesture::fromRawValue(std::string_view text)
{
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] == text)
            return R1Gesture(static_cast<Case>(i));
    return std::nullopt;
}

std::string_view R1Gesture::rawValue() const
{
    return rawValues[value_];
}

} // namespace vorlen::r1
