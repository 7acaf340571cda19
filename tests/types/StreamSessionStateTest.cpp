/*
 * Checks which messages a StreamSessionState lets through and which stream it then regards as
 * current. ready announces a session and decides whether it is supported; accept then compares
 * each message's sid and revision with that session. An accepted message replaces currentStreamId,
 * while a refused one leaves it alone. The steps within a test share one session object, so their
 * order matters.
 */
#include "vorlen/types/StreamSessionState.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

class StreamSessionStateTest : public ::testing::Test {
protected:
    bool accept(const char* body) { return session.accept(json::parse(body)); }

    StreamSessionState session;
};

TEST_F(StreamSessionStateTest, RefusesEverythingBeforeASupportedSession)
{
    EXPECT_FALSE(session.supported);
    EXPECT_FALSE(accept(R"({"sid": "g1", "revision": 0})"));
    session.ready(std::nullopt, 1);
    EXPECT_FALSE(session.supported);
    EXPECT_FALSE(accept(R"({"revision": 0})"));
    // An empty id is stored as given but never makes the session supported, so even a message with
    // a matching empty sid is refused.
    session.ready("", 1);
    EXPECT_FALSE(session.supported);
    EXPECT_EQ(session.processSessionId, "");
    EXPECT_FALSE(accept(R"({"sid": "", "revision": 0})"));
    session.ready("g1", std::nullopt);
    EXPECT_FALSE(session.supported);
}

TEST_F(StreamSessionStateTest, AcceptsCurrentRevisionsOfTheAnnouncedSession)
{
    session.ready("g1", 1);
    ASSERT_TRUE(session.supported);
    // A new session starts at revision -1, and a message passes when its revision is not lower
    // than the last accepted one.
    EXPECT_TRUE(accept(R"({"sid": "g1", "revision": -1})"));
    EXPECT_FALSE(accept(R"({"sid": "g1", "revision": -2})"));
    EXPECT_TRUE(accept(R"({"sid": "g1", "revision": 0, "streamId": "s1"})"));
    EXPECT_EQ(session.currentStreamId, "s1");
    EXPECT_TRUE(accept(R"({"sid": "g1", "revision": 0, "streamId": "s1"})"));
    // Repeating a revision is allowed, and a message without streamId clears the current stream.
    EXPECT_TRUE(accept(R"({"sid": "g1", "revision": 0})"));
    EXPECT_EQ(session.currentStreamId, std::nullopt);

    EXPECT_TRUE(accept(R"({"sid": "g1", "revision": 5, "streamId": "s1"})"));
    // Revision 5 is now the floor. Apart from the first body, each has a sid that is not exactly
    // "g1" or a revision that is not a whole 64-bit number.
    const char* refused[] = {
        R"({"sid": "g1", "revision": 4, "streamId": "s2"})",
        R"({"sid": "g2", "revision": 9, "streamId": "s2"})",
        R"({"revision": 9, "streamId": "s2"})",
        R"({"sid": 1, "revision": 9, "streamId": "s2"})",
        R"({"sid": "G1", "revision": 9, "streamId": "s2"})",
        R"({"sid": "g1", "revision": "7", "streamId": "s2"})",
        R"({"sid": "g1", "revision": 7.5, "streamId": "s2"})",
        R"({"sid": "g1", "revision": true, "streamId": "s2"})",
        R"({"sid": "g1", "revision": 1e300, "streamId": "s2"})",
        R"({"sid": "g1", "streamId": "s2"})",
    };
    for (const char* body : refused) {
        EXPECT_FALSE(accept(body)) << body;
        EXPECT_EQ(session.currentStreamId, "s1") << body;
    }
    EXPECT_TRUE(accept(R"({"sid": "g1", "revision": 5, "streamId": "s1"})"));
    EXPECT_TRUE(accept(R"({"sid": "g1", "revision": 6.0, "streamId": "s3"})"));
    EXPECT_EQ(session.currentStreamId, "s3");
    // terminal clears the current stream even though the message names one.
    EXPECT_TRUE(accept(R"({"sid": "g1", "revision": 6, "terminal": true, "streamId": "s1"})"));
    EXPECT_EQ(session.currentStreamId, std::nullopt);
    // Only a JSON true ends the stream here; the number 1 does not.
    EXPECT_TRUE(accept(R"({"sid": "g1", "revision": 7, "terminal": 1, "streamId": "s4"})"));
    EXPECT_EQ(session.currentStreamId, "s4");
}

TEST_F(StreamSessionStateTest, AnnouncementsKeepOrResetTheSession)
{
    session.ready("g1", 1);
    ASSERT_TRUE(accept(R"({"sid": "g1", "revision": 5, "streamId": "s1"})"));

    // An unsupported announcement for the same id blocks messages but keeps the stream and the
    // revision, so revision 4 is still refused once support returns.
    session.ready("g1", 2);
    EXPECT_FALSE(session.supported);
    EXPECT_FALSE(accept(R"({"sid": "g1", "revision": 9})"));
    session.ready("g1", 1);
    EXPECT_TRUE(session.supported);
    EXPECT_EQ(session.currentStreamId, "s1");
    EXPECT_FALSE(accept(R"({"sid": "g1", "revision": 4})"));

    // A different id starts afresh: the stream is cleared and revision -1 is acceptable again.
    session.ready("g2", 1);
    EXPECT_EQ(session.processSessionId, "g2");
    EXPECT_EQ(session.currentStreamId, std::nullopt);
    EXPECT_TRUE(accept(R"({"sid": "g2", "revision": -1})"));
    EXPECT_FALSE(accept(R"({"sid": "g1", "revision": 6})"));

    session.ready(std::nullopt, std::nullopt);
    EXPECT_EQ(session.processSessionId, std::nullopt);
    EXPECT_FALSE(session.supported);
}

} // namespace
} // namespace vorlen
