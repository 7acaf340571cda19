/*
 * Exercises the HTTP client over real loopback sockets against a scripted server and checks what a
 * caller gets through its callback, stream and coroutine forms. Two clocks are in play: traffic
 * flows in real time, while request time-outs run on the test loop's virtual time, which moves
 * with advance(). Tests therefore use runUntil() to see the traffic reach a known point and then
 * move the clock. Handlers run while the main loop is being run, so the locals and the StreamLog
 * they point to have to stay alive until the completion or until the client is reset.
 */
#include "vorlen/platform/http/HttpClient.hpp"
#include "support/HttpFixture.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/http/CurlErrors.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <sstream>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorlen;
using namespace vorlen::http;
using namespace std::chrono_literals;
using test::ScriptedResponse;
using Result = std::variant<Response, HttpError>;
using Mode = ScriptedResponse::Mode;

namespace {

// Gives a test a started server, a main loop and short ways to fetch and unpack results. The
// client used is the shared one, so its connections and transfers would leak into the next test if
// TearDown() did not reset it.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }
    void TearDown() override
    {
        // The client goes first, while the loop and the server still exist. With the server
        // stopped first, open transfers would end as lost connections, and their completions could
        // be queued for handlers whose locals went away with the test body.
        HttpClient::resetShared();
        server.stop();
    }

    Request get(std::string path)
    {
        Request r;
        r.url = server.url(path);
        return r;
    }

    // Sends through the callback form and waits for the completion on the main loop.
    Result fetch(Request request)
    {
        // Both locals are captured by reference, so the completion has to run before this function
        // returns; runUntil() below waits for it.
        std::optional<Result> result;
        int calls = 0;
        HttpClient::shared().send(std::move(request), [&](Result r) {
            ++calls;
            result = std::move(r);
        });
        EXPECT_FALSE(result) << "completion ran inside send()";
        EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
        // One more turn of the loop after the result has arrived gives a repeated completion the
        // chance to run, so the count below would then show 2 instead of 1.
        loop.poll();
        EXPECT_EQ(calls, 1);
        return result ? std::move(*result) : Result(HttpError(ErrorKind::other, "no completion"));
    }

    // The reference points into r, or to a static empty Response when r holds an error. Callers
    // that pass a temporary, as in ok(fetch(request)), must copy the result or use it within the
    // same expression; a reference kept longer would dangle.
    static const Response& ok(const Result& r)
    {
        if (auto* e = std::get_if<HttpError>(&r))
            ADD_FAILURE() << "unexpected error " << toString(e->kind) << ": " << e->description;
        static const Response none;
        auto* response = std::get_if<Response>(&r);
        return response ? *response : none;
    }

    // Given a response instead of an error, it records a failure and returns ErrorKind::other. A
    // test that expects ErrorKind::other still fails then, because the failure is on record
    // whatever the caller compares next.
    static ErrorKind kindOf(const Result& r)
    {
        auto* e = std::get_if<HttpError>(&r);
        EXPECT_NE(e, nullptr) << "expected an error, got status " << std::get<Response>(r).status;
        return e ? e->kind : ErrorKind::other;
    }

    // Declared before the server, so it is destroyed after it.
    TestLoop loop;
    test::HttpFixture server;
};

// Records of one stream, in the order the handlers saw them.
struct StreamLog {
    std::vector<std::string> events; // "head 200", "data <bytes>", "done" or "error <kind>"
    std::string body;
    // A count rather than a flag, so that a stream which completes twice can be told from one that
    // completes once.
    int completions = 0;
    std::optional<HttpError> error;

    // The callbacks capture this, so the log must neither move nor go out of scope while a
    // transfer can still call them. Tests may replace single callbacks in the returned copy and
    // keep the others.
    StreamHandlers handlers()
    {
        StreamHandlers h;
        h.onResponse = [this](const Response& head) { events.push_back("head " + std::to_string(head.status)); };
        h.onData = [this](std::string_view chunk) {
            events.push_back("data " + std::string(chunk));
            body += chunk;
        };
        h.onComplete = [this](std::optional<HttpError> e) {
            ++completions;
            error = e;
            events.push_back(e ? "error " + std::string(toString(e->kind)) : "done");
        };
        return h;
    }
    // Counts blocks as they were delivered. These need not match the blocks the server wrote,
    // since the network and the client may join or split them; tests compare body when the content
    // matters.
    std::size_t dataEvents() const
    {
        return std::count_if(events.begin(), events.end(), [](auto& e) { return e.rfind("data", 0) == 0; });
    }
};

TEST_F(HttpClientTest, RoundTripCarriesMethodHeadersAndBody)
{
    server.on("POST", "/v1/items",
              ScriptedResponse{.status = 201,
                               .headers = {{"X-Reply", "yes"}, {"Content-Type", "application/json"}},
                               .body = R"({"id":7})"});
    Request request;
    request.method = "POST";
    request.url = server.url("/v1/items?draft=1");
    // The empty value is a case of its own: libcurl takes a header line that ends at the colon as
    // a request to drop that header, so the client has to pass it in another form for the server
    // to see it.
    request.headers = {{"Content-Type", "application/json"}, {"X-Token", "abc def"}, {"X-Empty", ""}};
    // The dash and the sparkle take several bytes each in UTF-8, so a length counted in characters
    // would cut the body short on its way to the server.
    request.body = R"({"name":"glasses — ✨"})";

    auto response = ok(fetch(request));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"id":7})");
    EXPECT_EQ(response.header("x-reply"), "yes");
    EXPECT_EQ(response.header("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(response.header("X-Missing"), std::nullopt);

    auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].target, "/v1/items?draft=1");
    EXPECT_EQ(recorded[0].path, "/v1/items");
    EXPECT_EQ(recorded[0].header("X-Token"), "abc def");
    EXPECT_EQ(recorded[0].header("X-Empty"), "");
    EXPECT_EQ(recorded[0].header("Content-Type"), "application/json");
    // libcurl can add "Expect: 100-continue" to a request with a body by itself, which would cost
    // a wait for the server's go-ahead; the request must go out without it.
    EXPECT_EQ(recorded[0].header("Expect"), std::nullopt);
    EXPECT_EQ(recorded[0].body, request.body);
}

