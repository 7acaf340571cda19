#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

enum class RgbLedAction { on, off };
enum class RgbLedColor { red, green, blue, orange, white };

std::string_view rawValue(RgbLedAction action);
std::string_view rawValue(RgbLedColor color);
std::optional<RgbLedAction> rgbLedActionFromRawValue(std::string_view text);
std::optional<RgbLedColor> rgbLedColorFromRawValue(std::string_view text);

// One command to the glasses' RGB LED; the answer repeats requestId.
struct RgbLedRequest {
    std::string requestId;
    std::optional<std::string> packageName;
    RgbLedAction action;
    std::optional<RgbLedColor> color;
    std::int64_t onDurationMs;
    std::int64_t offDurationMs;
    std::int64_t count;
};

} // namespace vorlen
