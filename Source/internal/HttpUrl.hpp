#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// The parts of an address that the cloud checks look at. Parsing is strict RFC 3986: characters outside the
// URI set (spaces, non-ASCII, quotes) or a broken percent escape make the whole address unparsable.
struct HttpUrl {
    std::string scheme;              // as written; empty for a relative reference
    std::optional<std::string> host; // absent without an authority; may be empty ("http://:80/")

    static std::optional<HttpUrl> parse(std::string_view text);
};

} // namespace vorlen
