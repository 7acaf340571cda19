#include "core/CameraAddresses.hpp"

#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"

#include "vorlen/internal/HttpUrl.hpp"

#include <nlohmann/json.hpp>

#include <cctype>

namespace vorlen::example {

namespace {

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

std::string lowered(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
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
    const auto split = splitUrl(text);
    if (!split || split->scheme.empty())
        return std::nullopt;
    UrlParts parts;
    parts.scheme = lowered(std::string(split->scheme));
    if (split->userInfo)
        parts.userInfo = std::string(*split->userInfo);
    parts.host = std::string(split->host.value_or(""));
    if (const auto portText = split->port.value_or(""); !portText.empty()) {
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
    parts.path = std::string(split->path);
    if (split->query)
        parts.query = std::string(*split->query);
    if (split->fragment)
        parts.fragment = std::string(*split->fragment);
    return parts;
}

std::string mediaUploadUrl(const std::string& uploadUrl)
{
    auto url = trimmed(uploadUrl);
    // RFC 3986 schemes are case-insensitive; the glasses' own parser need not know it.
    if (const auto split = splitUrl(url))
        for (std::size_t i = 0; i < split->scheme.size(); ++i)
            url[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    return url;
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

bool isUsableMediaUploadUrl(const std::string& uploadUrl)
{
    return !photoUploadValidationMessage(uploadUrl) && photoStatusUrl(trimmed(uploadUrl), "").has_value();
}

bool asksForUploadAddress(const std::string& cameraStatus)
{
    return cameraStatus == "Camera: Enter the cloud server media upload URL." ||
           cameraStatus == "Camera: Replace <computer-ip> with the cloud server IP." ||
           cameraStatus == "Camera: Enter a valid http:// or https:// media upload URL.";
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

bool sameMediaServerRoot(const std::string& uploadUrl, const std::string& otherUploadUrl)
{
    const auto root = webhookHealthUrl(trimmed(uploadUrl));
    return root && root == webhookHealthUrl(trimmed(otherUploadUrl));
}

std::optional<std::string> urlHost(const std::string& url)
{
    auto parts = parseUrl(url);
    if (!parts || parts->host.empty())
        return std::nullopt;
    return parts->host;
}

namespace {

std::optional<std::uint16_t> effectivePort(const UrlParts& parts)
{
    if (parts.port)
        return parts.port;
    if (parts.scheme == "http")
        return 80;
    if (parts.scheme == "https")
        return 443;
    return std::nullopt;
}

// Hosts that reach this machine whatever its addresses: the loopback names and the wildcard, which connects locally.
bool isLoopbackHost(const std::string& host)
{
    return host == "localhost" || host.rfind("127.", 0) == 0 || host == "[::1]" || host == "0.0.0.0" || host == "[::]";
}

} // namespace

bool namesPhotoReceiver(const std::string& uploadUrl, const std::string& receiverUrl)
{
    const auto upload = parseUrl(uploadUrl);
    const auto receiver = parseUrl(receiverUrl);
    if (!upload || !receiver || upload->host.empty() || receiver->host.empty())
        return false;
    const auto port = effectivePort(*upload);
    if (!port || port != effectivePort(*receiver))
        return false;
    const auto host = lowered(upload->host);
    return isLoopbackHost(host) || host == lowered(receiver->host);
}

std::optional<std::string> photoReceiverAddressProblem(const std::string& uploadUrl, const std::string& receiverUrl)
{
    const auto health = webhookHealthUrl(uploadUrl);
    if (!health || !namesPhotoReceiver(uploadUrl, receiverUrl))
        return std::nullopt;
    return *health + " is this app's own photo receiver, not a media server. Enter the media server's upload URL.";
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
