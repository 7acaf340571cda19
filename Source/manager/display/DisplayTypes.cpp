/*
 * Builds view states and derives changed copies of scene elements and frames. The copying methods
 * leave their source untouched, so a frame can be sent as it came while its replay form is
 * remembered.
 */
#include "vorlen/manager/display/DisplayTypes.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace vorlen {

// The first five parameters are all strings, so swapped arguments still compile; keep to this
// order, which differs from that in displayChangeKey.
ViewState::ViewState(std::string topText, std::string bottomText, std::string title, std::string layoutType,
                     std::string text, std::optional<std::string> data, std::optional<nlohmann::json> animationData,
                     std::optional<std::int32_t> bmpX, std::optional<std::int32_t> bmpY,
                     std::optional<std::int32_t> bmpWidth, std::optional<std::int32_t> bmpHeight,
                     std::optional<std::int32_t> borderWidth, std::optional<std::int32_t> borderRadius)
    : topText(std::move(topText)), bottomText(std::move(bottomText)), title(std::move(title)),
      layoutType(std::move(layoutType)), text(std::move(text)), data(std::move(data)),
      animationData(std::move(animationData)), bmpX(bmpX), bmpY(bmpY), bmpWidth(bmpWidth), bmpHeight(bmpHeight),
      borderWidth(borderWidth), borderRadius(borderRadius)
{
}

SceneElement SceneElement::with(std::string mark) const
{
    SceneElement copy = *this;
    copy.change = std::move(mark);
    return copy;
}

SceneFrame SceneFrame::asReplay() const
{
    SceneFrame copy = *this;
    copy.replay = true;
    // Only the change marks are rewritten; the epoch, the app id and the removed list stay as they
    // came.
    for (auto& element : copy.elements) {
        element.change = "created";
    }
    return copy;
}

} // namespace vorlen
