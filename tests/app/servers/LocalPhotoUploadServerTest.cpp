#include "servers/LocalPhotoUploadServer.hpp"

#include "ServerTestSupport.hpp"
#include "support/RawSocketClient.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::LineLog;
using test::MultipartBuilder;
using test::parseResponse;
using test::postRequest;
using test::WireResponse;
using vorlen::test::RawSocketClient;
using vorlen::test::TempDir;

// The identifier an upload names, as the receiver reads it: "requestId", else "request_id", else none.
std::string requestIdFor(const std::string& request)
{
    for (const char* name : {"requestId", "request_id"}) {
        const std::string opener = "name=\"" + std::string(name) + "\"\r\n\r\n";
        if (auto at = request.find(opener); at != std::string::npos) {
            auto from = at + opener.size();
            return request.substr(from, request.find("\r\n--", from) - from);
        }
    }
    return {};
}

// A receiver on 127.0.0.1 and a free port, storing into a fresh folder, with its log and uploads recorded.
class PhotoReceiverTest : public ::testing::Test {
protected:
    // Every line logged as it comes, so that the cases can count the lines their requests cause.
    void SetUp() override { start({.refusalLogInterval = 0ms}); }

    void start(LocalPhotoUploadServerOptions options)
    {
        server.reset();
        options.bindAddress = "127.0.0.1";
        options.uploadDirectory = folder.path() / "uploads";
        if (options.headerTimeout == 10'000ms)
            options.headerTimeout = 5s;
        options.lingerTimeout = 200ms;
        server = std::make_unique<LocalPhotoUploadServer>(
            log.sink(),
            [this](const LocalPhotoUpload& upload) {
                std::lock_guard lock(mutex);
                uploads.push_back(upload);
                answerWrittenBeforeUpload = answerWrittenBeforeUpload || (watched && watched->available() > 0);
            },
            options);
        port = server->start(0);
    }

    // The request as the glasses send it: an upload's target carries the credential the receiver issued for the
    // capture it names.
    std::string asGlasses(std::string request)
    {
        request = test::withHost(request);
        const std::string target = "POST /upload ";
        if (request.starts_with(target))
            request.replace(0, target.size(),
                            "POST /upload?token=" + server->issueUploadCredential(requestIdFor(request)) + " ");
        return request;
    }

    WireResponse exchange(const std::string& request, bool glasses = true)
    {
        RawSocketClient client(port);
        client.send(glasses ? asGlasses(request) : test::withHost(request));
        return parseResponse(client.readUntilClosed());
    }

    std::vector<LocalPhotoUpload> recordedUploads()
    {
        std::lock_guard lock(mutex);
        return uploads;
    }

    std::string fileText(const std::string& name)
    {
        std::ifstream in(server->uploadDirectory() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempDir folder{"vorlen-photo-receiver"};
    LineLog log;
    std::mutex mutex;
    std::vector<LocalPhotoUpload> uploads;
    RawSocketClient* watched = nullptr; // the client whose unread bytes the upload callback checks
    bool answerWrittenBeforeUpload = false;
    std::unique_ptr<LocalPhotoUploadServer> server;
    std::uint16_t port = 0;
};

TEST_F(PhotoReceiverTest, AnswersEachRouteAndRefusalWithItsJsonBody)
{
    const MultipartBuilder textOnly = MultipartBuilder().field("requestId", "r1");
    struct Case {
        const char* what;
        std::string request;
        std::string statusLine;
        std::string body;
        bool head = false; // RFC 9110 section 9.3.2: the answer has the length of its body, and no body
    } cases[] = {
        {"root", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 Ok",
         R"({"ok":true,"service":"vorlen-photo-upload-receiver"})"},
        {"health with a query", "GET /health?probe=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 Ok",
         R"({"ok":true,"service":"vorlen-photo-upload-receiver"})"},
        {"lower-case method", "get /health HTTP/1.1\r\n\r\n", "HTTP/1.1 200 Ok",
         R"({"ok":true,"service":"vorlen-photo-upload-receiver"})"},
        {"path case matters", "GET /Health HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
         R"({"ok":false,"error":"not_found"})"},
        {"GET of the upload path", "GET /upload HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
         R"({"ok":false,"error":"not_found"})"},
        {"POST of the health path", postRequest("/health", "text/plain", "hello"), "HTTP/1.1 404 Not Found",
         R"({"ok":false,"error":"not_found"})"},
        // RFC 9110 section 9.3.2: HEAD is answered as GET would be, without the body.
        {"HEAD of the root", "HEAD / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 Ok",
         R"({"ok":true,"service":"vorlen-photo-upload-receiver"})", true},
        {"no Content-Length though bytes follow",
         "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n\r\n--b\r\n",
         "HTTP/1.1 411 Length Required", R"({"ok":false,"error":"content_length_required"})"},
        {"zero Content-Length though bytes follow", "POST /upload HTTP/1.1\r\nContent-Length: 0\r\n\r\n--b\r\n",
         "HTTP/1.1 411 Length Required", R"({"ok":false,"error":"content_length_required"})"},
        {"chunked body", "POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 411 Length Required", R"({"ok":false,"error":"content_length_required"})"},
        {"no boundary", postRequest("/upload", "multipart/form-data", "--b\r\n\r\n"), "HTTP/1.1 400 Bad Request",
         R"({"ok":false,"error":"multipart_boundary_required"})"},
        {"text parts only", postRequest("/upload", textOnly.contentType(), textOnly.body()), "HTTP/1.1 400 Bad Request",
         R"({"ok":false,"error":"photo_field_required"})"},
        {"bare LF line ends", "GET / HTTP/1.1\n\n", "HTTP/1.1 400 Bad Request",
         R"({"ok":false,"error":"incomplete_http_request"})"},
        {"one-word request line", "GET\r\n\r\n", "HTTP/1.1 400 Bad Request",
         R"({"ok":false,"error":"incomplete_http_request"})"},
        {"doubled Content-Length", "POST /upload HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
         "HTTP/1.1 400 Bad Request", R"({"ok":false,"error":"incomplete_http_request"})"},
    };
    for (const auto& c : cases) {
        WireResponse response = exchange(c.request);
        EXPECT_EQ(response.statusLine, c.statusLine) << c.what;
        EXPECT_EQ(response.body, c.head ? "" : c.body) << c.what;
        ASSERT_EQ(response.headers.size(), 3u) << c.what;
        EXPECT_EQ(response.headers[0], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
        EXPECT_EQ(response.headers[1].first, "Content-Length");
        EXPECT_EQ(response.headers[1].second, std::to_string(c.body.size()));
        EXPECT_EQ(response.headers[2], (std::pair<std::string, std::string>{"Connection", "close"}));
        EXPECT_EQ(response.rest, "") << c.what;
    }
    EXPECT_TRUE(recordedUploads().empty());
    EXPECT_EQ(log.count("GET /health"), 2u);
    EXPECT_EQ(log.count("HEAD /"), 1u);
}

TEST_F(PhotoReceiverTest, StoresThePhotoAndHandsItOverBeforeAnswering)
{
    const std::string jpeg = "\xFF\xD8\xFF\xE0 jpeg bytes \r\n-- \x00\xFF\xD9"s;
    MultipartBuilder upload;
    upload.field("requestId", "abc/def ghi").field("mode", " direct ").file("photo", jpeg);
    RawSocketClient client(port);
    watched = &client;
    // Header names in any letter case.
    std::string request = "POST /upload HTTP/1.1\r\ncOnTeNt-TyPe: " + upload.contentType() +
                          "\r\nCONTENT-LENGTH: " + std::to_string(upload.body().size()) + "\r\n\r\n" + upload.body();
    client.send(asGlasses(request));
    WireResponse response = parseResponse(client.readUntilClosed());

    EXPECT_EQ(response.body, R"({"ok":true,"requestId":"abc/def ghi","bytes":)" + std::to_string(jpeg.size()) + "}");
    EXPECT_EQ(fileText("abc_def_ghi.jpg"), jpeg);
    auto stored = recordedUploads();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].requestId, "abc/def ghi");
    EXPECT_EQ(stored[0].byteCount, static_cast<std::int64_t>(jpeg.size()));
    EXPECT_EQ(stored[0].fileURL, server->uploadDirectory() / "abc_def_ghi.jpg");
    EXPECT_EQ(stored[0].fields, (std::map<std::string, std::string>{{"mode", "direct"}, {"requestId", "abc/def ghi"}}));
    EXPECT_FALSE(answerWrittenBeforeUpload);
    EXPECT_EQ(log.count("POST /upload"), 1u);
    EXPECT_EQ(log.count("upload requestId=abc/def ghi bytes=" + std::to_string(jpeg.size()) +
                        " saved=" + (server->uploadDirectory() / "abc_def_ghi.jpg").string()),
              1u);
    watched = nullptr;
}

TEST_F(PhotoReceiverTest, NamesTheFileAfterTheRequestIdentifier)
{
    struct Case {
        const char* what;
        MultipartBuilder upload;
        std::string file;
        std::string answeredId; // as JSON text
        std::optional<std::string> handedId;
    } cases[] = {
        {"empty identifier", MultipartBuilder().field("requestId", "").file("photo", "a"), "photo.jpg", R"("")", ""},
        {"requestId wins",
         MultipartBuilder().field("request_id", "second").field("requestId", "first").file("photo", "c"), "first.jpg",
         R"("first")", "first"},
        {"request_id alone", MultipartBuilder().field("request_id", "alt-1").file("photo", "d"), "alt-1.jpg",
         R"("alt-1")", "alt-1"},
        {"quote and backslash escaped", MultipartBuilder().field("requestId", "a\"b\\c").file("photo", "e"),
         "a_b_c.jpg", R"("a\"b\\c")", "a\"b\\c"},
        {"control character escaped", MultipartBuilder().field("requestId", "id\x01x").file("photo", "f"), "id_x.jpg",
         R"("id\u0001x")", "id\x01x"},
        {"file part of another name", MultipartBuilder().field("requestId", "other").file("image", "g", "x.png"),
         "other.jpg", R"("other")", "other"},
    };
    for (auto& c : cases) {
        WireResponse response = exchange(postRequest("/upload", c.upload.contentType(), c.upload.body()));
        ASSERT_EQ(response.status, 200) << c.what << " " << response.body;
        EXPECT_NO_THROW(response.json()) << c.what;
        EXPECT_NE(response.body.find("\"requestId\":" + c.answeredId + ","), std::string::npos)
            << c.what << " " << response.body;
        EXPECT_TRUE(std::filesystem::exists(server->uploadDirectory() / c.file)) << c.what;
        auto stored = recordedUploads();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back().requestId, c.handedId) << c.what;
        EXPECT_EQ(stored.back().fileURL.filename(), c.file) << c.what;
    }
}

