#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::example {

// The parts of a multipart upload. File contents are views into the body that was read, so the body must
// outlive the result; a 25 MiB photo is then held once, not twice.
struct ParsedMultipart {
    std::map<std::string, std::string> fields;                  // parts without a file name, text trimmed
    std::map<std::string, std::span<const std::uint8_t>> files; // parts with a file name, bytes as sent
};

// The longest boundary MIME allows; the receiver refuses longer ones.
inline constexpr std::size_t maxBoundaryLength = 70;

// One pattern searched in a byte span, in time linear in the bytes searched whatever the body and the pattern.
class BytePattern {
public:
    explicit BytePattern(std::string text);
    std::span<const std::uint8_t> bytes() const;
    std::size_t size() const { return text_.size(); }
    // Offset of the first occurrence at or after `from`, or none.
    std::optional<std::size_t> find(std::span<const std::uint8_t> body, std::size_t from = 0) const;
    // The length of the longest end of `bytes` that begins the pattern without completing it.
    std::size_t heldSuffix(std::span<const std::uint8_t> bytes) const;

private:
    std::string text_;
    bool firstRecurs_ = false;
    std::array<std::size_t, 256> shift_{}; // by the window's last byte, when the first byte does not recur
    std::vector<std::size_t> border_;      // longest proper border of each prefix, when the first byte recurs
};

// What one upload may make the reader hold.
struct MultipartLimits {
    std::size_t maxPartHeaderBytes = std::numeric_limits<std::size_t>::max();
    // All text parts together: names, values and a fixed charge per part.
    std::size_t maxFieldBytes = std::numeric_limits<std::size_t>::max();
};

// The multipart reading of a body that arrives in pieces, with the same result as reading it whole. Text parts
// are kept (within the limits); the content of file parts is handed on as it arrives and is not kept.
class MultipartStream {
public:
    // Where file parts go. `begin` gets the part's name and the offset of its content in the body, and says
    // whether the content is wanted; `end` gets the offset where the content ended, once its delimiter came. A
    // part whose delimiter never comes gets no `end`.
    struct FileSink {
        std::function<bool(const std::string& name, std::uint64_t offset)> begin;
        std::function<void(std::span<const std::uint8_t> bytes)> content;
        std::function<void(std::uint64_t offset)> end;
    };
    enum class Status { reading, partHeaderTooLarge, fieldsTooLarge };

    // The boundary must not be empty.
    MultipartStream(std::string_view boundary, FileSink files, MultipartLimits limits = {});

    // Reads the next bytes of the body. Once a limit is passed, the rest is not read.
    Status feed(std::span<const std::uint8_t> bytes);
    Status status() const { return status_; }
    // The text parts read so far, by name, trimmed.
    const std::map<std::string, std::string>& fields() const { return fields_; }

    static constexpr std::size_t fieldCharge = 64;

private:
    enum class State { seekMarker, afterMarker, header, content, closed };
    enum class Target { skip, file, text };
    using Bytes = std::span<const std::uint8_t>;

    std::optional<std::size_t> scan(const BytePattern& pattern, Bytes data, bool keep);
    void emit(Bytes bytes);
    void headerDone();
    void partDone(std::uint64_t end);

    BytePattern marker_;
    BytePattern delimiter_;
    FileSink files_;
    MultipartLimits limits_;
    Status status_ = Status::reading;
    State state_ = State::seekMarker;
    Target target_ = Target::skip;
    std::uint64_t offset_ = 0;          // bytes of the body read before the current feed
    std::vector<std::uint8_t> carry_;   // the end of the last feed that may begin the pattern searched
    std::vector<std::uint8_t> joined_;  // the carry and the start of the next feed, searched together
    std::string header_;                // the part's header block so far, from the delimiter line's CR LF
    std::size_t headerLead_ = 0;        // that CR LF's bytes at the start of `header_`, not counted as header
    std::string text_;                  // the content of the current text part
    std::string name_;
    std::size_t fieldBytes_ = 0;
    std::map<std::string, std::string> fields_;
};

// The boundary parameter of a Content-Type value (any media type), quotes removed; none when missing or empty.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// Never fails: whatever cannot be found ends the reading with the parts collected so far. Linear in the body
// for any boundary.
ParsedMultipart parseMultipart(std::span<const std::uint8_t> body, std::string_view boundary);

// The text between `key="` and the next double quote anywhere in `line`, the key matched case-sensitively.
std::optional<std::string> quotedValue(std::string_view key, std::string_view line);

// Keeps A-Z, a-z, 0-9, '.', '_' and '-'; every other Unicode scalar becomes '_'; empty text gives "photo".
std::string safeFilePart(std::string_view text);

// Whether `bytes` hold `pattern` at `offset`; false when the pattern would reach past the end.
bool hasPrefix(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> pattern, std::ptrdiff_t offset);

} // namespace vorlen::example
