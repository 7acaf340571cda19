#include "servers/WhipHeaderProxy.hpp"

#include "ServerTestSupport.hpp"
#include "support/HttpFixture.hpp"
#include "support/RawSocketClient.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;
using test::LineLog;
using test::parseResponse;
using test::WireResponse;
using vorlen::test::HttpFixture;
using vorlen::test::RawSocketClient;
using vorlen::test::ScriptedResponse;

// A port nothing listens on: bound once, then closed.
std::uint16_t deadPort()
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor(context, {boost::asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

// The proxy on 127.0.0.1 in front of a loopback fixture standing in for the WHIP server.
class WhipProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend.start();
        start({});
    }

    void start(WhipHeaderProxyOptions options, std::optional<std::uint16_t> backendPort = std::nullopt)
    {
        proxy.reset();
        options.bindAddress = "127.0.0.1";
        options.log = log.sink();
        options.lingerTimeout = 200ms;
        if (options.headerTimeout == 10'000ms)
            options.headerTimeout = 5s;
        proxy = std::make_unique<WhipHeaderProxy>(options);
        port = proxy->start(0, backendPort.value_or(backend.port()));
    }

    // The request as the glasses send it: with the stream's credential, here as a Bearer token.
    std::string withCredential(std::string request) const
    {
        request = test::withHost(request);
        auto lineEnd = request.find("\r\n");
        if (lineEnd == std::string::npos)
            return request;
        return request.substr(0, lineEnd + 2) + "Authorization: Bearer " + proxy->credential() + "\r\n" +
               request.substr(lineEnd + 2);
    }

    WireResponse exchange(const std::string& request, bool asGlasses = true)
    {
        RawSocketClient client(port);
        client.send(asGlasses ? withCredential(request) : test::withHost(request));
        return parseResponse(client.readUntilClosed());
    }

    HttpFixture backend;
    LineLog log;
    std::unique_ptr<WhipHeaderProxy> proxy;
    std::uint16_t port = 0;
};

TEST_F(WhipProxyTest, PostReachesTheServerAsSdpWithNoneOfTheGlassesHeaders)
{
    backend.on(
        "POST", "/whip/endpoint",
        ScriptedResponse{
            201,
            {{"Location", "/whip/resource/abc"}, {"Content-Type", "application/sdp"}, {"Connection", "keep-alive"}},
            "v=0 answer"});
    const std::string offer = "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\n";
    WireResponse response =
        exchange("POST /whip/endpoint?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8190\r\nContent-Type: "
                 "Application/SDP; charset=utf-8\r\nX-Vorlen-Proxy-Secret: forged\r\nContent-Length: " +
                 std::to_string(offer.size()) + "\r\n\r\n" + offer);

    ASSERT_EQ(backend.requestCount(), 1u);
    auto seen = backend.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/whip/endpoint?x=1");
    EXPECT_EQ(seen.body, offer);
    EXPECT_EQ(seen.header("Content-Type"), "application/sdp");
    // The receiver asks for the same credential, and learns the glasses' own address (the only one whose ICE
    // candidates it uses) beside the secret that only the proxy has.
    EXPECT_EQ(seen.header("Authorization"), "Bearer " + proxy->credential());
    EXPECT_EQ(seen.header("X-Forwarded-For"), "127.0.0.1");
    const auto secret = seen.header("X-Vorlen-Proxy-Secret").value_or("");
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_NE(secret, "forged");
    EXPECT_NE(secret, proxy->credential());
    EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(backend.port()));

    EXPECT_EQ(response.statusLine, "HTTP/1.1 201 Created");
    EXPECT_EQ(response.header("Location"), "/whip/resource/abc");
    EXPECT_EQ(response.header("Content-Type"), "application/sdp");
    EXPECT_EQ(response.header("Content-Length"), "10");
    EXPECT_EQ(response.body, "v=0 answer");
    int connectionHeaders = 0;
    for (const auto& [name, value] : response.headers)
        connectionHeaders += name == "Connection";
    EXPECT_EQ(connectionHeaders, 1);
    EXPECT_EQ(response.header("Connection"), "close");
    EXPECT_TRUE(log.waitForPrefix("[WHIP-PROXY] POST /whip/endpoint?x=1 -> http://127.0.0.1:" +
                                  std::to_string(backend.port()) + "/whip/endpoint?x=1"));
}

