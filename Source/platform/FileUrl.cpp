#include "vorlen/platform/FileUrl.hpp"

// Boost.URL is used header-only; its sources are compiled here, once for the kit.
#include <boost/url/parse.hpp>
#include <boost/url/src.hpp>

namespace vorlen {

std::optional<std::filesystem::path> fileUrlPath(std::string_view text)
{
    if (!text.starts_with("file://"))
        return std::nullopt;
    const auto parsed = boost::urls::parse_uri(text);
    if (!parsed || parsed->scheme_id() != boost::urls::scheme::file)
        return std::nullopt;
    const auto path = parsed->path();
    if (path.empty())
        return std::nullopt;
    return std::filesystem::path(path);
}

} // namespace vorlen
