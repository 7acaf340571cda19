/*
 * Runs a canvas session through sequences of events and compares the actions it returns, without
 * any Bluetooth link. Most sequences sit in one table, where a row prepares its own session,
 * applies one last event and checks only that event's actions. The session has one command in
 * flight at a time, so the feeding order matters: ready, enter (key 1), its answer, then the page
 * (key 4) and its answer. The two tests after the table check which answers match the command in
 * flight and what a disconnection keeps or forgets.
 */
#include "vorlen/nimo/NimoCanvasSession.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

namespace vorlen::nimo {
namespace {

using S = NimoCanvasSession;

const Bytes emptyPage{0, 0, 1};
// pageA and pageB differ only in their last byte, 0xA and 0xB, so "send 4 10" and "send 4 11" in
// the expected texts tell which page went out. The empty page ends in 1 and shows as "send 4 1".
const Bytes pageA{1, 0, 1, 0xA};
const Bytes pageB{1, 0, 1, 0xB};
// Accepting answers: status 0, then the echo of the command. Keys 1 and 3 echo one byte, key 4
// echoes four, so the two can't be swapped.
const Bytes ok13{0, 0xFD};
const Bytes ok4{0, 0xFD, 0, 0, 0};

// Actions in a compact text form: "send 4 [n bytes]", "reconnect <reason>", "rejected 7".
std::string describe(const S::Actions& actions)
{
    std::string out;
    for (const auto& a : actions) {
        if (!out.empty())
            out += "; ";
        // The page comes last in an update's frame, so the frame's final byte is enough to
        // identify it. Other keys print no byte.
        if (const auto* s = std::get_if<S::Send>(&a))
            out += "send " + std::to_string(s->key) + (s->key == 4 ? " " + std::to_string(s->frame.back()) : "");
        else if (const auto* r = std::get_if<S::Reconnect>(&a))
            out += "reconnect " + r->reason;
        else
            out += "rejected " + std::to_string(std::get<S::Rejected>(a).status);
    }
    return out;
}

// A session that is ready and shows pageA in the entered app, with nothing in flight.
void showing(S& s)
{
    // The order matters: the offer finds the session ready but not entered, so it puts the enter
    // in flight and the page waits. Accepting key 1 sends pageA, and accepting key 4 makes it the
    // shown page.
    s.readiness(true);
    s.offer(pageA, "legacy");
    s.response(1, ok13);
    s.response(4, ok4);
}

// Actions returned during setup are dropped; only those of last are compared. An empty expected
// text means that the event must cause no action.
struct Case {
    const char* what;
    std::function<void(S&)> setup;
    std::function<S::Actions(S&)> last;
    std::string expected;
};

TEST(NimoCanvasSessionTest, EventSequencesYieldTheirActions)
{
    const std::vector<Case> cases{
        {"activate sends enter", [](S& s) { s.readiness(true); }, [](S& s) { return s.activate(); }, "send 1"},
        {"enter accepted sends the empty page",
         [](S& s) {
             s.readiness(true);
             s.activate();
         },
         [](S& s) { return s.response(1, ok13); }, "send 4 1"},
        {"offer before ready waits", [](S&) {}, [](S& s) { return s.offer(pageA, "legacy"); }, ""},
        {"same page, same scope: nothing", showing, [](S& s) { return s.offer(pageA, "legacy"); }, ""},
        {"same page forced: sent again", showing, [](S& s) { return s.offer(pageA, "legacy", true); }, "send 4 10"},
        {"same page other scope: sent again", showing, [](S& s) { return s.offer(pageA, "abc:12"); }, "send 4 10"},
        {"refused page is not sent again",
         [](S& s) {
             // The refusal carries the full four-byte echo. The session remembers pageB as
             // refused, so offering it unchanged doesn't repeat a command that would fail again.
             showing(s);
             s.offer(pageB, "legacy");
             s.response(4, Bytes{5, 0xFD, 0, 0, 0});
         },
         [](S& s) { return s.offer(pageB, "legacy"); }, ""},
        {"another page after a refusal goes out",
         [](S& s) {
             // pageA is still the last accepted page here, so it is offered under another scope,
             // which makes it count as new.
             showing(s);
             s.offer(pageB, "legacy");
             s.response(4, Bytes{5});
         },
         [](S& s) { return s.offer(pageA, "other"); }, "send 4 10"},
        {"status 5 with a short echo for an update is ignored",
         [](S& s) {
             // An update's refusal must be the status alone or the status with all four echo
             // bytes. Two bytes are neither, although the same {5, 0xFD} would be a valid refusal
             // of an enter.
             showing(s);
             s.offer(pageB, "legacy");
         },
         [](S& s) {
             return s.response(4, Bytes{5, 0xFD});
         },
         ""},
        {"response for another key changes nothing",
         [](S& s) {
             s.readiness(true);
             s.activate();
         },
         [](S& s) { return s.response(4, ok4); }, ""},
        {"stale ticket time-out",
         [](S& s) {
             // Ticket 1 belonged to the enter in showing(). Two more sends have followed, so its
             // late timer must not end the update now in flight. In the next row the enter is the
             // first send, so ticket 1 is current.
             showing(s);
             s.offer(pageB, "x");
         },
         [](S& s) { return s.timeout(1); }, ""},
        {"current ticket time-out reconnects",
         [](S& s) {
             s.readiness(true);
             s.activate();
         },
         [](S& s) { return s.timeout(1); }, "reconnect Canvas ACK timeout; reconnect before reusing a command key"},
        {"status 2 is ambiguous",
         [](S& s) {
             // One answer gives two actions, and their order is checked too: the rejection is
             // reported before the reconnection is asked for.
             s.readiness(true);
             s.activate();
         },
         [](S& s) { return s.response(1, Bytes{2}); }, "rejected 2; reconnect Canvas device timeout is ambiguous"},
        {"status 8 locks",
         [](S& s) {
             s.readiness(true);
             s.activate();
         },
         [](S& s) {
             return s.response(1, Bytes{8, 0xFD});
         },
         "rejected 8"},
        {"locked sends nothing until disconnected",
         [](S& s) {
             s.readiness(true);
             s.activate();
             s.response(1, Bytes{8});
         },
         [](S& s) { return s.offer(pageA, "x"); }, ""},
        {"refused enter blocks launching",
         [](S& s) {
             // After a refused enter even a confirmed ready, the second argument, starts no new
             // enter, which would otherwise repeat with each ready report.
             s.readiness(true);
             s.activate();
             s.response(1, Bytes{9});
         },
         [](S& s) { return s.readiness(true, true); }, ""},
        {"not ready during an update reconnects",
         [](S& s) {
             showing(s);
             s.offer(pageB, "legacy");
         },
         [](S& s) { return s.readiness(false); }, "reconnect Readiness lost during canvas command"},
        {"status 7 waits; an unconfirmed ready does nothing",
         [](S& s) {
             // The session was already ready when status 7 came, so a plain ready is no news. The
             // rows below show what does end the wait: a confirmed ready, a change from not ready
             // to ready, or retryNotReady().
             showing(s);
             s.offer(pageB, "legacy");
             s.response(4, Bytes{7});
         },
         [](S& s) { return s.readiness(true); }, ""},
        {"status 7 wait ends at a confirmed ready",
         [](S& s) {
             showing(s);
             s.offer(pageB, "legacy");
             s.response(4, Bytes{7});
         },
         [](S& s) { return s.readiness(true, true); }, "send 1"},
        {"status 7 wait ends at ready after not ready",
         [](S& s) {
             showing(s);
             s.offer(pageB, "legacy");
             s.response(4, Bytes{7});
             s.readiness(false);
         },
         [](S& s) { return s.readiness(true); }, "send 1"},
        {"status 7 probe retry forces ready",
         [](S& s) {
             // The retry begins with key 1, not key 4: after status 7 the canvas has to be entered
             // again before the page can go out.
             showing(s);
             s.offer(pageB, "legacy");
             s.response(4, Bytes{7});
         },
         [](S& s) { return s.retryNotReady(); }, "send 1"},
        {"exit quits an entered app", showing, [](S& s) { return s.exit(); }, "send 3"},
        {"exit while not entered sends nothing", [](S& s) { s.readiness(true); }, [](S& s) { return s.exit(); }, ""},
        {"offer after quit completed enters again",
         [](S& s) {
             // Once the quit is acknowledged the app no longer counts as entered, so the offer
             // yields an enter and pageB waits for its answer.
             showing(s);
             s.exit();
             s.response(3, ok13);
         },
         [](S& s) { return s.offer(pageB, "legacy"); }, "send 1"},
        {"canvas app reported entered changes nothing", showing, [](S& s) { return s.nativeApp(253, true); }, ""},
        {"another app left changes nothing", showing, [](S& s) { return s.nativeApp(4, false); }, ""},
        {"another app entered leads to a new enter", showing, [](S& s) { return s.nativeApp(4, true); }, "send 1"},
        {"after a disconnection the page is entered again",
         [](S& s) {
             showing(s);
             s.disconnected();
         },
         [](S& s) { return s.readiness(true, true); }, "send 1"},
    };
    // Each row gets a new session, so tickets start again and no lock or refusal leaks into the
    // next row. A failed row is named by its text and the rest still run.
    for (const auto& c : cases) {
        S s;
        c.setup(s);
        EXPECT_EQ(describe(c.last(s)), c.expected) << c.what;
    }
}

TEST(NimoCanvasSessionTest, ResponsesMustEchoTheFlightExactly)
{
    S s;
    // The offer leaves the enter in flight. acceptsResponse() only judges a payload and doesn't
    // finish the flight: ok13 passes first, yet {5} is still accepted later against the same
    // enter.
    s.readiness(true);
    s.offer(pageA, {});
    // Enter in flight: 00 FD exactly, or a refusal alone or with the echo.
    for (const auto& [payload, accepted] : std::vector<std::pair<Bytes, bool>>{{ok13, true},
                                                                               {{0, 0xFD, 0}, false},
                                                                               {{0}, false},
                                                                               {{5}, true},
                                                                               {{5, 0xFD}, true},
                                                                               {{5, 0xFC}, false},
                                                                               {{}, false}})
        EXPECT_EQ(s.acceptsResponse(1, payload), accepted) << ::testing::PrintToString(payload);
    // A well-formed answer for an update is turned down, since key 1 is in flight.
    EXPECT_FALSE(s.acceptsResponse(4, ok4));
}

TEST(NimoCanvasSessionTest, DisconnectionKeepsTheDesiredPageAndClearsTheRefusal)
{
    S s;
    showing(s);
    s.offer(pageB, "legacy");
    s.response(4, Bytes{5});
    // Stops here if the refusal wasn't recorded, as the check after disconnected() would then pass
    // without proving anything.
    ASSERT_EQ(s.rejected(), pageB);
    s.disconnected();
    EXPECT_FALSE(s.rejected());
    EXPECT_EQ(s.desired(), pageB);
    EXPECT_EQ(describe(s.readiness(true)), "send 1");
    // pageB goes out although it was refused before: the refusal ended with the connection, while
    // the desired page outlived it. Only the answer to key 4 makes it the accepted page.
    EXPECT_EQ(describe(s.response(1, ok13)), "send 4 11");
    EXPECT_EQ(describe(s.response(4, ok4)), "");
    EXPECT_EQ(s.accepted(), pageB);
}

} // namespace
} // namespace vorlen::nimo
