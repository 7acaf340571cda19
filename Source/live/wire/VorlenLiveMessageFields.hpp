#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::live {

// How a field of a received message is read: a value of another kind counts as absent, so the caller's default
// applies. Numbers and Booleans convert into each other; nothing here throws or overflows.
namespace MessageFields {

inline const nlohmann::json* find(const nlohmann::json& message, std::string_view key)
{
    if (!message.is_object())
        return nullptr;
    const auto it = message.find(key);
    return it == message.end() ? nullptr : &*it;
}

inline std::optional<std::string> asText(const nlohmann::json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// Any number (or true and false as 1 and 0), as a double.
inline std::optional<double> asDouble(const nlohmann::json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_number_integer())
        return value->is_number_unsigned() ? static_cast<double>(value->get<std::uint64_t>())
                                           : static_cast<double>(value->get<std::int64_t>());
    if (value->is_number_float())
        return value->get<double>();
    return std::nullopt;
}

// An exact integer within the signed 64-bit range, a float without fraction included; Booleans as 1 and 0.
inline std::optional<std::int64_t> asInt64(const nlohmann::json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// true and false, or a number that is exactly 0 or 1.
inline std::optional<bool> asBool(const nlohmann::json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    const auto d = asDouble(value);
    if (d && (*d == 0.0 || *d == 1.0))
        return *d == 1.0;
    return std::nullopt;
}

inline std::optional<std::vector<std::string>> asTextList(const nlohmann::json* value)
{
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *value) {
        if (!element.is_string())
            return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

inline const nlohmann::json* asObject(const nlohmann::json* value)
{
    return value && value->is_object() ? value : nullptr;
}

inline std::optional<std::string> text(const nlohmann::json& m, std::string_view key)
{
    return asText(find(m, key));
}
inline std::optional<bool> boolean(const nlohmann::json& m, std::string_view key)
{
    return asBool(find(m, key));
}
inline std::optional<std::int64_t> int64(const nlohmann::json& m, std::string_view key)
{
    return asInt64(find(m, key));
}
inline std::optional<std::vector<std::string>> textList(const nlohmann::json& m, std::string_view key)
{
    return asTextList(find(m, key));
}
inline const nlohmann::json* object(const nlohmann::json& m, std::string_view key)
{
    return asObject(find(m, key));
}
// A text field where the empty text counts as absent too.
inline std::optional<std::string> nonEmptyText(const nlohmann::json& m, std::string_view key)
{
    auto value = text(m, key);
    return value && value->empty() ? std::nullopt : value;
}

// A double truncated toward zero into 64 bits, stopping at the ends of the range; NaN gives nothing.
inline std::optional<std::int64_t> saturatingTruncate(double d)
{
    if (std::isnan(d))
        return std::nullopt;
    if (d >= 9223372036854775807.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<std::int64_t>(d);
}

} // namespace MessageFields
} // namespace vorlen::live
