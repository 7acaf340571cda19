#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Pieces of the values' text descriptions: booleans as true/false, integers in decimal, texts unquoted.
inline std::string describe(bool value)
{
    return value ? "true" : "false";
}
inline std::string describe(std::int64_t value)
{
    return std::to_string(value);
}
inline std::string describeOr(const std::optional<std::int64_t>& value, std::string_view fallback)
{
    return value ? std::to_string(*value) : std::string(fallback);
}
inline std::string describeOr(const std::optional<std::string>& value, std::string_view fallback)
{
    return value ? *value : std::string(fallback);
}

// The text form of a message dictionary: ["key": value, ...], "[:]" when empty; texts in double quotes, lists in
// brackets, nested dictionaries alike, booleans true/false, null <null>, byte buffers "N bytes".
std::string describeDictionary(const MessageDictionary& dictionary);

// The plain text form of one value as error messages show it: a text unquoted, anything else as in the
// dictionary text form.
std::string describePlainValue(const nlohmann::json& value);

} // namespace vorlen
