/*
 * Checks how multipart bodies are read, from the boundary in a content type down to the fields and
 * files found. The cases build bodies by joining delimited parts and run them through the reader
 * in two ways: whole, through parseMultipart, or piece by piece, through a MultipartStream that
 * reports file parts to callbacks and keeps text fields itself. The whole-body result is the
 * reference for the piecewise one, so the expected values of the parsing rules are written down
 * once. The remaining cases cover the limits of the stream and the small text helpers, by exact
 * input and output.
 */
#include "servers/MultipartStream.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlen::example {
namespace {

// A view of the string's own bytes, not a copy: the string must outlive every use of the span. A
// temporary argument therefore works only within the full expression that makes it.
std::span<const std::uint8_t> bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Copies by length rather than up to a terminator, so photo bytes containing NUL compare in full.
std::string text(std::span<const std::uint8_t> b)
{
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The closing CRLF belongs to the delimiter that follows, not to the content. A part is therefore
// complete only when another part or a "--XyZ--" comes after it.
std::string part(const std::string& disposition, const std::string& content, const std::string& boundary = "XyZ")
{
    return "--" + boundary + "\r\n" + disposition + "\r\n\r\n" + content + "\r\n";
}

// The key must be the whole parameter name, in any letter case: BOUNDARY= counts and xboundary=
// does not. The value keeps its case, the first of two wins, and an empty one, quoted or not,
// counts as none.
TEST(MultipartBoundary, ReadsTheParameterOfAnyMediaType)
{
    struct Case {
        const char* contentType;
        std::optional<std::string> boundary;
    } cases[] = {
        {"multipart/form-data; boundary=abc123", "abc123"},
        {"multipart/form-data; boundary=\"quoted value\"", "quoted value"},
        {"multipart/form-data; BOUNDARY=UpperKey", "UpperKey"},
        {"multipart/form-data;boundary=  spaced  ", "  spaced"}, // the piece is trimmed, not the value
        {"text/plain; charset=utf-8; boundary=other-type", "other-type"},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/form-data; boundary=\"\"", std::nullopt},
        {"multipart/form-data", std::nullopt},
        {"", std::nullopt},
        {"multipart/form-data; xboundary=no", std::nullopt},
        {"multipart/form-data; boundary=first; boundary=second", "first"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(multipartBoundary(c.contentType), c.boundary) << c.contentType;
}

TEST(MultipartParse, ReadsTextAndFilePartsAndStopsAtTheClosingDelimiter)
{
    // The photo's length of 11 is given because a NUL sits inside it; without it the string would
    // end after "--Xy". Those bytes also hold "\r\n--Xy", six of the seven bytes of the delimiter
    // "\r\n--XyZ", which must stay content. The text field's surrounding blanks and line breaks
    // are trimmed, the photo's are not.
    std::string body =
        "preamble to ignore\r\n" + part("Content-Disposition: form-data; name=\"requestId\"", "  photo-1 \r\n\t") +
        part("CONTENT-DISPOSITION: form-data; name=\"photo\"; filename=\"a.jpg\"\r\nContent-Type: image/jpeg",
             std::string("\xFF\xD8\r\n--Xy\x00\xFF\xD9", 11)) +
        "--XyZ--\r\n" + part("Content-Disposition: form-data; name=\"after\"", "late");
    ParsedMultipart parsed = parseMultipart(bytes(body), "XyZ");
    // Comparing the whole map also shows that "after", which follows the closing delimiter, was
    // not read.
    EXPECT_EQ(parsed.fields, (std::map<std::string, std::string>{{"requestId", "photo-1"}}));
    ASSERT_EQ(parsed.files.size(), 1u);
    EXPECT_EQ(text(parsed.files.at("photo")), std::string("\xFF\xD8\r\n--Xy\x00\xFF\xD9", 11));
}

TEST(MultipartParse, LenientRulesOfTheReader)
{
    // Ends inside the open quote of filename, so that a case supplies the rest: adding one quote
    // gives filename="", which still makes the part a file.
    const std::string fileDisposition = "Content-Disposition: form-data; name=\"photo\"; filename=\"";
    struct Case {
        const char* what;
        std::string body;
        std::map<std::string, std::string> fields;
        std::vector<std::string> files;
    } cases[] = {
        {"empty filename is a file part", part(fileDisposition + "\"", "jpeg") + "--XyZ--", {}, {"photo"}},
        {"part without a name is skipped, later parts are read",
         part("Content-Disposition: form-data", "x") + part("Content-Type: text/plain", "y") +
             part("Content-Disposition: form-data; name=\"kept\"", "z") + "--XyZ--",
         {{"kept", "z"}},
         {}},
        {"keys are matched in lower case only",
         part("Content-Disposition: form-data; NAME=\"upper\"", "x") + "--XyZ--",
         {},
         {}},
        {"an unquoted value is not recognised",
         part("Content-Disposition: form-data; name=plain", "x") + "--XyZ--",
         {},
         {}},
        {"text that is not UTF-8 is dropped",
         part("Content-Disposition: form-data; name=\"bad\"", "\xC3\x28") +
             part("Content-Disposition: form-data; name=\"good\"", "caf\xC3\xA9") + "--XyZ--",
         {{"good", "caf\xC3\xA9"}},
         {}},
        {"the last part without a delimiter is lost",
         part("Content-Disposition: form-data; name=\"first\"", "1") +
             "--XyZ\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"p\"\r\n\r\nno end",
         {{"first", "1"}},
         {}},
        {"a part without a header end stops the reading",
         "--XyZ\r\nContent-Disposition: form-data; name=\"x\"",
         {},
         {}},
        {"the marker need not start the body",
         "junk--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--XyZ--",
         {{"f", "v"}},
         {}},
        {"the name inside filename= counts when it comes first",
         part("Content-Disposition: form-data; filename=\"pic.jpg\"; name=\"photo\"", "x") + "--XyZ--",
         {},
         {"pic.jpg"}},
        {"no marker at all", "nothing here", {}, {}},
    };
    for (const auto& c : cases) {
        ParsedMultipart parsed = parseMultipart(bytes(c.body), "XyZ");
        EXPECT_EQ(parsed.fields, c.fields) << c.what;
        // Only the names of the file parts are compared here; no case expects more than one.
        std::vector<std::string> files;
        for (const auto& [name, content] : parsed.files)
            files.push_back(name);
        EXPECT_EQ(files, c.files) << c.what;
    }
}

// Holds for files and text fields alike: the second value replaces the first instead of being
// joined to it or refused.
TEST(MultipartParse, LaterPartOfTheSameNameWins)
{
    std::string body = part("Content-Disposition: form-data; name=\"photo\"; filename=\"1.jpg\"", "first") +
                       part("Content-Disposition: form-data; name=\"photo\"; filename=\"2.jpg\"", "second") +
                       part("Content-Disposition: form-data; name=\"id\"", "a") +
                       part("Content-Disposition: form-data; name=\"id\"", "b") + "--XyZ--";
    ParsedMultipart parsed = parseMultipart(bytes(body), "XyZ");
    EXPECT_EQ(text(parsed.files.at("photo")), "second");
    EXPECT_EQ(parsed.fields.at("id"), "b");
}

TEST(MultipartParse, BodyDenseWithBoundaryPrefixesKeepsItsBytes)
{
    std::string content;
    // i % 3 cuts the boundary to "", "X" or "Xy", never the full "XyZ", so the content holds 200
    // false starts and no real delimiter.
    for (int i = 0; i < 200; ++i)
        content += "\r\n--" + std::string("XyZ").substr(0, i % 3) + "\r\n";
    std::string body = part("Content-Disposition: form-data; name=\"photo\"; filename=\"p\"", content) + "--XyZ--";
    EXPECT_EQ(text(parseMultipart(bytes(body), "XyZ").files.at("photo")), content);
}

// The search must not lose a marker that starts inside a failed match. In the 70-character case,
// 200 dashes run straight into a marker of 71 dashes and a "z": only the last 71 of those 271
// dashes belong to it.
TEST(MultipartParse, FindsMarkersAfterPartialMatchesWhateverTheBoundaryRepeats)
{
    const std::string field = "Content-Disposition: form-data; name=\"f\"";
    struct Case {
        const char* what;
        std::string boundary;
        std::string body;
        std::string value;
    } cases[] = {
        // The marker "---x-" begins one byte into "----x-": a match of three dashes falls back to two.
        {"marker after a longer run of its first byte", "-x-", "----x-\r\n" + field + "\r\n\r\nv\r\n---x---", "v"},
        {"delimiter after false starts", "ab", part(field, "x\r\n-\r\n--a\r\n--b\r\r\n--", "ab") + "--ab--",
         "x\r\n-\r\n--a\r\n--b\r\r\n--"},
        {"boundary of 70 characters", std::string(69, '-') + "z",
         std::string(200, '-') + part(field, "w", std::string(69, '-') + "z") + "--" + std::string(69, '-') + "z--",
         "w"},
    };
    for (const auto& c : cases) {
        // Not const, because operator[] inserts a missing field as empty text; a field that was
        // not found then fails the comparison instead of throwing.
        auto parsed = parseMultipart(bytes(c.body), c.boundary);
        EXPECT_EQ(parsed.fields["f"], c.value) << c.what;
    }
}

// A body read in pieces, cut anywhere (inside a marker, a delimiter, a header end), reads as the whole body does.
TEST(MultipartStream, ReadsTheSameInAnyPieces)
{
    const std::string field = "Content-Disposition: form-data; name=\"f\"";
    const std::string file = "Content-Disposition: form-data; name=\"photo\"; filename=\"p\"";
    // Each piece ends in a lone CR and the next begins with CRLF, so "\r\r\n--" keeps restarting
    // the delimiter match.
    std::string dense;
    for (int i = 0; i < 60; ++i)
        dense += "\r\n--" + std::string("XyZ").substr(0, i % 3) + "\r";
    const std::string bodies[] = {
        "pre--XyZ\r\n" + field + "\r\n\r\n v \r\n" + part(file, dense) + "--XyZ--\r\nafter",
        part(file, "first") + part(file, "second") + part(field, "late") + "--XyZ--",
        part(file, "kept") + "--XyZ\r\n" + file + "\r\n\r\nno delimiter \r\n--Xy",
        "--XyZ" + std::string("\r\n\r\n") + "x\r\n--XyZ--",
        "--XyZ\r\n" + field, // no header end
    };
    for (const auto& body : bodies) {
        const ParsedMultipart whole = parseMultipart(bytes(body), "XyZ");
        // With one byte at a time every possible cut is tried. The delimiter has seven bytes, so
        // pieces of up to five can never hold it whole.
        for (std::size_t piece : {1u, 2u, 3u, 5u, 7u, 13u, 64u}) {
            std::map<std::string, std::string> files;
            // Shared by the three callbacks below, which capture by reference, for the file part
            // currently being read.
            std::string name, content;
            MultipartStream::FileSink sink;
            // Content is cleared for each new part; otherwise a second "photo" would be appended
            // to the first.
            sink.begin = [&](const std::string& n, std::uint64_t) {
                name = n;
                content.clear();
                return true;
            };
            sink.content = [&](std::span<const std::uint8_t> b) { content += text(b); };
            // A file is recorded only when its part ends. In the body that breaks off inside a
            // second "photo", the first one, "kept", must therefore remain.
            sink.end = [&](std::uint64_t) { files[name] = content; };
            MultipartStream stream("XyZ", sink);
            // The last piece may be shorter: the 47-byte body without a header end, cut by 13, is
            // fed as 13, 13, 13 and 8.
            for (std::size_t at = 0; at < body.size(); at += piece)
                stream.feed(bytes(body).subspan(at, std::min(piece, body.size() - at)));
            EXPECT_EQ(stream.fields(), whole.fields) << piece << " " << body;
            std::map<std::string, std::string> wholeFiles;
            for (const auto& [n, b] : whole.files)
                wholeFiles[n] = text(b);
            EXPECT_EQ(files, wholeFiles) << piece << " " << body;
        }
    }
}

// The limits are 100 bytes for a part header and 200 for all text fields together. The disposition
// is 40 bytes, and "; x=" with its two quotes adds 6, so 54 x's make exactly 100. A field counts
// as its name, its text and 64 more: 1 + 135 + 64 = 200 passes and one more byte does not, while
// four empty fields come to 4 * 65 = 260. File content counts towards neither limit.
TEST(MultipartStream, StopsReadingPastItsLimits)
{
    struct Case {
        const char* what;
        std::string body;
        MultipartStream::Status status;
    } cases[] = {
        {"header of 100 bytes",
         part("Content-Disposition: form-data; name=\"f\"; x=\"" + std::string(54, 'x') + "\"", "v"),
         MultipartStream::Status::reading},
        {"header of 101 bytes",
         part("Content-Disposition: form-data; name=\"f\"; x=\"" + std::string(55, 'x') + "\"", "v"),
         MultipartStream::Status::partHeaderTooLarge},
        {"a header that never ends", "--XyZ\r\n" + std::string(1000, 'h'), MultipartStream::Status::partHeaderTooLarge},
        {"text within the limit", part("Content-Disposition: form-data; name=\"f\"", std::string(200 - 1 - 64, 'v')),
         MultipartStream::Status::reading},
        {"text one byte over", part("Content-Disposition: form-data; name=\"f\"", std::string(200 - 64, 'v')),
         MultipartStream::Status::fieldsTooLarge},
        {"many small fields",
         part("Content-Disposition: form-data; name=\"a\"", "") +
             part("Content-Disposition: form-data; name=\"b\"", "") +
             part("Content-Disposition: form-data; name=\"c\"", "") +
             part("Content-Disposition: form-data; name=\"d\"", ""),
         MultipartStream::Status::fieldsTooLarge},
        {"a large file part", part("Content-Disposition: form-data; name=\"p\"; filename=\"\"", std::string(5000, 'j')),
         MultipartStream::Status::reading},
    };
    for (const auto& c : cases) {
        MultipartStream stream("XyZ", {}, {100, 200});
        // The status stays at reading even after the closing delimiter, so it means that no limit
        // was passed, not that more is expected.
        EXPECT_EQ(stream.feed(bytes(c.body + "--XyZ--")), c.status) << c.what;
    }
}

// The search is plain text matching, so the key could also match inside a longer one; here name=
// stands before filename= and is found first.
TEST(QuotedValue, FindsTheFirstKeyEqualsQuote)
{
    EXPECT_EQ(quotedValue("name", "form-data; name=\"photo\"; filename=\"a b.jpg\""), "photo");
    EXPECT_EQ(quotedValue("filename", "form-data; name=\"photo\"; filename=\"a b.jpg\""), "a b.jpg");
    // A backslash escapes nothing: the value ends at the next quote, and the backslash stays in
    // it.
    EXPECT_EQ(quotedValue("name", "form-data; name=\"back\\\"slash\""), "back\\");
    EXPECT_EQ(quotedValue("name", "form-data; name=\"unterminated"), std::nullopt);
    EXPECT_EQ(quotedValue("name", "form-data; name = \"spaced\""), std::nullopt);
    EXPECT_EQ(quotedValue("name", ""), std::nullopt);
}

// The characters kept are 52 letters, 10 digits and "-", "_" and ".". Each other scalar becomes
// one "_", however many bytes it takes: six bytes of two CJK characters give "__". Slashes go, so
// dots that stay cannot form a path, and only an empty name falls back to "photo".
TEST(SafeFilePart, KeepsSixtyFiveCharactersAndReplacesEveryOtherScalar)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"photo-1_A.jpg", "photo-1_A.jpg"},
        {"a/b c", "a_b_c"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"", "photo"},
        {"caf\xC3\xA9", "caf_"},            // precomposed e acute: one scalar
        {"cafe\xCC\x81", "cafe_"},          // e and a combining acute: the mark alone becomes "_"
        {"\xE6\x97\xA5\xE6\x9C\xAC", "__"}, // two CJK scalars
        {"///", "___"},
        {"\xF0\x9F\x98\x80", "_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeFilePart(c.in), c.out) << c.in;
}

TEST(HasPrefix, ChecksBoundsBeforeComparing)
{
    std::string data = "abc--XyZ";
    std::string pattern = "--XyZ";
    // The data has 8 bytes and the pattern 5, so offset 3 is the last that fits; offset 4 would
    // need a ninth byte.
    EXPECT_TRUE(hasPrefix(bytes(data), bytes(pattern), 3));
    EXPECT_FALSE(hasPrefix(bytes(data), bytes(pattern), 4));
    // The offset is signed, and a negative one is a plain mismatch.
    EXPECT_FALSE(hasPrefix(bytes(data), bytes(pattern), -1));
    EXPECT_FALSE(hasPrefix(bytes(data), bytes(pattern), 100));
    // An empty pattern matches even at the very end, since 8 + 0 still lies within the data.
    EXPECT_TRUE(hasPrefix(bytes(data), bytes(std::string()), 8));
}

} // namespace
} // namespace vorlen::example
