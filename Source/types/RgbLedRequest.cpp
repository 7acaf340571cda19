#include "vorlen/types/RgbLedRequest.hpp"

#include <array>

namespace vorlen {

namespace {
constexpr std::array<std::string_view, 5> colorNames{"red", "green", "blue", "orange", "white"};
}

std::string_view rawValue(RgbLedAction action)
{
    return action == RgbLedAction::on ? "on" : "off";
}
std::string_view rawValue(RgbLedColor color)
{
    return colorNames[static_cast<std::size_t>(color)];
}

std::optional<RgbLedAction> rgbLedActionFromRawValue(std::string_view text)
{
    if (text == "on") {
        return RgbLedAction::on;
    }
    if (text == "off") {
        return RgbLedAction::off;
    }
    return std::nullopt;
}

std::optional<RgbLedColor> rgbLedColorFromRawValue(std::string_view text)
{
    for (std::size_t i = 0; i < colorNames.size(); ++i) {
        if (colorNames[i] == text) {
            return static_cast<RgbLedColor>(i);
        }
    }
    return std::nullopt;
}

} // namespace vorlen
