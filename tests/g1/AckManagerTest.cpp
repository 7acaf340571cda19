/*
 * Runs waitForAck as tasks on a loop with a controlled clock and ends them by reply, deadline,
 * cancellation, cancelAll or destruction of the AckManager. Each wait is registered under a key
 * and an opcode; receiveAck reports at once whether it matched, but the waiting coroutine stores
 * its result only after the loop has run. A matched reply gives true and the other endings give
 * false, with the time-out callback kept for the deadline alone.
 */
#include "vorlen/g1/AckManager.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorlen::g1 {
namespace {

using namespace std::chrono_literals;

// One wait as its own task, with what it ended with and when.
struct Wait {
    // Empty while the wait is still running, which lets a test tell "not ended" from "ended with
    // false".
    std::optional<bool> result;
    Clock::time_point endedAt{};
    int registered = 0;
    int timedOut = 0;
    asio::cancellation_signal cancel;

    // The callbacks and the completion handler hold a plain this, so a Wait must stay alive until
    // its task has ended. The poll at the end makes sure the wait is registered when start
    // returns.
    void start(TestLoop& loop, AckManager& acks, const std::string& key, std::uint8_t opcode, std::int64_t timeoutMs)
    {
        asio::co_spawn(
            loop.io(),
            acks.waitForAck(
                key, opcode, std::chrono::milliseconds(timeoutMs), [this] { ++registered; }, [this] { ++timedOut; }),
            asio::bind_cancellation_slot(cancel.slot(), [this](std::exception_ptr e, bool ok) {
                // Cancellation too must come back as a returned false, not as an exception.
                ASSERT_FALSE(e);
                result = ok;
                endedAt = Clock::now();
            }));
        loop.poll();
    }
};

class AckManagerTest : public ::testing::Test {
protected:
    TestLoop loop;
    AckManager acks;
};

TEST_F(AckManagerTest, ReplyInTimeResolvesTheWaitOnce)
{
    Wait wait;
    wait.start(loop, acks, "L", 0x01, 300);
    EXPECT_EQ(wait.registered, 1);
    EXPECT_TRUE(acks.isPending("L"));
    loop.advance(100ms);
    // The key has to match as well as the opcode, and the first match removes the wait, so
    // repeating the same reply is refused.
    EXPECT_FALSE(acks.receiveAck("R", 0x01));
    EXPECT_TRUE(acks.receiveAck("L", 0x01));
    EXPECT_FALSE(acks.receiveAck("L", 0x01));
    loop.poll();
    EXPECT_EQ(wait.result, true);
    // Runs well past the 300 ms deadline to show that an answered wait no longer times out.
    loop.advance(1s);
    EXPECT_EQ(wait.timedOut, 0);
}

TEST_F(AckManagerTest, TimeOutEndsTheWaitAtItsDeadline)
{
    const auto start = Clock::now();
    Wait wait;
    wait.start(loop, acks, "R-161", 0x16, 500);
    loop.advance(499ms);
    // This checks for an empty optional: at 499 ms the wait has not ended at all.
    EXPECT_FALSE(wait.result);
    loop.advance(1ms);
    EXPECT_EQ(wait.result, false);
    EXPECT_EQ(wait.endedAt - start, 500ms);
    EXPECT_EQ(wait.timedOut, 1);
    EXPECT_FALSE(acks.isPending("R-161"));
    EXPECT_FALSE(acks.receiveAck("R-161", 0x16));
}

// A heartbeat echo or a late reply to another command is no acknowledgement of the command that waits.
TEST_F(AckManagerTest, OnlyTheWaitingCommandsOpcodeResolvesIt)
{
    Wait wait;
    wait.start(loop, acks, "L", 0x01, 300);
    // A refused reply must leave the wait registered, or the right one that follows would find
    // nothing.
    EXPECT_FALSE(acks.receiveAck("L", 0x25));
    EXPECT_FALSE(acks.receiveAck("L", 0x0B));
    loop.poll();
    EXPECT_FALSE(wait.result);
    EXPECT_TRUE(acks.isPending("L"));
    EXPECT_TRUE(acks.receiveAck("L", 0x01));
    loop.poll();
    EXPECT_EQ(wait.result, true);
}

TEST_F(AckManagerTest, RepliesOfUnknownCommandAnswerAnyWait)
{
    // Neither byte equals the waiting opcode 0x4D, yet each resolves the wait. Every round needs a
    // fresh Wait because a result stays set.
    for (const std::uint8_t reply : {0x39, 0x50}) {
        Wait wait;
        wait.start(loop, acks, "R", 0x4D, 300);
        EXPECT_TRUE(acks.receiveAck("R", reply));
        loop.poll();
        EXPECT_EQ(wait.result, true) << int(reply);
    }
}

// The first wait is answered early; its time-out must not end the second wait under the same key.
TEST_F(AckManagerTest, StaleTimeOutLeavesANewerWaitPending)
{
    Wait first;
    first.start(loop, acks, "L", 0x01, 300);
    loop.advance(100ms);
    acks.receiveAck("L", 0x01);
    loop.poll();
    Wait second;
    second.start(loop, acks, "L", 0x01, 300);
    // The clock is now at 350 ms: the first deadline was 300, the second is 100 + 300 = 400,
    // reached by the next 50 ms.
    loop.advance(250ms); // past the first wait's deadline
    EXPECT_FALSE(second.result);
    EXPECT_TRUE(acks.isPending("L"));
    loop.advance(50ms);
    EXPECT_EQ(second.result, false);
    EXPECT_EQ(first.timedOut + second.timedOut, 1);
}

TEST_F(AckManagerTest, CancelledOrClearedWaitsEndWithoutATimeOut)
{
    Wait cancelled, cleared;
    cancelled.start(loop, acks, "L", 0x01, 300);
    cleared.start(loop, acks, "R", 0x01, 300);
    // Cancelling one task must also free its key, while the wait under "R" goes on until
    // cancelAll.
    cancelled.cancel.emit(asio::cancellation_type::terminal);
    loop.poll();
    EXPECT_EQ(cancelled.result, false);
    EXPECT_FALSE(acks.isPending("L"));
    acks.cancelAll();
    loop.poll();
    EXPECT_EQ(cleared.result, false);
    loop.advance(1s);
    EXPECT_EQ(cancelled.timedOut + cleared.timedOut, 0);
}

TEST_F(AckManagerTest, RegistryGoneWhileWaitingEndsTheWait)
{
    Wait wait;
    {
        // The inner scope destroys the registry while the task is suspended, so the coroutine
        // resumed by the later poll has to finish without it.
        AckManager shortLived;
        wait.start(loop, shortLived, "L", 0x01, 300);
    }
    loop.poll();
    EXPECT_EQ(wait.result, false);
    EXPECT_EQ(wait.timedOut, 0);
}

} // namespace
} // namespace vorlen::g1
