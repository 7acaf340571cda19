/*
 * Cuts an address into parts and checks it for the cloud code. splitUrl only finds the delimiters
 * and returns views, so the text must outlive the result. HttpUrl::parse first checks the
 * characters and escapes, then splits, and copies the scheme and host into strings of its own.
 * Escapes are checked but not decoded.
 */
#include "vorlen/internal/HttpUrl.hpp"

#include <cctype>

namespace vorlen {

namespace {

bool isHex(char c)
{
    // The cast matters: isxdigit is undefined for negative values, which a plain char may hold.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// '%' is left out because parse handles escapes before it asks here.
bool isUriChar(char c)
{
    if (isAlpha(c) || isDigit(c))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~': // unreserved
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@': // gen-delims
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*': // sub-delims
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<UrlSplit> splitUrl(std::string_view text)
{
    UrlSplit split;
    std::string_view rest = text;
    const auto colon = text.find(':');
    // Any valid name before the first ':' counts as a scheme, so "localhost:8080/x" gives scheme
    // "localhost", path "8080/x" and no host. In "a/b:c" the '/' rules a scheme out and the whole
    // text is the path.
    if (colon != std::string_view::npos && colon > 0 && isAlpha(text[0])) {
        const auto scheme = text.substr(0, colon);
        bool valid = true;
        for (char c : scheme)
            valid = valid && (isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.');
        if (valid) {
            split.scheme = scheme;
            rest = text.substr(colon + 1);
        }
    }
    // The fragment goes first, so a '?' behind '#' stays in it: "x#a?b" has fragment "a?b" and no
    // query. With both cut off, a '/' inside them can't be taken for the end of the authority.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        split.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        split.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) != "//") {
        split.path = rest;
        return split;
    }
    const auto authorityEnd = rest.find('/', 2);
    auto authority = rest.substr(2, authorityEnd == std::string_view::npos ? std::string_view::npos : authorityEnd - 2);
    split.path = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    // The last '@' divides: "u:p@h:80" gives user info "u:p" and leaves "h:80", so a ':' in the
    // user info is not read as a port.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        split.userInfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // "[::1]:80" gives host "[::1]" and port "80"; the colons inside the brackets are skipped.
        split.host = authority.substr(0, close + 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            split.port = after.substr(1);
        }
    } else {
        const auto portColon = authority.rfind(':');
        split.host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos)
            split.port = authority.substr(portColon + 1);
        if (split.host->find_first_of("[]") != std::string_view::npos)
            return std::nullopt;
    }
    return split;
}

std::optional<HttpUrl> HttpUrl::parse(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie within the text: "%4" at the end is refused, "%41" passes.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return std::nullopt;
            i += 2;
            continue;
        }
        if (!isUriChar(c))
            return std::nullopt;
    }

    const auto split = splitUrl(text);
    if (!split)
        return std::nullopt;
    HttpUrl url;
    url.scheme = std::string(split->scheme);
    if (split->host) {
        // A second ':' leaves a port that is not a number.
        if (split->host->find(':') != std::string_view::npos && split->host->front() != '[')
            return std::nullopt;
        for (char c : split->port.value_or(""))
            if (!isDigit(c))
                return std::nullopt;
        url.host = std::string(*split->host);
    }
    return url;
}

} // namespace vorlen
