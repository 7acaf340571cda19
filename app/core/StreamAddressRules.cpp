/*
 * Parses stream addresses and derives from them a validation message, the protocol, the address to
 * publish to and an HTTP preview address, working on text alone and keeping no state between
 * calls. UrlComponents::parse checks the escapes and characters of each part before decoding it,
 * and the rules below read the resulting parts. The preview builders change or refill such a
 * UrlComponents and turn it back into text with string(). Schemes stay as typed in parse, and the
 * checks built on parsedWithHost know only lower-case ones, so a typed address goes through
 * streamPublishAddress before them.
 */
#include "core/StreamAddressRules.hpp"

#include "core/StatusLabels.hpp"

#include "vorlen/platform/Hex.hpp"
#include "vorlen/types/UnicodeText.hpp"

#include <algorithm>
#include <cctype>

namespace vorlen::example {
namespace {

bool isAlpha(char c)
{
    // The cast is needed because std::isalpha is undefined for negative values, which a plain char
    // above 127 can hold.
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
bool isUnreserved(char c)
{
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c)
{
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is allowed by `extra`, unreserved, a sub-delimiter or part of a well-formed escape.
bool wellFormed(std::string_view text, std::string_view extra)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so i + 2 reaches the end and
            // the text is refused.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

// Decodes in one pass, so an escape that decoding produces is not decoded again: "%2541" becomes
// "%41", not "A". A "%" without two hex digits after it is copied as it stands.
std::string percentDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto high = text[i] == '%' && i + 2 < text.size() ? hexDigitValue(text[i + 1]) : std::nullopt;
        const auto low = high ? hexDigitValue(text[i + 2]) : std::nullopt;
        if (low) {
            out += static_cast<char>(*high * 16 + *low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size is compared first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Splitting "a//b" at "/" gives "a", "", "b" with keepEmpty and "a", "b" without. Empty text with
// keepEmpty gives one empty piece, not none.
std::vector<std::string> split(std::string_view text, char separator, bool keepEmpty)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !piece.empty())
            pieces.emplace_back(piece);
        if (end == std::string_view::npos)
            break;
        // After a trailing separator this equals the text's size, which substr still accepts: the
        // next round yields an empty last piece and ends the loop.
        start = end + 1;
    }
    return pieces;
}

std::string trimSlashes(std::string_view text)
{
    auto first = text.find_first_not_of('/');
    // Empty text or nothing but slashes ends here; going on would hand npos to substr as a start,
    // which throws.
    if (first == std::string_view::npos)
        return "";
    auto last = text.find_last_not_of('/');
    return std::string(text.substr(first, last - first + 1));
}

// Splits "user:password@host:port" into `out` and returns false when a part is malformed. Fields
// may already be written by then, so the caller must drop `out` on failure, as parse does.
bool parseAuthority(std::string_view authority, UrlComponents& out)
{
    // The last "@" ends the user info. An earlier one then falls inside it and fails the check
    // below, so "a@b@host" is refused.
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        auto userinfo = authority.substr(0, at);
        if (!wellFormed(userinfo, ":"))
            return false;
        // The first ":" separates user and password, so further colons belong to the password.
        // Without a colon the password stays unset, which differs from an empty one.
        auto colon = userinfo.find(':');
        out.user = percentDecode(userinfo.substr(0, colon));
        if (colon != std::string_view::npos)
            out.password = percentDecode(userinfo.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // A bracketed host may hold colons, so its port is looked for only after the "]". The brackets
    // stay part of the stored host, and string() can write it back unchanged.
    if (startsWith(authority, "[")) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(0, close + 1);
        auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            port = rest.substr(1);
        }
        if (!wellFormed(host.substr(1, host.size() - 2), ":"))
            return false;
    } else {
        auto colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        // No colon is allowed here: "a:b:80" is cut at the last colon, leaving the host "a:b",
        // which is refused.
        if (!wellFormed(host, ""))
            return false;
    }
    if (!std::all_of(port.begin(), port.end(), isDigit))
        return false;
    // An empty port, as in "host:", is accepted and leaves out.port unset.
    if (!port.empty()) {
        // The length is tested before std::stoi so that a long run of digits cannot make it throw:
        // five digits give at most 99999, which the second test then limits to 65535.
        if (port.size() > 5 || std::stoi(std::string(port)) > 65535)
            return false;
        out.port = std::stoi(std::string(port));
    }
    out.host = std::string(host);
    return true;
}

} // namespace

// Cuts the text from the back: fragment, then query, then scheme and authority, with the path as
// what remains. A "?" after the "#" therefore belongs to the fragment, and colons or slashes in
// the query cannot be taken for those of the scheme or path.
std::optional<UrlComponents> UrlComponents::parse(std::string_view text)
{
    UrlComponents out;
    auto hash = text.find('#');
    if (hash != std::string_view::npos) {
        auto fragment = text.substr(hash + 1);
        if (!wellFormed(fragment, ":@/?"))
            return std::nullopt;
        out.fragment = std::string(fragment);
        text = text.substr(0, hash);
    }
    auto question = text.find('?');
    if (question != std::string_view::npos) {
        auto query = text.substr(question + 1);
        if (!wellFormed(query, ":@/?"))
            return std::nullopt;
        std::vector<QueryItem> items;
        // A bare "?" gives an empty list rather than one nameless item, since splitting empty text
        // would yield one piece. The list is still set, so string() writes the "?" again.
        if (!query.empty()) {
            for (const auto& piece : split(query, '&', true)) {
                // Only the first "=" separates name and value. "a" has no value while "a=" has an
                // empty one, and string() keeps the two apart.
                auto equals = piece.find('=');
                QueryItem item{percentDecode(piece.substr(0, equals)), std::nullopt};
                if (equals != std::string::npos)
                    item.value = percentDecode(piece.substr(equals + 1));
                items.push_back(std::move(item));
            }
        }
        out.queryItems = std::move(items);
        text = text.substr(0, question);
    }
    // A scheme is letters first, then letters, digits, "+", "-" or ".", before the first ":" that precedes
    // any "/".
    auto colon = text.find(':');
    auto slash = text.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        auto scheme = text.substr(0, colon);
        bool valid = !scheme.empty() && isAlpha(scheme[0]) && std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
        });
        if (!valid)
            return std::nullopt;
        out.scheme = std::string(scheme);
        text = text.substr(colon + 1);
    }
    if (startsWith(text, "//")) {
        text = text.substr(2);
        auto end = text.find('/');
        if (!parseAuthority(text.substr(0, end), out))
            return std::nullopt;
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    } else if (!out.scheme && text.find(':') != std::string_view::npos &&
               text.find(':') < std::min(text.find('/'), text.size())) {
        return std::nullopt; // a relative path's first segment holds no ":"
    }
    if (!wellFormed(text, ":@/"))
        return std::nullopt;
    // Both forms are kept because decoding loses the difference between "%2F" and a real slash.
    // string() writes encodedPath, so a change to path alone does not show in its result.
    out.encodedPath = std::string(text);
    out.path = percentDecode(text);
    return out;
}

