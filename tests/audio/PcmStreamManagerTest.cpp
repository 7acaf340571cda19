/*
 * Tests the registry that maps a stream identifier to its current player, including playback from
 * a URL. Operations are started on a test loop and their outcomes inspected after it has been
 * polled or its virtual time advanced. The audio backend is simulated, while the URL tests fetch
 * from a local HTTP server and so need runUntil to wait for real network work. Much of the file is
 * about replacement: what happens to an older player or download when the same identifier is
 * opened again.
 */
#include "vorlen/audio/PcmStreamManager.hpp"
#include "audio/AudioTestSupport.hpp"
#include "support/HttpFixture.hpp"
#include "vorlen/audio/PcmUrlLoader.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"
#include "vorlen/platform/http/HttpClient.hpp"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using M = PcmStreamManager;

namespace {

// 1600 frames of 16 kHz audio (100 ms) as base64.
std::string chunk100ms()
{
    static const std::string s = [] {
        std::string b64;
        for (int i = 0; i < 3200 / 3; ++i)
            b64 += "AAAA";
        b64 += "AAA="; // 3198 + 2 bytes
        return b64;
    }();
    return s;
}

// The manager, HTTP client and URL loader keep shared state that outlives a test, so it is reset
// both before and after each one.
struct ManagerTest : ::testing::Test {
    TestLoop loop;
    LogCapture logs;
    std::shared_ptr<SimAudioBackend> backend = SimAudioBackend::installNew();

    ManagerTest()
    {
        M::resetForTesting();
        http::HttpClient::resetShared();
        PcmUrlLoader::resetShared();
    }
    ~ManagerTest() override
    {
        // Streams left open by a test are aborted while the loop still exists, and the wait and
        // extra poll let their coroutines finish before the shared objects are reset.
        auto all = start(M::abortAll());
        loop.runUntil([&] { return all->done; });
        loop.poll();
        M::resetForTesting();
        http::HttpClient::resetShared();
        PcmUrlLoader::resetShared();
    }
};

} // namespace

TEST_F(ManagerTest, NewestOpenWinsAndTheDisplacedPlayerIsAborted)
{
    auto first = M::open("a", 16000, 1, 1, {});
    auto second = M::open("a", 16000, 1, 1, {});
    EXPECT_NE(first, second);
    auto w = start(M::write("a", chunk100ms()));
    loop.poll();
    // The value is the total written in milliseconds, not what has been played: it is 100 although
    // virtual time has not moved.
    EXPECT_EQ(w->value, 100);
    auto old = start(first->write(PcmStreamSink::Bytes(2, 0)));
    loop.poll();
    EXPECT_EQ(old->error, "PCM stream is closed");
    EXPECT_EQ(logs.count("PCM_PLAYBACK abort writtenFrames=0"), 1u);

    // A refused sample rate must throw before the current player is displaced. The next write
    // proves it, going on from 100 to 200.
    EXPECT_THROW(M::open("a", 44100, 1, 1, {}), PcmStreamError);
    auto still = start(M::write("a", chunk100ms()));
    loop.poll();
    EXPECT_EQ(still->value, 200);
}

TEST_F(ManagerTest, UnknownIdentifiersAreNotOpenAndBadChunksLeaveTheStreamUsable)
{
    auto w = start(M::write("nope", chunk100ms()));
    auto c = start(M::close("nope"));
    // Aborting an unknown identifier succeeds quietly, unlike write and close, so cleanup code can
    // call it without checking first.
    auto a = start(M::abort("nope"));
    loop.poll();
    EXPECT_EQ(w->error, "pcm stream nope is not open");
    EXPECT_EQ(c->error, "pcm stream nope is not open");
    EXPECT_TRUE(a->done && a->error.empty());

    M::open("b", 16000, 1, 1, {});
    auto bad = start(M::write("b", ""));
    // Base64 with a line break inside is refused as a whole, not decoded in part.
    auto lineBreak = start(M::write("b", "AAAA\nAAAA"));
    auto good = start(M::write("b", chunk100ms()));
    loop.poll();
    EXPECT_EQ(bad->error, "PCM chunk is empty or invalid base64");
    EXPECT_EQ(lineBreak->error, "PCM chunk is empty or invalid base64");
    EXPECT_EQ(good->value, 100);
}

TEST_F(ManagerTest, CloseForgetsTheStreamButNotOneReopenedMeanwhile)
{
    M::open("c", 16000, 1, 1, {});
    start(M::write("c", chunk100ms()));
    auto closing = start(M::close("c"));
    loop.poll();
    // Close waits for the 100 ms already written to play out, and virtual time has not advanced
    // yet.
    EXPECT_FALSE(closing->done);
    auto newer = M::open("c", 16000, 1, 1, {});
    loop.advance(200ms);
    ASSERT_TRUE(closing->done);
    // The old close finishes after the identifier was opened again, so it must remove only its own
    // player's entry. The newer stream then closes with 0, as nothing was written to it.
    EXPECT_TRUE(M::isRegistered("c"));
    auto again = start(M::close("c"));
    loop.poll();
    EXPECT_EQ(again->value, 0);
    auto third = start(M::close("c"));
    loop.poll();
    EXPECT_EQ(third->error, "pcm stream c is not open");
}

