/*
 * Turns the layout dictionary of a display event into a ViewState and reduces view states to
 * strings that can be compared. readDisplayLayout pulls typed fields through the strict readers,
 * runs the four texts through the caller's replacer and returns a complete state. The caller
 * compares displayChangeKey of the stored and the new state to decide whether to draw again.
 * Nothing here keeps state between calls.
 */
#include "vorlen/manager/display/DisplayEvents.hpp"

#include "vorlen/manager/display/DisplayReaders.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace vorlen {

namespace {

// An absent number becomes JSON null rather than 0, so a view without a border width and one with
// width 0 get different keys.
nlohmann::json optionalNumber(const std::optional<std::int32_t>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json();
}

} // namespace

std::string displayChangeKey(const ViewState& state)
{
    // A JSON array keeps every field apart: strings are quoted and escaped, absent values are null.
    const nlohmann::json key = nlohmann::json::array({
        state.layoutType,
        state.text,
        state.topText,
        state.bottomText,
        state.title,
        state.data.value_or(""),
        state.animationData ? *state.animationData : nlohmann::json(),
        optionalNumber(state.bmpX),
        optionalNumber(state.bmpY),
        optionalNumber(state.bmpWidth),
        optionalNumber(state.bmpHeight),
        optionalNumber(state.borderWidth),
        optionalNumber(state.borderRadius),
    });
    // The replace handler puts U+FFFD where the text is not valid UTF-8; the strict default would
    // throw out of the change test.
    return key.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string formatLogDouble(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[64];
    const auto magnitude = std::fabs(value);
    // Zero is tested apart because it lies below 1e-4 yet must print as fixed. So 0.00005 gives
    // "5e-05", and 250 gives "250".
    const auto format = (magnitude >= 1e16 || (magnitude != 0 && magnitude < 1e-4)) ? std::chars_format::scientific
                                                                                    : std::chars_format::fixed;
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    std::string out(buffer, ec == std::errc() ? end : buffer);
    // Digits with neither point nor exponent are a whole number: "250" becomes "250.0", while
    // "5e-05" stays as it is.
    if (out.find_first_of(".e") == std::string::npos) {
        out += ".0";
    }
    return out;
}

ViewState readDisplayLayout(const nlohmann::json& layout, const std::string& layoutType,
                            const PlaceholderReplacer& replace)
{
    const auto text = display::string(layout, "text").value_or(" ");
    const auto topText = display::string(layout, "topText").value_or(" ");
    const auto bottomText = display::string(layout, "bottomText").value_or(" ");
    const auto title = display::string(layout, "title").value_or(" ");
    // Data is not passed through the replacer, so a "$" in it is kept.
    auto data = display::string(layout, "data").value_or("");

    // Calling an empty std::function throws, so without a replacer the texts pass unchanged.
    const auto apply = [&](const std::string& value) { return replace ? replace(value) : value; };
    auto replacedText = apply(text);
    auto replacedTop = apply(topText);
    auto replacedBottom = apply(bottomText);
    auto replacedTitle = apply(title);

    ViewState state(std::move(replacedTop), std::move(replacedBottom), std::move(replacedTitle), layoutType,
                    std::move(replacedText), std::move(data), std::nullopt, display::int32(layout, "x"),
                    display::int32(layout, "y"), display::int32(layout, "width"), display::int32(layout, "height"),
                    display::int32(layout, "borderWidth"), display::int32(layout, "borderRadius"));

    if (layoutType == "bitmap_animation") {
        const auto frames = display::stringList(layout, "frames");
        const auto interval = display::number(layout, "interval");
        // Both are required. With one missing the state is still returned, without animation data,
        // and just the log tells of it.
        if (frames && interval) {
            state.animationData = nlohmann::json{
                {"frames", *frames},
                {"interval", *interval},
                {"repeat", display::boolean(layout, "repeat").value_or(true)},
            };
            Bridge::log("MAN: Parsed bitmap_animation with " + std::to_string(frames->size()) +
                        " frames, interval: " + formatLogDouble(*interval) + "ms");
        } else {
            Bridge::log("MAN: ERROR: bitmap_animation missing frames or interval");
        }
    }
    return state;
}

} // namespace vorlen
