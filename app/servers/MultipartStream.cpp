#include "servers/MultipartStream.hpp"

#include "servers/TextRules.hpp"

#include <algorithm>
#include <cstring>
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

} // namespace

// When the first byte does not recur in the pattern (the delimiter's CR), the window slides by the distance of
// its last byte from that byte's last place in the pattern (Horspool), so most bytes of a photo are never looked
// at. It stays linear: a compare that matched k bytes covers no other start of a match, and only such starts
// let a compare go past the first byte. When the first byte recurs, a prefix table (Knuth-Morris-Pratt) carries
// partial matches over.
BytePattern::BytePattern(std::string text) : text_(std::move(text))
{
    firstRecurs_ = text_.size() > 1 && text_.find(text_[0], 1) != std::string::npos;
    if (!firstRecurs_) {
        const std::size_t m = text_.size();
        shift_.fill(std::max<std::size_t>(m, 1));
        for (std::size_t i = 0; i + 1 < m; ++i)
            shift_[static_cast<std::uint8_t>(text_[i])] = m - 1 - i;
        return;
    }
    border_.assign(text_.size(), 0);
    for (std::size_t q = 1, k = 0; q < text_.size(); ++q) {
        while (k > 0 && text_[q] != text_[k])
            k = border_[k - 1];
        if (text_[q] == text_[k])
            ++k;
        border_[q] = k;
    }
}

std::span<const std::uint8_t> BytePattern::bytes() const
{
    return bytesOf(text_);
}

std::optional<std::size_t> BytePattern::find(Bytes body, std::size_t from) const
{
    const std::size_t n = body.size();
    const std::size_t m = text_.size();
    if (from > n || m > n - from)
        return std::nullopt;
    if (m == 0)
        return from;
    const auto* data = body.data();
    const auto* pattern = reinterpret_cast<const std::uint8_t*>(text_.data());
    std::size_t i = from;
    if (!firstRecurs_) {
        const std::uint8_t last = pattern[m - 1];
        while (n - i >= m) {
            const std::uint8_t end = data[i + m - 1];
            if (end == last && data[i] == pattern[0] && std::memcmp(data + i, pattern, m - 1) == 0)
                return i;
            const std::size_t step = shift_[end];
            if (step >= 8) {
                i += step;
                continue;
            }
            // A short slide (a boundary of one repeated byte, say): the next start is the next first byte.
            if (n - i == m)
                return std::nullopt;
            const void* hit = std::memchr(data + i + 1, pattern[0], n - i - m);
            if (!hit)
                return std::nullopt;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        }
        return std::nullopt;
    }
    std::size_t k = 0; // bytes of the pattern matched so far
    while (i < n) {
        if (k == 0) {
            const void* hit = std::memchr(data + i, pattern[0], n - i);
            if (!hit)
                return std::nullopt;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data) + 1;
            k = 1;
        } else if (data[i] == pattern[k]) {
            ++i;
            ++k;
        } else {
            k = border_[k - 1];
            continue;
        }
        if (k == m)
            return i - m;
    }
    return std::nullopt;
}

std::size_t BytePattern::heldSuffix(Bytes bytes) const
{
    const std::size_t m = text_.size();
    if (m < 2)
        return 0;
    const auto* pattern = reinterpret_cast<const std::uint8_t*>(text_.data());
    const std::size_t n = bytes.size();
    // The earliest start in the last m - 1 bytes whose rest matches gives the longest end.
    for (std::size_t i = n - std::min(n, m - 1); i < n; ++i) {
        const void* hit = std::memchr(bytes.data() + i, pattern[0], n - i);
        if (!hit)
            return 0;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
        if (std::memcmp(bytes.data() + i, pattern, n - i) == 0)
            return n - i;
    }
    return 0;
}

MultipartStream::MultipartStream(std::string_view boundary, FileSink files, MultipartLimits limits)
    : marker_("--" + std::string(boundary)), delimiter_("\r\n--" + std::string(boundary)), files_(std::move(files)),
      limits_(limits)
{
}

