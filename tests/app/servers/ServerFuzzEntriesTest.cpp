/*
 * Feeds hand-written hostile requests, multipart inputs and stored corpus seeds to the fuzz entry
 * points as raw bytes. Inputs are built or read as strings, viewed as byte spans and passed
 * straight to the entries, which return nothing to check. The only explicit assertion is that each
 * corpus directory held at least one seed.
 */
#include "servers/ServerFuzzEntries.hpp"

#include "ServerTestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vorlen::example {
namespace {

// The span borrows the string's memory, so the string must outlive the call. A temporary passed
// inline is fine because it lives until the full expression ends. Taking the length from size()
// keeps embedded zero bytes, such as the leading '\x00' of one request below.
std::span<const std::uint8_t> requestBytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The entries abort on a broken invariant, so each case passes when the process lives on.
TEST(ServerFuzzEntries, HostileRequestsGetOneAnswer)
{
    test::MultipartBuilder upload;
    // The space after \xD8 ends the hex escape; without it the b of "bytes" would be read as
    // another hex digit.
    upload.field("requestId", "fz").file("photo", "\xFF\xD8 bytes");
    const std::string valid = test::postRequest("/upload", upload.contentType(), upload.body());
    const std::string requests[] = {
        valid,
        std::string(1, '\x00') + valid, // one-byte reads
        std::string(1, '\x06') +
            test::postRequest("/upload", upload.contentType(), upload.body(), "Expect: 100-continue\r\n"),
        "POST /upload HTTP/1.1\r\nContent-Length: -5\r\n\r\nabc",
        "POST /upload HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
        "POST /upload HTTP/1.1\r\nContent-Length: 26214401\r\n\r\n",
        "POST /upload HTTP/1.1\r\nContent-Length: 10\r\n\r\nshort",
        "POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc",
        "GET / HTTP/1.1\r\n" + std::string(70'000, 'h'),
        "GET\r\n\r\n",
        "",
        "\r\n\r\n\r\n",
        "GET /health HTTP/1.1\r\n\r\nGET /health HTTP/1.1\r\n\r\n", // a pipelined second request is not read
    };
    // Both handlers get every request, so the upload cases also reach the WHIP entry.
    for (const auto& request : requests) {
        fuzz::handlePhotoUploadRequest(requestBytes(request));
        fuzz::handleWhipProxyRequest(requestBytes(request));
    }
    fuzz::handleWhipProxyRequest(requestBytes("POST /whip/endpoint HTTP/1.1\r\nContent-Length: 3\r\n\r\nv=0"));
    fuzz::handleWhipProxyRequest(requestBytes("POST http://x/ HTTP/1.1\r\n\r\n"));
}

TEST(ServerFuzzEntries, MultipartInputs)
{
    test::MultipartBuilder upload;
    upload.field("requestId", "../../x").file("photo", "\r\n--vorlenTest\r\n--v");
    // Except for the last, each input is a content type, a newline, then the body.
    const std::string inputs[] = {
        upload.contentType() + "\n" + upload.body(),
        upload.contentType() + "\n" + upload.bodyWithoutClosing(),
        "multipart/form-data; boundary=\"\"\n--\r\n",
        "multipart/form-data; boundary=a\n--a",
        "multipart/form-data; boundary=a\n--a\r\n\r\n\r\n--a",
        "no line end at all",
    };
    for (const auto& input : inputs)
        fuzz::readMultipart(requestBytes(input));
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators skip no whitespace, and binary mode leaves line endings untouched,
    // so seeds arrive byte for byte.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every seed of the fuzz corpora goes through its entry point in each test run.
TEST(ServerFuzzEntries, CorpusReplays)
{
    const std::filesystem::path corpus = std::filesystem::path(VORLEN_TESTS_SOURCE_DIR) / ".." / "fuzz" / "corpus";
    const std::pair<const char*, void (*)(std::span<const std::uint8_t>)> targets[] = {
        {"servers_multipart", fuzz::readMultipart},
        {"servers_photo_request", fuzz::handlePhotoUploadRequest},
        {"servers_whip_request", fuzz::handleWhipProxyRequest},
    };
    for (const auto& [target, entry] : targets) {
        std::size_t seeds = 0;
        // A missing directory makes the iterator throw, which fails the test.
        for (const auto& file : std::filesystem::directory_iterator(corpus / target)) {
            entry(requestBytes(readFile(file.path())));
            ++seeds;
        }
        // Without this check an empty directory would pass with nothing replayed.
        EXPECT_GT(seeds, 0u) << target;
    }
}

} // namespace
} // namespace vorlen::example
