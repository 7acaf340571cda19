/*
 * Renders JSON values as readable text. describeValue and describeDictionary call each other, so
 * nesting of lists and dictionaries is followed to its full depth, while describePlainValue
 * differs only for a text at the outermost level.
 */
#include "vorlen/types/DescriptionText.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vorlen {

namespace {

std::string describeFloat(double value)
{
    // NaN never equals itself, so the read-back test below could not succeed for it.
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    // Shortest text that reads back to the same double, with ".0" for whole numbers.
    char buffer[32];
    // For 2.5, one digit gives "2", which reads back differently, and two digits give "2.5", which
    // ends the loop. Seventeen significant digits are enough for any finite double.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) {
            break;
        }
    }
    std::string text = buffer;
    // Keeps a float apart from an integer: 3.0 prints as "3" and becomes "3.0". Text that already
    // has a point or an exponent stays as it is.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string describeValue(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        return "\"" + value.get<std::string>() + "\"";
    case nlohmann::json::value_t::number_integer:
        return std::to_string(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return std::to_string(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return describeFloat(value.get<double>());
    case nlohmann::json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::null:
        return "<null>";
    case nlohmann::json::value_t::binary:
        return std::to_string(value.get_binary().size()) + " bytes";
    case nlohmann::json::value_t::array: {
        std::string text = "[";
        bool first = true;
        for (const auto& element : value) {
            text += first ? "" : ", ";
            text += describeValue(element);
            first = false;
        }
        return text + "]";
    }
    case nlohmann::json::value_t::object:
        return describeDictionary(value);
    default:
        return "<unknown>";
    }
}

} // namespace

std::string describePlainValue(const nlohmann::json& value)
{
    // Only the outer text loses its quotes; texts inside a list or dictionary keep theirs.
    return value.is_string() ? value.get<std::string>() : describeValue(value);
}

std::string describeDictionary(const MessageDictionary& dictionary)
{
    // A value that is not an object also gives the empty form.
    if (!dictionary.is_object() || dictionary.empty()) {
        return "[:]";
    }
    std::string text = "[";
    bool first = true;
    // Keys come out in the JSON object's sorted order, so {"b": 1, "a": "x"} reads ["a": "x", "b":
    // 1].
    for (const auto& [key, value] : dictionary.items()) {
        text += first ? "" : ", ";
        text += "\"" + key + "\": " + describeValue(value);
        first = false;
    }
    return text + "]";
}

} // namespace vorlen
