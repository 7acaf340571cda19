#include "vorlen/internal/HttpUrl.hpp"

#include <cctype>

namespace vorlen {

namespace {

bool isHex(char c)
{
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

std::optional<HttpUrl> HttpUrl::parse(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return std::nullopt;
            i += 2;
            continue;
        }
        if (!isUriChar(c))
            return std::nullopt;
    }

    HttpUrl url;
    std::string_view rest = text;
    auto colon = text.find(':');
    auto firstDelim = text.find_first_of("/?#");
    if (colon != std::string_view::npos && colon > 0 && (firstDelim == std::string_view::npos || colon < firstDelim)) {
        auto scheme = text.substr(0, colon);
        bool valid = isAlpha(scheme[0]);
        for (char c : scheme)
            valid = valid && (isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.');
        if (valid) {
            url.scheme = std::string(scheme);
            rest = text.substr(colon + 1);
        }
    }
    if (rest.substr(0, 2) == "//") {
        auto end = rest.find_first_of("/?#", 2);
        auto authority = end == std::string_view::npos ? rest.substr(2) : rest.substr(2, end - 2);
        auto at = authority.rfind('@');
        auto hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
        std::string_view host;
        std::string_view port;
        if (!hostPort.empty() && hostPort.front() == '[') {
            auto close = hostPort.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            host = hostPort.substr(0, close + 1);
            auto after = hostPort.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':')
                    return std::nullopt;
                port = after.substr(1);
            }
        } else {
            auto c = hostPort.find(':');
            host = hostPort.substr(0, c);
            if (c != std::string_view::npos)
                port = hostPort.substr(c + 1);
            if (host.find_first_of("[]") != std::string_view::npos)
                return std::nullopt;
        }
        for (char c : port)
            if (!isDigit(c))
                return std::nullopt;
        url.host = std::string(host);
    }
    return url;
}

} // namespace vorlen
