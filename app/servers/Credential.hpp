#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::example {

// A fresh unguessable credential: 128 bits from the system's random source, as 32 lower-case hex digits.
std::string newCredential();

// Compares in time that depends on the lengths only, so a guess learns nothing from how fast it fails.
bool credentialMatches(std::string_view given, std::string_view expected);

// The value of the first query parameter `name` of a request target, as written (no percent-decoding: the
// credentials handed out are plain hex).
std::optional<std::string_view> queryParameter(std::string_view target, std::string_view name);

// The text with the value of every credential parameter ("?token=" or "&token=") replaced by "hidden", for log
// lines and screens: the credential is a secret of the glasses' and the phone's.
std::string withoutCredential(std::string_view text);

// Every credential a request presents: each "token" query parameter of its target and each Authorization header
// (the Bearer token of RFC 6750; a header of another scheme presents an empty credential, which never matches).
// A request is served only when it presents exactly one.
std::vector<std::string_view> presentedCredentials(std::string_view target,
                                                   const std::vector<std::string_view>& authorizations);

// What one direct stream's proxy and receiver share: the credential the glasses carry, and a secret that only the
// proxy sends to the receiver beside the client address it forwards, so that a local program cannot name one.
struct StreamAccess {
    std::string credential;
    std::string proxySecret;

    static StreamAccess fresh() { return {newCredential(), newCredential()}; }
};

// The header in which the proxy hands the receiver its secret; the proxy passes on none of the glasses' headers.
inline constexpr std::string_view proxySecretHeader = "X-Vorlen-Proxy-Secret";

// The methods of a WHIP exchange and its resources' answers (405 where a resource takes another): the proxy passes
// these on and the receiver reads them; any other is answered 501.
inline const std::vector<std::string_view> whipMethods = {"GET", "HEAD", "POST", "PATCH", "DELETE", "OPTIONS"};

// The name of the query parameter that carries a credential in the addresses the glasses are given.
inline constexpr std::string_view credentialParameter = "token";

} // namespace vorlen::example
