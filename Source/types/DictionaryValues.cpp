/*
 * Reads loosely typed message dictionaries without throwing on a missing key or an unexpected
 * type: such a datum comes back absent, false or as an empty list. The readers find entries
 * through dictionaryEntry, and those that take several keys try them in order. They differ in what
 * makes them move on to the next key, which matters when a message carries more than one alias.
 */
#include "vorlen/types/DictionaryValues.hpp"

#include "vorlen/types/UnicodeText.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vorlen {

// The pointer refers into the dictionary, so it lasts only as long as that entry does. An entry
// holding JSON null gives a non-null pointer.
const nlohmann::json* dictionaryEntry(const MessageDictionary& dictionary, std::string_view key)
{
    if (!dictionary.is_object()) {
        return nullptr;
    }
    const auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &*it;
}

std::optional<std::int64_t> intValue(const nlohmann::json* value)
{
    if (value == nullptr) {
        return std::nullopt;
    }
    switch (value->type()) {
    case nlohmann::json::value_t::number_integer:
        return value->get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
        const auto u = value->get<std::uint64_t>();
        // An unsigned number above the signed maximum would change its value in the cast, so it
        // reads as absent.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    case nlohmann::json::value_t::number_float: {
        // Converting a NaN, an infinity or a value beyond the 64-bit range is undefined; such values read as absent.
        const auto d = value->get<double>();
        // The lower bound is inclusive and the upper exclusive: -2^63 fits a signed 64-bit
        // integer, 2^63 is one too many. The signed maximum itself has no exact double, hence the
        // power of two.
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (!std::isfinite(d) || d < -limit || d >= limit) {
            return std::nullopt;
        }
        // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(d);
    }
    case nlohmann::json::value_t::boolean:
        return value->get<bool>() ? 1 : 0;
    default:
        return std::nullopt;
    }
}