TEST_F(PhotoReceiverTest, SameIdentifierTwiceKeepsTheFirstPhotoAndRefusesTheSecond)
{
    struct Case {
        const char* bytes;
        int status;
        std::string body;
    } cases[] = {
        {"first photo", 200, R"({"ok":true,"requestId":"same","bytes":11})"},
        {"second photo", 409, R"({"ok":false,"error":"photo_already_received"})"},
    };
    for (const auto& c : cases) {
        MultipartBuilder upload;
        upload.field("requestId", "same").file("photo", c.bytes);
        WireResponse response = exchange(postRequest("/upload", upload.contentType(), upload.body()));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
    EXPECT_EQ(folder.list(server->uploadDirectory()), std::vector<std::string>{"same.jpg"});
    EXPECT_EQ(fileText("same.jpg"), "first photo");
    EXPECT_EQ(recordedUploads().size(), 1u);
}

TEST_F(PhotoReceiverTest, UploadsNeedAnIssuedCredentialAndEachOneServesOnce)
{
    MultipartBuilder upload;
    upload.field("requestId", "guarded").file("photo", "jpeg");
    const std::string body = upload.body();
    const std::string credential = server->issueUploadCredential("guarded");
    ASSERT_EQ(credential.size(), 32u) << "128 bits in hex";
    const std::string refused = R"({"ok":false,"error":"upload_credential_required"})";
    struct Case {
        const char* what;
        std::string target;
        int status;
    } cases[] = {
        {"no credential", "/upload", 403},
        {"unknown credential", "/upload?token=" + std::string(32, 'a'), 403},
        {"another parameter", "/upload?x=" + credential, 403},
        {"the issued credential", "/upload?x=1&token=" + credential, 200},
        {"the same credential again", "/upload?token=" + credential, 403},
    };
    for (const auto& c : cases) {
        WireResponse response = exchange(postRequest(c.target, upload.contentType(), body), false);
        EXPECT_EQ(response.status, c.status) << c.what;
        if (c.status == 403) {
            EXPECT_EQ(response.body, refused) << c.what;
        }
    }
    auto stored = recordedUploads();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].credential, credential);
    EXPECT_EQ(folder.list(server->uploadDirectory()), std::vector<std::string>{"guarded.jpg"});
    // The health check needs none.
    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\n\r\n", false).status, 200);
}

// A credential opens one capture once, presented once (RFC 6750: the query parameter or a Bearer header).
TEST_F(PhotoReceiverTest, ACredentialOpensOnlyItsOwnCaptureAndOnlyWhenGivenOnce)
{
    const std::string a = server->issueUploadCredential("photo-a");
    const std::string b = server->issueUploadCredential("photo-b");
    auto uploadOf = [](const std::optional<std::string>& id, const std::string& target, const std::string& headers) {
        MultipartBuilder upload;
        if (id)
            upload.field("requestId", *id);
        upload.file("photo", "jpeg of " + id.value_or("none"));
        return postRequest(target, upload.contentType(), upload.body(), headers);
    };
    const std::string mismatch = R"({"ok":false,"error":"upload_credential_mismatch"})";
    const std::string required = R"({"ok":false,"error":"upload_credential_required"})";
    struct Case {
        const char* what;
        std::string request;
        int status;
        std::string body;
    } cases[] = {
        {"A's credential for B's capture", uploadOf("photo-b", "/upload?token=" + a, ""), 403, mismatch},
        {"A's credential naming no capture", uploadOf(std::nullopt, "/upload?token=" + a, ""), 403, mismatch},
        {"the credential twice in the query", uploadOf("photo-a", "/upload?token=" + a + "&token=" + a, ""), 403,
         required},
        {"a wrong one before the right one", uploadOf("photo-a", "/upload?token=x&token=" + a, ""), 403, required},
        {"query and header", uploadOf("photo-a", "/upload?token=" + a, "Authorization: Bearer " + a + "\r\n"), 403,
         required},
        {"two headers",
         uploadOf("photo-a", "/upload", "Authorization: Bearer " + a + "\r\nAuthorization: Bearer " + a + "\r\n"), 403,
         required},
        {"B's own, as a Bearer header", uploadOf("photo-b", "/upload", "Authorization: bearer  " + b + "\r\n"), 200,
         R"({"ok":true,"requestId":"photo-b","bytes":15})"},
        {"A's own, after the refusals", uploadOf("photo-a", "/upload?token=" + a, ""), 200,
         R"({"ok":true,"requestId":"photo-a","bytes":15})"},
    };
    for (const auto& c : cases) {
        WireResponse response = exchange(c.request, false);
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(response.body, c.body) << c.what;
    }
    EXPECT_EQ(folder.list(server->uploadDirectory()), (std::vector<std::string>{"photo-a.jpg", "photo-b.jpg"}));
    EXPECT_EQ(fileText("photo-b.jpg"), "jpeg of photo-b");
}

// A file name has a limit (255 bytes on common file systems); the client's identifier must not make the receiver
// fail with a 5xx.
TEST_F(PhotoReceiverTest, AnIdentifierTooLongForAFileNameIsRefusedWith400)
{
    for (std::size_t length : {200u, 201u, 300u}) {
        const std::string id(length, 'x');
        MultipartBuilder upload;
        upload.field("requestId", id).file("photo", "jpeg");
        WireResponse response = exchange(postRequest("/upload", upload.contentType(), upload.body()));
        EXPECT_EQ(response.status, length <= 200 ? 200 : 400) << length;
        if (length > 200) {
            EXPECT_EQ(response.body, R"({"ok":false,"error":"request_id_too_long"})");
        }
    }
    EXPECT_EQ(folder.list(server->uploadDirectory()), std::vector<std::string>{std::string(200, 'x') + ".jpg"});
}

