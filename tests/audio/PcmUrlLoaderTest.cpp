/*
 * Runs the URL loader against a local HTTP server and a fake sink that records what it is given. A
 * loader's start() returns a playback whose wait() settles with the sink's close value, 1234, or
 * with an error. The cases cover what is refused before the sink is touched, what still reaches it
 * when the connection breaks, and how the high water mark slows the transfer down. Requests go
 * through a real client, so the tests run the loop until a condition holds instead of stepping
 * simulated time.
 */
#include "vorlen/audio/PcmUrlLoader.hpp"
#include "audio/AudioTestSupport.hpp"
#include "audio/FakePcmSink.hpp"
#include "support/HttpFixture.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/http/HttpClient.hpp"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using test::ScriptedResponse;

namespace {

// The values run through 251 different bytes before they repeat, so a lost, doubled or swapped
// block shows up in a comparison, which a constant fill would hide.
std::string pcmBody(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i * 7 % 251));
    return s;
}

struct LoaderTest : ::testing::Test {
    TestLoop loop;
    test::HttpFixture server;
    std::shared_ptr<FakePcmSink> sink = std::make_shared<FakePcmSink>();

    LoaderTest()
    {
        // The HTTP client and the loader are shared by the whole process. They are reset on both
        // sides of a test so that no transfer or setting carries over to the next one.
        http::HttpClient::resetShared();
        PcmUrlLoader::resetShared();
        server.start();
    }
    ~LoaderTest() override
    {
        server.stop();
        // Work already queued on the loop gets its turn before the shared objects are reset.
        loop.poll();
        http::HttpClient::resetShared();
        PcmUrlLoader::resetShared();
    }
    std::shared_ptr<Outcome<std::int64_t>> play(const std::shared_ptr<PcmUrlLoader>& loader, const std::string& path)
    {
        auto playback = loader->start(server.url(path), sink);
        auto out = start(playback->wait());
        // This check does not stop the test, so after a timeout the outcome comes back unfinished
        // and the caller's own check fails as well.
        EXPECT_TRUE(loop.runUntil([&] { return out->done; }));
        return out;
    }
};

} // namespace

TEST_F(LoaderTest, HighWaterMarkIsAtLeastTwoAndBoundsEachWrite)
{
    struct Case {
        std::int64_t given, kept;
    };
    for (auto c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{65537, 65537}})
        EXPECT_EQ(PcmUrlLoader::create({}, c.given)->highWaterBytes(), c.kept);
    auto odd = PcmUrlLoader::create({}, 65537);
    // The mark itself may be odd, but one write may not, because it would split a 16-bit sample:
    // 65537 becomes 65536. Only the limit is read here, so no server has to answer.
    EXPECT_EQ(odd->start("http://127.0.0.1:1/", sink)->maxWriteBytes(), 65536);
    EXPECT_EQ(PcmUrlLoader::shared()->highWaterBytes(), 65536);
}

TEST_F(LoaderTest, RawBodyReachesTheSinkByteForByteAndTheCloseValueComesBack)
{
    // The odd length leaves half a sample at the end; it is dropped, and 30000 bytes reach the
    // sink.
    auto body = pcmBody(30001);
    server.on("GET", "/pcm", ScriptedResponse::text(200, body, "application/octet-stream"));
    auto out = play(PcmUrlLoader::shared(), "/pcm");
    EXPECT_EQ(out->value, 1234);
    auto got = sink->allBytes();
    EXPECT_EQ(std::string(got.begin(), got.end()), body.substr(0, 30000));
    EXPECT_EQ(sink->closes, 1);
    EXPECT_EQ(server.requests().at(0).method, "GET");
    // The loader drops its entry for a transfer by the time the playback has settled.
    EXPECT_EQ(PcmUrlLoader::shared()->runningTransfers(), 0u);
}

