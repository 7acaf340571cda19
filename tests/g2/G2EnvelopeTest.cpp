/*
 * Tests the packet layer in both directions: the CRC, the cutting of a payload into numbered
 * packets, and the receiver that joins them again. Packets come from the real builder or from the
 * packet() helper below, which writes header and trailer by hand and so can also make bad ones.
 * The receiver tests feed one packet at a time with an arm name, then look at the returned
 * message, the optional mismatch output and the partials map, where unfinished messages wait. The
 * bounds tests share a fixture with a loop that moves time by hand and a recorder that collects
 * the log lines.
 */
#include "vorlen/g2/channel/G2Envelope.hpp"

#include "support/BridgeRecorder.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace vorlen::g2 {
namespace {

using ::testing::ElementsAre;

// Bytes count up from 1 and wrap from 255 to 0, so the 256th byte is 0. Neighbouring pieces of 236
// bytes therefore start at different values, and a swapped or lost piece shows when the joined
// bytes are compared.
Bytes payloadOf(std::size_t size)
{
    Bytes payload(size);
    std::iota(payload.begin(), payload.end(), std::uint8_t{1});
    return payload;
}

TEST(G2EnvelopeTest, CrcIsCcittFalse)
{
    const std::string digits = "123456789";
    // The nine ASCII digits are the usual check input for CRC catalogues, so this one value pins
    // polynomial, initial value and bit order together.
    EXPECT_EQ(calcCRC16(std::span(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size())), 0x29B1);
    // With no input the initial value comes back unchanged, which is why an empty message carries
    // FF FF as its trailer.
    EXPECT_EQ(calcCRC16({}), 0xFFFF);
}

TEST(G2EnvelopeTest, EmptyPayloadIsOnePacketWithTheCrcOfNothing)
{
    const auto packets = EvenBLETransport::buildPackets(7, 0xE0, {}, true);
    ASSERT_EQ(packets.size(), 1u);
    // In order: two fixed bytes, sync id 7, length 2 (the CRC alone), total 1, index 1, service,
    // flags (0x20 because the last argument is true), then the CRC.
    EXPECT_THAT(packets[0], ElementsAre(0xAA, 0x21, 7, 0x02, 0x01, 0x01, 0xE0, 0x20, 0xFF, 0xFF));
}

// The length byte counts the two CRC bytes of the last packet. 235 bytes give one packet of length
// 237, while 236 bytes fill a piece and push the CRC into a second packet of length 2.
struct SplitCase {
    std::size_t payload;
    std::vector<std::size_t> packetLengths; // the header's length byte of each packet
};

class G2EnvelopeSplitTest : public ::testing::TestWithParam<SplitCase> {};

// The last packet always has room for the CRC, so a full last piece is followed by an empty one.
TEST_P(G2EnvelopeSplitTest, CutsIntoPiecesOfAtMost236)
{
    const auto& c = GetParam();
    const Bytes payload = payloadOf(c.payload);
    const auto packets = EvenBLETransport::buildPackets(3, 0x80, payload, false);
    ASSERT_EQ(packets.size(), c.packetLengths.size());
    Bytes joined;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& p = packets[i];
        const bool last = i + 1 == packets.size();
        EXPECT_EQ(p[3], c.packetLengths[i]);
        // The total is repeated in each packet and the index counts from 1, so the receiver can
        // tell first, middle and last packets apart from the header alone.
        EXPECT_EQ(p[4], packets.size());
        EXPECT_EQ(p[5], i + 1);
        EXPECT_EQ(p[7], 0x00);
        // The length byte leaves out the eight header bytes, so a packet of length 237 is 245
        // bytes long.
        EXPECT_EQ(p.size(), 8 + p[3]);
        // Drops the header of each packet and the trailer of the last one; what is left must be
        // the payload without gaps.
        joined.insert(joined.end(), p.begin() + 8, p.end() - (last ? 2 : 0));
    }
    EXPECT_EQ(joined, payload);
    // The CRC covers the whole payload and no header byte, and appears just once, low byte first,
    // at the end of the last packet.
    const std::uint16_t crc = calcCRC16(payload);
    EXPECT_EQ(packets.back()[packets.back().size() - 2], crc & 0xFF);
    EXPECT_EQ(packets.back().back(), crc >> 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, G2EnvelopeSplitTest,
                         ::testing::Values(SplitCase{1, {3}}, SplitCase{235, {237}}, SplitCase{236, {236, 2}},
                                           SplitCase{237, {236, 3}}, SplitCase{472, {236, 236, 2}},
                                           SplitCase{EvenBLETransport::MAX_MESSAGE_PAYLOAD, [] {
                                                         // The largest payload is 254 full pieces and a last
                                                         // one of 235 bytes, 60179 in all. That makes 255
                                                         // packets, the highest count the one-byte total can
                                                         // hold.
                                                         std::vector<std::size_t> lengths(254, 236);
                                                         lengths.push_back(237);
                                                         return lengths;
                                                     }()}));

TEST(G2EnvelopeTest, PayloadBeyondTheHeadersCountBuildsNothing)
{
    // One byte more would fill the 255th piece and need a 256th packet for the CRC. The builder
    // answers with an empty list, so a caller must be ready to get no packet at all.
    EXPECT_TRUE(
        EvenBLETransport::buildPackets(0, 0xE0, payloadOf(EvenBLETransport::MAX_MESSAGE_PAYLOAD + 1), true).empty());
}

TEST(G2EnvelopeTest, CountersNumberEachMessageAndWrap)
{
    G2SendManager manager;
    // 300 bytes split into 236 and 64. Both packets must carry the same sync id, since the
    // receiver uses it to join them.
    const auto first = manager.buildPackets(0xE0, payloadOf(300), true);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0][2], 0);
    EXPECT_EQ(first[1][2], 0);
    EXPECT_EQ(first[0][7], 0x20);
    // An empty payload still builds one packet, so taking element 0 is valid here. Its id 1 shows
    // that the counter moves once per message, not once per packet.
    EXPECT_EQ(manager.buildPackets(0x80, {})[0][2], 1);
    // Uses up ids 2 to 255, so that the next message has to wrap to 0.
    for (int i = 2; i < 256; ++i)
        manager.nextSyncId();
    EXPECT_EQ(manager.buildPackets(0x80, {})[0][2], 0);

    // This counter starts at 0 although the sync counter has already gone round once: the two are
    // independent, and both wrap after 255.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(manager.nextMagicRandom(), i);
    EXPECT_EQ(manager.nextMagicRandom(), 0);
}