TEST_F(HttpClientTest, EveryMethodSendsItsBodyAsGiven)
{
    struct Case {
        std::string method;
        std::string body;
    };
    // DELETE appears with and without a body, and POST and OPTIONS with none, because libcurl ties
    // its own method choice to whether there is a body. The server must see the method and the
    // bytes that were asked for in each combination.
    for (const Case& c : std::vector<Case>{{"GET", ""},
                                           {"PUT", "put-body"},
                                           {"PATCH", "{}"},
                                           {"DELETE", ""},
                                           {"DELETE", "why"},
                                           {"POST", ""},
                                           {"OPTIONS", ""},
                                           {"HEAD", ""}}) {
        SCOPED_TRACE(c.method + " '" + c.body + "'");
        server.on(c.method, "/m", ScriptedResponse::text(200, "answer"));
        Request request = get("/m");
        request.method = c.method;
        request.body = c.body;
        // The server keeps its records across the rounds, so each round checks for one more
        // request than before it, for example 3 after the third.
        auto before = server.requestCount();
        auto response = ok(fetch(request));
        EXPECT_EQ(response.status, 200);
        // A HEAD answer carries no body even though the script gives one, and the client must
        // finish without waiting for it.
        EXPECT_EQ(response.body, c.method == "HEAD" ? "" : "answer");
        auto recorded = server.requests();
        ASSERT_EQ(recorded.size(), before + 1);
        EXPECT_EQ(recorded.back().method, c.method);
        EXPECT_EQ(recorded.back().body, c.body);
        // No form content type that the caller did not ask for.
        EXPECT_EQ(recorded.back().header("Content-Type"), std::nullopt);
    }
}

TEST_F(HttpClientTest, NonSuccessStatusIsAResponseNotAnError)
{
    // The 301 is scripted without a redirect target, so there is nothing to follow and it comes
    // back like the other statuses. The 204 is paired with an empty text because that status has
    // no body.
    for (int status : {204, 301, 404, 429, 500, 503}) {
        SCOPED_TRACE(status);
        server.on("GET", "/status",
                  ScriptedResponse::text(status, status == 204 ? "" : "body " + std::to_string(status)));
        auto response = ok(fetch(get("/status")));
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, status == 204 ? "" : "body " + std::to_string(status));
    }
    // Unscripted paths answer 404.
    EXPECT_EQ(ok(fetch(get("/nowhere"))).status, 404);
}

TEST_F(HttpClientTest, ScriptedBodyOfABodilessStatusNeverSpoilsTheKeptAliveConnection)
{
    // If these bytes went out after the 204 head, the client would find them in front of the next
    // status line on the same connection. The second fetch would then fail or return the wrong
    // text, which is why it is part of the test.
    server.on("GET", "/empty", ScriptedResponse::text(204, "stray bytes"));
    server.on("GET", "/next", ScriptedResponse::text(200, "next"));
    EXPECT_EQ(ok(fetch(get("/empty"))).body, "");
    EXPECT_EQ(ok(fetch(get("/next"))).body, "next");
}

TEST_F(HttpClientTest, TimeOutRunsOnVirtualTimeAgainstASilentServer)
{
    server.on("GET", "/silent", ScriptedResponse{.mode = Mode::neverAnswer});
    Request request = get("/silent");
    request.timeout = 30s;
    std::optional<Result> result;
    HttpClient::shared().send(request, [&](Result r) { result = std::move(r); });
    // The clock stands still until the request has reached the server, so the 30 s below are spent
    // waiting for an answer and not on connecting.
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 1; }));

    // 29 s leaves the request one second short of its 30 s limit and the next step lands exactly
    // on it, so the test pins the limit from both sides.
    loop.advance(29s);
    EXPECT_FALSE(result);
    loop.advance(1s);
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(kindOf(*result), ErrorKind::timedOut);
    EXPECT_EQ(std::get<HttpError>(*result).description, "The request timed out.");
    // The transfer was ended on the wire too.
    EXPECT_TRUE(loop.runUntil([&] { return server.closedConnections() == 1; }));
    // Ending the transfer must also remove it from the client's own count, or finished requests
    // would pile up there.
    EXPECT_EQ(HttpClient::shared().activeTransfers(), 0u);
}

// A server still making its answer is not a silent one: virtual time waits for the answer instead of timing out.
TEST_F(HttpClientTest, VirtualTimeWaitsForAnAnswerTheServerIsStillMaking)
{
    // Holds the server's handler in wait() until the count reaches zero, which keeps the answer in
    // the making for as long as the test needs.
    std::latch release(1);
    server.on("GET", "/busy", [&](const test::RecordedRequest&) {
        release.wait();
        return ScriptedResponse::text(200, "made");
    });
    Request request = get("/busy");
    request.timeout = 1s;
    std::optional<Result> result;
    HttpClient::shared().send(request, [&](Result r) { result = std::move(r); });
    // Let go from another thread once the loop is inside the advance.
    std::thread releaser;
    // The posted task runs once advance() turns the loop, so the handler is released after the
    // clock has been asked to move. Releasing it before the call could let the answer arrive early
    // and leave the wait untested.
    loop.runtime().post([&] { releaser = std::thread([&] { release.count_down(); }); });
    // Asks for five times the request's 1 s time-out. If virtual time ran on while the handler was
    // still busy, the request would end with timedOut instead of the text "made".
    loop.advance(5s);
    releaser.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(ok(*result).body, "made");
}