TEST_F(PhotoReceiverTest, BoundariesLongerThanMimeAllowsAreRefusedAtOnce)
{
    // A long boundary made the delimiter search cost the body times the boundary, on the receiver's only
    // thread; MIME allows at most 70 characters.
    struct Case {
        std::size_t length;
        int status;
        std::string body;
    } cases[] = {
        {70, 200, R"({"ok":true,"requestId":"b","bytes":1048576})"},
        {71, 400, R"({"ok":false,"error":"multipart_boundary_too_long"})"},
        {4000, 400, R"({"ok":false,"error":"multipart_boundary_too_long"})"},
    };
    for (const auto& c : cases) {
        const std::string boundary(c.length, 'b');
        MultipartBuilder upload(boundary);
        upload.field("requestId", "b").file("photo", std::string(1 << 20, 'b'));
        WireResponse response = exchange(postRequest("/upload", upload.contentType(), upload.body()));
        EXPECT_EQ(response.status, c.status) << c.length;
        EXPECT_EQ(response.body, c.body) << c.length;
    }
    // Served at once afterwards.
    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\n\r\n").status, 200);
}

TEST_F(PhotoReceiverTest, UnwritableFolderAnswers500AndLogsTheFailure)
{
    std::filesystem::remove_all(server->uploadDirectory());
    folder.write("uploads", "a file where the folder was");
    MultipartBuilder upload;
    upload.field("requestId", "lost").file("photo", "bytes");
    WireResponse response = exchange(postRequest("/upload", upload.contentType(), upload.body()));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.json()["ok"], false);
    std::string error = response.json()["error"];
    EXPECT_EQ(error, "could not save lost.jpg: Not a directory");
    EXPECT_EQ(log.count("save failed: " + error), 1u);
    EXPECT_TRUE(recordedUploads().empty());
}

TEST_F(PhotoReceiverTest, AcceptsTheLargestBodyAndRefusesOneByteMore)
{
    MultipartBuilder frame;
    frame.field("requestId", "big");
    const std::string head = frame.bodyWithoutClosing() +
                             "--vorlenTestBoundary42\r\nContent-Disposition: form-data; name=\"photo\"; "
                             "filename=\"p.jpg\"\r\n\r\n";
    const std::string tail = "\r\n--vorlenTestBoundary42--\r\n";
    const std::size_t photoSize = LocalPhotoUploadServer::maxUploadBytes - head.size() - tail.size();
    const std::string body = head + std::string(photoSize, 'j') + tail;
    ASSERT_EQ(body.size(), 26'214'400u);

    WireResponse accepted = exchange(postRequest("/upload", frame.contentType(), body));
    EXPECT_EQ(accepted.body, R"({"ok":true,"requestId":"big","bytes":)" + std::to_string(photoSize) + "}");

    RawSocketClient client(port);
    client.send(asGlasses("POST /upload HTTP/1.1\r\nContent-Type: " + frame.contentType() +
                          "\r\nContent-Length: 26214401\r\n\r\n"));
    WireResponse refused = parseResponse(client.readUntilClosed());
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(refused.body, R"({"ok":false,"error":"upload_too_large"})");
}

// The photo goes to disk as it arrives rather than waiting in memory for the whole body; an upload cut short
// leaves no file of it.
TEST_F(PhotoReceiverTest, APhotoReachesTheDiskAsItArrivesAndAnUploadCutShortLeavesNothing)
{
    MultipartBuilder upload;
    upload.field("requestId", "cut").file("photo", std::string(4 << 20, 'p'));
    const std::string request = asGlasses(postRequest("/upload", upload.contentType(), upload.body()));
    auto written = [&] {
        std::uintmax_t most = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(server->uploadDirectory(), ec))
            most = std::max(most, entry.file_size(ec));
        return most;
    };
    {
        RawSocketClient client(port);
        client.send(request.substr(0, request.size() / 2));
        EXPECT_TRUE(test::eventually([&] { return written() >= (1u << 20); }));
    }
    ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == 0; }));
    EXPECT_EQ(folder.list(server->uploadDirectory()), std::vector<std::string>{});
    EXPECT_TRUE(recordedUploads().empty());
}