TEST_F(ManagerTest, AbandonedPlayerDisappearsUnlessReopenedFirst)
{
    M::open("d", 16000, 1, 1, {});
    // Nothing has been written to d when the interruption comes, and its entry is gone once the
    // loop has run.
    backend->interrupt(true);
    loop.poll();
    EXPECT_FALSE(M::isRegistered("d"));
    auto w = start(M::write("d", chunk100ms()));
    loop.poll();
    EXPECT_EQ(w->error, "pcm stream d is not open");

    auto old = M::open("e", 16000, 1, 1, {});
    auto newer = M::open("e", 16000, 1, 1, {});
    start(M::write("e", chunk100ms()));
    loop.poll();
    backend->interrupt(true);
    loop.poll();
    // The identifier e was opened twice and its newer player holds 100 ms of audio; its entry
    // outlasts the same interruption.
    EXPECT_TRUE(M::isRegistered("e"));
}

TEST_F(ManagerTest, PlayUrlRefusesAddressesThatAreNotHttp)
{
    M::open("f", 16000, 1, 1, {});
    for (auto url : {"ftp://host/x", "not a url", "/relative/path", "", "http//missing-colon"}) {
        auto out = start(M::playUrl("f", url, 16000, 1, {}));
        loop.poll();
        EXPECT_EQ(out->error, "PCM stream URL must be http(s)") << url;
    }
    // The refused addresses must not have displaced the open stream, which still accepts audio.
    auto w = start(M::write("f", chunk100ms()));
    loop.poll();
    EXPECT_EQ(w->value, 100);
}

TEST_F(ManagerTest, PlayUrlPlaysTheBodyToTheEndAndLeavesNoEntry)
{
    test::HttpFixture server;
    server.start();
    server.on("GET", "/pcm", test::ScriptedResponse::text(200, std::string(3200, '\0'), "application/octet-stream"));
    M::open("g", 16000, 1, 1, {});
    auto url = server.url("/pcm");
    // Puts the scheme in upper case to check that it is compared without regard to case.
    url.replace(0, 4, "HTTP");
    auto out = start(M::playUrl("g", url, 16000, 1, {}));
    ASSERT_TRUE(loop.runUntil([&] { return M::hasUrlPlayback("g") || out->done; }));
    // The body arrives in real time; then it plays on virtual time.
    ASSERT_TRUE(loop.runUntil([&] { return backend->runningOutputEngines() == 1 || out->done; }));
    // The node is fetched while its engine is running and read after playback has ended. The body
    // of 3200 bytes is 1600 samples, or 100 ms, so advancing by 200 ms covers it.
    auto node = backend->playerNodes().back();
    loop.advance(200ms);
    ASSERT_TRUE(loop.runUntil([&] { return out->done; }));
    EXPECT_EQ(out->value, 100);
    EXPECT_FALSE(M::isRegistered("g"));
    EXPECT_FALSE(M::hasUrlPlayback("g"));
    EXPECT_EQ(node->playedSamples().size(), 1600u);
}

TEST_F(ManagerTest, OpeningDuringPlayUrlAbortsItAndLeavesOnlyTheNewStream)
{
    test::HttpFixture server;
    server.start();
    test::ScriptedResponse never;
    never.mode = test::ScriptedResponse::Mode::neverAnswer;
    server.on("GET", "/hang", never);
    // The server never answers, so only the interruption can end playback. The three rounds use a
    // new open, an abort of this identifier and an abort of all; each must report aborted, but
    // only the new open leaves an entry.
    for (int how = 0; how < 3; ++how) {
        auto out = start(M::playUrl("h", server.url("/hang"), 16000, 1, {}));
        ASSERT_TRUE(loop.runUntil([&] { return M::hasUrlPlayback("h"); }));
        std::shared_ptr<PcmStreamPlayer> newer;
        if (how == 0)
            newer = M::open("h", 16000, 1, 1, {});
        else if (how == 1)
            start(M::abort("h"));
        else
            start(M::abortAll());
        ASSERT_TRUE(loop.runUntil([&] { return out->done; }));
        EXPECT_EQ(out->error, "aborted");
        EXPECT_FALSE(M::hasUrlPlayback("h"));
        EXPECT_EQ(M::isRegistered("h"), how == 0);
        // Clears the stream left by the first round so that the next starts without an entry; in
        // the other rounds it has nothing to do.
        start(M::abort("h"));
        loop.poll();
    }
    server.stop();
}