TEST_F(HttpClientTest, TimeOutIsTheLongestWaitForMoreDataAndTotalTimeOutCapsTheTransfer)
{
    // Both rounds move the clock by 4 s twice. With the idle limit alone, the block seen at 4 s
    // moves the deadline to 9 s, so the transfer is still alive at 8 s and completes. With the
    // total limit the deadline stays at 6 s whatever arrives, so the second step passes it.
    for (bool capped : {false, true}) {
        SCOPED_TRACE(capped ? "with a total time-out" : "idle time-out only");
        server.on("GET", "/slow", ScriptedResponse{.chunks = {"a", "b", "c"}, .pause = 250ms, .chunkedEncoding = true});
        Request request = get("/slow");
        request.timeout = 5s;
        if (capped)
            request.totalTimeout = 6s;
        StreamLog log;
        auto transfer = HttpClient::shared().stream(request, log.handlers());
        // The server's pauses are real time and long enough that each block is seen apart from the next.
        ASSERT_TRUE(loop.runUntil([&] { return log.dataEvents() >= 1; }));
        loop.advance(4s);
        ASSERT_TRUE(loop.runUntil([&] { return log.dataEvents() >= 2 || log.completions; }));
        loop.advance(4s); // 8 s in all, but only 4 s since the last block
        ASSERT_TRUE(loop.runUntil([&] { return log.completions == 1; }));
        if (capped) {
            ASSERT_TRUE(log.error);
            EXPECT_EQ(log.error->kind, ErrorKind::timedOut);
        } else {
            EXPECT_FALSE(log.error);
            EXPECT_EQ(log.body, "abc");
        }
    }
}

TEST_F(HttpClientTest, EveryHeaderLineRestartsTheIdleTimeOut)
{
    ScriptedResponse slow{.body = "done", .pause = 150ms, .mode = Mode::trickleHeaders};
    for (int i = 0; i < 6; ++i)
        slow.headers.emplace_back("X-Wait-" + std::to_string(i), std::to_string(i));
    server.on("GET", "/headers", slow);
    Request request = get("/headers");
    request.timeout = 2s;
    StreamLog log;
    auto transfer = HttpClient::shared().stream(request, log.handlers());
    // Each header line is written (real time) before 0.9 s more of virtual time pass: 5.4 s in all, and never
    // 2 s without data even when the client sees a line one step late.
    std::size_t seen = 0;
    for (int i = 0; i < 6 && log.completions == 0; ++i) {
        // bytesWritten() grows as the server sends a header line, so waiting for it to pass the
        // last value seen keeps the virtual clock in step with the real traffic. The check on
        // completions ends the wait if the transfer is over early.
        ASSERT_TRUE(loop.runUntil([&] { return server.bytesWritten() > seen || log.completions > 0; }));
        seen = server.bytesWritten();
        loop.runUntil([] { return false; }, 20ms); // lets the client's worker post what it read
        loop.advance(900ms);
    }
    ASSERT_TRUE(loop.runUntil([&] { return log.completions == 1; }));
    EXPECT_FALSE(log.error) << toString(log.error->kind);
    EXPECT_EQ(log.body, "done");
}

TEST_F(HttpClientTest, ZeroOrHugeTimeOutMeansNone)
{
    server.on("GET", "/silent", ScriptedResponse{.mode = Mode::neverAnswer});
    // Zero, a negative value and the largest duration all have to mean that no deadline is set.
    // Adding the largest duration to the current time would overflow and could give a deadline in
    // the past, so it must not be treated as an ordinary length of time.
    for (auto timeout : {Clock::duration::zero(), Clock::duration(-1), Clock::duration::max()}) {
        Request request = get("/silent");
        request.timeout = timeout;
        request.totalTimeout = Clock::duration::max();
        StreamLog log;
        auto transfer = HttpClient::shared().stream(request, log.handlers());
        // A year of virtual time costs no real waiting and would set off a deadline built from a
        // mishandled value.
        loop.advance(std::chrono::hours(24 * 365));
        EXPECT_EQ(log.completions, 0);
        // The server stays silent and no deadline is set, so cancelling is what brings the
        // completion that the next line waits for.
        transfer->cancel();
        ASSERT_TRUE(loop.runUntil([&] { return log.completions == 1; }));
        EXPECT_EQ(log.error->kind, ErrorKind::cancelled);
    }
}

TEST_F(HttpClientTest, ClosedPortGivesCannotConnect)
{
    unsigned short port = 0;
    {
        // Binding to port 0 makes the system pick a free port. The acceptor closes at the end of
        // this block, which leaves a port number that nothing listens on, so the connection is
        // refused at once instead of timing out.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = probe.local_endpoint().port();
    }
    Request request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    auto result = fetch(request);
    EXPECT_EQ(kindOf(result), ErrorKind::cannotConnect);
    EXPECT_EQ(std::get<HttpError>(result).description, "Could not connect to the server.");
}

// Name look-ups go to the system resolver; only run where that cannot leave the machine.
bool resolverStaysLocal()
{
    // If the file cannot be opened or names no server, the loop finds nothing and the result is
    // true, in line with the resolver's default of asking the local machine. One entry outside the
    // 127. range is enough for false, and that includes IPv6 entries.
    std::ifstream conf("/etc/resolv.conf");
    std::string line;
    while (std::getline(conf, line)) {
        std::istringstream words(line);
        std::string key, address;
        words >> key >> address;
        if (key == "nameserver" && address.rfind("127.", 0) != 0)
            return false;
    }
    return true;
}

TEST_F(HttpClientTest, UnknownHostGivesCannotFindHost)
{
    if (!resolverStaysLocal())
        GTEST_SKIP() << "the resolver would query a name server outside 127.0.0.1";
    Request request;
    // The .invalid top-level domain is reserved and will not resolve, so the look-up fails without
    // depending on what names exist.
    request.url = "http://vorlen-test.invalid/";
    EXPECT_EQ(kindOf(fetch(request)), ErrorKind::cannotFindHost);
}

TEST(HttpErrorFromCurl, MapsTransportFailuresToTheirKinds)
{
    struct Case {
        CURLcode code;
        ErrorKind kind;
    };
    for (auto c : std::vector<Case>{{CURLE_OPERATION_TIMEDOUT, ErrorKind::timedOut},
                                    {CURLE_COULDNT_RESOLVE_HOST, ErrorKind::cannotFindHost},
                                    {CURLE_COULDNT_CONNECT, ErrorKind::cannotConnect},
                                    {CURLE_PARTIAL_FILE, ErrorKind::connectionLost},
                                    {CURLE_GOT_NOTHING, ErrorKind::connectionLost},
                                    {CURLE_RECV_ERROR, ErrorKind::connectionLost},
                                    {CURLE_SEND_ERROR, ErrorKind::connectionLost},
                                    {CURLE_PEER_FAILED_VERIFICATION, ErrorKind::other},
                                    {CURLE_UNSUPPORTED_PROTOCOL, ErrorKind::other}}) {
        SCOPED_TRACE(curl_easy_strerror(c.code));
        // Calls the mapping directly, because several of these codes are hard to bring about on
        // demand with a real connection.
        auto e = httpErrorFromCurl(c.code, "detail");
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_FALSE(e.description.empty());
        EXPECT_STREQ(e.what(), e.description.c_str());
    }
    // For a failure without a kind of its own, the description joins curl's general text and the
    // detail passed in, so the specific cause stays readable.
    EXPECT_EQ(httpErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION, "self-signed certificate").description,
              std::string(curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION)) + ": self-signed certificate");
}