// What one upload makes the receiver keep beside the photo is bounded: an upload past a bound is refused
// whole, and one within them is read as MIME has it, whatever the order of its parts.
TEST_F(PhotoReceiverTest, TextFieldsAndPartHeadersAreBounded)
{
    const std::string field = "Content-Disposition: form-data; name=\"";
    MultipartBuilder longHeader;
    longHeader.field("requestId", "h")
        .raw("--vorlenTestBoundary42\r\n" + field + "photo\"; filename=\"p.jpg\"\r\nX: " + std::string(20'000, 'x') +
             "\r\n\r\njpeg\r\n");
    MultipartBuilder longField;
    longField.field("requestId", "f").field("note", std::string(70'000, 'n')).file("photo", "jpeg");
    MultipartBuilder manyFields;
    manyFields.field("requestId", "m");
    for (int i = 0; i < 1100; ++i)
        manyFields.field("n" + std::to_string(i), "");
    manyFields.file("photo", "jpeg");
    MultipartBuilder photoFirst;
    photoFirst.file("image", "other").file("photo", "first").file("photo", "second").field("requestId", "late");
    struct Case {
        const char* what;
        const MultipartBuilder& upload;
        int status;
        std::string body;
    } cases[] = {
        {"a part header of 20 kB", longHeader, 400, R"({"ok":false,"error":"multipart_part_header_too_large"})"},
        {"a text field of 70 kB", longField, 400, R"({"ok":false,"error":"multipart_fields_too_large"})"},
        {"1100 text fields", manyFields, 400, R"({"ok":false,"error":"multipart_fields_too_large"})"},
        {"photo parts before the identifier", photoFirst, 200, R"({"ok":true,"requestId":"late","bytes":6})"},
    };
    for (const auto& c : cases) {
        WireResponse response = exchange(postRequest("/upload", c.upload.contentType(), c.upload.body()));
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(response.body, c.body) << c.what;
    }
    EXPECT_EQ(folder.list(server->uploadDirectory()), std::vector<std::string>{"late.jpg"});
    EXPECT_EQ(fileText("late.jpg"), "second");
}

TEST_F(PhotoReceiverTest, RequestInOneByteSegmentsIsHandledOnce)
{
    MultipartBuilder upload;
    upload.field("requestId", "slow").file("photo", "tiny photo");
    RawSocketClient client(port);
    ASSERT_TRUE(client.sendInPieces(asGlasses(postRequest("/upload", upload.contentType(), upload.body())), 1));
    std::string bytes = client.readUntilClosed();
    WireResponse response = parseResponse(bytes);
    EXPECT_EQ(response.body, R"({"ok":true,"requestId":"slow","bytes":10})");
    EXPECT_EQ(response.rest, "");
    EXPECT_EQ(recordedUploads().size(), 1u);
    EXPECT_EQ(log.count("POST /upload"), 1u);
}

TEST_F(PhotoReceiverTest, InterimAnswerComesOnceBeforeAnyBodyByte)
{
    MultipartBuilder upload;
    upload.field("requestId", "cont").file("photo", "photo");
    const std::string request =
        asGlasses(postRequest("/upload", upload.contentType(), upload.body(), "Expect: 100-Continue\r\n"));
    const std::size_t headerSize = request.find("\r\n\r\n") + 4;

    RawSocketClient client(port);
    client.send(request.substr(0, headerSize));
    EXPECT_EQ(client.readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send(request.substr(headerSize));
    WireResponse response = parseResponse(client.readUntilClosed());
    EXPECT_EQ(response.body, R"({"ok":true,"requestId":"cont","bytes":5})");

    // Header and body together: the interim answer still comes first, and once.
    MultipartBuilder second;
    second.field("requestId", "cont2").file("photo", "photo");
    RawSocketClient together(port);
    together.send(
        asGlasses(postRequest("/upload", second.contentType(), second.body(), "expect: x, 100-CONTINUE\r\n")));
    std::string bytes = together.readUntilClosed();
    ASSERT_TRUE(bytes.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 Ok\r\n")) << bytes;
    EXPECT_EQ(bytes.find("100 Continue", 10), std::string::npos);
}

TEST_F(PhotoReceiverTest, StartStopAndTakenPorts)
{
    EXPECT_TRUE(server->running());
    EXPECT_TRUE(log.waitForPrefix("Listening on 127.0.0.1:" + std::to_string(port)));

    // A second start moves the receiver: the first port no longer answers.
    const std::uint16_t first = port;
    port = server->start(0);
    EXPECT_NE(port, first);
    EXPECT_THROW(RawSocketClient{first}, std::runtime_error);
    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\n\r\n").status, 200);

    // A port another socket holds.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t taken = ntohs(address.sin_port);
    try {
        server->start(taken);
        ADD_FAILURE() << "start on a taken port returned";
    } catch (const LocalPhotoUploadServerError& e) {
        EXPECT_EQ(e.kind(), LocalPhotoUploadServerError::Kind::listenerFailed);
        EXPECT_EQ(std::string(e.what()),
                  "Photo receiver failed to listen on port " + std::to_string(taken) + ": Address already in use");
    }
    ::close(holder);
    EXPECT_FALSE(server->running());
    EXPECT_THROW(RawSocketClient{port}, std::runtime_error);

    server->stop();
    server->stop();
    EXPECT_FALSE(server->running());
    port = server->start(0);
    EXPECT_TRUE(server->running());
}

TEST(PhotoReceiverStart, UploadFolderThatCannotBeMadeFailsTheStart)
{
    TempDir folder;
    folder.write("file", "not a folder");
    LocalPhotoUploadServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.uploadDirectory = folder.path() / "file" / "uploads";
    LocalPhotoUploadServer server(nullptr, nullptr, options);
    try {
        server.start(0);
        ADD_FAILURE() << "start returned";
    } catch (const LocalPhotoUploadServerError& e) {
        EXPECT_EQ(e.kind(), LocalPhotoUploadServerError::Kind::uploadDirectoryUnavailable);
        EXPECT_STREQ(e.what(), "Photo receiver could not create its upload directory.");
    }
    EXPECT_FALSE(server.running());
}

TEST(PhotoReceiverStart, DefaultFolderIsInTheCaches)
{
    LocalPhotoUploadServer server(nullptr, nullptr);
    EXPECT_EQ(server.uploadDirectory().filename(), "vorlen-photo-uploads");
    EXPECT_FALSE(server.running());
}

TEST_F(PhotoReceiverTest, SlowHeaderOrStalledBodyTimesOut)
{
    LocalPhotoUploadServerOptions options;
    options.headerTimeout = 300ms;
    options.bodyStallTimeout = 300ms;
    start(options);

    RawSocketClient trickle(port);
    const std::string header = "GET /health HTTP/1.1\r\nX-Padding: " + std::string(200, 'p') + "\r\n\r\n";
    for (char c : header) {
        if (trickle.available() > 0 || !trickle.send(std::string(1, c)))
            break;
        std::this_thread::sleep_for(20ms);
    }
    WireResponse late = parseResponse(trickle.readUntilClosed());
    EXPECT_EQ(late.statusLine, "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(late.body, R"({"ok":false,"error":"request_timeout"})");

    MultipartBuilder upload;
    upload.file("photo", "never finished");
    std::string request = asGlasses(postRequest("/upload", upload.contentType(), upload.body()));
    RawSocketClient stalled(port);
    stalled.send(request.substr(0, request.size() - 10));
    EXPECT_EQ(parseResponse(stalled.readUntilClosed()).body, R"({"ok":false,"error":"request_timeout"})");
    EXPECT_TRUE(recordedUploads().empty());
}

TEST_F(PhotoReceiverTest, IdleOrSlowStrangersCannotLockOutTheGlasses)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 8;
    options.maxConnectionsPerAddress = 4;
    options.bodyStallTimeout = 400ms;
    options.minBodyBytesPerSecond = 1 << 20;
    start(options);
    MultipartBuilder upload;
    upload.field("requestId", "glasses").file("photo", "ok");

    // Idle sockets past the address's share replace its older idle ones; the glasses still get in.
    std::vector<std::unique_ptr<RawSocketClient>> idle;
    for (int i = 0; i < 8; ++i)
        idle.push_back(std::make_unique<RawSocketClient>(port));
    ASSERT_TRUE(test::eventually([&] { return server->connectionCount() <= 4; }));
    EXPECT_EQ(exchange(postRequest("/upload", upload.contentType(), upload.body())).status, 200);

    // A body dribbled a byte at a time, each within the stall time-out, still ends at the request's deadline.
    const std::string slow = asGlasses(postRequest("/upload", upload.contentType(), std::string(1000, 'x')));
    RawSocketClient dribble(port);
    dribble.send(slow.substr(0, slow.find("\r\n\r\n") + 4));
    // One byte each time 100 ms pass without an answer: the slow client's pace, ended by the server's answer.
    for (int i = 0; i < 100 && !dribble.answersWithin(100ms) && dribble.send("x"); ++i) {
    }
    WireResponse late = parseResponse(dribble.readUntilClosed());
    EXPECT_EQ(late.body, R"({"ok":false,"error":"request_timeout"})");
}

TEST_F(PhotoReceiverTest, ARefusedUploadReadsItsAnswerInsteadOfAReset)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 4;
    options.maxConnectionsPerAddress = 4;
    start(options);
    MultipartBuilder upload;
    upload.field("requestId", "busy").file("photo", std::string(1 << 20, 'p'));
    const std::string request = postRequest("/upload", upload.contentType(), upload.body());

    // Four uploads under way, each with its credential: none of them gives way.
    std::vector<std::unique_ptr<RawSocketClient>> holding;
    for (int i = 0; i < 4; ++i) {
        holding.push_back(std::make_unique<RawSocketClient>(port));
        holding.back()->send(asGlasses(request).substr(0, 4096));
    }
    ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == 4; }));
    RawSocketClient refused(port);
    EXPECT_TRUE(refused.send(asGlasses(request)));
    WireResponse busy = parseResponse(refused.readUntilClosed());
    EXPECT_EQ(busy.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(busy.body, R"({"ok":false,"error":"busy"})");
    EXPECT_TRUE(recordedUploads().empty());
}

TEST_F(PhotoReceiverTest, LeftoversOfAnInterruptedWriteGoAtStartAndIdentifiersStayOnOneLogLine)
{
    folder.write("uploads/kept.jpg", "a photo");
    folder.write("uploads/lost.jpg.part-4242-0", "half a photo");
    port = server->start(0);
    EXPECT_EQ(folder.list(server->uploadDirectory()), std::vector<std::string>{"kept.jpg"});

    MultipartBuilder upload;
    upload.field("requestId", "a\r\nupload requestId=forged").file("photo", "x");
    ASSERT_EQ(exchange(postRequest("/upload", upload.contentType(), upload.body())).status, 200);
    const std::string file = (server->uploadDirectory() / "a__upload_requestId_forged.jpg").string();
    EXPECT_EQ(log.count("upload requestId=a\\r\\nupload requestId=forged bytes=1 saved=" + file), 1u);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

} // namespace
} // namespace vorlen::example

namespace vorlen::example {
namespace {

// Identifiers a capture may have been issued under: each names one file inside the folder, and the photo survives
// the next start's sweep of leftovers.
TEST_F(PhotoReceiverTest, HostileIdentifiersStayInTheFolderAndSurviveARestart)
{
    const std::string ids[] = {
        "../../escape", "..", "a/b", "x.part-1-2", "upload.part-7-0", "n\0ul"s, "\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe"};
    for (const auto& id : ids) {
        MultipartBuilder upload;
        upload.field("requestId", id).file("photo", "jpeg of " + id, "../../" + id + ".jpg");
        EXPECT_EQ(exchange(postRequest("/upload", upload.contentType(), upload.body())).status, 200) << id;
    }
    const auto stored = folder.list(server->uploadDirectory());
    EXPECT_EQ(stored.size(), std::size(ids));
    EXPECT_EQ(folder.list(), std::vector<std::string>{"uploads"}) << "nothing written outside the folder";
    port = server->start(0);
    EXPECT_EQ(folder.list(server->uploadDirectory()), stored);
}

// RFC 2046 section 5.1.1: a preamble and an epilogue are ignored, a delimiter may carry transport padding, a part
// may have no header fields, the boundary may be quoted and 70 characters long, and the boundary's text inside the
// data ends nothing unless it follows a CRLF.
TEST_F(PhotoReceiverTest, MultipartBodiesAreReadAsMimeDefinesThem)
{
    const std::string photo = "JPEG--B\r\n-B\r\n--\r\n--C";
    auto part = [](const std::string& disposition, const std::string& data) {
        return "Content-Disposition: form-data; " + disposition + "\r\n\r\n" + data;
    };
    const std::string id = part("name=\"requestId\"", "mime");
    const std::string file = part("name=\"photo\"; filename=\"p.jpg\"", photo);
    struct Case {
        const char* what;
        std::string contentType;
        std::string body;
    } cases[] = {
        {"preamble and epilogue", "multipart/form-data; boundary=B",
         "a preamble\r\n--B\r\n" + id + "\r\n--B\r\n" + file + "\r\n--B--\r\nan epilogue --B\r\n"},
        {"transport padding", "multipart/form-data; boundary=B",
         "--B \t\r\n" + id + "\r\n--B  \r\n" + file + "\r\n--B--  \r\n"},
        {"a part without header fields", "multipart/form-data; boundary=B",
         "--B\r\n\r\nno headers\r\n--B\r\n" + id + "\r\n--B\r\n" + file + "\r\n--B--\r\n"},
        {"an empty part without header fields", "multipart/form-data; boundary=B",
         "--B\r\n\r\n\r\n--B\r\n" + id + "\r\n--B\r\n" + file + "\r\n--B--\r\n"},
        {"a quoted boundary of 70 characters", "multipart/form-data; boundary=\"" + std::string(69, 'q') + "B\"",
         "--" + std::string(69, 'q') + "B\r\n" + id + "\r\n--" + std::string(69, 'q') + "B\r\n" + file + "\r\n--" +
             std::string(69, 'q') + "B--\r\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(server->uploadDirectory() / "mime.jpg");
        WireResponse response = exchange(postRequest("/upload", c.contentType, c.body));
        EXPECT_EQ(response.status, 200) << c.what << ": " << response.body;
        EXPECT_EQ(fileText("mime.jpg"), photo) << c.what;
    }
}

// An upload that ends at any stage, by a dropped connection or a body without its delimiters, leaves no file and
// takes no name: the same capture's upload then succeeds with the same credential.
TEST_F(PhotoReceiverTest, AnUploadEndedAtAnyStageLeavesNoFileAndTakesNoName)
{
    MultipartBuilder whole;
    whole.file("photo", std::string(64 * 1024, 'p')).field("requestId", "again");
    const std::string body = whole.body();
    const std::string credential = server->issueUploadCredential("again");
    const std::string request = postRequest("/upload?token=" + credential, whole.contentType(), body);
    const std::size_t bodyAt = request.size() - body.size();
    const std::size_t cuts[] = {bodyAt / 2,
                                bodyAt,
                                bodyAt + 20,
                                bodyAt + 1000,
                                request.find("\r\n--", bodyAt + 200),
                                request.find("requestId"),
                                request.size() - 12,
                                request.size() - 1};
    for (std::size_t cut : cuts) {
        {
            // The client stops sending; the receiver's answer (or its close) says the upload has ended there. A
            // count of no connections alone could be read before the receiver had even taken this one.
            RawSocketClient client(port);
            client.send(request.substr(0, cut));
            client.shutdownSending();
            EXPECT_EQ(parseResponse(client.readUntilClosed()).body, R"({"ok":false,"error":"incomplete_http_request"})")
                << cut;
        }
        ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == 0; })) << cut;
        EXPECT_EQ(folder.list(server->uploadDirectory()), std::vector<std::string>{}) << cut;
    }
    // Framed as whole requests, bodies without a delimiter come to no photo either.
    const std::string withoutDelimiter = MultipartBuilder().field("requestId", "again").bodyWithoutClosing() +
                                         "--vorlenTestBoundary42\r\nContent-Disposition: form-data; "
                                         "name=\"photo\"; filename=\"p.jpg\"\r\n\r\nJPEG";
    EXPECT_EQ(exchange(postRequest("/upload?token=" + credential, whole.contentType(), withoutDelimiter), false).body,
              R"({"ok":false,"error":"photo_field_required"})");
    EXPECT_EQ(folder.list(server->uploadDirectory()), std::vector<std::string>{});
    EXPECT_EQ(exchange(request, false).status, 200);
    EXPECT_EQ(folder.list(server->uploadDirectory()), std::vector<std::string>{"again.jpg"});
}

// Two uploads of one capture at once: one photo is stored whole, the other is refused, and nothing is left aside.
TEST_F(PhotoReceiverTest, TwoUploadsOfOneCaptureAtOnceStoreOnePhotoWhole)
{
    std::string requests[2];
    for (int i = 0; i < 2; ++i) {
        MultipartBuilder upload;
        upload.field("requestId", "raced").file("photo", std::string(256 * 1024, static_cast<char>('a' + i)));
        requests[i] = asGlasses(postRequest("/upload", upload.contentType(), upload.body()));
    }
    RawSocketClient first(port), second(port);
    first.send(requests[0].substr(0, requests[0].size() / 2));
    second.send(requests[1].substr(0, requests[1].size() / 2));
    second.send(requests[1].substr(requests[1].size() / 2));
    first.send(requests[0].substr(requests[0].size() / 2));
    const int statuses[] = {parseResponse(first.readUntilClosed()).status,
                            parseResponse(second.readUntilClosed()).status};
    EXPECT_EQ(std::count(std::begin(statuses), std::end(statuses), 200), 1);
    EXPECT_EQ(std::count(std::begin(statuses), std::end(statuses), 409), 1);
    EXPECT_EQ(folder.list(server->uploadDirectory()), std::vector<std::string>{"raced.jpg"});
    const std::string stored = fileText("raced.jpg");
    EXPECT_EQ(stored, std::string(256 * 1024, statuses[0] == 200 ? 'a' : 'b'));
}

// A credential sent where it does not count opens nothing; RFC 6750 section 2.1 lets the scheme be written in any
// case, and RFC 9112 section 5.2 lets a folded line be refused or read as one space. The credential reaches no
// log line, wherever the client put it.
TEST_F(PhotoReceiverTest, ACredentialInOddPlacesOpensNothingAndStaysOutOfTheLog)
{
    MultipartBuilder upload;
    upload.field("requestId", "odd").file("photo", "x");
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> request;
        std::vector<int> statuses;
        bool masked = true; // a path without a query is logged as sent: nothing tells a credential in it
    } cases[] = {
        {"percent-encoded name",
         [&](const std::string& c) { return postRequest("/upload?%74oken=" + c, upload.contentType(), upload.body()); },
         {403}},
        {"percent-encoded value",
         [&](const std::string& c) {
             char escaped[4];
             std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(c[0]));
             return postRequest("/upload?token="s + escaped + c.substr(1), upload.contentType(), upload.body());
         },
         {403}},
        {"in the path",
         [&](const std::string& c) { return postRequest("/upload/" + c, upload.contentType(), upload.body()); },
         {404},
         false},
        {"after an ampersand in the path",
         [&](const std::string& c) { return postRequest("/upload&token=" + c, upload.contentType(), upload.body()); },
         {404}},
        {"empty",
         [&](const std::string&) { return postRequest("/upload?token=", upload.contentType(), upload.body()); },
         {403}},
        {"scheme only",
         [&](const std::string&) {
             return postRequest("/upload", upload.contentType(), upload.body(), "Authorization: Bearer\r\n");
         },
         {403}},
        {"another scheme",
         [&](const std::string& c) {
             return postRequest("/upload", upload.contentType(), upload.body(), "Authorization: Basic " + c + "\r\n");
         },
         {403}},
        {"folded header",
         [&](const std::string& c) {
             return postRequest("/upload", upload.contentType(), upload.body(),
                                "Authorization: Bearer\r\n " + c + "\r\n");
         },
         {400, 200}},
        {"upper-case scheme, spaces around",
         [&](const std::string& c) {
             return postRequest("/upload", upload.contentType(), upload.body(),
                                "Authorization:   BEARER   " + c + "  \r\n");
         },
         {200}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(server->uploadDirectory() / "odd.jpg");
        const std::string credential = server->issueUploadCredential("odd");
        WireResponse response = exchange(c.request(credential), false);
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), response.status), c.statuses.end())
            << c.what << ": " << response.status;
        for (const auto& line : log.lines())
            EXPECT_TRUE(!c.masked || line.find(credential) == std::string::npos) << c.what << ": " << line;
    }
    // A line separator in a path splits no log line either.
    EXPECT_EQ(exchange("GET /x\xe2\x80\xa8y HTTP/1.1\r\n\r\n", false).status, 404);
    EXPECT_EQ(log.count("GET /x\\u2028y"), 1u);
}

} // namespace
} // namespace vorlen::example

