/*
 * Makes random hex credentials, compares them, and finds the ones a request carries. No function
 * here keeps state between calls. The views that queryParameter and presentedCredentials return
 * point into the caller's target and header text, so that text must outlive them. The first stops
 * at its first match, while the second gathers every match so that a caller can tell one
 * credential from several.
 */
#include "servers/Credential.hpp"

#include "vorlen/platform/CredentialMask.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <sys/random.h>

namespace vorlen::example {

std::string newCredential()
{
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes at `filled` until all 16 are there.
    while (filled < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Throwing here keeps the zero bytes of a half-filled array from becoming part of a
        // credential.
        if (n <= 0)
            throw std::runtime_error("No random source for a credential.");
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        // High half first: the byte 0x3A becomes "3a".
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

bool credentialMatches(std::string_view given, std::string_view expected)
{
    // An empty expected value matches nothing, not even an empty given one. Equal sizes also keep
    // both indexes below in range.
    if (expected.empty() || given.size() != expected.size())
        return false;
    // Collects the differing bits of every position; leaving at the first mismatch would make the
    // time depend on the content.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

std::optional<std::string_view> queryParameter(std::string_view target, std::string_view name)
{
    auto question = target.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    std::string_view query = target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        auto end = query.find('&');
        std::string_view pair = query.substr(0, end);
        auto equals = pair.find('=');
        // A pair without '=' is compared whole and gives an empty value, which differs from none:
        // "?token" yields "", "?other=1" yields nullopt.
        if (pair.substr(0, equals) == name)
            return equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::vector<std::string_view> presentedCredentials(std::string_view target,
                                                   const std::vector<std::string_view>& authorizations)
{
    std::vector<std::string_view> found;
    if (auto question = target.find('?'); question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        query = query.substr(0, query.find('#'));
        while (true) {
            auto end = query.find('&');
            std::string_view pair = query.substr(0, end);
            auto equals = pair.find('=');
            // Repeats and empty values count too: "?token=a&token=" adds two entries.
            if (pair.substr(0, equals) == credentialParameter)
                found.push_back(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1));
            if (end == std::string_view::npos)
                break;
            query.remove_prefix(end + 1);
        }
    }
    for (std::string_view value : authorizations) {
        auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
        while (!value.empty() && isSpace(value.front()))
            value.remove_prefix(1);
        while (!value.empty() && isSpace(value.back()))
            value.remove_suffix(1);
        // Stays empty for another scheme, and is still added, so that each header counts as one
        // presented credential.
        std::string_view token;
        // The scheme is case-insensitive; one or more spaces separate it from the token.
        if (value.size() > 7 && (value[0] | 0x20) == 'b' && (value[1] | 0x20) == 'e' && (value[2] | 0x20) == 'a' &&
            (value[3] | 0x20) == 'r' && (value[4] | 0x20) == 'e' && (value[5] | 0x20) == 'r' && value[6] == ' ') {
            token = value.substr(7);
            while (!token.empty() && isSpace(token.front()))
                token.remove_prefix(1);
        }
        found.push_back(token);
    }
    return found;
}

std::string withoutCredential(std::string_view text)
{
    // The qualification matters: the bare name would find this function and recurse without end.
    return vorlen::withoutCredential(text);
}

} // namespace vorlen::example
