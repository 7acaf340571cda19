/*
 * Reads typed values out of JSON dictionaries and answers with an empty optional when a key is
 * absent or its value is of the wrong kind. Each typed reader looks its value up through entry,
 * then checks the kind itself or leaves that to the shared intValue and doubleValue helpers.
 * Callers pick their own fallback, so defaults live with them and not here.
 */
#include "vorlen/manager/display/DisplayReaders.hpp"

#include "vorlen/types/DictionaryValues.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlen::display {

const nlohmann::json* entry(const nlohmann::json& dictionary, std::string_view key)
{
    return dictionaryEntry(dictionary, key);
}

std::optional<std::string> string(const nlohmann::json& dictionary, std::string_view key)
{
    const auto* value = entry(dictionary, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<bool> boolean(const nlohmann::json& dictionary, std::string_view key)
{
    const auto* value = entry(dictionary, key);
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

// Unsigned and floating values are clamped here before any cast; the rest goes through intValue
// and is clamped afterwards. 3000000000 gives 2147483647, and -7.9 gives -7.
std::optional<std::int32_t> int32(const nlohmann::json& dictionary, std::string_view key)
{
    const auto* value = entry(dictionary, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    // Tested first and compared as 64-bit unsigned, so a value above the signed 64-bit range is
    // still clamped to the upper limit.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(high) ? high : static_cast<std::int32_t>(u);
    }
    if (value->is_number_float()) {
        const auto d = value->get<double>();
        // NaN compares false with both limits below and would reach the cast, which is undefined
        // for it.
        if (std::isnan(d)) {
            return std::nullopt;
        }
        // Casting a double outside the 32-bit range is undefined, so the limits, infinities
        // included, are answered before the cast.
        if (d <= static_cast<double>(low)) {
            return low;
        }
        if (d >= static_cast<double>(high)) {
            return high;
        }
        return static_cast<std::int32_t>(d);
    }
    const auto whole = intValue(value);
    if (!whole) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(*whole, low, high));
}

std::optional<std::int64_t> int64(const nlohmann::json& dictionary, std::string_view key)
{
    return intValue(entry(dictionary, key));
}

std::optional<double> number(const nlohmann::json& dictionary, std::string_view key)
{
    return doubleValue(entry(dictionary, key));
}

std::optional<std::vector<std::string>> stringList(const nlohmann::json& dictionary, std::string_view key)
{
    const auto* value = entry(dictionary, key);
    if (value == nullptr || !value->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& item : *value) {
        // One wrong entry rejects the whole list: ["a", 1] gives nothing, whereas [] gives an
        // empty list.
        if (!item.is_string()) {
            return std::nullopt;
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<std::vector<nlohmann::json>> dictionaryList(const nlohmann::json& dictionary, std::string_view key)
{
    const auto* value = entry(dictionary, key);
    if (value == nullptr || !value->is_array()) {
        return std::nullopt;
    }
    std::vector<nlohmann::json> out;
    out.reserve(value->size());
    for (const auto& item : *value) {
        // The same rule as in stringList. Accepted entries are copied, so the result does not
        // depend on the source dictionary's lifetime.
        if (!item.is_object()) {
            return std::nullopt;
        }
        out.push_back(item);
    }
    return out;
}

} // namespace vorlen::display
