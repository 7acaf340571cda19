#include "servers/MultipartReader.hpp"

#include "servers/TextRules.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace vorlen::example {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view textOf(Bytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One pattern with its skip table, built once per body and searched from any offset to the end.
class Pattern {
public:
    explicit Pattern(std::string text) : text_(std::move(text)), searcher_(bytesOf(text_).begin(), bytesOf(text_).end())
    {
    }

    Pattern(const Pattern&) = delete; // the searcher points into text_
    Pattern& operator=(const Pattern&) = delete;

    std::span<const std::uint8_t> bytes() const { return bytesOf(text_); }

    // Offset of the first occurrence at or after `from`, or none.
    std::optional<std::size_t> find(Bytes body, std::size_t from) const
    {
        if (from > body.size())
            return std::nullopt;
        auto begin = body.begin() + static_cast<std::ptrdiff_t>(from);
        auto first = searcher_(begin, body.end()).first;
        if (first == body.end())
            return std::nullopt;
        return static_cast<std::size_t>(first - body.begin());
    }

private:
    std::string text_;
    std::boyer_moore_horspool_searcher<std::span<const std::uint8_t>::iterator> searcher_;
};

} // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType)
{
    std::size_t start = 0;
    while (start <= contentType.size()) {
        std::size_t end = contentType.find(';', start);
        if (end == std::string_view::npos)
            end = contentType.size();
        std::string_view piece = trimHeaderText(contentType.substr(start, end - start));
        if (asciiLower(piece).starts_with("boundary=")) {
            std::string_view value = piece.substr(9);
            while (!value.empty() && value.front() == '"')
                value.remove_prefix(1);
            while (!value.empty() && value.back() == '"')
                value.remove_suffix(1);
            if (value.empty())
                return std::nullopt;
            return std::string(value);
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> quotedValue(std::string_view key, std::string_view line)
{
    std::string opener = std::string(key) + "=\"";
    std::size_t at = line.find(opener);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t from = at + opener.size();
    std::size_t close = line.find('"', from);
    if (close == std::string_view::npos)
        return std::nullopt;
    return std::string(line.substr(from, close - from));
}

bool hasPrefix(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> pattern, std::ptrdiff_t offset)
{
    if (offset < 0 || static_cast<std::size_t>(offset) > bytes.size() ||
        pattern.size() > bytes.size() - static_cast<std::size_t>(offset))
        return false;
    return std::equal(pattern.begin(), pattern.end(), bytes.begin() + offset);
}

ParsedMultipart parseMultipart(std::span<const std::uint8_t> body, std::string_view boundary)
{
    ParsedMultipart parsed;
    const Pattern marker("--" + std::string(boundary));
    const Pattern delimiter("\r\n--" + std::string(boundary));
    const Pattern headerEnd("\r\n\r\n");
    static constexpr std::uint8_t closing[] = {'-', '-'};
    static constexpr std::uint8_t lineEnd[] = {'\r', '\n'};

    std::size_t cursor = 0;
    while (true) {
        auto markerAt = marker.find(body, cursor);
        if (!markerAt)
            break;
        std::size_t afterMarker = *markerAt + marker.bytes().size();
        if (hasPrefix(body, closing, static_cast<std::ptrdiff_t>(afterMarker)))
            break;
        std::size_t headerStart = afterMarker;
        if (hasPrefix(body, lineEnd, static_cast<std::ptrdiff_t>(headerStart)))
            headerStart += 2;
        auto headerEndAt = headerEnd.find(body, headerStart);
        if (!headerEndAt)
            break;
        std::size_t contentStart = *headerEndAt + 4;
        auto delimiterAt = delimiter.find(body, contentStart);
        if (!delimiterAt)
            break;

        std::string_view header = textOf(body.subspan(headerStart, *headerEndAt - headerStart));
        std::string_view disposition;
        for (std::size_t lineStart = 0; lineStart <= header.size();) {
            std::size_t lineStop = header.find("\r\n", lineStart);
            if (lineStop == std::string_view::npos)
                lineStop = header.size();
            std::string_view line = header.substr(lineStart, lineStop - lineStart);
            if (asciiLower(line.substr(0, 20)) == "content-disposition:") {
                disposition = line;
                break;
            }
            lineStart = lineStop + 2;
        }

        Bytes content = body.subspan(contentStart, *delimiterAt - contentStart);
        if (auto name = quotedValue("name", disposition)) {
            if (quotedValue("filename", disposition)) {
                parsed.files[*name] = content;
            } else if (std::string_view text = textOf(content); isValidUtf8(text)) {
                parsed.fields[*name] = std::string(trimUnicodeText(text));
            }
        }
        // Onto the delimiter's "--", which is the next part's marker.
        cursor = *delimiterAt + 2;
    }
    return parsed;
}

std::string safeFilePart(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
            out += kept ? static_cast<char>(c) : '_';
            ++i;
            continue;
        }
        // One underscore per scalar: skip the continuation bytes of a well-formed sequence.
        std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        std::size_t k = 1;
        while (k < len && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80)
            ++k;
        out += '_';
        i += k == len ? len : 1;
    }
    return out.empty() ? "photo" : out;
}

} // namespace vorlen::example