TEST_F(HttpClientTest, ServerDroppingTheConnectionGivesConnectionLost)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
    };
    std::string body(64 * 1024, 'x');
    std::vector<Case> cases{
        {"mid-body with a length", ScriptedResponse{.body = body, .mode = Mode::dropMidBody}},
        {"mid-body, chunked",
         ScriptedResponse{.chunks = {"one", "two", "three"}, .chunkedEncoding = true, .mode = Mode::dropMidBody}},
        {"before any answer", ScriptedResponse{.mode = Mode::closeWithoutAnswer}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/drop", c.response);
        StreamLog log;
        // The returned handle is dropped on purpose here: a transfer has to run to its completion
        // even if the caller keeps nothing but the handlers.
        HttpClient::shared().stream(get("/drop"), log.handlers());
        ASSERT_TRUE(loop.runUntil([&] { return log.completions == 1; }));
        // Gives a second completion the chance to run before the count is checked again.
        loop.poll();
        EXPECT_EQ(log.completions, 1);
        ASSERT_TRUE(log.error);
        EXPECT_EQ(log.error->kind, ErrorKind::connectionLost);
        EXPECT_EQ(log.error->description, "The network connection was lost.");
        EXPECT_LT(log.body.size(), body.size());
    }
}

TEST_F(HttpClientTest, StreamDeliversChunksInOrderAndSuspendHoldsThemWithoutTimingOut)
{
    std::vector<std::string> chunks;
    for (int i = 0; i < 8; ++i)
        chunks.push_back("chunk-" + std::to_string(i) + std::string(4000, static_cast<char>('a' + i)));
    server.on("GET", "/pcm", ScriptedResponse{.chunks = chunks, .pause = 3ms, .chunkedEncoding = true});
    Request request = get("/pcm");
    request.timeout = 5s;
    StreamLog log;
    std::shared_ptr<Transfer> transfer;
    auto handlers = log.handlers();
    // Suspend from inside the first data callback, as a loader at its high-water mark does.
    handlers.onData = [&, inner = handlers.onData](std::string_view chunk) {
        inner(chunk);
        if (log.dataEvents() == 1)
            transfer->suspend();
    };
    transfer = HttpClient::shared().stream(request, handlers);
    ASSERT_TRUE(loop.runUntil([&] { return log.dataEvents() == 1; }));
    EXPECT_TRUE(transfer->suspended());
    // Nothing more arrives while suspended, and the time-out does not run.
    EXPECT_FALSE(loop.runUntil([&] { return log.dataEvents() > 1 || log.completions > 0; }, 100ms));
    // Twelve times the 5 s time-out. Waiting that the caller asked for must not count as a silent
    // server.
    loop.advance(60s);
    EXPECT_EQ(log.completions, 0);
    EXPECT_EQ(log.dataEvents(), 1u);

    transfer->resume();
    EXPECT_FALSE(transfer->suspended());
    ASSERT_TRUE(loop.runUntil([&] { return log.completions == 1; }));
    loop.poll();
    EXPECT_EQ(log.completions, 1);
    EXPECT_FALSE(log.error);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.front(), "head 200");
    EXPECT_EQ(log.events.back(), "done");
    std::string all;
    for (auto& c : chunks)
        all += c;
    // Compared as one string, because after resume() the held bytes may arrive in blocks cut
    // differently from the server's.
    EXPECT_EQ(log.body, all); // in order, nothing lost or repeated
    EXPECT_TRUE(transfer->finished());
}

TEST_F(HttpClientTest, SuspendPausesTheNetworkTransferNotOnlyTheDelivery)
{
    // Far more than the loopback socket buffers hold, so the server can only finish if the client reads.
    std::vector<std::string> chunks;
    // 48 blocks of 1 MiB, each filled with a letter of its own in turn, starting again at A after
    // 26.
    for (int i = 0; i < 48; ++i)
        chunks.push_back(std::string(1 << 20, static_cast<char>('A' + i % 26)));
    server.on("GET", "/big", ScriptedResponse{.chunks = chunks});
    StreamLog log;
    std::size_t received = 0;
    std::shared_ptr<Transfer> transfer;
    transfer = HttpClient::shared().stream(get("/big"), StreamHandlers{
                                                            .onResponse = {},
                                                            .onData =
                                                                [&](std::string_view chunk) {
                                                                    received += chunk.size();
                                                                    // Suspends on each block, not just the first, so
                                                                    // that every later block needs a resume() of its own
                                                                    // from the loop further down.
                                                                    transfer->suspend();
                                                                },
                                                            .onComplete = log.handlers().onComplete,
                                                        });
    ASSERT_TRUE(loop.runUntil([&] { return received > 0; }));
    auto atSuspend = received;
    // Runs the main loop for 150 ms in real time. The server must not get its whole answer out,
    // because a client that just held back delivery would go on reading from the socket.
    EXPECT_FALSE(loop.runUntil([&] { return server.completedResponses() > 0; }, 150ms));
    // The server stalls once the socket buffers are full (about 3 MB here); a client that kept
    // reading would have taken most of the 48 MB by now.
    EXPECT_LT(server.bytesWritten(), 12u << 20);
    EXPECT_EQ(received, atSuspend);

    // Resume block by block until the end; every byte arrives.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            if (transfer->suspended())
                transfer->resume();
            return log.completions == 1;
        },
        20000ms));
    EXPECT_FALSE(log.error);
    EXPECT_EQ(received, 48u << 20);
    EXPECT_EQ(server.completedResponses(), 1u);
}

