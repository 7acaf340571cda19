#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// An address cut at RFC 3986's delimiters; the parts are views of the text and their characters are not checked.
struct UrlSplit {
    std::string_view scheme; // empty for a relative reference
    std::optional<std::string_view> userInfo;
    std::optional<std::string_view> host; // absent without an authority; IPv6 hosts keep their brackets
    std::optional<std::string_view> port; // the text after the host's last ':'
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

// Nothing when a bracketed host is not closed or is followed by anything but a port, or when a host without
// brackets holds one.
std::optional<UrlSplit> splitUrl(std::string_view text);

// The parts of an address that the cloud checks look at. Parsing is strict RFC 3986: characters outside the
// URI set (spaces, non-ASCII, quotes) or a broken percent escape make the whole address unparsable.
struct HttpUrl {
    std::string scheme;              // as written; empty for a relative reference
    std::optional<std::string> host; // absent without an authority; may be empty ("http://:80/")

    static std::optional<HttpUrl> parse(std::string_view text);
};

} // namespace vorlen