// Searches `pattern` in the carry and then `data`. On a match, returns how many bytes of `data` it used, up to
// the match's end; otherwise keeps the end of `data` that may begin one. The bytes before go to the current part
// when `keep` is set.
std::optional<std::size_t> MultipartStream::scan(const BytePattern& pattern, Bytes data, bool keep)
{
    const std::size_t m = pattern.size();
    if (!carry_.empty()) {
        const std::size_t take = std::min(data.size(), m - 1);
        joined_.assign(carry_.begin(), carry_.end());
        joined_.insert(joined_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
        const Bytes joined(joined_);
        auto at = pattern.find(joined);
        // A match that starts in the carry ends within `joined`; one that starts later is found in `data`.
        if (at && (*at < carry_.size() || take == data.size())) {
            if (keep)
                emit(joined.first(*at));
            const std::size_t used = *at + m - carry_.size();
            carry_.clear();
            return used;
        }
        if (take == data.size()) {
            const std::size_t held = pattern.heldSuffix(joined);
            if (keep)
                emit(joined.first(joined.size() - held));
            carry_.assign(joined.end() - static_cast<std::ptrdiff_t>(held), joined.end());
            return std::nullopt;
        }
        if (keep)
            emit(carry_);
        carry_.clear();
    }
    if (auto at = pattern.find(data)) {
        if (keep)
            emit(data.first(*at));
        return *at + m;
    }
    const std::size_t held = pattern.heldSuffix(data);
    if (keep)
        emit(data.first(data.size() - held));
    carry_.assign(data.end() - static_cast<std::ptrdiff_t>(held), data.end());
    return std::nullopt;
}

void MultipartStream::emit(Bytes bytes)
{
    if (bytes.empty())
        return;
    if (target_ == Target::file) {
        if (files_.content)
            files_.content(bytes);
    } else if (target_ == Target::text) {
        fieldBytes_ += bytes.size();
        if (fieldBytes_ > limits_.maxFieldBytes)
            status_ = Status::fieldsTooLarge;
        else
            text_.append(textOf(bytes));
    }
}

void MultipartStream::headerDone()
{
    const std::string_view header = header_;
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
    target_ = Target::skip;
    auto name = quotedValue("name", disposition);
    if (!name)
        return;
    if (quotedValue("filename", disposition)) {
        if (files_.begin && files_.begin(*name, offset_))
            target_ = Target::file;
        return;
    }
    fieldBytes_ += name->size() + fieldCharge;
    if (fieldBytes_ > limits_.maxFieldBytes) {
        status_ = Status::fieldsTooLarge;
        return;
    }
    target_ = Target::text;
    name_ = std::move(*name);
    text_.clear();
}

void MultipartStream::partDone(std::uint64_t end)
{
    if (target_ == Target::file && files_.end)
        files_.end(end);
    else if (target_ == Target::text && isValidUtf8(text_))
        fields_[name_] = std::string(trimUnicodeText(text_));
    target_ = Target::skip;
}

MultipartStream::Status MultipartStream::feed(Bytes data)
{
    static constexpr std::string_view headerEnd = "\r\n\r\n";
    std::size_t at = 0;
    // `offset_` follows `at`, so that the sink learns where a part's content begins and ends.
    auto advance = [&](std::size_t used) {
        at += used;
        offset_ += used;
    };
    while (at < data.size() && status_ == Status::reading) {
        const Bytes rest = data.subspan(at);
        switch (state_) {
        case State::seekMarker:
            if (auto used = scan(marker_, rest, false)) {
                advance(*used);
                state_ = State::afterMarker;
            } else {
                advance(rest.size());
            }
            break;
        case State::afterMarker: {
            // Two bytes decide: "--" closes, CR LF is skipped, anything else already belongs to the header.
            const std::size_t take = std::min<std::size_t>(2 - header_.size(), rest.size());
            header_.append(textOf(rest.first(take)));
            advance(take);
            if (header_.size() < 2)
                break;
            if (header_ == "--") {
                state_ = State::closed;
                break;
            }
            // The CR LF stays, so that a part without header fields (a CR LF right after it) ends its header
            // block at once instead of taking the part's content for headers.
            headerLead_ = header_ == "\r\n" ? 2 : 0;
            state_ = State::header;
            break;
        }
        case State::header: {
            const std::size_t old = header_.size();
            const std::size_t cap = limits_.maxPartHeaderBytes > std::numeric_limits<std::size_t>::max() - 4
                                        ? std::numeric_limits<std::size_t>::max()
                                        : limits_.maxPartHeaderBytes + headerEnd.size() + headerLead_;
            const std::size_t take = std::min(rest.size(), cap - old);
            header_.append(textOf(rest.first(take)));
            const std::size_t end = header_.find(headerEnd, old >= 3 ? old - 3 : 0);
            if (end == std::string::npos) {
                advance(take);
                if (header_.size() >= cap)
                    status_ = Status::partHeaderTooLarge;
                break;
            }
            advance(end + headerEnd.size() - old);
            header_.resize(end);
            headerDone();
            header_.clear();
            state_ = State::content;
            break;
        }
        case State::content:
            if (auto used = scan(delimiter_, rest, true)) {
                advance(*used);
                partDone(offset_ - delimiter_.size());
                state_ = State::afterMarker;
            } else {
                advance(rest.size());
            }
            break;
        case State::closed:
            advance(rest.size());
            break;
        }
    }
    return status_;
}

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
    std::string name;
    std::uint64_t start = 0;
    MultipartStream::FileSink files;
    files.begin = [&](const std::string& partName, std::uint64_t offset) {
        name = partName;
        start = offset;
        return true;
    };
    files.end = [&](std::uint64_t end) { parsed.files[name] = body.subspan(start, end - start); };
    MultipartStream stream(boundary, files);
    stream.feed(body);
    parsed.fields = stream.fields();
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
