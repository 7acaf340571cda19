#pragma once

#include "vorlen/manager/display/DisplayTypes.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Replaces the display placeholders of a text.
using PlaceholderReplacer = std::function<std::string(std::string_view)>;

// Reads the "scene" dictionary of a display event. Nothing when "elements" is not a list of dictionaries;
// elements without a usable "id", "type" or "box" are left out. Element texts pass through `replace`.
std::optional<SceneFrame> parseSceneFrame(const nlohmann::json& scene, const PlaceholderReplacer& replace);

// The view state a view holds while it shows a scene.
ViewState scenePlaceholderViewState();

} // namespace vorlen
