/*
 * Converts loosely typed JSON values into integers, text and microphone rankings, with no state;
 * input that does not fit gives an empty result or a default instead of an exception.
 */
#include "utils/StoreValues.hpp"

#include <cmath>

namespace vorlen::storevalues {

std::optional<std::int64_t> intValue(const std::optional<nlohmann::json>& value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // Outside the signed 64-bit range (or not finite) the conversion is undefined.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(d));
    }
    return std::nullopt;
}

nlohmann::json micRanking(std::string_view mode)
{
    if (mode == "glasses")
        return nlohmann::json::array({"glasses"});
    if (mode == "phone")
        return nlohmann::json::array({"phone", "glasses"});
    if (mode == "bluetooth")
        return nlohmann::json::array({"bluetooth", "bluetoothClassic", "phone", "glasses"});
    // Reached by "auto" and by every mode not matched above.
    return nlohmann::json::array({"glasses", "phone", "bluetooth", "bluetoothClassic"});
}

std::string describe(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    // Invalid UTF-8 inside a list or dictionary becomes replacement characters instead of
    // throwing; a plain string was already returned untouched.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace vorlen::storevalues
