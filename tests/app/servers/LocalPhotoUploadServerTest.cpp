/*
 * Sends hand-written HTTP requests over loopback sockets to a running photo receiver and checks
 * the bytes that come back, the log lines and the uploads recorded. The tests share the fixture's
 * server and port, and each start on port 0 can pick another port, so port has to be set again
 * before the next client connects. Requests are raw text so that malformed heads, partial bodies
 * and the order of interim and final answers can be tested. Refusals are checked twice where it
 * matters: by the answer, and by no upload being recorded.
 */
#include "servers/LocalPhotoUploadServer.hpp"

#include "PhotoReceiverFixture.hpp"

namespace vorlen::example {
namespace {

TEST_F(PhotoReceiverTest, AnswersEachRouteAndRefusalWithItsJsonBody)
{
    // A well-formed multipart body with no file part: it gets past the boundary check and fails
    // only for want of a photo. The content type and the body come from one builder, so that the
    // boundary in the header is the one in the body.
    const MultipartBuilder textOnly = MultipartBuilder().field("requestId", "r1");
    struct Case {
        const char* what;
        std::string request;
        std::string statusLine;
        std::string body;
        // Rows that leave this out expect the body on the wire; only the HEAD row sets it.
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
        // Exactly three headers, in a fixed order, so adding one to the receiver's answers breaks
        // this test. The assertion stops the test before the indexing below could run past the
        // end.
        ASSERT_EQ(response.headers.size(), 3u) << c.what;
        EXPECT_EQ(response.headers[0], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
        EXPECT_EQ(response.headers[1].first, "Content-Length");
        // The length is that of the full body even when none is sent: the HEAD row expects 52 with
        // an empty body.
        EXPECT_EQ(response.headers[1].second, std::to_string(c.body.size()));
        EXPECT_EQ(response.headers[2], (std::pair<std::string, std::string>{"Connection", "close"}));
        EXPECT_EQ(response.rest, "") << c.what;
    }
    EXPECT_TRUE(recordedUploads().empty());
    // The two are the row with a query and the lower-case row, so the method is logged in upper
    // case. The /Health row does not count, as the path keeps its case.
    EXPECT_EQ(log.count("GET /health"), 2u);
    EXPECT_EQ(log.count("HEAD /"), 1u);
}

// With one byte per send, line ends and the multipart boundary can be split between reads, so the
// receiver has to gather the request across them. The photo "tiny photo" gives the 10 bytes in the
// answer.
TEST_F(PhotoReceiverTest, RequestInOneByteSegmentsIsHandledOnce)
{
    MultipartBuilder upload;
    upload.field("requestId", "slow").file("photo", "tiny photo");
    RawSocketClient client(port);
    ASSERT_TRUE(client.sendInPieces(asGlasses(postRequest("/upload", upload.contentType(), upload.body())), 1));
    std::string bytes = client.readUntilClosed();
    WireResponse response = parseResponse(bytes);
    EXPECT_EQ(response.body, R"({"ok":true,"requestId":"slow","bytes":10})");
    // Nothing follows the first answer, so the request was not answered a second time.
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
    // The position found is where the blank line's four characters begin; adding 4 keeps them in
    // the header part, and the body starts right after.
    const std::size_t headerSize = request.find("\r\n\r\n") + 4;

    RawSocketClient client(port);
    client.send(request.substr(0, headerSize));
    // The interim answer is 25 bytes: 21 for the status line and 4 for the two line ends. It is
    // read before the body is sent, so a receiver that waited for the body first would fail here.
    EXPECT_EQ(client.readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send(request.substr(headerSize));
    WireResponse response = parseResponse(client.readUntilClosed());
    EXPECT_EQ(response.body, R"({"ok":true,"requestId":"cont","bytes":5})");

    // Header and body together: the interim answer still comes first, and once.
    MultipartBuilder second;
    second.field("requestId", "cont2").file("photo", "photo");
    RawSocketClient together(port);
    // The header name is in lower case, and the expectation stands in upper case as the second
    // item of a list, so it has to be matched without regard to case and item by item.
    together.send(
        asGlasses(postRequest("/upload", second.contentType(), second.body(), "expect: x, 100-CONTINUE\r\n")));
    std::string bytes = together.readUntilClosed();
    ASSERT_TRUE(bytes.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 Ok\r\n")) << bytes;
    // The first "100 Continue" starts at index 9, after "HTTP/1.1 ", so a search from 10 passes
    // over it and finds only a repeat.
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
    // The client's constructor throws when it cannot connect. The braces matter: with parentheses
    // the statement could be read as declaring a variable named first.
    EXPECT_THROW(RawSocketClient{first}, std::runtime_error);
    EXPECT_EQ(exchange("GET /health HTTP/1.1\r\n\r\n").status, 200);

    // A port another socket holds.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays zero, so the system picks a free one, and getsockname below reads back which.
    // A fixed number might already be in use on the test machine.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t taken = ntohs(address.sin_port);
    try {
        server->start(taken);
        // Records the failure without leaving the test, so the holder socket is still closed
        // below.
        ADD_FAILURE() << "start on a taken port returned";
    } catch (const LocalPhotoUploadServerError& e) {
        EXPECT_EQ(e.kind(), LocalPhotoUploadServerError::Kind::listenerFailed);
        EXPECT_EQ(std::string(e.what()),
                  "Photo receiver failed to listen on port " + std::to_string(taken) + ": Address already in use");
    }
    ::close(holder);
    // The failed start has also ended the earlier listener: port still holds the number that
    // answered before, and it now refuses connections.
    EXPECT_FALSE(server->running());
    EXPECT_THROW(RawSocketClient{port}, std::runtime_error);

    // Stopping a receiver that is not running has to be harmless, once or twice, and must not
    // prevent a later start.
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
    // The parent of this path is a regular file, so the folder cannot be created whatever rights
    // the test runs with. The constructor accepts the path; the error comes only from start.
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
    // Only the last part of the path is compared, since the caches folder above it depends on the
    // machine.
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
    // The header is 237 bytes, so at 20 ms a byte it would take over 4 seconds. No single gap
    // comes near 300 ms, which means that the limit has to cover the header as a whole and not
    // restart with each byte.
    for (char c : header) {
        // Stops as soon as an answer is waiting. Writing on to a connection the receiver has
        // closed could bring a reset, and the answer would be lost.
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
    // The header is complete, but the body is 10 bytes short of its Content-Length and no more
    // comes, so it is the body's timeout that ends this request. The unfinished photo must not be
    // recorded.
    stalled.send(request.substr(0, request.size() - 10));
    EXPECT_EQ(parseResponse(stalled.readUntilClosed()).body, R"({"ok":false,"error":"request_timeout"})");
    EXPECT_TRUE(recordedUploads().empty());
}

TEST_F(PhotoReceiverTest, ARefusedUploadReadsItsAnswerInsteadOfAReset)
{
    LocalPhotoUploadServerOptions options;
    options.maxConnections = 4;
    // All clients here come from the one loopback address, so a lower limit per address would be
    // reached before the total.
    options.maxConnectionsPerAddress = 4;
    start(options);
    MultipartBuilder upload;
    upload.field("requestId", "busy").file("photo", std::string(1 << 20, 'p'));
    const std::string request = postRequest("/upload", upload.contentType(), upload.body());

    // Four uploads under way, each with its credential: none of them gives way.
    std::vector<std::unique_ptr<RawSocketClient>> holding;
    for (int i = 0; i < 4; ++i) {
        holding.push_back(std::make_unique<RawSocketClient>(port));
        // The first 4096 bytes hold the header and only the start of a body of over 1 MiB. The
        // rest is never sent, so each connection keeps its place.
        holding.back()->send(asGlasses(request).substr(0, 4096));
    }
    // Connections are accepted on the receiver's side in its own time. Without this wait the fifth
    // client could arrive while a place is still free.
    ASSERT_TRUE(test::eventually([&] { return server->connectionCount() == 4; }));
    RawSocketClient refused(port);
    // The whole body must go out although the request is refused. Closing a socket with unread
    // data makes TCP send a reset, which can destroy the 503 before the client reads it, so the
    // receiver has to go on taking in what it refuses.
    EXPECT_TRUE(refused.send(asGlasses(request)));
    WireResponse busy = parseResponse(refused.readUntilClosed());
    EXPECT_EQ(busy.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(busy.body, R"({"ok":false,"error":"busy"})");
    EXPECT_TRUE(recordedUploads().empty());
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
        // Either status will do: 400 for a body whose end cannot be told, 501 for a coding the
        // receiver does not implement. "chunked" alone is answered 411 instead, as the table in
        // the first test shows.
        EXPECT_TRUE(response.status == 400 || response.status == 501) << coding << ": " << response.status;
    }
    // The absolute-form target's query carries the credential as the path's would.
    MultipartBuilder upload;
    upload.field("requestId", "absolute").file("photo", "jpeg");
    // The credential is issued for the same request id that the form's requestId field carries.
    const std::string credential = server->issueUploadCredential("absolute");
    EXPECT_EQ(exchange(postRequest("http://127.0.0.1:" + std::to_string(port) + "/upload?token=" + credential,
                                   upload.contentType(), upload.body()),
                       false)
                  .status,
              200);
    // One record in all also shows that none of the requests with odd codings above was stored as
    // an upload.
    EXPECT_TRUE(recordedUploads().size() == 1 && recordedUploads()[0].requestId == "absolute");

    // An HTTP/1.0 client knows no interim answer: its upload's final answer comes first (RFC 9110 section 10.1.1).
    MultipartBuilder early;
    early.field("requestId", "early").file("photo", "jpeg");
    RawSocketClient client(port);
    // Header and body go out together, because this client would have no interim answer to wait
    // for. If the receiver sent one regardless, the answer would start with status 100 and the
    // check below would fail.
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
    // Set by hand because the server is built here directly; left out, the uploads would go to the
    // default folder in the caches.
    options.uploadDirectory = folder.path() / "uploads";
    options.lingerTimeout = 200ms;
    // The new server is constructed before the assignment destroys the old one, so for a moment
    // both exist. Starting on port 0 keeps them from competing for the same port.
    server = std::make_unique<LocalPhotoUploadServer>(log.sink(), nullptr, options);
    port = server->start(0);
    for (const auto& [allowed, answer] : test::askHeadRules(port, test::headRuleCases("GET", "/health", "", port, 200)))
        EXPECT_TRUE(allowed) << answer;
}

} // namespace
} // namespace vorlen::example

namespace vorlen::example {
namespace {

// RFC 9110 section 15.5.20: a request whose Host names another server (a page that rebinds its own name to the
// phone's address) is answered 421 on every route before anything else, and learns nothing of the receiver; an upload
// so sent stores nothing and leaves its credential to the glasses. Section 9.3.2: HEAD is answered as GET.
TEST_F(PhotoReceiverTest, RequestsNamingAnotherHostGet421AndHeadIsAnsweredAsGet)
{
    // The port is the right one and only the name is foreign, so the refusal has to rest on the
    // name.
    const std::string rebound = "Host: rebind.example:" + std::to_string(port) + "\r\n";
    const std::string credential = server->issueUploadCredential("rebound");
    MultipartBuilder upload;
    upload.field("requestId", "rebound").file("photo", "jpeg");
    // The path /elsewhere would be a 404 under the receiver's own name; a 421 here shows that the
    // host is checked before the route. The upload has a valid credential and a complete form, so
    // nothing but its Host can be the cause of its refusal.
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
        // Searches all the bytes received, headers included, for the service name.
        EXPECT_EQ(bytes.find("vorlen-photo-upload-receiver"), std::string::npos) << request.substr(0, 20);
        EXPECT_EQ(response.body, request.starts_with("HEAD") ? "" : R"({"ok":false,"error":"misdirected_request"})");
    }
    // Has to come before the next request, which is accepted and adds a record.
    EXPECT_TRUE(recordedUploads().empty());
    // The same credential and form now succeed, so the refused attempt did not use the credential
    // up. The argument false goes with a request that already carries its token in the target.
    EXPECT_EQ(exchange(postRequest("/upload?token=" + credential, upload.contentType(), upload.body()), false).status,
              200);

    // HEAD of the health route, by the receiver's own address: GET's status and length, no body.
    RawSocketClient head(port);
    head.send("HEAD /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    const std::string bytes = head.readUntilClosed();
    EXPECT_TRUE(bytes.starts_with("HTTP/1.1 200 Ok\r\n")) << bytes;
    // The answer ends with the header's blank line; a JSON body after it would end in a brace.
    EXPECT_TRUE(bytes.ends_with("\r\n\r\n")) << "no body: " << bytes;
    EXPECT_EQ(parseResponse(bytes).header("Content-Length"),
              std::to_string(std::string(R"({"ok":true,"service":"vorlen-photo-upload-receiver"})").size()));
}

} // namespace
} // namespace vorlen::example
