/*
 * Defines the touch gestures, a list for iterating over them and their conversion to and from
 * text.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vorlen {

// The order matters: rawValue() uses the numeric value as an index into its names.
enum class TouchGesture { singleTap, doubleTap, tripleTap, longPress, forwardSwipe, backwardSwipe, upSwipe, downSwipe };

// touchGestureFromRawValue() searches this list, so a gesture missing here is never recognised.
inline constexpr std::array<TouchGesture, 8> allTouchGestures{
    TouchGesture::singleTap,    TouchGesture::doubleTap,     TouchGesture::tripleTap, TouchGesture::longPress,
    TouchGesture::forwardSwipe, TouchGesture::backwardSwipe, TouchGesture::upSwipe,   TouchGesture::downSwipe};

std::string_view rawValue(TouchGesture gesture);
// Exact, case-sensitive match of a raw value.
std::optional<TouchGesture> touchGestureFromRawValue(std::string_view text);

} // namespace vorlen
