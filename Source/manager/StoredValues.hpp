/*
 * Wraps DeviceStore lookups so that callers need not test for a missing key or a wrong JSON type.
 * Scalars come back as a value, a fallback or nullopt, and lists are accepted whole or not at all.
 */
#pragma once

#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Typed reads of the store for the device manager and its parts: a value of another type reads as the fallback.
namespace vorlen::stored {

inline std::string text(std::string_view ns, std::string_view key, std::string_view fallback = "")
{
    // A missing key and a value that is no string are treated alike, so the caller cannot tell
    // which one led to the fallback.
    auto value = DeviceStore::shared().get(ns, key);
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

inline bool flag(std::string_view ns, std::string_view key, bool fallback)
{
    auto value = DeviceStore::shared().get(ns, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

inline std::optional<std::int64_t> integer(std::string_view ns, std::string_view key)
{
    auto value = DeviceStore::shared().get(ns, key);
    return value ? intValue(*value) : std::nullopt;
}

inline std::optional<std::vector<std::string>> textList(std::string_view ns, std::string_view key)
{
    auto value = DeviceStore::shared().get(ns, key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *value) {
        // One wrong item rejects the list: ["a", 1] gives nullopt, while [] gives an empty vector.
        if (!item.is_string())
            return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Unlike textList, a missing, mistyped or mixed list gives [], the same as a stored empty one.
inline nlohmann::json dictionaryList(std::string_view ns, std::string_view key)
{
    auto value = DeviceStore::shared().get(ns, key);
    if (!value || !value->is_array())
        return nlohmann::json::array();
    for (const auto& item : *value)
        if (!item.is_object())
            return nlohmann::json::array();
    return *value;
}

} // namespace vorlen::stored