TEST_F(HttpClientTest, BodyBeyondTheCapEndsTheTransferAtOnceWithResponseTooLarge)
{
    constexpr std::size_t cap = 1024 * 1024;
    server.on("GET", "/endless", ScriptedResponse{.mode = Mode::endlessBody});
    // Sends 4 bytes but announces 400 MiB against a cap of 1 MiB, so the transfer can be refused
    // from its head without a byte of the body being read.
    server.on("GET", "/declared", ScriptedResponse{.body = "tiny", .declaredLength = 400u << 20});
    for (const char* path : {"/endless", "/declared"}) {
        SCOPED_TRACE(path);
        Request request = get(path);
        request.maxBodyBytes = cap;

        std::size_t delivered = 0;
        StreamLog log;
        auto handlers = log.handlers();
        handlers.onData = [&](std::string_view chunk) { delivered += chunk.size(); };
        HttpClient::shared().stream(request, handlers);
        ASSERT_TRUE(loop.runUntil([&] { return log.completions == 1; }));
        ASSERT_TRUE(log.error);
        EXPECT_EQ(log.error->kind, ErrorKind::responseTooLarge);
        EXPECT_EQ(log.error->description, "The response is larger than the request allows.");
        // The block that would cross the cap must not be handed over even in part beyond it, so
        // the handler sees at most 1 MiB in total.
        EXPECT_LE(delivered, cap);
        if (std::string(path) == "/declared") {
            EXPECT_EQ(delivered, 0u); // refused on its head
            EXPECT_TRUE(log.events.front().rfind("error", 0) == 0);
        }

        // The same request goes through send() too, where the client gathers the body itself, so
        // the cap has to hold on that path as well.
        EXPECT_EQ(kindOf(fetch(request)), ErrorKind::responseTooLarge);
        EXPECT_EQ(HttpClient::shared().activeTransfers(), 0u);
        // Bytes that were waiting for delivery when the transfer was refused must leave the
        // backlog count; left behind, they would use up the limit that pauses transfers.
        EXPECT_EQ(HttpClient::shared().undeliveredBytes(), 0u);
    }
    // The server saw both connections end, so nothing is still being read.
    EXPECT_TRUE(loop.runUntil([&] { return server.closedConnections() == 4; }));
}

TEST_F(HttpClientTest, BodyAtTheCapOrWithoutOneIsWhole)
{
    server.on("GET", "/exact", ScriptedResponse::text(200, std::string(5000, 'e')));
    server.on("GET", "/chunks",
              ScriptedResponse{.chunks = {std::string(3000, 'a'), std::string(2000, 'b')}, .chunkedEncoding = true});
    server.on("HEAD", "/exact", ScriptedResponse::text(200, std::string(5000, 'e')));
    // The first path is checked through its length and the second by counting blocks: 3000 bytes
    // fit under 4999, and the next 2000 bring the sum to 5000 and over the cap. A cap of exactly
    // 5000 lets both through.
    for (const char* path : {"/exact", "/chunks"}) {
        Request request = get(path);
        request.maxBodyBytes = 5000;
        EXPECT_EQ(ok(fetch(request)).body.size(), 5000u) << path;
        request.maxBodyBytes = 4999;
        EXPECT_EQ(kindOf(fetch(request)), ErrorKind::responseTooLarge) << path;
    }
    // A HEAD answer's length describes the body it does not carry.
    Request head = get("/exact");
    head.method = "HEAD";
    head.maxBodyBytes = 10;
    EXPECT_EQ(ok(fetch(head)).status, 200);
}

// RFC 9112 section 6.3: differing Content-Length values make the framing unknown, and a user agent closes the
// connection and discards the response. RFC 9110 section 8.6 lets a recipient take the same value given again.
TEST_F(HttpClientTest, ContentLengthsThatDifferAreAFramingErrorAndTheSameOneRepeatedIsTaken)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
        std::optional<std::string> body; // nothing: refused
    };
    const std::string twelve = "hello world!";
    // The scripted header and declaredLength put two Content-Length lines on one response. The
    // body has 12 bytes, so one of the differing values would fit it; the client still must not
    // pick one.
    std::vector<Case> cases{
        {"5 then 12", {.headers = {{"Content-Length", "5"}}, .body = twelve, .declaredLength = 12}, std::nullopt},
        {"12 then 5", {.headers = {{"Content-Length", "12"}}, .body = twelve, .declaredLength = 5}, std::nullopt},
        {"5, 12 in one line", {.headers = {{"Content-Length", "5, 12"}}, .body = twelve}, std::nullopt},
        {"12 on two lines", {.headers = {{"Content-Length", "12"}}, .body = twelve, .declaredLength = 12}, twelve},
        {"redirect with 3 then 4",
         {.status = 302,
          .headers = {{"Location", "/plain"}, {"Content-Length", "3"}},
          .body = "abcd",
          .declaredLength = 4},
         std::nullopt},
    };
    server.on("GET", "/plain", ScriptedResponse::text(200, "plain"));
    std::size_t connections = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/framed", c.response);
        for (bool streamed : {true, false}) {
            std::optional<Result> result;
            StreamLog log;
            if (streamed) {
                HttpClient::shared().stream(get("/framed"), log.handlers());
                ASSERT_TRUE(loop.runUntil([&] { return log.completions == 1; }));
            } else {
                result = fetch(get("/framed"));
            }
            // Counts a connection for each round, refused or not: five cases, each streamed and
            // then fetched, give ten. The final check relies on no round sharing a connection with
            // another.
            ++connections;
            if (c.body) {
                EXPECT_EQ(streamed ? log.body : ok(*result).body, *c.body);
                continue;
            }
            // Brings both forms to one shape. If fetch() returned a response where a refusal is
            // due, this stays empty and the check below fails.
            std::optional<HttpError> error = log.error;
            if (!streamed)
                if (auto* e = std::get_if<HttpError>(&*result))
                    error = *e;
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, ErrorKind::other);
            // Compares just the start of the text, which is curl's wording for this error; the
            // detail after it may vary.
            EXPECT_EQ(error->description.rfind("Weird server reply", 0), 0u) << error->description;
            if (streamed) {
                // The error is the sole event: the head must not be reported first, or a caller
                // could act on a response that is then refused.
                EXPECT_EQ(log.events, std::vector<std::string>{"error other"}) << "no head, no byte of the body";
            }
        }
    }
    EXPECT_EQ(server.requests().back().path, "/framed") << "the refused redirect is not followed";
    // Each refused response's connection is closed, not kept for the next request.
    EXPECT_TRUE(loop.runUntil([&] { return server.closedConnections() == connections; }));
}

