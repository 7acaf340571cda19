/*
 * Checks how the channel turns packets into byte streams and back, using a local socket pair
 * instead of a radio link. The fixture gives one end to the channel and keeps the other as the
 * peer, while stream events are recorded in two lists. The tests cover reading up to the peer's
 * close, splitting writes into packets, and a failure that reaches both streams.
 */
#include "vorlen/platform/ble/bluez/BluezL2capChannel.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace vorlen::bluez {
namespace {

// The channel over one end of a packet socket pair, the peer's end in the test's hands: the same socket calls an
// LE credit-based channel makes.
class BluezL2capChannelTest : public ::testing::Test {
protected:
    BluezL2capChannelTest()
    {
        int fds[2];
        // SOCK_SEQPACKET keeps packet boundaries, which the write test relies on to count bytes
        // per packet.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        peer = fds[1];
        // The channel takes over fds[0], so the fixture closes only the peer's end. The last
        // argument, 4, is the send size that the write test meets.
        channel = BluezL2capChannel::adopt(loop.runtime(), loop.runtime().executor(), fds[0], 0x0080,
                                           BleUuid::fromShort(0x1234), 4);
        channel->inputStream().setEventHandler([this](StreamEvent e) { inEvents.push_back(e); });
        channel->outputStream().setEventHandler([this](StreamEvent e) { outEvents.push_back(e); });
    }
    ~BluezL2capChannelTest() override
    {
        // The handlers capture this fixture, so the channel goes before the event lists they
        // append to.
        channel.reset();
        if (peer >= 0)
            ::close(peer);
    }
    bool waitIn(StreamEvent e)
    {
        return loop.runUntil([&] { return std::find(inEvents.begin(), inEvents.end(), e) != inEvents.end(); },
                             std::chrono::milliseconds(2000));
    }

    TestLoop loop;
    int peer = -1;
    std::shared_ptr<BluezL2capChannel> channel;
    std::vector<StreamEvent> inEvents, outEvents;
};

TEST_F(BluezL2capChannelTest, PacketsFromThePeerAreReadAsBytesThenTheEnd)
{
    ASSERT_EQ(::send(peer, "abc", 3, 0), 3);
    ASSERT_EQ(::send(peer, "de", 2, 0), 2);
    ASSERT_TRUE(loop.runUntil([&] { return channel->inputStream().hasBytesAvailable() && inEvents.size() >= 2; },
                              std::chrono::milliseconds(2000)));
    std::uint8_t buffer[16];
    auto n = channel->inputStream().read(buffer);
    // Two packets of 3 and 2 bytes come out of a single read as 5 bytes: the input stream does not
    // keep packet boundaries.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n)), "abcde");
    ::close(peer);
    // Marks the descriptor as closed, so the destructor does not close it again.
    peer = -1;
    ASSERT_TRUE(waitIn(StreamEvent::endEncountered));
    EXPECT_EQ(channel->inputStream().status(), L2capStreamStatus::atEnd);
    EXPECT_EQ(channel->inputStream().read(buffer), 0);
}

TEST_F(BluezL2capChannelTest, WritesGoOutAsPacketsOfAtMostTheSendSize)
{
    loop.poll();
    EXPECT_EQ(outEvents, std::vector<StreamEvent>{StreamEvent::hasSpaceAvailable});
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    // Six bytes against a send size of 4: the first write accepts 4, and the caller offers the
    // remaining 2 itself.
    EXPECT_EQ(channel->outputStream().write(bytes), 4);
    EXPECT_EQ(channel->outputStream().write(std::span(bytes).subspan(4)), 2);
    std::uint8_t packet[16];
    EXPECT_EQ(::recv(peer, packet, sizeof(packet), 0), 4);
    EXPECT_EQ(::recv(peer, packet, sizeof(packet), 0), 2);
    // The second packet {5, 6} has overwritten the start of the buffer, so index 1 holds 6.
    EXPECT_EQ(packet[1], 6);
}

TEST_F(BluezL2capChannelTest, LinkLossFailsBothStreams)
{
    channel->fail(BleError::platform(BleErrorCode::peripheralDisconnected));
    loop.poll();
    EXPECT_EQ(channel->inputStream().status(), L2capStreamStatus::error);
    EXPECT_EQ(channel->outputStream().error(), BleError::platform(BleErrorCode::peripheralDisconnected));
    const std::uint8_t byte = 1;
    // After a failure both calls return -1, unlike the 0 that a read gives at an orderly end.
    EXPECT_EQ(channel->outputStream().write({&byte, 1}), -1);
    std::uint8_t buffer[4];
    EXPECT_EQ(channel->inputStream().read(buffer), -1);
    EXPECT_EQ(inEvents.back(), StreamEvent::errorOccurred);
    EXPECT_EQ(outEvents.back(), StreamEvent::errorOccurred);
}

} // namespace
} // namespace vorlen::bluez
