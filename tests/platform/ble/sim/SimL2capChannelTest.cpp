/*
 * Tests an L2CAP channel between the simulated phone and the glasses as a pair of byte streams.
 * SetUp connects, opens filePsm and keeps both ends: recorder->channel on the central's side and
 * server on the peer's. A Reader drains the central's input on each event that announces data and
 * keeps the size of every read, the bytes and the events. The tests then end, close, fail or cut
 * the channel and check what each side learns of it.
 */
#include "SimFixture.hpp"

#include "vorlen/platform/ble/sim/SimL2capChannel.hpp"

using namespace vorlen;
using namespace vorlen::sim;
using namespace vorlen::sim::test;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t filePsm = 0xC9;

// Reads the input stream the way a frame reader does: drain on every event.
struct Reader {
    std::vector<std::ptrdiff_t> reads;
    Bytes data;
    std::vector<StreamEvent> events;

    void attach(L2capChannel& channel)
    {
        auto& in = channel.inputStream();
        // The handler refers to this Reader and to the stream, so both have to stay in place while
        // events can arrive.
        in.setEventHandler([this, &in](StreamEvent e) {
            events.push_back(e);
            if (e != StreamEvent::hasBytesAvailable)
                return;
            std::uint8_t buffer[4096];
            while (in.hasBytesAvailable()) {
                auto n = in.read(buffer);
                reads.push_back(n);
                // 0 stands for the end and -1 for an error. Either is kept in reads but adds
                // nothing to data.
                if (n <= 0)
                    break;
                data.insert(data.end(), buffer, buffer + n);
            }
        });
    }
    bool ended() const { return std::find(events.begin(), events.end(), StreamEvent::endEncountered) != events.end(); }
    bool failed() const { return std::find(events.begin(), events.end(), StreamEvent::errorOccurred) != events.end(); }
};

class SimL2capChannelTest : public SimTest {
protected:
    void SetUp() override
    {
        peer = addGlasses();
        // With segments of 300 bytes a frame of 1000 bytes arrives as 300, 300, 300 and 100.
        peer->setL2capSegmentSize(300);
        peer->listenL2cap(filePsm, [this](const std::shared_ptr<SimL2capPeerChannel>& ch) { server = ch; });
        p = connectGlasses(peer);
        ASSERT_TRUE(p);
        p->openL2capChannel(filePsm);
        ASSERT_TRUE(loop.advanceUntil([&] { return recorder->channel != nullptr; }, 1s));
        ASSERT_TRUE(server);
        reader.attach(*recorder->channel);
    }

    std::shared_ptr<SimPeripheralPeer> peer;
    std::shared_ptr<Peripheral> p;
    std::shared_ptr<SimL2capPeerChannel> server;
    Reader reader;
};

} // namespace

TEST_F(SimL2capChannelTest, BytesArriveSplitAcrossReadsThenTheEnd)
{
    EXPECT_EQ(recorder->channel->psm(), filePsm);
    EXPECT_EQ(recorder->channel->peerIdentifier(), peer->identifier());
    // The values repeat every 256 bytes, out of step with the segments: these begin with 0, 44, 88
    // and 132, so a lost or swapped segment shows in the comparison.
    Bytes frame(1000);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(server->send(frame));
    // Ending right after the send must not cost the bytes still under way; the reader gets all
    // 1000 before the end. Further sends are refused at once.
    server->end();
    EXPECT_FALSE(server->send(Bytes{1}));
    ASSERT_TRUE(loop.advanceUntil([&] { return reader.ended(); }, 5s));
    EXPECT_EQ(reader.reads, (std::vector<std::ptrdiff_t>{300, 300, 300, 100}));
    EXPECT_EQ(reader.data, frame);
    auto& in = recorder->channel->inputStream();
    EXPECT_EQ(in.status(), L2capStreamStatus::atEnd);
    std::uint8_t buffer[8];
    EXPECT_EQ(in.read(buffer), 0);
    EXPECT_TRUE(recorder->allOnExecutor);
}

TEST_F(SimL2capChannelTest, CentralWritesReachThePeerAndClosingTellsIt)
{
    auto& out = recorder->channel->outputStream();
    std::vector<StreamEvent> outEvents;
    out.setEventHandler([&](StreamEvent e) { outEvents.push_back(e); });
    // Setting a handler is enough to be told of free space; no write has to come first.
    loop.poll();
    EXPECT_EQ(outEvents, std::vector<StreamEvent>{StreamEvent::hasSpaceAvailable});
    Bytes hello{'h', 'i'};
    EXPECT_EQ(out.write(hello), 2);
    bool closed = false;
    server->onClosed([&] { closed = true; });
    loop.advance(100ms);
    EXPECT_EQ(server->received(), hello);

    // Closing the input stream closes the whole channel: the peer is told, the output refuses
    // writes with -1 and the peer can no longer send.
    recorder->channel->inputStream().close();
    loop.advance(100ms);
    EXPECT_TRUE(closed);
    EXPECT_EQ(out.write(hello), -1);
    EXPECT_FALSE(server->send(Bytes{1}));
}

TEST_F(SimL2capChannelTest, PeerFailureAndLinkLossReportErrors)
{
    server->send(Bytes(100, 0x23));
    server->fail(BleError::platform(BleErrorCode::connectionFailed));
    ASSERT_TRUE(loop.advanceUntil([&] { return reader.failed(); }, 1s));
    auto& in = recorder->channel->inputStream();
    EXPECT_EQ(in.status(), L2capStreamStatus::error);
    ASSERT_TRUE(in.error());
    // 10 is the number of connectionFailed, the error the peer gave to fail.
    EXPECT_EQ(in.error()->code, 10);
    std::uint8_t buffer[8];
    EXPECT_EQ(in.read(buffer), -1);
    // The failure takes the output stream with it, although it was noticed on the input.
    EXPECT_EQ(recorder->channel->outputStream().write(Bytes{1}), -1);
}

TEST_F(SimL2capChannelTest, ADroppedLinkFailsTheChannelAndAnUnknownPsmIsRefused)
{
    bool closed = false;
    server->onClosed([&] { closed = true; });
    peer->disconnect();
    // No virtual time passes here, so both ends hear of the lost link as soon as the pending
    // callbacks run.
    loop.poll();
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(recorder->channel->inputStream().error()->is(BleErrorCode::peripheralDisconnected));

    p = connectGlasses(peer);
    ASSERT_TRUE(p);
    recorder->events.clear();
    // Nobody listens on this PSM. The open is answered with connectionFailed, number 10, instead
    // of staying silent.
    p->openL2capChannel(0x80);
    loop.advance(1s);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"l2cap CBErrorDomain/10"});
}