// RFC 9110 section 8.6: leading zeros and the list form of one field line name the same length; a redirect whose
// target contradicts itself fails like the target asked for directly, and the framing of a chunked answer is its
// chunks whatever length stands beside them (RFC 9112 section 6.3).
TEST_F(HttpClientTest, TheSameLengthWrittenOtherwiseIsTakenAndARedirectedContradictionIsRefused)
{
    const std::string twelve = "hello world!";
    struct Case {
        const char* name;
        ScriptedResponse response;
        std::optional<std::string> body; // nothing: refused
    };
    const std::vector<Case> cases{
        {"012 then 12", {.headers = {{"Content-Length", "012"}}, .body = twelve}, twelve},
        {"12 , 12 then 12", {.headers = {{"Content-Length", "12 , 12"}}, .body = twelve}, twelve},
        {"12,13 then 12", {.headers = {{"Content-Length", "12,13"}}, .body = twelve}, std::nullopt},
        {"redirect to 5 then 12", {.status = 302, .headers = {{"Location", "/split"}}, .body = "moved"}, std::nullopt},
        {"chunks beside a length",
         {.headers = {{"Content-Length", "3"}}, .chunks = {"hello", " world!"}, .chunkedEncoding = true},
         twelve},
    };
    server.on("GET", "/split", {.headers = {{"Content-Length", "5"}}, .body = twelve, .declaredLength = 12});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/framed", c.response);
        const auto result = fetch(get("/framed"));
        if (c.body) {
            EXPECT_EQ(ok(result).body, *c.body);
            continue;
        }
        ASSERT_EQ(kindOf(result), ErrorKind::other);
        EXPECT_EQ(std::get<HttpError>(result).description.rfind("Weird server reply", 0), 0u);
    }
    const auto requests = server.requests();
    // Shows that the refusal came from the redirect's target. Without this, a client that refused
    // the redirect itself would pass too.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/split"; }), 1)
        << "the redirect was followed";
}

TEST_F(HttpClientTest, TransferPausesWhileTheMainLoopHasNotTakenWhatArrived)
{
    server.on("GET", "/endless", ScriptedResponse{.mode = Mode::endlessBody});
    std::size_t delivered = 0;
    StreamLog log;
    auto handlers = log.handlers();
    handlers.onData = [&](std::string_view chunk) { delivered += chunk.size(); };
    auto transfer = HttpClient::shared().stream(get("/endless"), handlers);

    // The main loop stands still (as behind a long handler): the worker fills the backlog up to the limit and
    // then stops reading, so the server stalls once the socket buffers are full.
    auto& client = HttpClient::shared();
    constexpr std::size_t block = 64 * 1024; // most that curl hands over at once, with room
    // Sleeps instead of running the loop, so the worker and the server go on while no handler can
    // run. runUntil() would deliver the data and empty the backlog this part wants to see fill up.
    auto waitFor = [](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return client.undeliveredBytes() >= HttpClient::undeliveredLimit; }, 10000ms));
    EXPECT_FALSE(waitFor([&] { return server.bytesWritten() > (48u << 20); }, 300ms));
    // The backlog may pass the limit by one block, because the block that reaches it is already in
    // hand when the transfer is paused.
    EXPECT_LE(client.undeliveredBytes(), HttpClient::undeliveredLimit + block);
    EXPECT_EQ(delivered, 0u);

    // Taking the backlog lets the transfer go on, still within the limit.
    std::size_t peak = 0;
    // The backlog is sampled each time the condition is evaluated, and asking for more than 16 MiB
    // makes the transfer pause and go on repeatedly instead of just draining once.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            peak = std::max(peak, client.undeliveredBytes());
            return delivered > (16u << 20);
        },
        20000ms));
    EXPECT_LE(peak, HttpClient::undeliveredLimit + block);
    transfer->cancel();
    ASSERT_TRUE(loop.runUntil([&] { return log.completions == 1; }));
    EXPECT_EQ(log.error->kind, ErrorKind::cancelled);
}

TEST_F(HttpClientTest, CancelEndsTheStreamOnceWithCancelled)
{
    for (bool whileSuspended : {false, true}) {
        SCOPED_TRACE(whileSuspended ? "while suspended" : "while running");
        server.on(
            "GET", "/long",
            ScriptedResponse{.chunks = std::vector<std::string>(200, "tick"), .pause = 2ms, .chunkedEncoding = true});
        // Earlier rounds have closed connections of their own, so the check at the end looks for
        // one more than this.
        auto closedBefore = server.closedConnections();
        StreamLog log;
        auto transfer = HttpClient::shared().stream(get("/long"), log.handlers());
        ASSERT_TRUE(loop.runUntil([&] { return log.dataEvents() >= 1; }));
        // A suspended transfer has its reading stopped, so cancelling has to end it without
        // waiting for network data to wake it.
        if (whileSuspended)
            transfer->suspend();
        transfer->cancel();
        EXPECT_EQ(log.completions, 0) << "completion ran inside cancel()";
        // Cancelling again before the first completion has been delivered must not queue a second
        // one.
        transfer->cancel();
        // Taken right after the call: blocks that had already arrived but were not yet delivered
        // must be dropped, so the count may not grow from here.
        auto dataAtCancel = log.dataEvents();
        ASSERT_TRUE(loop.runUntil([&] { return log.completions == 1; }));
        // Resuming a transfer that has already completed must neither restart it nor bring out
        // held data.
        transfer->resume();
        EXPECT_FALSE(loop.runUntil([&] { return log.completions > 1 || log.dataEvents() > dataAtCancel; }, 30ms));
        ASSERT_TRUE(log.error);
        EXPECT_EQ(log.error->kind, ErrorKind::cancelled);
        EXPECT_EQ(log.events.back(), "error cancelled");
        EXPECT_TRUE(loop.runUntil([&] { return server.closedConnections() == closedBefore + 1; }));
        EXPECT_EQ(HttpClient::shared().activeTransfers(), 0u);
    }
}