// CRC-16/CCITT-FALSE of the small payloads below, worked out apart from the kit (Python's binascii.crc_hqx with
// initial value 0xFFFF, which gives the catalogue's 0x29B1 for "123456789").
constexpr std::uint16_t crcOf987 = 0xAB43;  // 09 08 07
// The tests split this payload over several packets; the CRC belongs to the joined bytes, not to
// the last piece.
constexpr std::uint16_t crcOf1234 = 0x89C3; // 01 02 03 04
constexpr std::uint16_t crcOf98 = 0x269F;   // 09 08
constexpr std::uint16_t crcOf56 = 0x823C;   // 05 06
constexpr std::uint16_t crcOf7 = 0x9117;    // 07

// A packet as the glasses send it; `crc` is written low byte first in a last packet.
Bytes packet(std::uint8_t sync, std::uint8_t total, std::uint8_t index, std::uint8_t service, Bytes piece, bool withCrc,
             std::uint8_t flags = 0x20, std::uint16_t crc = 0x3412)
{
    // The length is cut to one byte, so a piece and its CRC must not exceed 255 together; the
    // largest piece used in these tests has 236 bytes. Three bytes with a CRC give length 5.
    Bytes p{0xAA,  0x21,  sync,    static_cast<std::uint8_t>(piece.size() + (withCrc ? 2 : 0)),
            total, index, service, flags};
    p.insert(p.end(), piece.begin(), piece.end());
    if (withCrc) {
        // The default 0x3412 goes out as 12 34. Tests that expect a whole message pass the
        // matching CRC instead.
        p.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        p.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    return p;
}

TEST(G2ReceiveManagerTest, MalformedPacketsAreDroppedWithoutState)
{
    G2ReceiveManager receiver;
    // The length byte says 5, but after the pop only four bytes follow the header.
    auto shortLength = packet(1, 1, 1, 0xE0, {1, 2, 3}, true);
    shortLength.pop_back();
    auto wrongHeader = packet(1, 1, 1, 0xE0, {1}, true);
    // Only the first byte is changed; length and numbering still fit.
    wrongHeader[0] = 0xAB;
    const std::vector<Bytes> bad = {
        Bytes{0xAA, 0x21, 1, 0, 1, 1, 0xE0}, // 7 bytes
        wrongHeader,
        shortLength,
        packet(1, 1, 1, 0xE0, {1}, true, 0x02), // a checked flag bit
        packet(1, 1, 1, 0xE0, {}, false),       // last packet without room for its CRC
        packet(1, 3, 2, 0xE0, {1}, false),      // continuation without its first packet
    };
    // One receiver takes all the bad packets in turn, so the check after the loop would show an
    // entry left behind by any of them.
    for (const auto& p : bad)
        EXPECT_FALSE(receiver.handlePacket(p, "L"));
    EXPECT_TRUE(receiver.partials.empty());
}

TEST(G2ReceiveManagerTest, OnePacketMessageComesAtOnceWithoutItsCrc)
{
    G2ReceiveManager receiver;
    // The length byte is 5: the piece lies at offsets 8 to 10 and the CRC at 11 and 12. The extra
    // byte at 13 would spoil a receiver that looked for the CRC at the end of the buffer.
    auto p = packet(4, 1, 1, 0x80, {9, 8, 7}, true, 0x00, crcOf987);
    p.push_back(0x55); // bytes past the length are ignored
    const auto message = receiver.handlePacket(p, "R");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->serviceId, 0x80);
    EXPECT_EQ(message->payload, (Bytes{9, 8, 7}));
}

