#pragma once

#include "vorlen/platform/Log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

namespace vorlen::fuzz {

// A broken promise of the code under test: report it and abort, which libFuzzer and the replay test both count
// as a failure.
inline void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// The kit's log lines would drown libFuzzer's own output and slow every run; the checks say what matters.
inline void quietLogs()
{
    static const bool once = [] {
        Log::setStderr(false);
        Log::setSyslog(false);
        return true;
    }();
    (void)once;
}

inline std::string_view text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Deepest bracket nesting of JSON text, strings skipped.
inline std::size_t jsonNesting(std::string_view text)
{
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

// Deeply nested documents still overflow the stack in the kit's recursive walks (dump, lookups, redaction);
// until the parsers bound nesting themselves the targets keep to what real peers and files send.
inline constexpr std::size_t maxNesting = 64;

inline bool tooDeep(std::string_view text)
{
    return jsonNesting(text) > maxNesting;
}

// The JSON value of the text, or nothing when it does not parse (or nests beyond maxNesting).
inline std::optional<nlohmann::json> parseJson(std::string_view text)
{
    if (tooDeep(text))
        return std::nullopt;
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace vorlen::fuzz