// Has no range check, unlike intValue: a NaN or infinity passes through, and integers beyond 2^53
// may be rounded.
std::optional<double> doubleValue(const nlohmann::json* value)
{
    if (value == nullptr) {
        return std::nullopt;
    }
    switch (value->type()) {
    case nlohmann::json::value_t::number_float:
        return value->get<double>();
    case nlohmann::json::value_t::number_integer:
        return static_cast<double>(value->get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return static_cast<double>(value->get<std::uint64_t>());
    case nlohmann::json::value_t::boolean:
        return value->get<bool>() ? 1.0 : 0.0;
    default:
        return std::nullopt;
    }
}

// A key whose value is not text is passed over, so {"a": 5, "b": "x"} read with "a", "b" gives
// "x". An empty text counts as found and ends the search.
std::optional<std::string> stringValue(const MessageDictionary& dictionary, const DictionaryKeys& keys)
{
    for (const auto key : keys) {
        const auto* entry = dictionaryEntry(dictionary, key);
        if (entry != nullptr && entry->is_string()) {
            return entry->get<std::string>();
        }
    }
    return std::nullopt;
}

std::optional<std::string> nonEmptyStringValue(const MessageDictionary& dictionary, const DictionaryKeys& keys)
{
    for (const auto key : keys) {
        const auto* entry = dictionaryEntry(dictionary, key);
        if (entry != nullptr && entry->is_string()) {
            const auto& text = entry->get_ref<const std::string&>();
            // A blank text sends the search on to the next key; a text that is accepted is
            // returned whole, with surrounding spaces kept.
            if (!unicode::isBlank(text)) {
                return text;
            }
        }
    }
    return std::nullopt;
}

// Nonzero numbers count as true. Null, texts, lists and dictionaries decide nothing, so the next
// key is tried: {"a": "true", "b": 0} read with "a", "b" gives false.
std::optional<bool> boolValue(const MessageDictionary& dictionary, const DictionaryKeys& keys)
{
    for (const auto key : keys) {
        const auto* entry = dictionaryEntry(dictionary, key);
        if (entry == nullptr) {
            continue;
        }
        if (entry->is_boolean()) {
            return entry->get<bool>();
        }
        if (entry->is_number_float()) {
            return entry->get<double>() != 0.0;
        }
        // Must come before the integer test, which also holds for unsigned numbers in this
        // library, so that each kind is read in its own type.
        if (entry->is_number_unsigned()) {
            return entry->get<std::uint64_t>() != 0;
        }
        if (entry->is_number_integer()) {
            return entry->get<std::int64_t>() != 0;
        }
    }
    return std::nullopt;
}

// Tests presence only, so a key holding null counts.
bool hasAnyKey(const MessageDictionary& dictionary, const DictionaryKeys& keys)
{
    for (const auto key : keys) {
        if (dictionaryEntry(dictionary, key) != nullptr) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> optionalStringValue(const MessageDictionary& dictionary, const DictionaryKeys& keys)
{
    return hasAnyKey(dictionary, keys) ? stringValue(dictionary, keys) : std::nullopt;
}

// Conversion is tried key by key, so an unusable first value does not hide a later one: {"a": "7",
// "b": 3} gives 3.
std::optional<std::int64_t> optionalIntValue(const MessageDictionary& dictionary, const DictionaryKeys& keys)
{
    for (const auto key : keys) {
        if (auto value = intValue(dictionaryEntry(dictionary, key))) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<bool> optionalBoolValue(const MessageDictionary& dictionary, const DictionaryKeys& keys)
{
    return hasAnyKey(dictionary, keys) ? boolValue(dictionary, keys) : std::nullopt;
}

namespace {

// All or nothing: one element of the wrong kind empties the whole result, so ["x", 1] read as
// texts gives no elements, not just "x". A missing key and a value that is not an array give the
// same empty list.
template <typename Element, typename IsElement>
std::vector<Element> homogeneousList(const MessageDictionary& dictionary, std::string_view key, IsElement isElement)
{
    const auto* entry = dictionaryEntry(dictionary, key);
    if (entry == nullptr || !entry->is_array()) {
        return {};
    }
    std::vector<Element> out;
    out.reserve(entry->size());
    for (const auto& element : *entry) {
        if (!isElement(element)) {
            return {};
        }
        out.push_back(element.template get<Element>());
    }
    return out;
}

} // namespace

std::vector<std::string> stringListValue(const MessageDictionary& dictionary, std::string_view key)
{
    return homogeneousList<std::string>(dictionary, key, [](const nlohmann::json& v) { return v.is_string(); });
}

// Tells a missing key from an unusable value: no entry gives nullopt, while null, a non-list or a
// mixed list gives an empty list.
std::optional<std::vector<std::string>> optionalStringListValue(const MessageDictionary& dictionary,
                                                                std::string_view key)
{
    if (dictionaryEntry(dictionary, key) == nullptr) {
        return std::nullopt;
    }
    return stringListValue(dictionary, key);
}

std::vector<MessageDictionary> dictionaryListValue(const MessageDictionary& dictionary, std::string_view key)
{
    return homogeneousList<MessageDictionary>(dictionary, key, [](const nlohmann::json& v) { return v.is_object(); });
}

// Follows the same rule as optionalStringListValue, with objects as the elements.
std::optional<std::vector<MessageDictionary>> optionalDictionaryListValue(const MessageDictionary& dictionary,
                                                                          std::string_view key)
{
    if (dictionaryEntry(dictionary, key) == nullptr) {
        return std::nullopt;
    }
    return dictionaryListValue(dictionary, key);
}

void putIfNotNil(MessageDictionary& dictionary, std::string_view key, const nlohmann::json* value)
{
    // Only a null pointer means absent; a pointer to JSON null stores null under the key. An
    // existing entry is replaced. The target must be an object or null, which becomes an object on
    // the first write; the library throws for other types.
    if (value != nullptr) {
        dictionary[std::string(key)] = *value;
    }
}

} // namespace vorlen
