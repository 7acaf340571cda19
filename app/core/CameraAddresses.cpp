#include "core/CameraAddresses.hpp"

#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"

#include <nlohmann/json.hpp>

#include <cctype>

namespace vorlen::example {

namespace {

bool isSchemeChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Characters a path segment may hold as they are; everything else is percent-encoded.
bool isPathChar(char c)
{
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
        return true;
    default:
        return false;
    }
}

std::string percentEncodeSegment(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        if (isPathChar(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

bool hasUnsafeCharacter(const std::string& text)
{
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// An http or https address with a host, the only kind the media server can be reached at.
std::optional<UrlParts> webBase(const std::string& text)
{
    auto parts = parseUrl(text);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->host.empty())
        return std::nullopt;
    return parts;
}

std::string origin(const UrlParts& parts)
{
    std::string out = parts.scheme + "://" + parts.host;
    if (parts.port)
        out += ":" + std::to_string(*parts.port);
    return out;
}

} // namespace

std::optional<UrlParts> parseUrl(const std::string& text)
{
    if (text.empty() || hasUnsafeCharacter(text))
        return std::nullopt;
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    UrlParts parts;
    parts.scheme = text.substr(0, colon);
    for (char c : parts.scheme)
        if (!isSchemeChar(c))
            return std::nullopt;

    std::string rest = text.substr(colon + 1);
    if (auto hash = rest.find('#'); hash != std::string::npos) {
        parts.fragment = rest.substr(hash + 1);
        rest.resize(hash);
    }
    if (auto question = rest.find('?'); question != std::string::npos) {
        parts.query = rest.substr(question + 1);
        rest.resize(question);
    }
    if (rest.rfind("//", 0) == 0) {
        const auto authorityEnd = rest.find('/', 2);
        std::string authority =
            rest.substr(2, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - 2);
        parts.path = authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);
        if (auto at = authority.rfind('@'); at != std::string::npos) {
            parts.userInfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
        }
        std::string portText;
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string::npos)
                return std::nullopt;
            parts.host = authority.substr(0, close + 1);
            const auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':')
                    return std::nullopt;
                portText = after.substr(1);
            }
        } else if (auto portColon = authority.rfind(':'); portColon != std::string::npos) {
            parts.host = authority.substr(0, portColon);
            portText = authority.substr(portColon + 1);
        } else {
            parts.host = authority;
        }
        if (parts.host.find_first_of("[]") != std::string::npos && parts.host.front() != '[')
            return std::nullopt;
        if (!portText.empty()) {
            if (portText.size() > 5)
                return std::nullopt;
            unsigned value = 0;
            for (char c : portText) {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return std::nullopt;
                value = value * 10 + static_cast<unsigned>(c - '0');
            }
            if (value > 65535)
                return std::nullopt;
            parts.port = static_cast<std::uint16_t>(value);
        }
    } else {
        parts.path = rest;
    }
    return parts;
}

std::optional<std::string> photoUploadValidationMessage(const std::string& uploadUrl)
{
    const auto url = trimmed(uploadUrl);
    if (url.empty())
        return std::string("Enter the cloud server media upload URL.");
    if (url.find("<computer-ip>") != std::string::npos)
        return std::string("Replace <computer-ip> with the cloud server IP.");
    return std::nullopt;
}

std::optional<std::string> photoStatusUrl(const std::string& uploadUrl, const std::string& requestId)
{
    auto parts = webBase(uploadUrl);
    if (!parts)
        return std::nullopt;
    return origin(*parts) + "/uploads/" + percentEncodeSegment(requestId + ".json");
}

std::string cacheBustedUrl(const std::string& url, std::int64_t nowMillis)
{
    if (url.empty() || hasUnsafeCharacter(url))
        return url;
    std::string head = url;
    std::string fragment;
    if (auto hash = head.find('#'); hash != std::string::npos) {
        fragment = head.substr(hash);
        head.resize(hash);
    }
    std::string query;
    if (auto question = head.find('?'); question != std::string::npos) {
        query = head.substr(question + 1);
        head.resize(question);
    }
    if (!query.empty() && query.back() != '&')
        query += '&';
    return head + "?" + query + "poll=" + std::to_string(nowMillis) + fragment;
}

std::optional<std::string> webhookHealthUrl(const std::string& uploadUrl)
{
    auto parts = webBase(uploadUrl);
    if (!parts)
        return std::nullopt;
    return origin(*parts) + "/";
}

std::optional<std::string> urlHost(const std::string& url)
{
    auto parts = parseUrl(url);
    if (!parts || parts->host.empty())
        return std::nullopt;
    return parts->host;
}

std::string webhookReachabilityErrorMessage(const http::HttpError& error, const std::string& healthUrl)
{
    switch (error.kind) {
    case http::ErrorKind::timedOut:
        return "Timed out after 3s while this app tried to GET " + healthUrl +
               ". This only checks app-device-to-media-server reachability.";
    case http::ErrorKind::cannotFindHost:
        return "This app could not resolve " + urlHost(healthUrl).value_or("the media server host") +
               " while checking " + healthUrl + ". Check that the media server URL uses a host this device can reach.";
    case http::ErrorKind::cannotConnect:
    case http::ErrorKind::connectionLost:
        return "This app could not GET " + healthUrl +
               ". Check that the media server is running and that this device can reach that host on the local "
               "network.";
    default:
        return "This app could not GET " + healthUrl + ": " + error.description;
    }
}

std::string galleryHotspotSsidLabel(const std::optional<GlassesRuntimeState>& state)
{
    if (auto hotspot = enabledHotspotStatus(state))
        return "Wi-Fi " + hotspot->ssid;
    return "the glasses hotspot";
}

std::string galleryHotspotPasswordLabel(const std::optional<GlassesRuntimeState>& state)
{
    if (auto hotspot = enabledHotspotStatus(state))
        return hotspot->password;
    return vorlenLiveDefaultHotspotPassword();
}

} // namespace vorlen::example