TEST(G2ReceiveManagerTest, JoinsPacketsPerArmServiceAndSyncId)
{
    G2ReceiveManager receiver;
    EXPECT_FALSE(receiver.handlePacket(packet(17, 3, 1, 0xE0, {1, 2}, false), "L"));
    EXPECT_FALSE(receiver.handlePacket(packet(17, 2, 1, 0xE0, {9}, false), "R"));
    // The key is arm, service and sync id in decimal, so 0xE0 reads as 224. The packet from R has
    // the same service and sync id but is held under a key of its own.
    EXPECT_TRUE(receiver.partials.contains("L-224-17"));
    EXPECT_FALSE(receiver.handlePacket(packet(17, 3, 2, 0xE0, {3}, false), "L"));
    // The trailer is checked against 01 02 03 04, the pieces of three packets in order.
    const auto left = receiver.handlePacket(packet(17, 3, 3, 0xE0, {4}, true, 0x20, crcOf1234), "L");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->payload, (Bytes{1, 2, 3, 4}));
    // Completing a message removes its own entry; the one for R stays pending and is finished
    // below.
    EXPECT_FALSE(receiver.partials.contains("L-224-17"));

    const auto right = receiver.handlePacket(packet(17, 2, 2, 0xE0, {8}, true, 0x20, crcOf98), "R");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->payload, (Bytes{9, 8}));
    EXPECT_TRUE(receiver.partials.empty());
}

TEST(G2ReceiveManagerTest, SecondFirstPacketRestartsTheMessage)
{
    G2ReceiveManager receiver;
    receiver.handlePacket(packet(2, 2, 1, 0x09, {1, 1}, false), "L");
    // The index 1 packet replaces the pending 01 01. Were it appended, the message would be 01 01
    // 05 06 and fail the CRC of 05 06.
    receiver.handlePacket(packet(2, 2, 1, 0x09, {5}, false), "L");
    const auto message = receiver.handlePacket(packet(2, 2, 2, 0x09, {6}, true, 0x20, crcOf56), "L");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload, (Bytes{5, 6}));
}

