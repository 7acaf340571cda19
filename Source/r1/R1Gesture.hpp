#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorlen::r1 {

// One of the ring's gestures; its raw value is the gesture name handed to the host with each touch event.
class R1Gesture {
public:
    enum Case : std::uint8_t { hold, singleTap, doubleTap, swipeUp, swipeDown };

    constexpr R1Gesture(Case value) : value_(value) {}

    // A gesture packet: 0xFF, type, parameter; bytes after the parameter play no part.
    static std::optional<R1Gesture> parse(std::span<const std::uint8_t> data);
    // The gesture whose raw value is exactly the text (case-sensitive).
    static std::optional<R1Gesture> fromRawValue(std::string_view text);

    std::string_view rawValue() const;
    constexpr Case value() const { return value_; }

    friend constexpr bool operator==(R1Gesture, R1Gesture) = default;

private:
    Case value_;
};

} // namespace vorlen::r1