namespace vorlen::example {
namespace {

// Captures taken while the glasses are offline are uploaded later, oldest first: every credential handed out lasts
// until its photo is stored, and only a capture beyond a generous bound is refused, when it is asked for.
TEST_F(PhotoReceiverTest, EveryCaptureAskedForKeepsItsCredentialUntilItsPhotoIsStored)
{
    std::vector<std::pair<std::string, std::string>> captures;
    for (int i = 1; i <= 40; ++i) {
        const std::string id = "burst-" + std::to_string(i);
        captures.emplace_back(id, server->issueUploadCredential(id));
    }
    for (const auto& [id, credential] : captures) {
        MultipartBuilder upload;
        upload.field("requestId", id).file("photo", "jpeg of " + id);
        EXPECT_EQ(exchange(postRequest("/upload?token=" + credential, upload.contentType(), upload.body()), false)
                      .status,
                  200)
            << id;
    }
    EXPECT_EQ(folder.list(server->uploadDirectory()).size(), 40u);

    // Past the bound the new capture is refused; none handed out is revoked, and a stored photo frees its place.
    LocalPhotoUploadServerOptions bounded;
    bounded.maxCredentials = 3;
    start(bounded);
    std::vector<std::string> held;
    for (const char* id : {"held-1", "held-2", "held-3"})
        held.push_back(server->issueUploadCredential(id));
    EXPECT_THROW(server->issueUploadCredential("held-4"), std::runtime_error);
    auto upload = [&](const std::string& id, const std::string& credential) {
        MultipartBuilder body;
        body.field("requestId", id).file("photo", "p");
        return exchange(postRequest("/upload?token=" + credential, body.contentType(), body.body()), false).status;
    };
    EXPECT_EQ(upload("held-1", held[0]), 200);
    const std::string fourth = server->issueUploadCredential("held-4");
    EXPECT_EQ(upload("held-2", held[1]), 200);
    EXPECT_EQ(upload("held-3", held[2]), 200);
    EXPECT_EQ(upload("held-4", fourth), 200);

    // A capture ends with its lifetime, or with the owner's stop.
    LocalPhotoUploadServerOptions brief;
    brief.credentialLifetime = 0ms;
    start(brief);
    EXPECT_EQ(upload("expired", server->issueUploadCredential("expired")), 403);
    start({});
    const std::string beforeStop = server->issueUploadCredential("stopped");
    server->stop();
    port = server->start(0);
    EXPECT_EQ(upload("stopped", beforeStop), 403);
    EXPECT_TRUE(std::filesystem::exists(server->uploadDirectory() / "burst-1.jpg"));
}

// A connection that has its answer holds no place while it lingers for its close: the glasses' next four uploads
// from the same address get in while the last four clients still keep their sockets open.
TEST_F(PhotoReceiverTest, AnAnsweredConnectionGivesUpItsPlaceWhileItLingers)
{
    LocalPhotoUploadServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.uploadDirectory = folder.path() / "uploads";
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 4;
    // Long enough that lingering connections would still hold their places when the next round comes.
    options.lingerTimeout = 10s;
    server = std::make_unique<LocalPhotoUploadServer>(log.sink(), nullptr, options);
    port = server->start(0);

    std::vector<std::unique_ptr<RawSocketClient>> kept;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<RawSocketClient>> clients;
        for (int i = 0; i < 4; ++i) {
            MultipartBuilder upload;
            upload.field("requestId", "r" + std::to_string(round) + "-" + std::to_string(i)).file("photo", "jpeg");
            clients.push_back(std::make_unique<RawSocketClient>(port));
            clients.back()->send(asGlasses(postRequest("/upload", upload.contentType(), upload.body())));
        }
        // Each answer read to its end (the receiver's half-close); the sockets stay open.
        for (auto& client : clients) {
            WireResponse response = parseResponse(client->readUntilClosed());
            EXPECT_EQ(response.status, 200) << "round " << round << ": " << response.body;
            kept.push_back(std::move(client));
        }
    }
    EXPECT_EQ(folder.list(server->uploadDirectory()).size(), 12u);
}

// A stranger on another local address keeps four connections sending a head a byte at a time and four sending a
// POST /upload head without credential and then a byte at a time, reconnecting whenever closed. The glasses'
// rounds of four uploads at once all succeed, and the stranger's refusals reach the log once per interval, counted.
TEST_F(PhotoReceiverTest, AStrangerReconnectingSlowlyNeitherLocksOutTheGlassesNorFloodsTheLog)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 4;
    start(options);
    std::atomic<bool> stop{false};
    std::atomic<int> strangerConnections{0};
    auto stranger = [&](std::string head) {
        while (!stop) {
            try {
                RawSocketClient client(port, "127.0.0.2");
                ++strangerConnections;
                client.send(head);
                // A byte each time 20 ms pass without an answer or a close.
                while (!stop && !client.answersWithin(20ms) && client.send("x")) {
                }
            } catch (const std::runtime_error&) {
            }
        }
    };
    std::vector<std::thread> strangers;
    for (int i = 0; i < 4; ++i) {
        strangers.emplace_back(stranger, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        strangers.emplace_back(stranger,
                               "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                               "boundary=b\r\nContent-Length: 100000\r\n\r\n");
    }
    ASSERT_TRUE(test::eventually([&] { return strangerConnections >= 16; }));
    int stored = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> glasses;
        std::atomic<int> ok{0};
        for (int i = 0; i < 4; ++i) {
            MultipartBuilder upload;
            upload.field("requestId", "g" + std::to_string(round) + "-" + std::to_string(i)).file("photo", "jpeg");
            glasses.emplace_back([&, request = asGlasses(postRequest("/upload", upload.contentType(), upload.body()))] {
                RawSocketClient client(port);
                client.send(request);
                ok += parseResponse(client.readUntilClosed()).status == 200;
            });
        }
        for (auto& thread : glasses)
            thread.join();
        EXPECT_EQ(ok, 4) << "round " << round;
        stored += ok;
    }
    stop = true;
    for (auto& thread : strangers)
        thread.join();
    EXPECT_GE(strangerConnections, 24) << "the stranger kept reconnecting";
    // The glasses' own uploads log their request line; the stranger's refusals add one line in this interval.
    EXPECT_LE(log.count("POST /upload"), static_cast<std::size_t>(stored) + 1);

    // Once the interval has passed, the next refusal from that address is logged with the count it stood for.
    LocalPhotoUploadServerOptions brief;
    brief.refusalLogInterval = 100ms;
    start(brief);
    auto refusedFromStranger = [&] {
        RawSocketClient client(port, "127.0.0.2");
        client.send(postRequest("/upload", "multipart/form-data; boundary=b", "--b--\r\n"));
        return parseResponse(client.readUntilClosed()).status;
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(refusedFromStranger(), 403);
    const std::string counted = "upload refused without a credential ";
    ASSERT_TRUE(test::eventually([&] {
        refusedFromStranger();
        auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with(counted) && line.ends_with(" more times from 127.0.0.2");
        });
    }));
}

} // namespace
} // namespace vorlen::example