TEST_F(LoaderTest, StatusOutsideTwoHundredsIsRefusedWithoutTouchingTheSink)
{
    // 300 is the first status above the accepted range, and 299 below is the last one inside it.
    for (int status : {404, 500, 300}) {
        server.on("GET", "/s", ScriptedResponse::text(status, "nope"));
        auto out = play(PcmUrlLoader::shared(), "/s");
        EXPECT_EQ(out->error, "http_error: PCM stream request failed with HTTP " + std::to_string(status));
    }
    EXPECT_TRUE(sink->writes.empty());
    EXPECT_EQ(sink->closes, 0);
    // An empty body with a good status is a valid stream: nothing is written, the sink is closed
    // and its value is returned.
    for (int status : {204, 299}) {
        server.on("GET", "/ok", ScriptedResponse::text(status, ""));
        EXPECT_EQ(play(PcmUrlLoader::shared(), "/ok")->value, 1234);
    }
}

TEST_F(LoaderTest, CompressedMediaTypesAreRefusedWhateverTheirCase)
{
    // The type is compared in lower case and without its parameters, as the error text shows. WAV
    // is not among the refused types, so its bytes go to the sink as they are.
    server.on("GET", "/mp3", ScriptedResponse::text(200, "ID3....", "Audio/MPEG; charset=x"));
    auto out = play(PcmUrlLoader::shared(), "/mp3");
    EXPECT_EQ(out->error, "unsupported_format: PCM stream URL returned audio/mpeg, not raw PCM");
    EXPECT_TRUE(sink->writes.empty());
    server.on("GET", "/wav", ScriptedResponse::text(200, "abcd", "audio/wav"));
    EXPECT_EQ(play(PcmUrlLoader::shared(), "/wav")->value, 1234);
}

TEST_F(LoaderTest, ConnectionDroppedMidBodyWritesWhatArrivedClosesAndFails)
{
    ScriptedResponse drop = ScriptedResponse::text(200, pcmBody(4000), "application/octet-stream");
    drop.mode = ScriptedResponse::Mode::dropMidBody;
    server.on("GET", "/drop", drop);
    auto out = play(PcmUrlLoader::shared(), "/drop");
    // Only the start of the message is compared, as the rest describes the network failure in the
    // transport's words.
    EXPECT_EQ(out->error.rfind("network_error: PCM stream download failed: ", 0), 0u) << out->error;
    // Half of the 4000 bytes arrive. They are written and the sink is closed before the error is
    // reported, so the listener hears what was received.
    EXPECT_EQ(sink->bytesWritten(), 2000u);
    EXPECT_EQ(sink->closes, 1);
}

TEST_F(LoaderTest, HighWaterMarkSuspendsAndResumesTheTransfer)
{
    ScriptedResponse slow;
    slow.status = 200;
    for (int i = 0; i < 20; ++i)
        slow.chunks.push_back(pcmBody(1000));
    slow.pause = 1ms;
    server.on("GET", "/big", slow);
    // With no write finishing, the 1000-byte chunks pile up against the 2000-byte mark until the
    // transfer is suspended.
    sink->holdWrites = true;
    auto loader = PcmUrlLoader::create({}, 2000);
    auto playback = loader->start(server.url("/big"), sink);
    auto out = start(playback->wait());
    ASSERT_TRUE(loop.runUntil([&] { return playback->suspensions() >= 1; }));
    // Releasing the held writes drains the buffer and lets the transfer go on.
    ASSERT_TRUE(loop.runUntil([&] {
        sink->releaseOne();
        return out->done;
    }));
    EXPECT_EQ(out->value, 1234);
    EXPECT_EQ(sink->bytesWritten(), 20000u);
    for (auto& w : sink->writes)
        EXPECT_LE(w.size(), 2000u);
}

TEST_F(LoaderTest, CancelRightAfterStartEndsTheTransferAndItsEntry)
{
    ScriptedResponse never;
    never.mode = ScriptedResponse::Mode::neverAnswer;
    server.on("GET", "/hang", never);
    auto loader = PcmUrlLoader::shared();
    auto playback = loader->start(server.url("/hang"), sink);
    auto out = start(playback->wait());
    // The loop has not run since the start, and the server never answers, so the cancel alone can
    // settle this playback.
    playback->cancel();
    ASSERT_TRUE(loop.runUntil([&] { return out->done; }));
    EXPECT_EQ(out->error, "aborted");
    EXPECT_EQ(loader->runningTransfers(), 0u);
    // The HTTP client ends its own transfer separately from the playback, so this needs its own
    // wait.
    EXPECT_TRUE(loop.runUntil([&] { return http::HttpClient::shared().activeTransfers() == 0; }));
}
