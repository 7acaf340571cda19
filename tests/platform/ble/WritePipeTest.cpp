/*
 * Checks the queue for Bluetooth writes without response: bytes go out while the link has room,
 * and otherwise wait in order for a ready report, a time-out, a cancellation or the end of the
 * pipe. The fixture sends one-byte writes through a callback or a coroutine and collects their
 * outcomes by that byte. A fake peripheral plays the link, with a settable capacity and a record
 * of what was sent. Completions arrive through the loop, so tests poll it or advance its clock
 * before they look at outcomes.
 */
#include "vorlen/platform/ble/WritePipe.hpp"

#include "support/FakePeripheral.hpp"
#include "vorlen/platform/ScopedTask.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testing::FakePeripheral;

class WritePipeTest : public ::testing::Test {
protected:
    // A callback write; its outcome lands in `outcomes` under its first byte.
    void send(std::uint8_t n)
    {
        pipe->write(Bytes{n}, [this, n](const MaybeBleError& error) { outcomes.push_back({n, error}); });
    }
    // A coroutine write, held by `tasks`.
    void sendFromTask(std::uint8_t n) { tasks.push_back(ScopedTask::spawn(writeFromTask(n), "write")); }
    // A failed write comes back as a value and is recorded like a success. Cancellation arrives as
    // an exception instead: it is noted in aborted and thrown on, so that the task still ends as
    // cancelled.
    awaitable<void> writeFromTask(std::uint8_t n)
    {
        try {
            const auto error = co_await pipe->write(Bytes(1, n));
            outcomes.emplace_back(n, error);
        } catch (const boost::system::system_error&) {
            aborted.push_back(n);
            throw;
        }
    }
    // The link forwards what it buffered and reports that it has room.
    void freeLink()
    {
        // The room must be there before the report, because a report with a full buffer sends
        // nothing.
        peripheral->buffered = 0;
        pipe->readyToSend();
    }
    std::vector<std::uint8_t> succeeded() const
    {
        // Keeps the order in which the completions came, so tests can check order as well as
        // success.
        std::vector<std::uint8_t> out;
        for (const auto& [n, error] : outcomes)
            if (!error)
                out.push_back(n);
        return out;
    }

    TestLoop loop;
    std::shared_ptr<FakePeripheral> peripheral = [] {
        auto p = std::make_shared<FakePeripheral>();
        // Room for two writes; a third has to wait until freeLink().
        p->capacity = 2;
        return p;
    }();
    std::unique_ptr<WritePipe> pipe = std::make_unique<WritePipe>(peripheral, FakePeripheral::characteristic(), 1s);
    std::vector<std::pair<std::uint8_t, MaybeBleError>> outcomes;
    std::vector<std::uint8_t> aborted;
    // Declared last and so destroyed first: the coroutines are cancelled while the pipe and the
    // lists they use still exist.
    std::vector<ScopedTask> tasks;
};

TEST_F(WritePipeTest, WithRoomTheBytesGoOutAtOnceAndTheCompletionComesThroughTheLoop)
{
    send(1);
    EXPECT_THAT(peripheral->firstBytes(), ElementsAre(1));
    // The bytes are out but the callback has not run, so a caller is not called back from inside
    // its own write().
    EXPECT_THAT(outcomes, IsEmpty());
    loop.poll();
    EXPECT_THAT(succeeded(), ElementsAre(1));
    EXPECT_EQ(pipe->waiting(), 0u);
}

TEST_F(WritePipeTest, WritesWaitForRoomAndResumeInOrderOnTheReadyReport)
{
    send(1);
    send(2);
    send(3);
    sendFromTask(4);
    loop.poll(); // the task starts and hands its write over
    send(5);
    EXPECT_THAT(peripheral->firstBytes(), ElementsAre(1, 2));
    // Of five writes two fill the link, leaving 3, 4 and 5 in line, with callback and coroutine
    // writes in one queue. The first freeLink() lets 3 and 4 out, the second lets 5 out.
    EXPECT_EQ(pipe->waiting(), 3u);
    // A report while the buffer is still full sends nothing early.
    pipe->readyToSend();
    EXPECT_THAT(peripheral->firstBytes(), ElementsAre(1, 2));
    freeLink();
    EXPECT_THAT(peripheral->firstBytes(), ElementsAre(1, 2, 3, 4));
    freeLink();
    loop.poll();
    EXPECT_THAT(peripheral->firstBytes(), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(succeeded(), ElementsAre(1, 2, 3, 4, 5));
}

TEST_F(WritePipeTest, AWriteThatFindsNoRoomFailsAtTheTimeOutAndNeverGoesOut)
{
    peripheral->capacity = 0;
    send(1);
    loop.advance(200ms);
    sendFromTask(2);
    // Write 1 started at 0 ms and write 2 at 200 ms. The clock now reaches 999 ms, then 1000 ms,
    // where the first fails, and later 1200 ms, where the second does.
    loop.advance(799ms);
    EXPECT_THAT(outcomes, IsEmpty());
    loop.advance(1ms);
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].second);
    EXPECT_TRUE(outcomes[0].second->is(BleErrorCode::outOfSpace));
    EXPECT_EQ(outcomes[0].second->description, "No room on the link for a write without response within 1000 ms");
    // Each write has its own time-out.
    loop.advance(200ms);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].first, 2);
    EXPECT_TRUE(outcomes[1].second && outcomes[1].second->is(BleErrorCode::outOfSpace));
    // Room that comes after the time-out must not send writes already reported as failed.
    peripheral->capacity = 2;
    pipe->readyToSend();
    loop.poll();
    EXPECT_THAT(peripheral->firstBytes(), IsEmpty());
}