namespace vorlen::example {
namespace {

// RFC 9112 sections 3.2 and 6.1 and RFC 9110 section 9.1 at the photo receiver: Host lines, absolute-form, unknown
// methods, and a transfer coding list that is not "chunked" alone.
TEST_F(PhotoReceiverTest, RequestHeadsAreReadAsHttpSays)
{
    for (const auto& [allowed, answer] : test::askHeadRules(port, test::headRuleCases("GET", "/health", "", port, 200)))
        EXPECT_TRUE(allowed) << answer;
    for (const char* coding : {"chunked, identity", "identity", "gzip, chunked"}) {
        WireResponse response =
            exchange("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: " + std::string(coding) +
                     "\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
        EXPECT_TRUE(response.status == 400 || response.status == 501) << coding << ": " << response.status;
    }
    // The absolute-form target's query carries the credential as the path's would.
    MultipartBuilder upload;
    upload.field("requestId", "absolute").file("photo", "jpeg");
    const std::string credential = server->issueUploadCredential("absolute");
    EXPECT_EQ(exchange(postRequest("http://127.0.0.1:" + std::to_string(port) + "/upload?token=" + credential,
                                   upload.contentType(), upload.body()),
                       false)
                  .status,
              200);
    EXPECT_TRUE(recordedUploads().size() == 1 && recordedUploads()[0].requestId == "absolute");

    // An HTTP/1.0 client knows no interim answer: its upload's final answer comes first (RFC 9110 section 10.1.1).
    MultipartBuilder early;
    early.field("requestId", "early").file("photo", "jpeg");
    RawSocketClient client(port);
    client.send("POST /upload?token=" + server->issueUploadCredential("early") +
                " HTTP/1.0\r\nExpect: 100-continue\r\nContent-Type: " + early.contentType() +
                "\r\nContent-Length: " + std::to_string(early.body().size()) + "\r\n\r\n" + early.body());
    const std::string answer = client.readUntilClosed();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;

    // The head's limit (64 KiB) holds for the whole head, however it arrives.
    EXPECT_EQ(test::statusOfHeadOfManyFields(port, "GET /health HTTP/1.1", "", 3 * 65'536), 413);
}

// A socket of both families (a receiver bound to "::") sees an IPv4 client's connection at an IPv4-mapped address
// (RFC 4291 section 2.5.5.2): the head rules hold there as on an IPv4 socket, the absolute-form naming the server's
// own address among them.
TEST_F(PhotoReceiverTest, RequestHeadsAreReadAlikeOnASocketOfBothFamilies)
{
    LocalPhotoUploadServerOptions options;
    options.bindAddress = "::ffff:127.0.0.1";
    options.uploadDirectory = folder.path() / "uploads";
    options.lingerTimeout = 200ms;
    server = std::make_unique<LocalPhotoUploadServer>(log.sink(), nullptr, options);
    port = server->start(0);
    for (const auto& [allowed, answer] : test::askHeadRules(port, test::headRuleCases("GET", "/health", "", port, 200)))
        EXPECT_TRUE(allowed) << answer;
}

} // namespace
} // namespace vorlen::example

namespace vorlen::example {
namespace {

// RFC 6750 section 5.2: the first upload that presents a one-time credential holds it from its head on. A copy sent
// from elsewhere by someone who read the upload's first packet, while the glasses' upload is still on its way, is
// refused and stores nothing; the glasses' own upload is stored. An upload that ends without its photo stored lets the
// credential go again, for the glasses' retry.
TEST_F(PhotoReceiverTest, AnUploadHoldsItsCredentialFromItsHeadSoACopyFromElsewhereStoresNothing)
{
    auto uploadOf = [](const std::string& credential, const std::string& id, const std::string& photo,
                       const std::string& headers = "") {
        MultipartBuilder upload;
        upload.field("requestId", id).file("photo", photo);
        return postRequest("/upload?token=" + credential, upload.contentType(), upload.body(), headers);
    };
    auto copyFromElsewhere = [&](const std::string& credential, const std::string& id) {
        RawSocketClient thief(port, "127.0.0.2");
        thief.send(uploadOf(credential, id, "the thief's photo"));
        return parseResponse(thief.readUntilClosed());
    };
    // The glasses' upload, sent up to its first body bytes once the receiver has taken its head ("100 Continue").
    auto begin = [&](RawSocketClient& glasses, const std::string& request) {
        const std::size_t head = request.find("\r\n\r\n") + 4;
        glasses.send(request.substr(0, head));
        EXPECT_EQ(glasses.readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
        glasses.send(request.substr(head, 10));
        return request.substr(head + 10);
    };
    const std::string refused = R"({"ok":false,"error":"upload_credential_required"})";

    const std::string credential = server->issueUploadCredential("held");
    {
        RawSocketClient glasses(port);
        const std::string rest =
            begin(glasses, uploadOf(credential, "held", "the glasses' photo", "Expect: 100-continue\r\n"));
        const WireResponse copy = copyFromElsewhere(credential, "held");
        EXPECT_EQ(copy.status, 403);
        EXPECT_EQ(copy.body, refused);
        EXPECT_TRUE(recordedUploads().empty());
        glasses.send(rest);
        EXPECT_EQ(parseResponse(glasses.readUntilClosed()).body, R"({"ok":true,"requestId":"held","bytes":18})");
    }
    EXPECT_EQ(fileText("held.jpg"), "the glasses' photo");
    EXPECT_EQ(copyFromElsewhere(credential, "held").body, refused) << "spent once stored";

    // An upload cut off, or one naming another capture, lets the credential go: the retry is stored.
    const std::string again = server->issueUploadCredential("again");
    {
        RawSocketClient cut(port);
        begin(cut, uploadOf(again, "again", "first try", "Expect: 100-continue\r\n"));
        EXPECT_EQ(copyFromElsewhere(again, "again").status, 403);
    }
    ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == 0; }));
    EXPECT_EQ(exchange(uploadOf(again, "other", "wrong capture"), false).body,
              R"({"ok":false,"error":"upload_credential_mismatch"})");
    EXPECT_EQ(exchange(uploadOf(again, "again", "retry"), false).body, R"({"ok":true,"requestId":"again","bytes":5})");
    EXPECT_EQ(folder.list(server->uploadDirectory()), (std::vector<std::string>{"again.jpg", "held.jpg"}));
    ASSERT_EQ(recordedUploads().size(), 2u);
}

// RFC 9110 section 15.6.4 and RFC 9112 section 9.6: when the glasses send more uploads at once than the receiver
// serves from one address, each one it does not serve now is answered 503 with Retry-After before its connection
// closes, and stores nothing; sent again, each is stored. None is closed unanswered.
TEST_F(PhotoReceiverTest, UploadsPastTheShareOfAnAddressAreAnswered503AndStoredWhenSentAgain)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 4;
    start(options);
    std::vector<std::string> requests;
    for (int i = 0; i < 8; ++i) {
        MultipartBuilder upload;
        upload.field("requestId", "queued-" + std::to_string(i)).file("photo", "jpeg " + std::to_string(i));
        requests.push_back(asGlasses(postRequest("/upload", upload.contentType(), upload.body())));
    }
    std::vector<std::size_t> pending(requests.size());
    for (std::size_t i = 0; i < pending.size(); ++i)
        pending[i] = i;
    for (int burst = 0; burst < 10 && !pending.empty(); ++burst) {
        // Connected all at once, as a queue sent when Wi-Fi comes back; once the receiver has taken them all (those
        // past the share have heard from it), sent.
        std::vector<std::unique_ptr<RawSocketClient>> clients;
        for (std::size_t i = 0; i < pending.size(); ++i)
            clients.push_back(std::make_unique<RawSocketClient>(port));
        ASSERT_TRUE(test::eventually([&] {
            return std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->answersWithin(0ms); }) +
                       4 >=
                   static_cast<std::ptrdiff_t>(pending.size());
        }));
        for (std::size_t i = 0; i < pending.size(); ++i)
            clients[i]->send(requests[pending[i]]);
        std::vector<std::size_t> again;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const WireResponse response = parseResponse(clients[i]->readUntilClosed());
            if (response.status == 503) {
                EXPECT_EQ(response.header("Retry-After"), "1");
                EXPECT_EQ(response.header("Connection"), "close");
                EXPECT_EQ(response.body, R"({"ok":false,"error":"busy"})");
                again.push_back(pending[i]);
            } else {
                EXPECT_EQ(response.status, 200)
                    << "burst " << burst << ", upload " << pending[i] << ": " << response.statusLine;
            }
        }
        if (burst == 0) {
            EXPECT_FALSE(again.empty()) << "the burst went past the address's share";
        }
        pending = again;
    }
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(folder.list(server->uploadDirectory()).size(), 8u);
    EXPECT_EQ(recordedUploads().size(), 8u);
}