std::string UrlComponents::string() const
{
    std::string out;
    if (scheme)
        out += *scheme + ":";
    // User, password and port are written only together with a host.
    if (host) {
        out += "//";
        if (user) {
            out += *user;
            if (password)
                out += ":" + *password;
            out += "@";
        }
        out += *host;
        if (port)
            out += ":" + std::to_string(*port);
    }
    out += encodedPath;
    if (queryItems) {
        out += "?";
        for (std::size_t i = 0; i < queryItems->size(); ++i) {
            if (i > 0)
                out += "&";
            out += (*queryItems)[i].name;
            if ((*queryItems)[i].value)
                out += "=" + *(*queryItems)[i].value;
        }
    }
    if (fragment)
        out += "#" + *fragment;
    return out;
}

// Returns the text to show, or nullopt when there is nothing to object to. That is no proof of a
// usable address: text that does not parse or has no scheme gets nullopt too.
std::optional<std::string> streamUrlValidationMessage(const std::string& url)
{
    if (url.empty())
        return "Stream URL is required.";
    // The placeholder tests come before parsing because parse refuses "<" and ">", and such an
    // address would then pass without a message. This one precedes the general test, which would
    // also match it.
    if (url.find("<computer-ip>") != std::string::npos)
        return "Replace <computer-ip> with the matching publish URL printed by local demo cloud.";
    if (url.find('<') != std::string::npos || url.find('>') != std::string::npos ||
        url.find("YOUR_") != std::string::npos)
        return "Replace the placeholder stream URL before starting.";
    auto components = UrlComponents::parse(url);
    if (!components || !components->scheme)
        return std::nullopt;
    auto scheme = unicode::lowercased(*components->scheme);
    if (scheme == "rtmp" || scheme == "rtmps") {
        // Empty pieces are dropped, so "/live/key" counts two segments and passes, while "/live"
        // and "/live//" count one and get the message.
        if (split(components->path, '/', false).size() >= 2)
            return std::nullopt;
        return "RTMP URL must include an app and stream key, for example rtmp://<computer-ip>:1935/live/vorlen-live.";
    }
    return std::nullopt;
}

