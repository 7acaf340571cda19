/*
 * Tests the buffer between an L2CAP link and its input and output streams, with FakeLink standing
 * for the link. Received bytes are fed in by the test and read from the input stream, while writes
 * go directly to the link. Stream events are queued on the loop, so each test polls before it
 * looks at the recorded events. Reads, writes and status changes show their result at once.
 */
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/common/L2capStreamBuffer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vorlen;
using vorlen::ble_common::L2capStreamBuffer;

namespace {

struct FakeLink : L2capStreamBuffer::Link {
    bool space = true;
    std::ptrdiff_t answer = -2; // -2: take everything
    Bytes sent;
    int closes = 0;

    bool canSend() const override { return space; }
    // Returns what the test has set: 0 for no room, or a positive count, which must not exceed the
    // bytes offered because that many are copied from them. The default takes everything.
    std::ptrdiff_t send(std::span<const std::uint8_t> bytes) override
    {
        auto n = answer == -2 ? static_cast<std::ptrdiff_t>(bytes.size()) : answer;
        if (n > 0)
            sent.insert(sent.end(), bytes.begin(), bytes.begin() + n);
        return n;
    }
    void closed() override { ++closes; }
};

class L2capStreamBufferTest : public ::testing::Test {
protected:
    L2capStreamBufferTest()
    {
        buffer->input().setEventHandler([this](StreamEvent e) { inEvents.push_back(e); });
        buffer->output().setEventHandler([this](StreamEvent e) { outEvents.push_back(e); });
        // Runs whatever installing the handlers has queued and drops the output events, so each
        // test starts with empty records.
        loop.poll();
        outEvents.clear();
    }

