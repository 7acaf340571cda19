#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Strict readers of display and scene dictionaries: a string is never taken for a number nor a number for a
// string, and a list with one entry of the wrong kind counts as missing.
namespace vorlen::display {

const nlohmann::json* entry(const nlohmann::json& dictionary, std::string_view key);

std::optional<std::string> string(const nlohmann::json& dictionary, std::string_view key);

// A JSON boolean only.
std::optional<bool> boolean(const nlohmann::json& dictionary, std::string_view key);

// A number (booleans count as 0 and 1), fraction cut off towards zero, clamped to the 32-bit range.
std::optional<std::int32_t> int32(const nlohmann::json& dictionary, std::string_view key);

// A number within the 64-bit range, fraction cut off towards zero.
std::optional<std::int64_t> int64(const nlohmann::json& dictionary, std::string_view key);

std::optional<double> number(const nlohmann::json& dictionary, std::string_view key);

std::optional<std::vector<std::string>> stringList(const nlohmann::json& dictionary, std::string_view key);

std::optional<std::vector<nlohmann::json>> dictionaryList(const nlohmann::json& dictionary, std::string_view key);

} // namespace vorlen::display