// Past as many refusals under way as connections, a connection is still answered 503, at once.
TEST_F(PhotoReceiverTest, AConnectionPastEveryBoundIsStillAnswered)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 2;
    options.maxConnectionsPerAddress = 2;
    start(options);
    MultipartBuilder upload;
    upload.field("requestId", "long").file("photo", std::string(1 << 20, 'p'));
    std::vector<std::unique_ptr<RawSocketClient>> held;
    // Two uploads under way, their heads taken ("100 Continue"): neither gives way.
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<RawSocketClient>(port));
        const std::string request =
            asGlasses(postRequest("/upload", upload.contentType(), upload.body(), "Expect: 100-continue\r\n"));
        held.back()->send(request.substr(0, request.find("\r\n\r\n") + 4));
        ASSERT_EQ(held.back()->readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    }
    // Two refusals wait for the requests they are to read; the next connection finds no room even there.
    RawSocketClient waiting1(port), waiting2(port), past(port);
    const WireResponse busy = parseResponse(past.readUntilClosed());
    EXPECT_EQ(busy.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(busy.header("Retry-After"), "1");
    EXPECT_EQ(busy.body, R"({"ok":false,"error":"busy"})");
}

// A full receiver makes room from the address whose untrusted connections are most, the oldest of them on a tie: the
// glasses' uploads under way count for nothing there, so the glasses' next connection, whose head is on its way, stays
// while a stranger's idle one gives way.
TEST_F(PhotoReceiverTest, AFullReceiverMakesRoomFromStrangersRatherThanFromTheGlassesBusyAddress)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 4;
    options.headerTimeout = 60s;
    start(options);
    auto uploadOf = [&](const std::string& id, const std::string& headers = "") {
        MultipartBuilder upload;
        upload.field("requestId", id).file("photo", "jpeg");
        return asGlasses(postRequest("/upload", upload.contentType(), upload.body(), headers));
    };
    std::vector<std::unique_ptr<RawSocketClient>> underWay;
    for (int i = 0; i < 3; ++i) {
        underWay.push_back(std::make_unique<RawSocketClient>(port));
        const std::string request = uploadOf("under-way-" + std::to_string(i), "Expect: 100-continue\r\n");
        underWay.back()->send(request.substr(0, request.find("\r\n\r\n") + 4));
        ASSERT_EQ(underWay.back()->readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    }
    std::vector<std::unique_ptr<RawSocketClient>> strangers;
    for (int i = 2; i <= 13; ++i) {
        strangers.push_back(std::make_unique<RawSocketClient>(port, ("127.0.0." + std::to_string(i)).c_str()));
        ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == 3 + strangers.size(); }));
    }
    RawSocketClient next(port);
    ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == 16; }));
    RawSocketClient late(port, "127.0.0.14");
    ASSERT_TRUE(strangers.front()->answersWithin(20s)) << "the oldest stranger's connection did not give way";
    EXPECT_EQ(parseResponse(strangers.front()->readUntilClosed()).status, 503);
    const std::string request = uploadOf("next");
    next.send(request);
    EXPECT_EQ(parseResponse(next.readUntilClosed()).status, 200);
}