    TestLoop loop;
    FakeLink link;
    // Declared after loop and link, because it uses both: it is built after them and destroyed
    // before them.
    std::unique_ptr<L2capStreamBuffer> buffer =
        std::make_unique<L2capStreamBuffer>(loop.io().get_executor(), link);
    std::vector<StreamEvent> inEvents;
    std::vector<StreamEvent> outEvents;
};

TEST_F(L2capStreamBufferTest, BufferedBytesAreReadInPiecesAndTheEndComesAfterTheLast)
{
    buffer->receive(Bytes{1, 2, 3, 4, 5});
    buffer->receiveEnd();
    // Never inside the call that caused it.
    EXPECT_TRUE(inEvents.empty());
    loop.poll();
    // The end has already arrived but is held back: with five bytes unread the stream stays open
    // and announces data only.
    EXPECT_EQ(inEvents, std::vector<StreamEvent>{StreamEvent::hasBytesAvailable});
    EXPECT_EQ(buffer->input().status(), L2capStreamStatus::open);

    std::uint8_t piece[3];
    ASSERT_EQ(buffer->input().read(piece), 3);
    EXPECT_EQ(Bytes(piece, piece + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(buffer->input().status(), L2capStreamStatus::open);
    // Of five bytes the first read took three, so this one returns the two that are left, not a
    // full piece. Draining the buffer moves the status to atEnd at once, and the end event follows
    // with the next poll.
    ASSERT_EQ(buffer->input().read(piece), 2);
    EXPECT_EQ(Bytes(piece, piece + 2), (Bytes{4, 5}));
    EXPECT_EQ(buffer->input().status(), L2capStreamStatus::atEnd);
    EXPECT_EQ(buffer->input().read(piece), 0);
    loop.poll();
    EXPECT_EQ(inEvents, (std::vector<StreamEvent>{StreamEvent::hasBytesAvailable, StreamEvent::endEncountered}));
    // Nothing is taken after the end.
    buffer->receive(Bytes{9});
    EXPECT_FALSE(buffer->input().hasBytesAvailable());
}

TEST_F(L2capStreamBufferTest, AHandlerSetWhileBytesWaitHearsOfThem)
{
    buffer->receive(Bytes{7});
    loop.poll();
    std::vector<StreamEvent> late;
    // The fixture's handler has already been told about this byte. The new one is still told,
    // through the loop, or it would never learn that data is waiting.
    buffer->input().setEventHandler([&](StreamEvent e) { late.push_back(e); });
    EXPECT_TRUE(late.empty());
    loop.poll();
    EXPECT_EQ(late, std::vector<StreamEvent>{StreamEvent::hasBytesAvailable});
}

TEST_F(L2capStreamBufferTest, WritesGoToTheLinkWhichSaysWhenItHasRoom)
{
    EXPECT_EQ(buffer->output().write(Bytes{1, 2}), 2);
    link.space = false;
    link.answer = 0;
    EXPECT_FALSE(buffer->output().hasSpaceAvailable());
    // A full link gives 0, which is not an error: the byte is not sent and the caller has to offer
    // it again after hasSpaceAvailable.
    EXPECT_EQ(buffer->output().write(Bytes{3}), 0);
    EXPECT_EQ(link.sent, (Bytes{1, 2}));
    link.space = true;
    buffer->spaceAvailable();
    loop.poll();
    EXPECT_EQ(outEvents, std::vector<StreamEvent>{StreamEvent::hasSpaceAvailable});
}

TEST_F(L2capStreamBufferTest, AFailureReachesBothStreamsOnceAndDropsTheBuffer)
{
    buffer->receive(Bytes{1, 2});
    auto lost = BleError::platform(BleErrorCode::peripheralDisconnected);
    // True for the failure that takes effect, false for a repeat, which adds no events.
    EXPECT_TRUE(buffer->fail(lost));
    EXPECT_FALSE(buffer->fail(lost));
    loop.poll();
    // The data event was queued before the failure and still arrives, although the bytes are
    // dropped. A handler must therefore expect read to return -1 after hasBytesAvailable.
    EXPECT_EQ(inEvents, (std::vector<StreamEvent>{StreamEvent::hasBytesAvailable, StreamEvent::errorOccurred}));
    EXPECT_EQ(outEvents, std::vector<StreamEvent>{StreamEvent::errorOccurred});
    std::uint8_t piece[4];
    EXPECT_EQ(buffer->input().read(piece), -1);
    EXPECT_EQ(buffer->output().write(Bytes{1}), -1);
    EXPECT_FALSE(buffer->input().hasBytesAvailable());
    EXPECT_EQ(buffer->input().error(), lost);
    EXPECT_EQ(buffer->output().status(), L2capStreamStatus::error);
    // The link is already gone: closing tells it nothing.
    buffer->output().close();
    EXPECT_EQ(link.closes, 0);
    // Closing one stream after a failure closes the other too and replaces the error status.
    EXPECT_EQ(buffer->input().status(), L2capStreamStatus::closed);
}

TEST_F(L2capStreamBufferTest, ClosingEitherStreamClosesBothAndTellsTheLinkOnce)
{
    buffer->receive(Bytes{1});
    buffer->input().close();
    buffer->output().close();
    // The second close finds the channel closed already and does not reach the link.
    EXPECT_EQ(link.closes, 1);
    EXPECT_EQ(buffer->output().status(), L2capStreamStatus::closed);
    EXPECT_EQ(buffer->output().write(Bytes{1}), -1);
    std::uint8_t piece[1];
    EXPECT_EQ(buffer->input().read(piece), -1);
    // After a close a failure has no effect, so it reports false.
    EXPECT_FALSE(buffer->fail(BleError::platform(BleErrorCode::peripheralDisconnected)));
}

TEST_F(L2capStreamBufferTest, EventsOfAChannelThatIsGoneAreDropped)
{
    buffer->receive(Bytes{1});
    // Destroys the buffer while its data event is still queued. Running the loop afterwards must
    // not call the handler.
    buffer.reset();
    loop.poll();
    EXPECT_TRUE(inEvents.empty());
}

} // namespace
