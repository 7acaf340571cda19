/*
 * Turns the scene dictionary of a display event into a SceneFrame of typed elements.
 * parseSceneFrame first insists on a list of dictionaries, then converts each entry through
 * parseSceneElement, keeping the order of those it accepts, and lastly reads the frame's own
 * fields with defaults.
 */
#include "vorlen/manager/display/DisplayScenes.hpp"

#include "vorlen/manager/display/DisplayReaders.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

namespace {

std::optional<SceneElement> parseSceneElement(const nlohmann::json& item, const PlaceholderReplacer& replace)
{
    auto id = display::string(item, "id");
    auto type = display::string(item, "type");
    const auto* box = display::entry(item, "box");
    // An empty box is accepted and gives position and size 0; a missing box rejects the element.
    if (!id || !type || box == nullptr || !box->is_object()) {
        return std::nullopt;
    }
    SceneElement element;
    element.id = std::move(*id);
    element.type = std::move(*type);
    element.x = display::int32(*box, "x").value_or(0);
    element.y = display::int32(*box, "y").value_or(0);
    element.w = display::int32(*box, "w").value_or(0);
    element.h = display::int32(*box, "h").value_or(0);
    if (const auto* style = display::entry(item, "style"); style != nullptr && style->is_object()) {
        element.border = display::int32(*style, "border").value_or(0);
        element.radius = display::int32(*style, "radius").value_or(0);
    }
    if (auto text = display::string(item, "text")) {
        // An element without text keeps an empty optional, which differs from an element whose
        // text is "".
        element.text = replace ? replace(*text) : std::move(*text);
    }
    element.data = display::string(item, "data");
    element.change = display::string(item, "change").value_or("created");
    element.contentHash = display::string(item, "contentHash").value_or("");
    return element;
}

} // namespace

std::optional<SceneFrame> parseSceneFrame(const nlohmann::json& scene, const PlaceholderReplacer& replace)
{
    const auto items = display::dictionaryList(scene, "elements");
    // An empty list passes and gives a frame without elements, which can still carry removed ids.
    if (!items) {
        return std::nullopt;
    }
    SceneFrame frame;
    frame.elements.reserve(items->size());
    for (const auto& item : *items) {
        if (auto element = parseSceneElement(item, replace)) {
            frame.elements.push_back(std::move(*element));
        }
    }
    frame.appId = display::string(scene, "appId").value_or("");
    frame.epoch = display::int64(scene, "sceneEpoch").value_or(0);
    frame.replay = display::boolean(scene, "replay").value_or(false);
    // One entry that is not a string makes the whole list count as missing, so the frame then
    // removes nothing.
    frame.removed = display::stringList(scene, "removed").value_or(std::vector<std::string>{});
    return frame;
}

ViewState scenePlaceholderViewState()
{
    // The texts are blanks; the "scene" layout type is what sends DisplayViews::drawView to its
    // remembered frame.
    return ViewState(" ", " ", " ", "scene", " ", std::nullopt, std::nullopt);
}

} // namespace vorlen
