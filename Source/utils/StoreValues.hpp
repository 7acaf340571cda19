#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small readers the store and the bridge share.
namespace vorlen::storevalues {

inline constexpr std::string_view disconnected = "DISCONNECTED";
inline constexpr std::string_view simulatedGlasses = "Simulated Glasses";

// An integer as is, a finite double in range truncated toward zero; anything else gives nothing.
std::optional<std::int64_t> intValue(const std::optional<nlohmann::json>& value);
// The microphone sources in order of preference for a mode; an unknown mode reads as "auto".
nlohmann::json micRanking(std::string_view mode);
// A value's ordinary textual form: text as is, "true"/"false", digits for numbers.
std::string describe(const nlohmann::json& value);

} // namespace vorlen::storevalues
