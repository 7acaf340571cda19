/*
 * Drives a display session with calls and glasses' answers and compares the commands it sends, in
 * order. The session's callback appends each command to sent, while confirmMode() plays the answer
 * that lets texts go out and later() moves the test clock. A text needs a confirmed mode and an
 * open session, so the first one is preceded by a start command.
 */
#include "vorlen/ar99/Ar99DisplaySession.hpp"

#include "Hex.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::ar99 {
namespace {

using test::hex;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Sent {
    std::int64_t cmd;
    Bytes payload;
    bool operator==(const Sent&) const = default;
};

Sent set(std::string_view text)
{
    // The length is a single byte, which is a valid varint only for texts under 128 bytes.
    Bytes payload{0x0A, static_cast<std::uint8_t>(text.size())};
    payload.insert(payload.end(), text.begin(), text.end());
    return {182, payload};
}

const Sent start{181, {}};
const Sent clear{183, {}};

class Ar99DisplaySessionTest : public ::testing::Test {
protected:
    Ar99DisplaySessionTest() { Clock::setWallMillis(1'700'000'000'000); }

    // The default payload 08 01 reports success and 08 00 failure. The second argument marks the
    // message as a response.
    void confirmMode(const char* payload = "08 01") { session.handleDisplayMessage(164, true, hex(payload)); }
    void later(std::int64_t ms) { loop.advance(std::chrono::milliseconds(ms)); }

    TestLoop loop;
    // Declared before session, so it is built earlier and outlives the callback that writes to it.
    std::vector<Sent> sent;
    Ar99DisplaySession session{[this](std::int64_t cmd, const Bytes& payload) { sent.push_back({cmd, payload}); }};
};

TEST_F(Ar99DisplaySessionTest, TextsWaitForTheMinimalModeAndOnlyTheLastIsSent)
{
    session.sendMinimalText("one");
    session.sendMinimalText("two");
    EXPECT_THAT(sent, IsEmpty());
    // Neither a failed answer nor an empty one opens the gate, and the waiting text is kept for
    // the next success.
    confirmMode("08 00");
    session.handleDisplayMessage(164, true, {});
    EXPECT_THAT(sent, IsEmpty());
    confirmMode();
    EXPECT_THAT(sent, ElementsAre(start, set("two")));
}

TEST_F(Ar99DisplaySessionTest, SetAndClear)
{
    confirmMode();
    session.sendMinimalText("Hi");
    session.sendMinimalText("Hi");
    EXPECT_THAT(sent, ElementsAre(start, set("Hi")));
    EXPECT_EQ(sent[1].payload, hex("0A 02 48 69"));
    // An empty text clears only while something is shown, so the second one sends nothing. The
    // clear also ends the session, which is why the next "Hi" needs a new start.
    session.sendMinimalText("");
    session.sendMinimalText("");
    session.sendMinimalText("Hi");
    EXPECT_THAT(sent, ElementsAre(start, set("Hi"), clear, start, set("Hi")));

    sent.clear();
    // Unlike an empty text, clearMinimalText() sends its command even when nothing is shown.
    session.clearMinimalText();
    session.clearMinimalText();
    EXPECT_THAT(sent, ElementsAre(clear, clear));
}

TEST_F(Ar99DisplaySessionTest, ClearBeforeTheModeDropsThePendingText)
{
    session.sendMinimalText("waiting");
    session.clearMinimalText();
    confirmMode();
    EXPECT_THAT(sent, IsEmpty());
}

TEST_F(Ar99DisplaySessionTest, AnIdleSessionIsReopenedAfter8000ms)
{
    confirmMode();
    session.sendMinimalText("same");
    later(7999);
    session.sendMinimalText("same");
    EXPECT_THAT(sent, ElementsAre(start, set("same")));
    // The unchanged text at 7999 ms sent nothing and did not restart the count either: one
    // millisecond more reaches 8000 from the first send.
    later(1);
    session.sendMinimalText("same");
    EXPECT_THAT(sent, ElementsAre(start, set("same"), start, set("same")));
    // The idle rule forgets the shown text, so an empty text then clears nothing.
    later(8000);
    session.sendMinimalText("");
    EXPECT_EQ(sent.size(), 4u);
}

// The phone's clock set back an hour (or forward a day) while text is shown: the 8 s still run from the last
// content, so the session is reopened and the unchanged text shown again.
TEST_F(Ar99DisplaySessionTest, AClockJumpLeavesTheIdleRestartAt8000ms)
{
    for (const std::int64_t jump : {-3'600'000LL, 86'400'000LL}) {
        SCOPED_TRACE(jump);
        sent.clear();
        // Forgets the text shown in the previous pass. Otherwise the first "same" of the second
        // pass would count as a repeat and not be sent.
        session.resetForConnection();
        confirmMode();
        session.sendMinimalText("same");
        const auto before = sent.size();
        Clock::setWallMillis(Clock::wallMillis() + jump);
        later(7999);
        session.sendMinimalText("same");
        EXPECT_EQ(sent.size(), before);
        later(1);
        session.sendMinimalText("same");
        EXPECT_THAT(std::vector<Sent>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()),
                    ElementsAre(start, set("same")));
    }
}

TEST_F(Ar99DisplaySessionTest, FailedAnswers)
{
    confirmMode();
    session.sendMinimalText("a");
    // A failed start closes the session but keeps the remembered text, so repeating "a" sends
    // nothing, while the new text "b" opens the session again.
    session.handleDisplayMessage(181, true, hex("08 00"));
    session.sendMinimalText("a");
    EXPECT_THAT(sent, ElementsAre(start, set("a")));
    session.sendMinimalText("b");
    EXPECT_THAT(sent, ElementsAre(start, set("a"), start, set("b")));

    // Without the response bit, or with success, nothing changes.
    session.handleDisplayMessage(183, false, hex("08 00"));
    session.handleDisplayMessage(183, true, hex("08 01"));
    // A failed answer to a set command leaves the state alone too, unlike one to 181 or 184.
    session.handleDisplayMessage(182, true, hex("08 00"));
    EXPECT_TRUE(session.displaySessionStarted);
    EXPECT_EQ(session.lastDisplayText, "b");
    // This failure resets everything: the open session, the remembered text and the time of the
    // last content.
    session.handleDisplayMessage(184, true, hex("08 00"));
    EXPECT_FALSE(session.displaySessionStarted);
    EXPECT_EQ(session.lastDisplayText, "");
    EXPECT_EQ(session.lastDisplayContentAtMs, 0);
}

TEST_F(Ar99DisplaySessionTest, ModeAndLanguageMessages)
{
    session.setMinimalDisplayMode();
    session.setDisplayLanguage(Ar99Protocol::displayLanguageEnglish);
    EXPECT_THAT(sent, ElementsAre(Sent{164, hex("08 02 10 01")}, Sent{131, hex("08 01")}));
    confirmMode();
    session.sendMinimalText("x");
    session.resetForConnection();
    EXPECT_FALSE(session.minimalModeReady);
    // The mode must be confirmed anew after a connection reset, so this text is held back and the
    // count stays at 4: mode, language, start and set.
    session.sendMinimalText("x");
    EXPECT_EQ(sent.size(), 4u);
}

} // namespace
} // namespace vorlen::ar99