TEST_F(WhipProxyTest, OnlyRequestsWithTheCredentialOfThisStartAreForwarded)
{
    backend.on("POST", "/whip/endpoint", ScriptedResponse::text(201, "answer"));
    backend.on("DELETE", "/whip/endpoint/s1", ScriptedResponse::text(200, "gone"));
    const std::string credential = proxy->credential();
    ASSERT_EQ(credential.size(), 32u) << "128 bits in hex";
    EXPECT_EQ(proxy->endpointPath(), "/whip/endpoint?token=" + credential);
    const std::string offer = "\r\nContent-Type: application/sdp\r\nContent-Length: 3\r\n\r\nv=0";
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"no credential", "POST /whip/endpoint HTTP/1.1" + offer, 401},
        {"wrong token", "POST /whip/endpoint?token=" + std::string(32, '0') + " HTTP/1.1" + offer, 401},
        {"token cut short", "POST /whip/endpoint?token=" + credential.substr(1) + " HTTP/1.1" + offer, 401},
        {"token in another parameter", "POST /whip/endpoint?x=" + credential + " HTTP/1.1" + offer, 401},
        {"wrong bearer", "POST /whip/endpoint HTTP/1.1\r\nAuthorization: Bearer nope" + offer, 401},
        {"resource without credential", "DELETE /whip/endpoint/s1 HTTP/1.1\r\n\r\n", 401},
        {"resource patch without credential", "PATCH /whip/endpoint/s1 HTTP/1.1" + offer, 401},
        {"token in the query", "POST /whip/endpoint?token=" + credential + " HTTP/1.1" + offer, 201},
        {"bearer token", "POST /whip/endpoint HTTP/1.1\r\nAuthorization: bearer " + credential + offer, 201},
        {"resource with the token", "DELETE /whip/endpoint/s1?token=" + credential + " HTTP/1.1\r\n\r\n", 200},
        // Given twice, it is refused whichever copy is right: another hop might read the other one.
        {"token twice", "POST /whip/endpoint?token=" + credential + "&token=" + credential + " HTTP/1.1" + offer, 401},
        {"a wrong token first", "POST /whip/endpoint?token=x&token=" + credential + " HTTP/1.1" + offer, 401},
        {"query and bearer",
         "POST /whip/endpoint?token=" + credential + " HTTP/1.1\r\nAuthorization: Bearer " + credential + offer, 401},
        {"two bearer headers",
         "POST /whip/endpoint HTTP/1.1\r\nAuthorization: Bearer " + credential + "\r\nAuthorization: Bearer " +
             credential + offer,
         401},
    };
    std::size_t forwarded = 0;
    for (const auto& c : cases) {
        WireResponse response = exchange(c.request, false);
        EXPECT_EQ(response.status, c.status) << c.what;
        if (c.status == 401) {
            EXPECT_EQ(response.header("WWW-Authenticate"), "Bearer") << c.what;
            EXPECT_EQ(response.body, "Unauthorized") << c.what;
        } else {
            ++forwarded;
        }
        EXPECT_EQ(backend.requestCount(), forwarded) << c.what;
    }

    // A new start makes a new credential; the old one no longer opens anything.
    port = proxy->start(0, backend.port());
    EXPECT_NE(proxy->credential(), credential);
    EXPECT_EQ(exchange("POST /whip/endpoint?token=" + credential + " HTTP/1.1" + offer, false).status, 401);
    EXPECT_EQ(backend.requestCount(), forwarded);
}

TEST_F(WhipProxyTest, EachMethodGetsItsContentType)
{
    backend.on("post", "/whip/endpoint", ScriptedResponse::text(201, "lower"));
    backend.on("PATCH", "/whip/resource/1", ScriptedResponse{204, {}, ""});
    backend.on("DELETE", "/whip/resource/1", ScriptedResponse::text(200, "gone"));
    struct Case {
        std::string request;
        int status;
        std::optional<std::string> contentType;
        std::string body;
    } cases[] = {
        {"post /whip/endpoint HTTP/1.1\r\nContent-Type: application/sdp\r\nContent-Length: 5\r\n\r\noffer", 201,
         "application/sdp", "offer"},
        {"PATCH /whip/resource/1 HTTP/1.1\r\nContent-Type: Application/Trickle-ICE-SDPfrag; charset=utf-8\r\n"
         "Content-Length: 9\r\n\r\na=cand:1\n",
         204, "application/trickle-ice-sdpfrag", "a=cand:1\n"},
        {"DELETE /whip/resource/1 HTTP/1.1\r\nContent-Type: application/sdp\r\n\r\n", 200, std::nullopt, ""},
        // Without a Content-Length the body is empty, whatever follows.
        {"post /whip/endpoint HTTP/1.1\r\nContent-Type: application/sdp\r\n\r\nstray bytes", 201, "application/sdp",
         ""},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(exchange(c.request).status, c.status) << c.request;
        ASSERT_TRUE(backend.waitForRequests(index + 1));
        auto seen = backend.requests()[index++];
        EXPECT_EQ(seen.header("Content-Type"), c.contentType) << c.request;
        EXPECT_EQ(seen.body, c.body) << c.request;
        if (c.body.empty()) {
            EXPECT_EQ(seen.header("Content-Length").value_or("0"), "0") << c.request;
        }
    }
    EXPECT_EQ(backend.requests()[0].method, "post");
}

