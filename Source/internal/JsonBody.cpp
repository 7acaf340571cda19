#include "vorlen/internal/JsonBody.hpp"

#include <cmath>

namespace vorlen {

bool hasJsonForm(const nlohmann::json& value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& item : value)
            if (!hasJsonForm(item))
                return false;
    }
    return true; // text is checked by the strict dump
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