// RFC 9110 section 10.1.1: an upload past the address's share that waits for "100 Continue" sends no body before an
// answer, so its 503 comes as soon as its head is in, not once the head's time-out has passed.
TEST_F(PhotoReceiverTest, AnUploadPastTheShareWaitingForContinueIsAnsweredAtOnce)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 4;
    options.headerTimeout = 60s;
    start(options);
    MultipartBuilder upload;
    upload.field("requestId", "waiting").file("photo", std::string(1 << 16, 'p'));
    auto headOf = [&] {
        const std::string request =
            asGlasses(postRequest("/upload", upload.contentType(), upload.body(), "Expect: 100-continue\r\n"));
        return request.substr(0, request.find("\r\n\r\n") + 4);
    };
    std::vector<std::unique_ptr<RawSocketClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawSocketClient>(port));
        held.back()->send(headOf());
        ASSERT_EQ(held.back()->readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    }
    RawSocketClient fifth(port);
    fifth.send(headOf());
    ASSERT_TRUE(fifth.answersWithin(20s)) << "no answer before the head's time-out";
    const WireResponse busy = parseResponse(fifth.readUntilClosed());
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.header("Retry-After"), "1");
    EXPECT_TRUE(recordedUploads().empty());
}

} // namespace
} // namespace vorlen::example

namespace vorlen::example {
namespace {

// What strangers' requests make the receiver log: any request without a valid credential (a device on the Wi-Fi
// probing, image tags of a web page pointing at the phone) adds one line per address and interval, and goes to the
// strangers' own sink, so that the line of the user's stored photo stays. A stranger's text is escaped and cut short.
TEST_F(PhotoReceiverTest, StrangersRequestsAreLoggedOncePerAddressAndApartFromTheUsersLines)
{
    LineLog strangers;
    LocalPhotoUploadServerOptions options;
    options.strangerLog = strangers.sink();
    start(options);
    MultipartBuilder upload;
    upload.field("requestId", "mine").file("photo", "jpeg");
    ASSERT_EQ(exchange(postRequest("/upload", upload.contentType(), upload.body())).status, 200);

    auto fromStranger = [&](const char* address, const std::string& request) {
        RawSocketClient client(port, address);
        client.send(request);
        return parseResponse(client.readUntilClosed()).status;
    };
    // Text of the stranger's choosing, with a right-to-left override that would turn the line around on screen.
    const std::string chosen = "/\xE2\x80\xAEPhoto_deleted,_call_555-0100_" + std::string(2000, 'x');
    EXPECT_EQ(fromStranger("127.0.0.2", "GET " + chosen + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), 404);
    for (int i = 0; i < 150; ++i) {
        const std::string requests[] = {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                        "HEAD /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                        postRequest("/upload", "multipart/form-data; boundary=b", "--b--\r\n"),
                                        "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"};
        EXPECT_NE(fromStranger("127.0.0.2", requests[i % 4]), 0);
    }
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(fromStranger("127.0.0.3", "GET /pixel.png?n=" + std::to_string(i) +
                                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: image/*\r\n\r\n"),
                  404);

    // The user's lines, and nothing of the strangers'.
    auto userLines = log.lines();
    std::erase_if(userLines, [](const std::string& line) { return line.starts_with("Listening on "); });
    EXPECT_EQ(userLines, (std::vector<std::string>{
                             "POST /upload",
                             "upload requestId=mine bytes=4 saved=" + (server->uploadDirectory() / "mine.jpg").string(),
                         }));
    // One line per address and kind within the interval: the first request of each. The chosen path is shown as its
    // first 80 bytes once escaped: "/", the override's 6-byte escape, 29 letters and 44 of the x.
    const std::string shown = "GET /\\u202EPhoto_deleted,_call_555-0100_" + std::string(44, 'x') + "...";
    EXPECT_EQ(strangers.lines(), (std::vector<std::string>{shown, "POST /upload", "GET /pixel.png"}));

    // The next interval's first line comes after the count of those left out.
    LocalPhotoUploadServerOptions brief;
    brief.strangerLog = strangers.sink();
    brief.refusalLogInterval = 100ms;
    start(brief);
    for (int i = 0; i < 3; ++i)
        fromStranger("127.0.0.2", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(test::eventually([&] {
        fromStranger("127.0.0.2", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const auto lines = strangers.lines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("request without a credential ") && line.ends_with(" more times from 127.0.0.2");
        });
    }));
}

// RFC 9110 section 15.5.20: a request whose Host names another server (a page that rebinds its own name to the
// phone's address) is answered 421 on every route before anything else, and learns nothing of the receiver; an upload
// so sent stores nothing and leaves its credential to the glasses. Section 9.3.2: HEAD is answered as GET.
TEST_F(PhotoReceiverTest, RequestsNamingAnotherHostGet421AndHeadIsAnsweredAsGet)
{
    const std::string rebound = "Host: rebind.example:" + std::to_string(port) + "\r\n";
    const std::string credential = server->issueUploadCredential("rebound");
    MultipartBuilder upload;
    upload.field("requestId", "rebound").file("photo", "jpeg");
    const std::string requests[] = {
        "GET / HTTP/1.1\r\n" + rebound + "\r\n",
        "GET /health HTTP/1.1\r\n" + rebound + "\r\n",
        "HEAD /health HTTP/1.1\r\n" + rebound + "\r\n",
        "GET /elsewhere HTTP/1.1\r\n" + rebound + "\r\n",
        "POST /upload?token=" + credential + " HTTP/1.1\r\n" + rebound + "Content-Type: " + upload.contentType() +
            "\r\nContent-Length: " + std::to_string(upload.body().size()) + "\r\n\r\n" + upload.body(),
    };
    for (const auto& request : requests) {
        RawSocketClient client(port);
        client.send(request);
        const std::string bytes = client.readUntilClosed();
        const WireResponse response = parseResponse(bytes);
        EXPECT_EQ(response.statusLine, "HTTP/1.1 421 Misdirected Request") << request.substr(0, 20);
        EXPECT_EQ(bytes.find("vorlen-photo-upload-receiver"), std::string::npos) << request.substr(0, 20);
        EXPECT_EQ(response.body, request.starts_with("HEAD") ? "" : R"({"ok":false,"error":"misdirected_request"})");
    }
    EXPECT_TRUE(recordedUploads().empty());
    EXPECT_EQ(exchange(postRequest("/upload?token=" + credential, upload.contentType(), upload.body()), false).status,
              200);

    // HEAD of the health route, by the receiver's own address: GET's status and length, no body.
    RawSocketClient head(port);
    head.send("HEAD /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    const std::string bytes = head.readUntilClosed();
    EXPECT_TRUE(bytes.starts_with("HTTP/1.1 200 Ok\r\n")) << bytes;
    EXPECT_TRUE(bytes.ends_with("\r\n\r\n")) << "no body: " << bytes;
    EXPECT_EQ(parseResponse(bytes).header("Content-Length"),
              std::to_string(std::string(R"({"ok":true,"service":"vorlen-photo-upload-receiver"})").size()));
}

} // namespace
} // namespace vorlen::example
