#include "servers/PhotoUploadHandler.hpp"

#include "PhotoReceiverFixture.hpp"

namespace vorlen::example {
namespace {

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

} // namespace
} // namespace vorlen::example