TEST_F(HttpClientTest, RedirectsAreFollowedToHttpOnly)
{
    auto moved = ScriptedResponse::redirect(302, "/new");
    moved.body = "redirect body that nobody reads";
    server.on("GET", "/old", moved);
    server.on("GET", "/new", ScriptedResponse::text(200, "new place"));
    server.on("GET", "/absolute", ScriptedResponse::redirect(301, server.url("/new")));
    server.on("GET", "/to-ftp", ScriptedResponse::redirect(302, "ftp://127.0.0.1:1/file"));
    server.on("GET", "/to-file", ScriptedResponse::redirect(307, "file:///etc/passwd"));
    // Points to itself, so following it ends just when the client's limit on redirects is reached;
    // without a limit this fetch would not finish.
    server.on("GET", "/loop", ScriptedResponse::redirect(302, "/loop"));

    for (const char* path : {"/old", "/absolute"}) {
        SCOPED_TRACE(path);
        StreamLog log;
        HttpClient::shared().stream(get(path), log.handlers());
        ASSERT_TRUE(loop.runUntil([&] { return log.completions == 1; }));
        // The 302 or 301 head and the text that came with it do not show up: the handlers see the
        // final response alone.
        EXPECT_EQ(log.events, (std::vector<std::string>{"head 200", "data new place", "done"}));
        EXPECT_EQ(server.requests().back().path, "/new");
    }
    for (const char* path : {"/to-ftp", "/to-file", "/loop"}) {
        SCOPED_TRACE(path);
        auto result = fetch(get(path));
        EXPECT_EQ(kindOf(result), ErrorKind::other);
    }
    EXPECT_EQ(server.requests().back().path, "/loop");
}

TEST_F(HttpClientTest, UnsafeRequestTextIsRefusedBeforeSending)
{
    struct Case {
        const char* name;
        Request request;
    };
    std::vector<Case> cases{
        {"header value with a line break", Request{.headers = {{"X-Token", "a\r\nX-Admin: 1"}}}},
        {"header name with a colon", Request{.headers = {{"X-A: b", "c"}}}},
        {"method with a space", Request{.method = "GET /other HTTP/1.1\r\n"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.request.url = server.url("/x");
        // fetch() also checks that the completion does not run inside send(), so a refusal that
        // needs no network must still arrive through the loop.
        auto result = fetch(c.request);
        EXPECT_EQ(kindOf(result), ErrorKind::other);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

// An `openssl s_server` on 127.0.0.1 with a self-signed certificate, for as long as the object lives.
class SelfSignedTlsServer {
public:
    // Makes the key and certificate, finds a free port, starts openssl on it and waits until it
    // listens. On a failing step ready stays false, and callers have to check it before they use
    // port.
    explicit SelfSignedTlsServer(const test::TempDir& dir)
    {
        auto key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
        // The certificate names the loopback address as its subject alternative name, so the
        // address matches and the missing trusted issuer is what verification has to object to.
        auto makeCert = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1"
                        " -addext subjectAltName=IP:127.0.0.1 -days 1 -keyout '" +
                        key + "' -out '" + cert + "' >/dev/null 2>&1";
        if (std::system(makeCert.c_str()) != 0)
            return;
        {
            boost::asio::io_context io;
            boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
            port = probe.local_endpoint().port();
        }
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output goes into the pipe so that its messages can be read here,
        // and the child gives up the reading end, which it has no use for.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        auto accept = "127.0.0.1:" + std::to_string(port);
        std::vector<std::string> args{"openssl", "s_server", "-accept", accept, "-cert", cert, "-key", key, "-www"};
        // Holds pointers into the strings of args, so args must stay unchanged until the process
        // has been spawned. The null pointer marks the end of the list.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The child now has its own copy of the writing end. If this one stayed open, read() would
        // not report the end of the stream when openssl exits early.
        close(out[1]);
        // s_server prints ACCEPT once it listens.
        std::string seen;
        pollfd fd{out[0], POLLIN, 0};
        // The search runs over the collected text, not the last buffer, because the word may be
        // split between two reads. The 5 s limit applies to each wait for output and not to the
        // start as a whole.
        while (pid && seen.find("ACCEPT") == std::string::npos && poll(&fd, 1, 5000) > 0) {
            char buffer[256];
            auto n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        close(out[0]);
        ready = seen.find("ACCEPT") != std::string::npos;
    }
    ~SelfSignedTlsServer()
    {
        // The check matters: kill() with pid 0 would signal the whole process group, the test
        // included. waitpid() then collects the ended child, which would otherwise remain as a
        // zombie.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    bool ready = false;
    unsigned short port = 0;

private:
    pid_t pid = 0;
};

TEST_F(HttpClientTest, TlsPeersAreVerified)
{
    test::TempDir dir("vorlen-tls");
    // Declared after the directory, so the server is stopped before the directory object that
    // holds its key and certificate is destroyed.
    SelfSignedTlsServer tls(dir);
    if (!tls.ready)
        GTEST_SKIP() << "openssl s_server not available";
    Request request;
    request.url = "https://127.0.0.1:" + std::to_string(tls.port) + "/";
    auto result = fetch(request);
    ASSERT_EQ(kindOf(result), ErrorKind::other);
    EXPECT_NE(std::get<HttpError>(result).description.find("certificate"), std::string::npos)
        << std::get<HttpError>(result).description;
}

TEST_F(HttpClientTest, CoroutinesAwaitResponsesAndErrors)
{
    server.on("GET", "/hello", ScriptedResponse::text(200, "hi"));
    std::optional<Response> response;
    std::optional<ErrorKind> error;
    bool finished = false;
    // The coroutine reaches the captured locals through this lambda object, so it needs a name and
    // has to outlive the coroutine. A temporary lambda would be gone by the time the coroutine
    // resumes.
    auto body = [&]() -> awaitable<void> {
        response = co_await HttpClient::shared().send(get("/hello"));
        try {
            Request refused;
            refused.url = "http://127.0.0.1:1/";
            // In this form a failed transfer comes out of co_await as a thrown HttpError, while a
            // response of whatever status is returned as the value.
            co_await HttpClient::shared().send(refused);
        } catch (const HttpError& e) {
            error = e.kind;
        }
        finished = true;
    };
    loop.runtime().spawn(body());
    ASSERT_TRUE(loop.runUntil([&] { return finished; }));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "hi");
    EXPECT_EQ(error, ErrorKind::cannotConnect);

    // A coroutine on a strand comes back on that strand.
    auto strand = loop.runtime().makeStrand();
    std::optional<bool> onStrand;
    auto strandBody = [&]() -> awaitable<void> {
        // The transfer completes elsewhere; what counts is where the coroutine resumes, since code
        // on a strand relies on not running alongside the strand's other work.
        co_await HttpClient::shared().send(get("/hello"));
        onStrand = strand.running_in_this_thread();
    };
    asio::co_spawn(strand, strandBody(), asio::detached);
    ASSERT_TRUE(loop.runUntil([&] { return onStrand.has_value(); }));
    EXPECT_TRUE(*onStrand);
}

TEST_F(HttpClientTest, CancellingTheAwaitingCoroutineCancelsTheTransfer)
{
    server.on("GET", "/silent", ScriptedResponse{.mode = Mode::neverAnswer});
    std::optional<ErrorKind> thrown;
    bool finished = false;
    auto body = [&]() -> awaitable<void> {
        try {
            co_await HttpClient::shared().send(get("/silent"));
        } catch (const HttpError& e) {
            thrown = e.kind;
        }
        finished = true;
    };
    asio::cancellation_signal signal;
    // The slot ties the signal to the coroutine. Emitting it reaches the pending co_await, which
    // has to pass it on to the transfer.
    asio::co_spawn(loop.io(), body(), asio::bind_cancellation_slot(signal.slot(), asio::detached));
    // Waits until the request has reached the server, so the cancellation meets a transfer in
    // flight and not one that has yet to start.
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 1; }));
    signal.emit(asio::cancellation_type::terminal);
    ASSERT_TRUE(loop.runUntil([&] { return finished; }));
    // The coroutine sees the client's own error type with the kind cancelled and runs on to its
    // end; an Asio error would have passed the catch above.
    EXPECT_EQ(thrown, ErrorKind::cancelled);
    EXPECT_TRUE(loop.runUntil([&] { return server.closedConnections() == 1; }));

    // The same through "first of (request, time-out)" on virtual time.
    std::optional<std::optional<Response>> raced;
    auto racer = [&]() -> awaitable<void> {
        raced = co_await withTimeout(HttpClient::shared().send(get("/silent")), 2s);
    };
    loop.runtime().spawn(racer());
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 2; }));
    loop.advance(2s);
    ASSERT_TRUE(loop.runUntil([&] { return raced.has_value(); }));
    EXPECT_EQ(*raced, std::nullopt);
    // Losing the race must end the request on the wire as well, not just leave its result unread.
    EXPECT_TRUE(loop.runUntil([&] { return server.closedConnections() == 2; }));
}