// A message whose last packet never came must not leak into a one-packet message under the same key.
TEST(G2ReceiveManagerTest, OnePacketMessageIsNotJoinedToStaleBytes)
{
    G2ReceiveManager receiver;
    receiver.handlePacket(packet(5, 3, 1, 0xE0, {1, 2}, false), "L");
    // Same arm, service and sync id as the unfinished message. A total of 1 completes at once, and
    // the stale entry under that key has to go with it.
    const auto message = receiver.handlePacket(packet(5, 1, 1, 0xE0, {7}, true, 0x20, crcOf7), "L");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload, (Bytes{7}));
    EXPECT_TRUE(receiver.partials.empty());
}

// A damaged trailer or a damaged byte of any piece: the whole message is dropped and its partial state let go.
TEST(G2ReceiveManagerTest, AMessageWhoseCrcDoesNotMatchIsDropped)
{
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        std::uint16_t received;
        // 0 means that the computed CRC is not pinned to a value; the test then just asks that it
        // differ from the received one.
        std::uint16_t expected;
    };
    const std::vector<Case> cases = {
        {"trailer off by one bit",
         {packet(4, 1, 1, 0x80, {9, 8, 7}, true, 0x00, crcOf987 ^ 0x0001)},
         crcOf987 ^ 0x0001,
         crcOf987},
        {"trailer bytes swapped", {packet(4, 1, 1, 0x80, {9, 8, 7}, true, 0x00, 0x43AB)}, 0x43AB, crcOf987},
        {"payload byte damaged", {packet(4, 1, 1, 0x80, {9, 8, 6}, true, 0x00, crcOf987)}, crcOf987, 0},
        {"first piece damaged",
         {packet(17, 2, 1, 0xE0, {1, 2, 0}, false), packet(17, 2, 2, 0xE0, {4}, true, 0x20, crcOf1234)},
         crcOf1234,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        G2ReceiveManager receiver;
        std::optional<G2ReceiveManager::CrcMismatch> mismatch;
        std::optional<G2ReceiveManager::Message> message;
        // Each call overwrites the result, so after the loop it is the answer to the last packet,
        // the one that carries the trailer.
        for (const auto& p : c.packets)
            message = receiver.handlePacket(p, "L", &mismatch);
        EXPECT_FALSE(message);
        ASSERT_TRUE(mismatch);
        EXPECT_EQ(mismatch->received, c.received);
        if (c.expected) {
            EXPECT_EQ(mismatch->expected, c.expected);
        }
        EXPECT_NE(mismatch->expected, mismatch->received);
        // The pieces are let go on a mismatch too, otherwise a damaged message would stay pending.
        EXPECT_TRUE(receiver.partials.empty());
        // The next good message is not affected.
        EXPECT_TRUE(receiver.handlePacket(packet(5, 1, 1, 0xE0, {7}, true, 0x20, crcOf7), "L", &mismatch));
        // The variable still held the earlier mismatch before this call, so handlePacket has to
        // clear it when a message is good.
        EXPECT_FALSE(mismatch);
    }
}

// Adds up capacity and not size, so that spare room from a growing vector counts as memory held.
std::size_t pendingBytes(const G2ReceiveManager& receiver)
{
    std::size_t bytes = 0;
    for (const auto& [key, partial] : receiver.partials)
        bytes += partial.bytes.capacity();
    return bytes;
}

// Bounds on what misbehaving glasses can make the receiver hold, with the lines it writes.
class G2ReceiveBoundsTest : public ::testing::Test {
protected:
    // Polls the loop before reading, so that log work still queued there has reached the recorder.
    // The reference is to the recorder's own list, not a copy.
    const std::vector<std::string>& logs()
    {
        loop.poll();
        return recorder.logs();
    }
    // Declared before the recorder, so it is built first and destroyed last.
    TestLoop loop;
    testing::BridgeRecorder recorder;
};

