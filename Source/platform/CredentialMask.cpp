/*
 * Scans the text from left to right and builds a new string, with a fixed word in place of the
 * values it finds.
 */
#include "vorlen/platform/CredentialMask.hpp"

namespace vorlen {

std::string withoutCredential(std::string_view text)
{
    // A value ends where a query ends or the text around it goes on.
    static constexpr std::string_view key = "token=";
    static constexpr std::string_view valueEnds = "&# \t\r\n\"',;)>]}";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        // The key counts only right after ? or &, so "mytoken=abc" stays as it is.
        if (at == 0 || (text[at - 1] != '?' && text[at - 1] != '&'))
            continue;
        const std::size_t start = at + key.size();
        std::size_t end = text.find_first_of(valueEnds, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end == start)
            continue;
        // For "?token=abc&x=1" this copies "?token=", and copying later resumes at "&x=1".
        out.append(text.substr(copied, start - copied));
        out += "hidden";
        copied = end;
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace vorlen