TEST_F(HttpClientTest, ResettingTheClientWithTransfersInFlightCallsNothing)
{
    server.on("GET", "/silent", ScriptedResponse{.mode = Mode::neverAnswer});
    server.on("GET", "/long", ScriptedResponse{.chunks = std::vector<std::string>(100, "tick"), .pause = 1ms});
    int calls = 0;
    bool coroutineResumed = false;
    auto body = [&]() -> awaitable<void> {
        co_await HttpClient::shared().send(get("/silent"));
        coroutineResumed = true;
    };
    loop.runtime().spawn(body());
    auto transfer = HttpClient::shared().stream(get("/long"), StreamHandlers{
                                                                  .onResponse = [&](const Response&) { ++calls; },
                                                                  .onData = [&](std::string_view) { ++calls; },
                                                                  .onComplete = [&](auto) { ++calls; },
                                                              });
    // Both requests must have reached the server and the stream must have called back, so the
    // reset meets one waiting coroutine and one transfer that is delivering.
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 2 && calls > 0; }));
    HttpClient::resetShared();
    // The count is read after the reset and must stay there, so data and completions that were
    // queued at that moment have to be discarded.
    int callsAtReset = calls;
    // The handle outlives the client that made it, so its calls must do nothing and it must count
    // as finished.
    transfer->cancel();
    transfer->resume();
    EXPECT_TRUE(transfer->finished());
    // The coroutine stays suspended at its co_await and is not resumed with an error, as the code
    // after it could use things that are being torn down.
    EXPECT_FALSE(loop.runUntil([&] { return calls != callsAtReset || coroutineResumed; }, 30ms));
    // A fresh client works at once.
    server.on("GET", "/hello", ScriptedResponse::text(200, "hi"));
    EXPECT_EQ(ok(fetch(get("/hello"))).body, "hi");
}

} // namespace

// Outside the fixture: the test ends with transfers in flight and never resets the client; the
// runtime going away must stop the worker before its queue is torn down.
TEST(HttpClientLifetime, RuntimeGoingAwayStopsTransfersInFlight)
{
    // Declared outside the inner block so that the handle is still there after the loop, its
    // runtime and the second client are gone.
    std::shared_ptr<Transfer> outlivesEverything;
    test::HttpFixture server;
    server.start();
    server.on("GET", "/silent", ScriptedResponse{.mode = Mode::neverAnswer});
    {
        TestLoop loop;
        // Destroyed before the loop, as it is declared after it. The shared client is left alone,
        // so the two cover both ways for a client to end: by its own destructor and with the
        // runtime.
        HttpClient own(loop.runtime());
        // Empty handlers are allowed: the transfer has nobody to report to but still has to be
        // stopped.
        outlivesEverything = HttpClient::shared().stream({.url = server.url("/silent")}, {});
        own.stream({.url = server.url("/silent")}, {});
        ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 2; }));
    }
    // Must have no effect and must not touch the runtime that is gone; the handle has to answer
    // from its own state.
    outlivesEverything->cancel();
    EXPECT_TRUE(outlivesEverything->finished());
}