// A packet that does not follow the last one leaves a message that cannot be rebuilt: it is dropped with a line,
// and its later packets find nothing to join.
TEST_F(G2ReceiveBoundsTest, APacketOutOfSequenceDropsThePendingMessage)
{
    struct Case {
        const char* name;
        std::vector<Bytes> packets; // the last one would end the message
    };
    const Bytes piece(236, 0x55);
    // In each case one packet breaks the sequence and the packets after it would fit if the
    // message were still pending. In "backwards", index 4 is due after 1, 2 and 3 but index 2
    // arrives; in "count changed", the total goes from 3 to 4.
    const std::vector<Case> cases = {
        {"repeated",
         {packet(9, 3, 1, 0xE0, piece, false), packet(9, 3, 2, 0xE0, piece, false), packet(9, 3, 2, 0xE0, piece, false),
          packet(9, 3, 3, 0xE0, {4}, true)}},
        {"skipped",
         {packet(9, 4, 1, 0xE0, piece, false), packet(9, 4, 3, 0xE0, piece, false), packet(9, 4, 4, 0xE0, {4}, true)}},
        {"backwards",
         {packet(9, 5, 1, 0xE0, piece, false), packet(9, 5, 2, 0xE0, piece, false), packet(9, 5, 3, 0xE0, piece, false),
          packet(9, 5, 2, 0xE0, piece, false), packet(9, 5, 5, 0xE0, {4}, true)}},
        {"count changed",
         {packet(9, 3, 1, 0xE0, piece, false), packet(9, 4, 2, 0xE0, piece, false), packet(9, 4, 3, 0xE0, piece, false),
          packet(9, 4, 4, 0xE0, {4}, true)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder belongs to the fixture and outlives a single case, so lines of the case
        // before must go first.
        recorder.logs().clear();
        G2ReceiveManager receiver;
        std::optional<G2ReceiveManager::CrcMismatch> mismatch;
        for (const auto& p : c.packets)
            EXPECT_FALSE(receiver.handlePacket(p, "L", &mismatch));
        // The message is dropped before its end, so no CRC is ever compared and the output stays
        // empty.
        EXPECT_FALSE(mismatch);
        EXPECT_TRUE(receiver.partials.empty());
        // Exactly one line per case: the packets that arrive after the drop are refused silently.
        EXPECT_THAT(logs(), ElementsAre(::testing::StartsWith("G2: dropped message L-224-9: packet ")));
    }
}

// A first packet that announces 255 packets, then a flood of repeated or cycling indexes: the pending message never
// holds more than its announced count of packets.
TEST_F(G2ReceiveBoundsTest, AFloodAfterAFirstPacketStaysWithinOneMessage)
{
    const Bytes piece(236, 0x55);
    // 60180 bytes. Keeping every packet of the flood would take 30000 times 236, over 7 million.
    const std::size_t oneMessage = 255 * 236;
    for (const bool cycling : {false, true}) {
        SCOPED_TRACE(cycling ? "indexes 2 to 251 over and over" : "index 2 over and over");
        G2ReceiveManager receiver;
        receiver.handlePacket(packet(3, 255, 1, 0xE0, piece, false), "R");
        std::size_t most = 0;
        for (int i = 0; i < 30000; ++i) {
            // Cycling gives indexes 2 to 251 in proper order, so the message grows to 251 pieces
            // before index 2 comes again and drops it. Without cycling the second index 2 already
            // does so.
            const auto index = static_cast<std::uint8_t>(cycling ? 2 + i % 250 : 2);
            EXPECT_FALSE(receiver.handlePacket(packet(3, 255, index, 0xE0, piece, false), "R"));
            most = std::max(most, pendingBytes(receiver));
        }
        // Twice the message size leaves room for the growth of the vector, since capacity is what
        // was measured.
        EXPECT_LE(most, oneMessage * 2);
        EXPECT_TRUE(receiver.partials.empty());
    }
}

// First packets of ever new messages that never end: a few are held, the oldest giving way.
TEST_F(G2ReceiveBoundsTest, HoldsAFewUnfinishedMessagesAtMost)
{
    G2ReceiveManager receiver;
    // 256 sync ids, three services and two arms make 1536 different keys, each with a first packet
    // of two and no second.
    for (int sync = 0; sync < 256; ++sync)
        for (std::uint8_t service : {0xE0, 0x80, 0x09})
            for (const char* arm : {"L", "R"})
                receiver.handlePacket(packet(static_cast<std::uint8_t>(sync), 2, 1, service, Bytes(236, 1), false),
                                      arm);
    EXPECT_EQ(receiver.partials.size(), G2ReceiveManager::maxPending);
    // The newest still completes.
    EXPECT_FALSE(receiver.handlePacket(packet(255, 2, 1, 0xE0, {5}, false), "R"));
    // This key is among the newest and still pending, so the packet with 05 restarted it, and 05
    // 06 fits the CRC.
    EXPECT_TRUE(receiver.handlePacket(packet(255, 2, 2, 0xE0, {6}, true, 0x20, crcOf56), "R"));
}

TEST_F(G2ReceiveBoundsTest, AnUnfinishedMessageIsDroppedAfterItsTimeOut)
{
    G2ReceiveManager receiver;
    receiver.handlePacket(packet(2, 3, 1, 0x09, {5}, false), "L");
    // The time-out runs from the first packet. The second piece comes one millisecond before the
    // end and is accepted, but does not extend the time.
    loop.advance(G2ReceiveManager::pendingTimeout - std::chrono::milliseconds(1));
    receiver.handlePacket(packet(2, 3, 2, 0x09, {6}, false), "L");
    EXPECT_EQ(receiver.partials.size(), 1u);
    loop.advance(std::chrono::milliseconds(1));
    // Any later packet lets the stale message go; its own last packet then finds nothing.
    EXPECT_FALSE(receiver.handlePacket(packet(7, 3, 3, 0x80, {1}, true), "R"));
    // The packet for R is a continuation without a first packet, so it leaves no entry of its own.
    EXPECT_TRUE(receiver.partials.empty());
    // The line names service 0x09 and sync id 2 in decimal, and counts the packets received so
    // far.
    EXPECT_THAT(logs(), ElementsAre("G2: dropped unfinished message L-9-2 after 2 of 3 packets"));
    EXPECT_FALSE(receiver.handlePacket(packet(2, 3, 3, 0x09, {7}, true), "L"));
}

// Genuine messages of unusual shape still come through whole beside the bounds.
TEST_F(G2ReceiveBoundsTest, GenuineMessagesAtTheEdgesComplete)
{
    // Builds a last packet. The CRC needs the whole message and not just the final piece, so both
    // are passed in.
    const auto last = [](std::uint8_t sync, std::uint8_t total, std::uint8_t index, Bytes piece, const Bytes& whole) {
        return packet(sync, total, index, 0xE0, std::move(piece), true, 0x20, calcCRC16(whole));
    };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Bytes>> packets; // arm and packet, in arrival order
        // In order of completion, not of first packets: in the interleaved case R-224-4 ends
        // first, then L-224-6, then L-224-4.
        std::vector<Bytes> messages;
    };
    // Index 0 counts as the first position, so index 2 may follow it. A total of 0 is taken like a
    // total of 1.
    const std::vector<Case> cases = {
        {"a first packet of index 0",
         {{"L", packet(1, 3, 0, 0xE0, {1}, false)},
          {"L", packet(1, 3, 2, 0xE0, {2}, false)},
          {"L", last(1, 3, 3, {3}, {1, 2, 3})}},
         {{1, 2, 3}}},
        {"a count of 0 or 1 stands alone beside a pending message",
         {{"L", packet(1, 2, 1, 0xE0, {1}, false)},
          {"L", last(2, 0, 0, {9}, {9})},
          {"L", last(3, 1, 1, {8}, {8})},
          {"L", last(1, 2, 2, {2}, {1, 2})}},
         {{9}, {8}, {1, 2}}},
        {"interleaved arms and sync ids",
         {{"L", packet(4, 2, 1, 0xE0, {1}, false)},
          {"R", packet(4, 2, 1, 0xE0, {5}, false)},
          {"L", packet(6, 2, 1, 0xE0, {7}, false)},
          {"R", last(4, 2, 2, {6}, {5, 6})},
          {"L", last(6, 2, 2, {8}, {7, 8})},
          {"L", last(4, 2, 2, {2}, {1, 2})}},
         {{5, 6}, {7, 8}, {1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        G2ReceiveManager receiver;
        std::vector<Bytes> messages;
        for (const auto& [arm, p] : c.packets)
            if (const auto message = receiver.handlePacket(p, arm))
                messages.push_back(message->payload);
        EXPECT_EQ(messages, c.messages);
        EXPECT_TRUE(receiver.partials.empty());
    }

    // 255 packets, the most a message can have, the last carrying 235 bytes.
    G2ReceiveManager receiver;
    // The same size as the sender's maximum, so the receiver must take whatever the builder can
    // produce.
    const Bytes largest = payloadOf(254 * 236 + 235);
    std::optional<G2ReceiveManager::Message> message;
    for (const auto& p : EvenBLETransport::buildPackets(9, 0xE0, largest, true))
        message = receiver.handlePacket(p, "R");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload, largest);
}

// The seventeenth unfinished message lets the oldest go, and only it.
TEST_F(G2ReceiveBoundsTest, TheSeventeenthUnfinishedMessageDropsTheOldest)
{
    G2ReceiveManager receiver;
    // Sync ids counting down, so that the oldest is not the first key in order.
    for (int i = 0; i < 17; ++i) {
        receiver.handlePacket(packet(static_cast<std::uint8_t>(200 - i), 2, 1, 0xE0, {5}, false), "L");
        // One millisecond between packets gives each message its own arrival time, so there is a
        // single oldest one.
        loop.advance(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(receiver.partials.size(), G2ReceiveManager::maxPending);
    EXPECT_THAT(logs(), ElementsAre("G2: dropped unfinished message L-224-200 for a newer one"));
    // Sync id 200 was given up, so its last packet has nothing to join even though its CRC would
    // be right.
    EXPECT_FALSE(receiver.handlePacket(packet(200, 2, 2, 0xE0, {6}, true, 0x20, crcOf56), "L"));
    // Ids 199 down to 184, the sixteen that stayed, all complete.
    for (int i = 1; i < 17; ++i)
        EXPECT_TRUE(receiver.handlePacket(
            packet(static_cast<std::uint8_t>(200 - i), 2, 2, 0xE0, {6}, true, 0x20, crcOf56), "L"))
            << i;
}

TEST(G2ReceiveManagerTest, RoundTripsWhatTheSenderBuilds)
{
    G2SendManager sender;
    G2ReceiveManager receiver;
    // 0 gives a packet with just a CRC, 236 a full piece followed by an empty last packet, and
    // 4096 takes 18 packets.
    for (std::size_t size : {0u, 1u, 236u, 1000u, 4096u}) {
        const Bytes payload = payloadOf(size);
        const auto packets = sender.buildPackets(0xE0, payload, true);
        std::optional<G2ReceiveManager::Message> message;
        for (const auto& p : packets)
            message = receiver.handlePacket(p, "L");
        ASSERT_TRUE(message) << size;
        EXPECT_EQ(message->payload, payload) << size;
    }
    EXPECT_TRUE(receiver.partials.empty());
}

TEST(G2EnvelopeTest, ServiceIdsAndLittleEndianAppends)
{
    EXPECT_EQ(serviceIdFromRaw(0xE0), ServiceID::ridaRaz);
    EXPECT_EQ(serviceIdFromRaw(0x0D), ServiceID::gestureCtrl);
    // An unknown raw id gives no value, so callers must check before they use the result.
    EXPECT_FALSE(serviceIdFromRaw(0x0C));
    EXPECT_EQ(G2BLE::CHAR_NOTIFY(), *BleUuid::parse("00002760-08C2-11E1-9073-0E8AC72E5402"));

    Bytes buffer;
    // The argument's type sets the width: two, four and four bytes, added one after another
    // without padding. -2 is written in two's complement as FE FF FF FF.
    appendLittleEndian(buffer, std::uint16_t{0x1234});
    appendLittleEndian(buffer, std::uint32_t{0xA1B2C3D4});
    appendLittleEndian(buffer, std::int32_t{-2});
    EXPECT_THAT(buffer, ElementsAre(0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF));
}

} // namespace
} // namespace vorlen::g2
