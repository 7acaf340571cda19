#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlen {

// Deepest nesting of arrays and objects the kit accepts from outside; every format it reads stays far below.
// Deeper values would overflow the stack in the recursive walks of nlohmann (dump, copy, compare).
inline constexpr std::size_t maxJsonDepth = 64;

// Containers nested in `value`: 0 for a scalar, 1 for a flat array or object. Walks without recursion and
// stops counting once past `limit`.
std::size_t jsonDepth(const nlohmann::json& value, std::size_t limit = maxJsonDepth);

inline bool nestsTooDeeply(const nlohmann::json& value, std::size_t limit = maxJsonDepth)
{
    return jsonDepth(value, limit) > limit;
}

struct JsonReadOptions {
    std::size_t maxDepth = maxJsonDepth;
    // An integer literal beyond both 64-bit ranges reads as NaN instead of a rounded double, so that integer
    // readers refuse it rather than take a neighbouring value.
    bool refuseWideIntegers = false;
};

struct JsonRead {
    nlohmann::json value = nlohmann::json::value_t::discarded;
    std::string error; // empty on success
    bool tooDeep = false;
    bool ok() const { return error.empty(); }
};

// Parses a whole JSON document without building anything deeper than the limit.
JsonRead readJson(std::string_view text, JsonReadOptions options = {});

// The parsed value, or a discarded one when the text is not JSON or nests too deeply.
inline nlohmann::json parseJsonWithinDepth(std::string_view text)
{
    return readJson(text).value;
}

} // namespace vorlen
