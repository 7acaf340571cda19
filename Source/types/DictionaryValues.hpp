#pragma once

#include "vorlen/types/JsonValue.hpp"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// A message dictionary: a JSON object of loosely typed values. A key holding null is present; a key without an
// entry is absent.
using MessageDictionary = nlohmann::json;

// An ordered list of alias keys for one datum; earlier keys are tried first. It views the texts it is given, so it
// is meant for one call, not to be kept.
class DictionaryKeys {
public:
    DictionaryKeys(const char* key) : keys_{key} {}
    DictionaryKeys(std::string_view key) : keys_{key} {}
    DictionaryKeys(const std::string& key) : keys_{key} {}
    DictionaryKeys(std::initializer_list<std::string_view> keys) : keys_(keys) {}
    DictionaryKeys(const std::vector<std::string>& keys) : keys_(keys.begin(), keys.end()) {}
    DictionaryKeys(const std::vector<std::string_view>& keys) : keys_(keys) {}

    auto begin() const { return keys_.begin(); }
    auto end() const { return keys_.end(); }

private:
    std::vector<std::string_view> keys_;
};

// The entry under the key, or nullptr when the dictionary has none (or is not a dictionary).
const nlohmann::json* dictionaryEntry(const MessageDictionary& dictionary, std::string_view key);

// Single-value converters; nullptr is an absent value. Text is never converted to a number.
std::optional<std::int64_t> intValue(const nlohmann::json* value);
std::optional<double> doubleValue(const nlohmann::json* value);
inline std::optional<std::int64_t> intValue(const nlohmann::json& value)
{
    return intValue(&value);
}
inline std::optional<double> doubleValue(const nlohmann::json& value)
{
    return doubleValue(&value);
}

std::optional<std::string> stringValue(const MessageDictionary& dictionary, const DictionaryKeys& keys);
std::optional<bool> boolValue(const MessageDictionary& dictionary, const DictionaryKeys& keys);
bool hasAnyKey(const MessageDictionary& dictionary, const DictionaryKeys& keys);
std::optional<std::string> optionalStringValue(const MessageDictionary& dictionary, const DictionaryKeys& keys);
std::optional<std::string> nonEmptyStringValue(const MessageDictionary& dictionary, const DictionaryKeys& keys);
std::optional<std::int64_t> optionalIntValue(const MessageDictionary& dictionary, const DictionaryKeys& keys);
std::optional<bool> optionalBoolValue(const MessageDictionary& dictionary, const DictionaryKeys& keys);

std::vector<std::string> stringListValue(const MessageDictionary& dictionary, std::string_view key);
std::optional<std::vector<std::string>> optionalStringListValue(const MessageDictionary& dictionary,
                                                                std::string_view key);
std::vector<MessageDictionary> dictionaryListValue(const MessageDictionary& dictionary, std::string_view key);
std::optional<std::vector<MessageDictionary>> optionalDictionaryListValue(const MessageDictionary& dictionary,
                                                                          std::string_view key);

// Separate-argument forms: stringValue(d, "a", "b") reads the keys in that order.
#define VORLEN_KEYS_FORM(result, name)                                                                                 \
    template <std::convertible_to<std::string_view>... Rest>                                                           \
    result name(const MessageDictionary& dictionary, std::string_view first, std::string_view second,                  \
                const Rest&... rest)                                                                                   \
    {                                                                                                                  \
        return name(dictionary, DictionaryKeys{first, second, std::string_view(rest)...});                             \
    }
VORLEN_KEYS_FORM(std::optional<std::string>, stringValue)
VORLEN_KEYS_FORM(std::optional<bool>, boolValue)
VORLEN_KEYS_FORM(bool, hasAnyKey)
VORLEN_KEYS_FORM(std::optional<std::string>, optionalStringValue)
VORLEN_KEYS_FORM(std::optional<std::string>, nonEmptyStringValue)
VORLEN_KEYS_FORM(std::optional<std::int64_t>, optionalIntValue)
VORLEN_KEYS_FORM(std::optional<bool>, optionalBoolValue)
#undef VORLEN_KEYS_FORM

// Stores the value under the key when it is present; an absent value leaves the dictionary unchanged.
void putIfNotNil(MessageDictionary& dictionary, std::string_view key, const nlohmann::json* value);
// The dictionary's type is a parameter only so that the body is compiled where it is used, with the full JSON type.
template <typename T, typename Dictionary>
requires std::same_as<Dictionary, MessageDictionary>
void putIfNotNil(Dictionary& dictionary, std::string_view key, const std::optional<T>& value)
{
    if (value) {
        dictionary[std::string(key)] = *value;
    }
}

} // namespace vorlen