TEST_F(WritePipeTest, WithoutAConnectionAWriteFailsAtOnce)
{
    peripheral->linkState = PeripheralState::disconnected;
    send(1);
    sendFromTask(2);
    // The clock is not advanced, so the failures cannot come from the 1 s time-out.
    loop.poll();
    ASSERT_EQ(outcomes.size(), 2u);
    for (const auto& [n, error] : outcomes)
        EXPECT_TRUE(error && error->is(BleErrorCode::notConnected)) << int(n);
    EXPECT_THAT(peripheral->firstBytes(), IsEmpty());
}

TEST_F(WritePipeTest, ThePipeGoneWakesWaitingCoroutinesAndCallsNoCallback)
{
    peripheral->capacity = 0;
    send(1);
    sendFromTask(2);
    loop.poll();
    // Room for one write: 1 goes out and its completion is posted, 2 keeps waiting and 3 lines up
    // behind it.
    peripheral->capacity = 1;
    pipe->readyToSend();
    send(3);
    pipe.reset();
    // Runs well past the 1 s time-out, to show that no timer of the ended pipe still reports
    // anything.
    loop.advance(2s);
    // 1 went out, but its completion was still on the loop when the pipe went.
    EXPECT_THAT(peripheral->firstBytes(), ElementsAre(1));
    // The callbacks of 1 and 3 are dropped, while coroutine 2 gets an error value, since it would
    // otherwise stay suspended.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].first, 2);
    EXPECT_TRUE(outcomes[0].second && outcomes[0].second->is(BleErrorCode::operationCancelled));
    EXPECT_FALSE(tasks[0].running());
}

TEST_F(WritePipeTest, ACancelledCallerTakesItsWriteBack)
{
    peripheral->capacity = 0;
    sendFromTask(1);
    send(2);
    loop.poll();
    // Destroying the task cancels its coroutine; the poll that follows lets the cancellation
    // arrive and take write 1 out of the queue.
    tasks.clear();
    loop.poll();
    EXPECT_THAT(aborted, ElementsAre(1));
    EXPECT_EQ(pipe->waiting(), 1u);
    peripheral->capacity = 2;
    pipe->readyToSend();
    loop.poll();
    // Write 1 was first in line, yet it is gone, and 2 goes out in its place.
    EXPECT_THAT(peripheral->firstBytes(), ElementsAre(2));
    EXPECT_THAT(succeeded(), ElementsAre(2));
}

TEST(WritePipeServing, KeepsThePipeOfTheSameLinkAndReplacesAnother)
{
    TestLoop loop;
    auto first = std::make_shared<FakePeripheral>();
    auto second = std::make_shared<FakePeripheral>();
    const auto characteristic = FakePeripheral::characteristic();
    std::unique_ptr<WritePipe> slot;
    WritePipe* made = &WritePipe::serving(slot, first, characteristic, 1s);
    EXPECT_EQ(made, slot.get());
    EXPECT_EQ(&WritePipe::serving(slot, first, characteristic, 1s), made);
    // Compares the peripheral and not the pipe's address, since a new pipe may be allocated where
    // the old one was.
    EXPECT_EQ(WritePipe::serving(slot, second, characteristic, 1s).peripheral(), second);
    const auto other = FakePeripheral::characteristic();
    // The same peripheral with another characteristic also gets a new pipe.
    EXPECT_EQ(WritePipe::serving(slot, second, other, 1s).characteristic(), other);
}

} // namespace
} // namespace vorlen
