#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlen::example {

// A fresh unguessable credential: 128 bits from the system's random source, as 32 lower-case hex digits.
std::string newCredential();

// Compares in time that depends on the lengths only, so a guess learns nothing from how fast it fails.
bool credentialMatches(std::string_view given, std::string_view expected);

// The value of the first query parameter `name` of a request target, as written (no percent-decoding: the
// credentials handed out are plain hex).
std::optional<std::string_view> queryParameter(std::string_view target, std::string_view name);

// The address with the value of its credential parameter replaced by "hidden", for log lines and screens: the
// credential is a secret of the glasses' and the phone's.
std::string withoutCredential(std::string_view address);

// The name of the query parameter that carries a credential in the addresses the glasses are given.
inline constexpr std::string_view credentialParameter = "token";

} // namespace vorlen::example
