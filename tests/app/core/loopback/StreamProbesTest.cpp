/*
 * Runs the probes that ask a local media server whether it can be reached and whether its preview
 * is ready. The fixture spawns each probe as a coroutine on the test loop and turns the loop until
 * a result is set, while an HTTP fixture gives scripted answers and records the requests.
 * Reachability checks report failure by throwing a message for the user; readiness probes answer
 * true or false.
 */
#include "core/StreamProbes.hpp"
#include "core/ExampleEvent.hpp"
#include "core/StreamAddressRules.hpp"
#include "support/HttpFixture.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorlen::example {
namespace {

using vorlen::test::HttpFixture;
using vorlen::test::ScriptedResponse;

// Real loopback sockets; the probes' time-outs run on the loop's virtual clock.
class StreamProbesTest : public ::testing::Test {
protected:
    TestLoop loop;
    HttpFixture server;
    std::shared_ptr<StreamProbes> probes = makeHttpStreamProbes();

    void SetUp() override { server.start(); }

    // Runs `probe` to its end; the error's text when it throws, "" when it succeeds.
    std::string outcome(awaitable<void> probe)
    {
        // Stays empty until the coroutine ends, which is what the loop waits for. The coroutine
        // uses this variable and the probe by reference, so it must end before the function
        // returns.
        std::optional<std::string> result;
        asio::co_spawn(
            loop.io(),
            [&]() -> awaitable<void> {
                try {
                    co_await std::move(probe);
                    result = "";
                } catch (const std::exception& error) {
                    result = error.what();
                }
            },
            asio::detached);
        EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
        // A failed EXPECT does not stop the function, so an unfinished probe needs a text of its
        // own, distinct from the "" of success.
        return result.value_or("not finished");
    }
    bool answer(awaitable<bool> probe)
    {
        std::optional<bool> result;
        asio::co_spawn(
            loop.io(), [&]() -> awaitable<void> { result = co_await std::move(probe); }, asio::detached);
        // Nothing catches here: a probe that throws leaves the result unset, and this wait reports
        // it.
        EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
};

TEST_F(StreamProbesTest, PreStartCheckPassesOnAnyStatusAndAsksThePlayerPage)
{
    // Even 404 and 500 pass, since an answer of any status shows that the server is there. The
    // request goes to /cam: the whip part and the query are cut off first.
    for (int status : {200, 404, 500}) {
        server.once("GET", "/cam", ScriptedResponse::text(status, "x"));
        EXPECT_EQ(outcome(probes->checkLocalWebrtcServer(server.url("/cam/whip?token=1"))), "") << status;
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/cam");
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
}

TEST_F(StreamProbesTest, ChecksWithoutARequest)
{
    EXPECT_EQ(outcome(probes->checkLocalRtmpServer("rtmp://203.0.113.9/live/cam")), ""); // not local: no probe
    EXPECT_EQ(outcome(probes->checkLocalSrtServer("srt://192.168.1.20:8890")), "");      // no stream id
    EXPECT_EQ(outcome(probes->checkLocalSrtServer("rtmp://10.0.0.5/live/cam")), "Enter a valid srt:// publish URL.");
    // This address is the fixture server's own, so a request sent before the scheme check would
    // show in the count below.
    EXPECT_EQ(outcome(probes->checkLocalRtmpServer(server.url("/cam/whip"))),
              "Enter a valid rtmp:// or rtmps:// publish URL.");
    EXPECT_EQ(outcome(probes->checkLocalWebrtcServer("rtmp://10.0.0.5/live/cam")),
              "Enter a valid http:// or https:// WHIP URL.");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(StreamProbesTest, RefusedOrSilentServerGivesTheSetupMessage)
{
    // Started only to obtain a port; the URL is taken before the stop, so the later connection
    // finds nobody listening.
    HttpFixture closed;
    closed.start();
    auto refusedUrl = closed.url("/cam/whip");
    closed.stop();
    auto refused = outcome(probes->checkLocalWebrtcServer(refusedUrl));
    EXPECT_EQ(refused.rfind("Local WebRTC server not reachable (", 0), 0u) << refused;
    EXPECT_NE(refused.find("). Run python3 local-demo-cloud/server.py and paste the printed WHIP publish URL."),
              std::string::npos);

    ScriptedResponse silent;
    silent.mode = ScriptedResponse::Mode::neverAnswer;
    server.on("GET", "/index.m3u8", silent);
    std::optional<std::string> result;
    // Spawned by hand instead of through outcome(), because the test has to move the clock while
    // the probe is still waiting.
    asio::co_spawn(
        loop.io(),
        [&]() -> awaitable<void> {
            try {
                co_await checkHttpPreviewServer(server.url("/index.m3u8"), localRtmpSetupMessage);
                result = "";
            } catch (const std::exception& error) {
                result = error.what();
            }
        },
        asio::detached);
    // The clock moves only once the request has arrived. The probe must still wait after 2999 ms
    // and give up at 3000 ms.
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 1; }));
    loop.advance(std::chrono::milliseconds(2999));
    EXPECT_FALSE(result);
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, localRtmpSetupMessage("The request timed out."));
}

TEST_F(StreamProbesTest, ReadinessProbes)
{
    struct Case {
        ScriptedResponse response;
        bool hls;
        bool web;
    };
    // HLS is ready only on status 200 with a playlist body that begins with #EXTM3U and is valid
    // text; the web page needs just a 2xx status. The last body is 8 characters plus two bytes
    // that are not UTF-8, hence the length 10.
    const Case cases[] = {
        {ScriptedResponse::text(200, "#EXTM3U\n#EXT-X-VERSION:3\n"), true, true},
        {ScriptedResponse::text(200, "<html>player</html>"), false, true},
        {ScriptedResponse::text(206, "#EXTM3U\n"), false, true},
        {ScriptedResponse::text(204, ""), false, true},
        {ScriptedResponse::text(404, "#EXTM3U\n"), false, false},
        {ScriptedResponse::text(200, std::string("#EXTM3U\n\xff\xfe", 10)), false, true},
    };
    for (const auto& c : cases) {
        server.on("GET", "/cam/index.m3u8", c.response);
        EXPECT_EQ(answer(hlsPreviewIsReady(server.url("/cam/index.m3u8"))), c.hls) << c.response.status;
        EXPECT_EQ(answer(webPreviewIsReady(server.url("/cam/index.m3u8"))), c.web) << c.response.status;
    }
    // Earlier cases have already sent requests, so the count is compared with this value and not
    // with zero.
    auto before = server.requestCount();
    EXPECT_FALSE(answer(hlsPreviewIsReady(std::nullopt)));
    EXPECT_FALSE(answer(probes->streamPreviewIsReady("rtmp://203.0.113.9/live/cam", ExampleStreamProtocol::rtmp)));
    EXPECT_EQ(server.requestCount(), before);
}

} // namespace
} // namespace vorlen::example