std::string trimmedStreamAddress(const std::string& typed)
{
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(typed.begin(), typed.end(), isSpace);
    const auto last = std::find_if_not(typed.rbegin(), typed.rend(), isSpace).base();
    // For blank text the forward search stops at the end and the backward one at the beginning, so
    // first is not before last and the result is empty.
    return first < last ? std::string(first, last) : std::string();
}

std::string streamPublishAddress(const std::string& typed)
{
    auto address = trimmedStreamAddress(typed);
    // A parsed scheme is the text before the first ":".
    if (const auto components = UrlComponents::parse(address); components && components->scheme)
        std::transform(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(components->scheme->size()),
                       address.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return address;
}

// Decides by the scheme alone, in either case of letters, and needs no host. An answer here does
// not mean that isValidRtmpUrl or isValidSrtUrl accepts the address.
std::optional<ExampleStreamProtocol> streamProtocolOfAddress(const std::string& url)
{
    auto components = UrlComponents::parse(url);
    if (!components || !components->scheme)
        return std::nullopt;
    const auto scheme = unicode::lowercased(*components->scheme);
    if (scheme == "rtmp" || scheme == "rtmps")
        return ExampleStreamProtocol::rtmp;
    if (scheme == "srt")
        return ExampleStreamProtocol::srt;
    if (scheme == "http" || scheme == "https")
        return ExampleStreamProtocol::webrtc;
    return std::nullopt;
}

namespace {

// Parsed with a non-empty host and one of the given schemes, compared exactly.
std::optional<UrlComponents> parsedWithHost(const std::string& url, std::initializer_list<std::string_view> schemes)
{
    auto components = UrlComponents::parse(url);
    if (!components || !components->scheme || !components->host || components->host->empty())
        return std::nullopt;
    if (std::find(schemes.begin(), schemes.end(), *components->scheme) == schemes.end())
        return std::nullopt;
    return components;
}

} // namespace

bool isValidRtmpUrl(const std::string& url)
{
    return parsedWithHost(url, {"rtmp", "rtmps"}).has_value();
}

bool isValidSrtUrl(const std::string& url)
{
    return parsedWithHost(url, {"srt"}).has_value();
}

bool isLocalPreviewHost(const std::string& host)
{
    auto lower = unicode::lowercased(host);
    if (lower == "localhost" || endsWith(lower, ".local") || startsWith(lower, "192.168.") ||
        startsWith(lower, "10.") || startsWith(lower, "169.254."))
        return true;
    std::vector<long> numbers;
    for (const auto& piece : split(lower, '.', false)) {
        // At most nine digits keep std::stol within range.
        if (piece.size() > 9 || !std::all_of(piece.begin(), piece.end(), isDigit))
            continue;
        numbers.push_back(std::stol(piece));
    }
    return numbers.size() == 4 && numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31;
}

std::optional<std::string> rtmpHlsPreviewUrl(const std::string& url)
{
    auto components = parsedWithHost(url, {"rtmp", "rtmps"});
    if (!components || !isLocalPreviewHost(*components->host))
        return std::nullopt;
    components->scheme = *components->scheme == "rtmps" ? "https" : "http";
    components->port = 8888;
    // Outer slashes go first so that "/live/key/" does not end in a double slash before
    // "index.m3u8".
    auto inner = trimSlashes(components->encodedPath);
    components->encodedPath = inner.empty() ? "/index.m3u8" : "/" + inner + "/index.m3u8";
    components->queryItems.reset();
    return components->string();
}

// Takes the path from the first "streamid" query item, its name matched in any case:
// "publish:live/key" and plain "live/key" both give "live/key". Pieces after the second are
// ignored when the first is "publish" or "read"; otherwise the whole value counts.
std::optional<std::string> srtStreamPath(const UrlComponents& components)
{
    if (!components.queryItems)
        return std::nullopt;
    auto item =
        std::find_if(components.queryItems->begin(), components.queryItems->end(),
                     [](const UrlComponents::QueryItem& q) { return unicode::lowercased(q.name) == "streamid"; });
    if (item == components.queryItems->end() || !item->value)
        return std::nullopt;
    // Empty pieces must be kept: "publish:" then has an empty second piece and ends as nullopt,
    // where dropping it would leave "publish:" itself as the path.
    auto pieces = split(*item->value, ':', true);
    std::string candidate = *item->value;
    if (pieces.size() >= 2) {
        auto first = unicode::lowercased(pieces[0]);
        if (first == "publish" || first == "read")
            candidate = pieces[1];
    }
    auto path = trimSlashes(candidate);
    if (path.empty())
        return std::nullopt;
    return path;
}

std::optional<std::string> srtHlsPreviewUrl(const std::string& url)
{
    auto components = parsedWithHost(url, {"srt"});
    if (!components || !isLocalPreviewHost(*components->host))
        return std::nullopt;
    auto path = srtStreamPath(*components);
    if (!path)
        return std::nullopt;
    UrlComponents preview;
    preview.scheme = "http";
    preview.host = components->host;
    preview.port = 8888;
    preview.encodedPath = "/" + *path + "/index.m3u8";
    return preview.string();
}

std::optional<std::string> webrtcPreviewUrl(const std::string& whipUrl)
{
    auto components = parsedWithHost(whipUrl, {"http", "https"});
    if (!components)
        return std::nullopt;
    if (endsWith(components->encodedPath, "/whip"))
        components->encodedPath.resize(components->encodedPath.size() - 5);
    // Tested after the cut, as a path of just "/whip" becomes empty by it.
    if (components->encodedPath.empty())
        components->encodedPath = "/";
    components->queryItems.reset();
    return components->string();
}

// sentenceWithReason puts the detail in brackets and sees to the full stop, so the text added here
// starts with a space and a new sentence. The two functions below work alike.
std::string localRtmpSetupMessage(const std::string& detail)
{
    return sentenceWithReason("Local RTMP/HLS server not reachable", detail) +
           " Run python3 local-demo-cloud/server.py and paste the printed RTMP publish URL.";
}

std::string localSrtSetupMessage(const std::string& detail)
{
    return sentenceWithReason("Local SRT/HLS server not reachable", detail) +
           " Run python3 local-demo-cloud/server.py and paste the printed SRT publish URL.";
}

std::string localWebrtcSetupMessage(const std::string& detail)
{
    return sentenceWithReason("Local WebRTC server not reachable", detail) +
           " Run python3 local-demo-cloud/server.py and paste the printed WHIP publish URL.";
}

} // namespace vorlen::example
