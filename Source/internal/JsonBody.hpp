#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vorlen {

// Compact JSON text of an object, or nothing when the value is not an object or holds something without a
// faithful JSON form (text that is not UTF-8, a NaN or infinite number).
std::optional<std::string> compactJsonObject(const nlohmann::json& value);

// True when every number in the value is finite and every text is valid UTF-8, and the value nests no deeper
// than maxJsonDepth.
bool hasJsonForm(const nlohmann::json& value);

} // namespace vorlen
