/*
 * Rebuilds the text line by line so that no line of the result is empty.
 */
#include "vorlen/utils/G2Text.hpp"

#include "vorlen/utils/TextClusters.hpp"

namespace vorlen {

std::string G2Text::containerContent(std::string_view input)
{
    if (input.empty())
        return " ";
    const std::string text = text::toUtf8(text::fromUtf8(input));
    static constexpr std::string_view zeroWidthSpace = "\xE2\x80\x8B";
    std::string out;
    out.reserve(text.size() + 3);
    std::size_t start = 0;
    // The piece after the last newline counts as a line too: "a\n" becomes "a", a newline and
    // U+200B, and "\n" alone becomes U+200B on both sides of the newline.
    while (true) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string::npos ? text.size() : newline;
        if (end == start)
            out += zeroWidthSpace;
        else
            out.append(text, start, end - start);
        if (newline == std::string::npos)
            break;
        out += '\n';
        start = newline + 1;
    }
    return out;
}

} // namespace vorlen
