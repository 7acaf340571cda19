#pragma once

#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/Log.hpp"

#include <nlohmann/json.hpp>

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

// The JSON value of the text, or nothing when it does not parse or nests deeper than the kit accepts from outside:
// read as the kit reads what peers send.
inline std::optional<nlohmann::json> parseJson(std::string_view text)
{
    auto read = readJson(text);
    if (!read.ok())
        return std::nullopt;
    return std::move(read.value);
}

} // namespace vorlen::fuzz
