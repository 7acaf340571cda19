#include "vorlen/internal/JsonBody.hpp"

#include "vorlen/platform/JsonLimits.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace vorlen {
namespace {

bool finiteThroughout(const nlohmann::json& value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& item : value)
            if (!finiteThroughout(item))
                return false;
    }
    return true; // text is checked by the strict dump
}

} // namespace

bool hasJsonForm(const nlohmann::json& value)
{
    // Checked first, without recursion: the walk below and the dump after it recurse once per level.
    return !nestsTooDeeply(value) && finiteThroughout(value);
}

std::optional<std::string> compactJsonObject(const nlohmann::json& value)
{
    if (!value.is_object() || !hasJsonForm(value))
        return std::nullopt;
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace vorlen