// RFC 9725 sections 4.2 and 4.3.1: the glasses' offer must be application/sdp and their PATCH
// application/trickle-ice-sdpfrag (media types compared as RFC 9110 section 8.3.1 says); others get 415 from the
// proxy and nothing reaches the receiver, whose running session goes on.
TEST_F(WhipProxyTest, OffersAndPatchesOfAnotherMediaTypeGet415AndReachNothing)
{
    backend.on("POST", "/whip/endpoint", ScriptedResponse::text(201, "answer"));
    backend.on("PATCH", "/whip/endpoint/s1", ScriptedResponse{204, {}, ""});
    const std::string offer = "v=0\r\n";
    const std::string fragment = "a=end-of-candidates\r\n";
    struct Case {
        const char* method;
        const char* headers;
        bool forwarded;
    } cases[] = {
        {"POST", "Content-Type: text/plain\r\n", false},
        {"POST", "Content-Type: application/json\r\n", false},
        {"POST", "", false},
        {"POST", "Content-Type: multipart/form-data; boundary=b\r\n", false},
        {"POST", "Content-Type: application/sdpx\r\n", false},
        {"POST", "Content-Type: application/sdp\r\nContent-Type: text/plain\r\n", false},
        {"POST", "Content-Type: APPLICATION/sdp ; charset=utf-8\r\n", true},
        {"PATCH", "Content-Type: text/plain\r\n", false},
        {"PATCH", "", false},
        {"PATCH", "Content-Type: application/sdp\r\n", false},
        {"PATCH", "Content-Type: application/trickle-ice-sdpfrag;charset=utf-8\r\n", true},
    };
    std::size_t forwarded = 0;
    for (const auto& c : cases) {
        const bool post = std::string(c.method) == "POST";
        const std::string body = post ? offer : fragment;
        WireResponse response =
            exchange(std::string(c.method) + (post ? " /whip/endpoint" : " /whip/endpoint/s1") + " HTTP/1.1\r\n" +
                     c.headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        if (c.forwarded) {
            EXPECT_EQ(response.status, post ? 201 : 204) << c.method << " " << c.headers;
            ASSERT_TRUE(backend.waitForRequests(++forwarded));
            EXPECT_EQ(backend.requests().back().header("Content-Type"),
                      post ? "application/sdp" : "application/trickle-ice-sdpfrag");
        } else {
            EXPECT_EQ(response.statusLine, "HTTP/1.1 415 Unsupported Media Type") << c.method << " " << c.headers;
            EXPECT_EQ(response.body, "Unsupported Media Type");
            if (post)
                EXPECT_EQ(response.header("Accept-Post"), "application/sdp") << c.headers;
            else
                EXPECT_EQ(response.header("Accept-Patch"), "application/trickle-ice-sdpfrag") << c.headers;
        }
        EXPECT_EQ(backend.requestCount(), forwarded) << c.method << " " << c.headers;
    }
}

// RFC 9725 section 4.3: the glasses' If-Match reaches the receiver, which matches it against its session's entity
// tag, and an ICE restart's 200 comes back with its ETag, type and fragment.
TEST_F(WhipProxyTest, IfMatchIsPassedOnAndARestartsAnswerComesBack)
{
    backend.on("PATCH", "/whip/endpoint/s1",
               ScriptedResponse{200,
                                {{"ETag", "\"abccd\""}, {"Content-Type", "application/trickle-ice-sdpfrag"}},
                                "a=ice-ufrag:289b\r\na=ice-pwd:0b66f472495ef0ccac7bda65\r\n"});
    backend.on("DELETE", "/whip/endpoint/s1", ScriptedResponse::text(200, "gone"));
    const std::string fragment = "a=ice-ufrag:ysXw\r\na=ice-pwd:vw5LmwG4y/e6dPP/zAP9Gp5k\r\n";
    WireResponse restarted =
        exchange("PATCH /whip/endpoint/s1 HTTP/1.1\r\nIf-Match: *\r\nContent-Type: application/trickle-ice-sdpfrag\r\n"
                 "Content-Length: " +
                 std::to_string(fragment.size()) + "\r\n\r\n" + fragment);
    EXPECT_EQ(restarted.status, 200);
    EXPECT_EQ(restarted.header("ETag"), "\"abccd\"");
    EXPECT_EQ(restarted.header("Content-Type"), "application/trickle-ice-sdpfrag");
    EXPECT_EQ(restarted.body, "a=ice-ufrag:289b\r\na=ice-pwd:0b66f472495ef0ccac7bda65\r\n");
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_EQ(backend.requests()[0].header("If-Match"), "*");

    // Two fields are one list (RFC 9110 section 5.3); a request without one gets none.
    exchange("PATCH /whip/endpoint/s1 HTTP/1.1\r\nIf-Match: \"a\"\r\nIf-Match: \"b\"\r\nContent-Type: "
             "application/trickle-ice-sdpfrag\r\nContent-Length: 0\r\n\r\n");
    exchange("DELETE /whip/endpoint/s1 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(backend.waitForRequests(3));
    EXPECT_EQ(backend.requests()[1].header("If-Match"), "\"a\", \"b\"");
    EXPECT_EQ(backend.requests()[2].header("If-Match"), std::nullopt);
}

// RFC 9112 section 7.1: a chunked body is its chunks' data, extensions and trailers aside; section 6.1: without
// chunked as the last coding the length cannot be known, and both framings at once are refused.
TEST_F(WhipProxyTest, ChunkedBodiesAreReadAsChunksAndOtherCodingsAreRefused)
{
    backend.on("PATCH", "/whip/resource/1", ScriptedResponse{204, {}, ""});
    // Two chunks, sizes in hex worked out by hand: "a=end-of-" (9) and "candidates\r\n" (0xc), an extension and
    // a trailer.
    const std::string fragment = "a=end-of-candidates\r\n";
    const std::string chunked = "PATCH /whip/resource/1 HTTP/1.1\r\nContent-Type: application/trickle-ice-sdpfrag\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n"
                                "9;note=x\r\na=end-of-\r\nc\r\ncandidates\r\n\r\n0\r\nX-Trailer: t\r\n\r\n";
    EXPECT_EQ(exchange(chunked).status, 204);
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_EQ(backend.requests()[0].body, fragment);
    EXPECT_EQ(backend.requests()[0].header("Content-Length"), std::to_string(fragment.size()));

    struct Case {
        const char* what;
        std::string framing;
        std::string statusLine;
    } cases[] = {
        {"chunked not last", "Transfer-Encoding: chunked, identity\r\n", "HTTP/1.1 400 Bad Request"},
        {"identity alone", "Transfer-Encoding: identity\r\n", "HTTP/1.1 400 Bad Request"},
        {"a coding the proxy cannot undo", "Transfer-Encoding: gzip, chunked\r\n", "HTTP/1.1 501 Not Implemented"},
        {"both framings", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        WireResponse response =
            exchange("PATCH /whip/resource/1 HTTP/1.1\r\n" + c.framing + "\r\n5\r\nhello\r\n0\r\n\r\n");
        EXPECT_EQ(response.statusLine, c.statusLine) << c.what;
    }
    EXPECT_EQ(backend.requestCount(), 1u) << "nothing refused reaches the receiver";
}

TEST_F(WhipProxyTest, TheLogNamesEachTargetWithoutItsCredential)
{
    backend.on("DELETE", "/whip/endpoint/s1", ScriptedResponse::text(200, "gone"));
    const std::string credential = proxy->credential();
    EXPECT_EQ(exchange("DELETE /whip/endpoint/s1?token=" + credential + "&session=2 HTTP/1.1\r\n\r\n", false).status,
              200);
    EXPECT_TRUE(log.waitForPrefix("[WHIP-PROXY] DELETE /whip/endpoint/s1?token=hidden&session=2 -> http://127.0.0.1:" +
                                  std::to_string(backend.port()) + "/whip/endpoint/s1?token=hidden&session=2"));
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find(credential), std::string::npos) << line;
    // The receiver gets the credential once: in the query, as the glasses gave it, with no Bearer header beside it.
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_EQ(backend.requests()[0].header("Authorization"), std::nullopt);
}

TEST_F(WhipProxyTest, AnswersOfTheServerPassThroughWithARecomputedLength)
{
    ScriptedResponse chunked{200, {{"X-Trace", "t1"}}, ""};
    chunked.chunks = {"first,", "second"};
    chunked.chunkedEncoding = true;
    backend.on("GET", "/chunked", chunked);
    backend.on("POST", "/refused", ScriptedResponse::text(422, "bad offer"));

    WireResponse plain = exchange("GET /chunked HTTP/1.1\r\n\r\n");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, "first,second");
    EXPECT_EQ(plain.header("Transfer-Encoding"), "");
    EXPECT_EQ(plain.header("X-Trace"), "t1");
    EXPECT_EQ(plain.header("Content-Length"), "12");

    WireResponse refused =
        exchange("POST /refused HTTP/1.1\r\nContent-Type: application/sdp\r\nContent-Length: 1\r\n\r\nx");
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 422 Unprocessable Content");
    EXPECT_EQ(refused.body, "bad offer");
}

TEST_F(WhipProxyTest, RefusalsOfTheProxyItself)
{
    struct Case {
        const char* what;
        std::string request;
        std::string statusLine;
        std::string body;
    } cases[] = {
        {"absolute target", "POST http://198.51.100.7/whip HTTP/1.1\r\nContent-Length: 1\r\n\r\nx",
         "HTTP/1.1 400 Bad Request", "Invalid backend URL"},
        {"asterisk target", "OPTIONS * HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "Invalid backend URL"},
        {"one-word request line", "POST\r\n\r\n", "HTTP/1.1 400 Bad Request", "Incomplete HTTP request"},
        {"peer finished early", "POST /whip/endpoint HTTP/1.1\r\nContent-Le", "HTTP/1.1 400 Bad Request",
         "Incomplete HTTP request"},
        {"body cut short",
         "POST /whip/endpoint HTTP/1.1\r\nContent-Type: application/sdp\r\nContent-Length: 10\r\n\r\nv=0",
         "HTTP/1.1 400 Bad Request", "Incomplete HTTP request"},
        {"body over the limit", "POST /whip/endpoint HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large", "Request too large"},
    };
    for (const auto& c : cases) {
        RawSocketClient client(port);
        client.send(withCredential(c.request));
        client.shutdownSending();
        WireResponse response = parseResponse(client.readUntilClosed());
        EXPECT_EQ(response.statusLine, c.statusLine) << c.what;
        EXPECT_EQ(response.body, c.body) << c.what;
        EXPECT_EQ(response.header("Content-Type"), "") << c.what;
    }
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(WhipProxyTest, BackendFailuresAnswer502)
{
    start({}, deadPort());
    const std::string offer =
        "POST /whip/endpoint HTTP/1.1\r\nContent-Type: application/sdp\r\nContent-Length: 1\r\n\r\nx";
    WireResponse dead = exchange(offer);
    EXPECT_EQ(dead.statusLine, "HTTP/1.1 502 Bad Gateway");
    EXPECT_EQ(dead.body, "Backend WHIP request failed: Could not connect to the server.");

    WhipHeaderProxyOptions shortWait;
    shortWait.backendTimeout = 300ms;
    shortWait.maxBackendBodyBytes = 1024;
    start(shortWait);
    ScriptedResponse silent;
    silent.mode = ScriptedResponse::Mode::neverAnswer;
    backend.on("POST", "/whip/endpoint", silent);
    backend.on("GET", "/large", ScriptedResponse::text(200, std::string(1025, 'l')));

    auto began = std::chrono::steady_clock::now();
    WireResponse late = exchange(offer);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
    EXPECT_EQ(late.body, "Backend WHIP request failed: The request timed out.");

    EXPECT_EQ(exchange("GET /large HTTP/1.1\r\n\r\n").body, "Backend WHIP response too large");
}

// Glasses that hang up while the receiver is slow to answer: the proxy's request to the receiver ends with them,
// well before its own 15 s time-out, whether the receiver is silent, trickles or sends without end.
TEST_F(WhipProxyTest, TheBackendRequestEndsWhenTheGlassesHangUp)
{
    using Mode = ScriptedResponse::Mode;
    struct Case {
        const char* name;
        ScriptedResponse answer;
    };
    const std::vector<Case> cases{
        {"silent", {.mode = Mode::neverAnswer}},
        {"trickling",
         {.status = 201,
          .headers = std::vector<std::pair<std::string, std::string>>(2000, {"X-A", "b"}),
          .pause = 5ms,
          .mode = Mode::trickleHeaders}},
        // A body that goes on past the proxy's time-out, slowly enough to stay below its size limit.
        {"endless", {.chunks = std::vector<std::string>(20000, "x"), .pause = 5ms, .chunkedEncoding = true}},
    };
    const std::string offer =
        "POST /whip/endpoint HTTP/1.1\r\nContent-Type: application/sdp\r\nContent-Length: 1\r\n\r\nx";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.on("POST", "/whip/endpoint", c.answer);
        const auto requests = backend.requestCount();
        const auto closed = backend.closedConnections();
        {
            RawSocketClient client(port);
            client.send(withCredential(offer));
            ASSERT_TRUE(backend.waitForRequests(requests + 1));
            ASSERT_TRUE(
                test::eventually([&] { return backend.bytesWritten() > 0 || c.answer.mode == Mode::neverAnswer; }));
        }
        EXPECT_TRUE(test::eventually([&] { return backend.closedConnections() > closed; }, 5s))
            << "the receiver's connection outlived the glasses'";
        EXPECT_TRUE(test::eventually([&] { return proxy->connectionCount() == 0; }, 5s));
    }
}

// Glasses that send part of their offer and wait are answered 408 once the body stalls, and nothing reaches the
// receiver.
TEST_F(WhipProxyTest, AnOfferThatStallsMidBodyIsAnswered408)
{
    WhipHeaderProxyOptions options;
    options.bodyStallTimeout = 300ms;
    start(options);
    RawSocketClient client(port);
    client.send(withCredential(
        "POST /whip/endpoint HTTP/1.1\r\nContent-Type: application/sdp\r\nContent-Length: 10\r\n\r\nv=0 "));
    const auto began = std::chrono::steady_clock::now();
    WireResponse late = parseResponse(client.readUntilClosed());
    EXPECT_GE(std::chrono::steady_clock::now() - began, 250ms);
    EXPECT_EQ(late.statusLine, "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(late.body, "Request timed out");
    EXPECT_EQ(backend.requestCount(), 0u);
    EXPECT_TRUE(test::eventually([&] { return proxy->connectionCount() == 0; }));
}

TEST_F(WhipProxyTest, RequestInOneByteSegmentsIsForwardedOnce)
{
    backend.on("POST", "/whip/endpoint", ScriptedResponse::text(201, "answer"));
    RawSocketClient client(port);
    ASSERT_TRUE(client.sendInPieces(
        withCredential(
            "POST /whip/endpoint HTTP/1.1\r\nContent-Type: application/sdp\r\nContent-Length: 12\r\n\r\nv=0 offer..."),
        1));
    EXPECT_EQ(parseResponse(client.readUntilClosed()).body, "answer");
    EXPECT_EQ(backend.requestCount(), 1u);
    EXPECT_EQ(backend.requests()[0].body, "v=0 offer...");
}

TEST_F(WhipProxyTest, SlowHeadersTimeOutStrangersMakeRoomAndBusyConnectionsAreRefused)
{
    WhipHeaderProxyOptions options;
    options.headerTimeout = 300ms;
    options.maxConnections = 2;
    start(options);

    // Connections without the credential make room for newer ones, the oldest first; the one that gives way is told
    // to come back (RFC 9110 section 15.6.4) rather than closed unanswered.
    RawSocketClient first(port);
    RawSocketClient second(port);
    ASSERT_TRUE(test::eventually([&] { return proxy->connectionCount() == 2; }));
    RawSocketClient third(port);
    WireResponse madeRoom = parseResponse(first.readUntilClosed());
    EXPECT_EQ(madeRoom.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(madeRoom.header("Retry-After"), "1");
    EXPECT_EQ(madeRoom.header("Connection"), "close");
    second.send("POST /whip/endpoint HTTP/1.1\r\n");
    WireResponse late = parseResponse(second.readUntilClosed());
    EXPECT_EQ(late.statusLine, "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(late.body, "Request timed out");
    EXPECT_EQ(parseResponse(third.readUntilClosed()).status, 408);

    // Requests with the credential under way are never evicted: one more is answered 503 once it has sent.
    const std::string offer = withCredential("POST /whip/endpoint HTTP/1.1\r\nContent-Length: 10\r\n\r\nv=0 ");
    RawSocketClient holding1(port);
    RawSocketClient holding2(port);
    holding1.send(offer);
    holding2.send(offer);
    // Both heads are read and their credential seen.
    ASSERT_TRUE(test::eventually([&] { return proxy->trustedConnectionCount() == 2; }));
    RawSocketClient busy(port);
    busy.send(offer + "offer.");
    WireResponse refused = parseResponse(busy.readUntilClosed());
    EXPECT_EQ(refused.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(refused.body, "Proxy busy");
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(WhipProxyTest, StartOnATakenPortThrowsAndLeavesNoListener)
{
    EXPECT_TRUE(log.waitForPrefix("[WHIP-PROXY] state=ready"));
    EXPECT_EQ(proxy->backendPort(), backend.port());
    WhipHeaderProxy other(WhipHeaderProxyOptions{.bindAddress = "127.0.0.1", .log = log.sink()});
    try {
        other.start(port, backend.port());
        ADD_FAILURE() << "start on a taken port returned";
    } catch (const WhipHeaderProxyError& e) {
        EXPECT_EQ(e.kind(), WhipHeaderProxyError::Kind::listenerFailed);
        EXPECT_EQ(std::string(e.what()),
                  "WHIP proxy failed to listen on port " + std::to_string(port) + ": Address already in use");
    }
    EXPECT_FALSE(other.running());
    other.stop();

    proxy->stop();
    proxy->stop();
    EXPECT_FALSE(proxy->running());
    EXPECT_THROW(RawSocketClient{port}, std::runtime_error);
    EXPECT_EQ(log.count("[WHIP-PROXY] state=cancelled"), 1u);
}

} // namespace
} // namespace vorlen::example

namespace vorlen::example {
namespace {

// RFC 9112 sections 6.3 and 7.1: a body whose length cannot be told (lengths that disagree, a size that is not one,
// chunk data that overruns its size, chunked not the last coding, a chunked body cut short) is refused with a
// 4xx and reaches nothing; a trailer frames nothing; bytes after the one request are no second request.
TEST_F(WhipProxyTest, BodiesOfUncertainLengthAreRefusedAndNothingIsSmuggledPast)
{
    backend.on("PATCH", "/whip/resource/1", ScriptedResponse{204, {}, ""});
    backend.on("DELETE", "/whip/resource/1", ScriptedResponse::text(200, "gone"));
    const std::string head = "PATCH /whip/resource/1 HTTP/1.1\r\n";
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    struct Case {
        const char* what;
        std::string framingAndBody;
        bool halfClose = false;
    } cases[] = {
        {"two lengths that differ", "Content-Length: 3\r\nContent-Length: 5\r\n\r\nhello"},
        {"a list of lengths", "Content-Length: 3, 5\r\n\r\nhello"},
        {"a negative length", "Content-Length: -5\r\n\r\nhello"},
        {"a signed length", "Content-Length: +5\r\n\r\nhello"},
        {"a negative chunk size", chunked + "\r\n-5\r\nhello\r\n0\r\n\r\n"},
        {"a chunk size past any body", chunked + "\r\nFFFFFFFFFFFFFFFFFFFFFFFF\r\nhello\r\n0\r\n\r\n"},
        {"chunk data past its size", chunked + "\r\n3\r\nhello\r\n0\r\n\r\n"},
        {"chunked then another coding in a second line",
         chunked + "Transfer-Encoding: gzip\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"no last chunk before the end", chunked + "\r\n5\r\nhello\r\n", true},
        {"no blank line after the last chunk", chunked + "\r\n5\r\nhello\r\n0\r\n", true},
    };
    for (const auto& c : cases) {
        RawSocketClient client(port);
        client.send(withCredential(head + c.framingAndBody));
        if (c.halfClose)
            client.shutdownSending();
        WireResponse response = parseResponse(client.readUntilClosed());
        EXPECT_GE(response.status, 400) << c.what;
        EXPECT_LT(response.status, 500) << c.what;
    }
    EXPECT_EQ(backend.requestCount(), 0u) << "nothing refused reaches the receiver";

    // A quoted chunk extension is read past, and a request written after the body goes nowhere.
    WireResponse response =
        exchange(head + "Content-Type: application/trickle-ice-sdpfrag\r\n" + chunked +
                 "\r\n5;a=\"b;c\"\r\nhello\r\n0\r\n\r\n" + "DELETE /whip/resource/1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(response.status, 204);
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_EQ(backend.requests()[0].body, "hello");
    EXPECT_EQ(backend.requests()[0].header("Content-Length"), "5");
    EXPECT_EQ(backend.requestCount(), 1u);
}

} // namespace
} // namespace vorlen::example

namespace vorlen::example {
namespace {

// RFC 9112 section 3.2 and RFC 9110 section 9.1 at the proxy: Host lines, absolute-form and unknown methods. A
// target naming another server is never forwarded, so the proxy connects only to its receiver.
TEST_F(WhipProxyTest, RequestHeadsAreReadAsHttpSays)
{
    backend.on("DELETE", "/whip/endpoint/s1", ScriptedResponse::text(200, "gone"));
    const std::string bearer = "Authorization: Bearer " + proxy->credential() + "\r\n";
    const auto cases = test::headRuleCases("DELETE", "/whip/endpoint/s1", bearer, port, 200);
    for (const auto& [allowed, answer] : test::askHeadRules(port, cases))
        EXPECT_TRUE(allowed) << answer;
    // Each one served reached the receiver with its path, absolute-form or not; no other did.
    const auto served = std::count_if(cases.begin(), cases.end(), [](const auto& c) { return c.statuses[0] == 200; });
    ASSERT_TRUE(backend.waitForRequests(static_cast<std::size_t>(served)));
    for (const auto& seen : backend.requests())
        EXPECT_EQ(seen.target, "/whip/endpoint/s1");
    const std::size_t forwarded = backend.requestCount();
    EXPECT_EQ(forwarded, static_cast<std::size_t>(served));
    // Absolute-form naming another server, even at the proxy's own port.
    EXPECT_EQ(
        exchange("DELETE http://198.51.100.7:" + std::to_string(port) + "/whip/endpoint/s1 HTTP/1.1\r\n\r\n").body,
        "Invalid backend URL");
    EXPECT_EQ(backend.requestCount(), forwarded);
    // The head's limit (64 KiB) holds for the whole head, however it arrives.
    EXPECT_EQ(test::statusOfHeadOfManyFields(port, "DELETE /whip/endpoint/s1 HTTP/1.1", bearer, 3 * 65'536), 413);
    EXPECT_EQ(backend.requestCount(), forwarded);
}

// RFC 9110 section 9.3.2: an answer to HEAD has no body; a forwarded one keeps the length the receiver gave.
// Section 10.1.1: a client waiting on "Expect: 100-continue" gets the interim answer at once, or the final one.
TEST_F(WhipProxyTest, HeadAnswersHaveNoBodyAndExpectContinueIsAnsweredAtOnce)
{
    ScriptedResponse headAnswer{200, {{"Content-Type", "application/sdp"}}, ""};
    headAnswer.declaredLength = 42;
    backend.on("HEAD", "/whip/endpoint/s1", headAnswer);
    RawSocketClient head(port);
    head.send(withCredential("HEAD /whip/endpoint/s1 HTTP/1.1\r\n\r\n"));
    const std::string headBytes = head.readUntilClosed();
    EXPECT_TRUE(headBytes.starts_with("HTTP/1.1 200 Ok\r\n")) << headBytes;
    EXPECT_TRUE(headBytes.ends_with("\r\n\r\n")) << "no body";
    EXPECT_EQ(parseResponse(headBytes).header("Content-Length"), "42");
    RawSocketClient stranger(port);
    stranger.send(test::withHost("HEAD /whip/endpoint/s1 HTTP/1.1\r\n\r\n"));
    const std::string refusal = stranger.readUntilClosed();
    EXPECT_TRUE(refusal.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << refusal;
    EXPECT_TRUE(refusal.ends_with("\r\n\r\n")) << "no body";

    backend.on("PATCH", "/whip/endpoint/s1", ScriptedResponse{204, {}, ""});
    RawSocketClient patch(port);
    patch.send(withCredential("PATCH /whip/endpoint/s1 HTTP/1.1\r\nContent-Type: application/trickle-ice-sdpfrag\r\n"
                              "Expect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
    ASSERT_TRUE(patch.answersWithin(3s)) << "waited for the body";
    EXPECT_EQ(patch.readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    patch.send("a=x");
    EXPECT_EQ(parseResponse(patch.readUntilClosed()).status, 204);
    ASSERT_TRUE(backend.waitForRequests(2));
    EXPECT_EQ(backend.requests()[1].body, "a=x");
    // Without the credential the final answer comes at once instead.
    RawSocketClient refused(port);
    refused.send(
        test::withHost("PATCH /whip/endpoint/s1 HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
    ASSERT_TRUE(refused.answersWithin(3s));
    EXPECT_EQ(parseResponse(refused.readUntilClosed()).status, 401);
}

} // namespace
} // namespace vorlen::example

namespace vorlen::example {
namespace {

// RFC 9110 section 15.6.4 and RFC 9112 section 9.6: the glasses' trickle PATCHes, more at once than the proxy serves
// from one address, are each forwarded or answered 503 with Retry-After; none is closed unanswered, so every candidate
// reaches the receiver once the ones answered 503 are sent again.
TEST_F(WhipProxyTest, ABurstPastTheShareOfAnAddressIsForwardedOrAnswered503)
{
    backend.on("PATCH", "/whip/endpoint/s1", ScriptedResponse{204, {}, ""});
    WhipHeaderProxyOptions options;
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 4;
    start(options);
    auto patchOf = [&](int candidate) {
        const std::string fragment = "a=candidate:" + std::to_string(candidate) + " 1 udp 1 127.0.0.1 9 typ host\r\n";
        return withCredential("PATCH /whip/endpoint/s1 HTTP/1.1\r\nContent-Type: application/trickle-ice-sdpfrag\r\n"
                              "Content-Length: " +
                              std::to_string(fragment.size()) + "\r\n\r\n" + fragment);
    };
    std::vector<int> pending;
    for (int i = 0; i < 16; ++i)
        pending.push_back(i);
    int refusedInFirstBurst = -1;
    for (int burst = 0; burst < 10 && !pending.empty(); ++burst) {
        // Two bursts of 8 at once: connected together, and sent once the proxy has taken them all (those past the
        // share have heard from it).
        std::vector<int> again;
        for (std::size_t from = 0; from < pending.size(); from += 8) {
            const std::size_t count = std::min<std::size_t>(8, pending.size() - from);
            std::vector<std::unique_ptr<RawSocketClient>> clients;
            for (std::size_t i = 0; i < count; ++i)
                clients.push_back(std::make_unique<RawSocketClient>(port));
            ASSERT_TRUE(test::eventually([&] {
                return std::count_if(clients.begin(), clients.end(),
                                     [](const auto& c) { return c->answersWithin(0ms); }) +
                           4 >=
                       static_cast<std::ptrdiff_t>(count);
            }));
            for (std::size_t i = 0; i < count; ++i)
                clients[i]->send(patchOf(pending[from + i]));
            for (std::size_t i = 0; i < count; ++i) {
                const WireResponse response = parseResponse(clients[i]->readUntilClosed());
                if (response.status == 503) {
                    EXPECT_EQ(response.header("Retry-After"), "1");
                    EXPECT_EQ(response.header("Connection"), "close");
                    again.push_back(pending[from + i]);
                } else {
                    EXPECT_EQ(response.status, 204) << "candidate " << pending[from + i] << ": " << response.statusLine;
                }
            }
        }
        if (burst == 0)
            refusedInFirstBurst = static_cast<int>(again.size());
        pending = again;
    }
    EXPECT_GT(refusedInFirstBurst, 0) << "the bursts went past the address's share";
    EXPECT_TRUE(pending.empty());
    ASSERT_TRUE(backend.waitForRequests(16));
    std::vector<std::string> received;
    for (const auto& seen : backend.requests())
        received.push_back(seen.body.substr(12, seen.body.find(' ') - 12));
    std::sort(received.begin(), received.end(),
              [](const auto& a, const auto& b) { return std::stoi(a) < std::stoi(b); });
    std::vector<std::string> expected;
    for (int i = 0; i < 16; ++i)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(received, expected) << "each candidate once";
}

// RFC 9110 section 15.5.20: a Host naming another server is answered 421 before the credential or the body is looked
// at, and nothing reaches the receiver; the proxy's own request to the receiver names the receiver.
TEST_F(WhipProxyTest, RequestsNamingAnotherHostGet421AndReachNothing)
{
    backend.on("DELETE", "/whip/endpoint/s1", ScriptedResponse::text(200, "gone"));
    for (const char* host : {"rebind.example:8190", "192.168.1.20:8190", "[::1]:8190"}) {
        RawSocketClient client(port);
        client.send("DELETE /whip/endpoint/s1 HTTP/1.1\r\nHost: " + std::string(host) + "\r\nAuthorization: Bearer " +
                    proxy->credential() + "\r\n\r\n");
        const WireResponse response = parseResponse(client.readUntilClosed());
        EXPECT_EQ(response.statusLine, "HTTP/1.1 421 Misdirected Request") << host;
        EXPECT_EQ(response.body, "Misdirected Request") << host;
    }
    EXPECT_EQ(backend.requestCount(), 0u);
    EXPECT_EQ(exchange("DELETE /whip/endpoint/s1 HTTP/1.1\r\nHost: 127.0.0.1:8190\r\n\r\n").status, 200);
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_EQ(backend.requests()[0].header("Host"), "127.0.0.1:" + std::to_string(backend.port()));
}

} // namespace
} // namespace vorlen::example
