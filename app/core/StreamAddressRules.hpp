#pragma once

#include "core/ExampleStorage.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::example {

// A URI reference split by the generic syntax (RFC 3986). `path` and the query items are percent-decoded;
// `encodedPath` keeps the path as written so that a derived address can be rebuilt from it.
struct UrlComponents {
    struct QueryItem {
        std::string name;
        std::optional<std::string> value;
    };
    std::optional<std::string> scheme; // case as written
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host; // as written, without port
    std::optional<int> port;
    std::string path;
    std::string encodedPath;
    std::optional<std::vector<QueryItem>> queryItems;
    std::optional<std::string> fragment; // as written

    // Nothing for a text that is not a valid URI reference.
    static std::optional<UrlComponents> parse(std::string_view text);
    // The address these components form (path and fragment as written).
    std::string string() const;
};

std::optional<std::string> streamUrlValidationMessage(const std::string& url);
// The typed address without the white space around it.
std::string trimmedStreamAddress(const std::string& typed);
// The typed address as the app uses it: trimmed, and its scheme in lower case (schemes are case-insensitive, RFC 3986
// 3.1), so that the scheme tests, the previews and the glasses all read "RTMP://" as "rtmp://".
std::string streamPublishAddress(const std::string& typed);
// The protocol whose kind of address this is by its scheme, any case: rtmp and rtmps, srt, http and https (WHIP);
// none for another scheme or none at all.
std::optional<ExampleStreamProtocol> streamProtocolOfAddress(const std::string& url);
bool isValidRtmpUrl(const std::string& url);
bool isValidSrtUrl(const std::string& url);
bool isLocalPreviewHost(const std::string& host);
std::optional<std::string> rtmpHlsPreviewUrl(const std::string& url);
std::optional<std::string> srtHlsPreviewUrl(const std::string& url);
std::optional<std::string> srtStreamPath(const UrlComponents& components);
std::optional<std::string> webrtcPreviewUrl(const std::string& whipUrl);
std::string localRtmpSetupMessage(const std::string& detail);
std::string localSrtSetupMessage(const std::string& detail);
std::string localWebrtcSetupMessage(const std::string& detail);

} // namespace vorlen::example
