/*
 * Tests image acknowledgements in two steps: reading one from a single packet, and matching it to
 * a coroutine that waits in an ImgAckBox for a session and fragment. The packets are written field
 * by field and wrapped by the real packet builder, so that single fields can be left out and
 * single bytes damaged. A spawned wait needs one poll of the loop before a packet can match it,
 * and another before its outcome can be read. Time moves by advance(), which is how the tests
 * reach the two-second time-out.
 */
#include "vorlen/g2/channel/G2ImageAck.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/platform/Log.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace vorlen::g2 {
namespace {

using namespace std::chrono_literals;

// The defaults describe a successful acknowledgement. An empty optional leaves its field out of
// the message altogether, which is not the same as writing 0.
struct AckFields {
    std::optional<std::int32_t> session = 7;
    std::optional<std::int32_t> fragment = 2;
    std::optional<std::int32_t> errorCode = 4;
    bool withResult = true;
};

Bytes ackPayload(const AckFields& f)
{
    ProtobufWriter inner;
    if (f.session)
        inner.writeInt32Field(3, *f.session);
    if (f.fragment)
        inner.writeInt32Field(6, *f.fragment);
    if (f.errorCode)
        inner.writeInt32Field(8, *f.errorCode);
    ProtobufWriter outer;
    outer.writeInt32Field(1, 3);
    // Without the result, the outer message ends after field 1.
    if (f.withResult)
        outer.writeMessageField(6, inner.data);
    return outer.data;
}

Bytes ackPacket(const AckFields& f = {}, std::uint8_t service = 0xE0)
{
    // The payload is at most a few bytes long, so the builder returns one packet and front() is
    // the whole message.
    return EvenBLETransport::buildPackets(9, service, ackPayload(f), true).front();
}

TEST(G2ImageAckTest, ReadsTheExactAcknowledgementBytes)
{
    // {1: 3, 6: {3: 7, 6: 2, 8: 4}} as one RidaRaz packet.
    const Bytes payload{0x08, 0x03, 0x32, 0x06, 0x18, 0x07, 0x30, 0x02, 0x40, 0x04};
    // 0x32 is the tag of field 6 with wire type 2, and 06 is the length of the nested message.
    // Three pairs of tag and value follow: 18 07, 30 02 and 40 04.
    EXPECT_EQ(ackPayload({}), payload);
    EXPECT_EQ(parseImageAck(ackPacket()), (ImageAck{7, 2, 4}));
    EXPECT_TRUE(parseImageAck(ackPacket())->success());
    EXPECT_EQ(parseImageAck(ackPacket({.errorCode = 5})), (ImageAck{7, 2, 5}));
    // An acknowledgement with another error code is still read; parsing and success are separate
    // questions.
    EXPECT_FALSE(parseImageAck(ackPacket({.errorCode = 5}))->success());
    // A missing fragment reads as 0, as protobuf writers commonly omit zero values. A missing
    // session or error code refuses the packet, as the next test shows.
    EXPECT_EQ(parseImageAck(ackPacket({.fragment = std::nullopt})), (ImageAck{7, 0, 4}));
}

TEST(G2ImageAckTest, RefusesWhatIsNotOneWholeAcknowledgement)
{
    struct Case {
        const char* what;
        Bytes packet;
    };
    auto flagged = ackPacket();
    // Offset 7 is the flags byte of the header.
    flagged[7] |= 0x02;
    auto damaged = ackPacket();
    damaged[9] ^= 0x01; // payload no longer matches its CRC
    auto badCrc = ackPacket();
    badCrc.back() ^= 0x80;
    auto split = ackPacket();
    // Offset 4 is the packet count. An acknowledgement is read from one packet alone, so the first
    // of two is refused.
    split[4] = 2;
    auto truncated = ackPacket();
    truncated.pop_back();
    auto notHeader = ackPacket();
    notHeader[0] = 0xAB;
    // Starts as a ten-byte packet of length 2. Length and size are both lowered by one, so they
    // still agree and the missing room for the CRC is what remains to refuse it.
    auto noCrcRoom = EvenBLETransport::buildPackets(1, 0xE0, {}, true).front();
    noCrcRoom[3] = 1;
    noCrcRoom.pop_back();
    const Case cases[] = {
        {"flag bit 1", flagged},
        {"damaged payload", damaged},
        {"damaged crc", badCrc},
        {"first of two", split},
        {"truncated", truncated},
        {"header byte", notHeader},
        {"length under 2", noCrcRoom},
        {"other service", ackPacket({}, 0x80)},
        {"no result", ackPacket({.withResult = false})},
        {"no session", ackPacket({.session = std::nullopt})},
        {"no error code", ackPacket({.errorCode = std::nullopt})},
        {"short", Bytes{0xAA, 0x01, 0x02}},
        {"empty", Bytes{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseImageAck(c.packet), std::nullopt) << c.what;
}

// The outcome is shared: a wait still open when the caller moves on writes it later.
awaitable<void> waitInto(std::shared_ptr<ImgAckBox> box, std::int64_t session, std::int32_t fragment,
                         std::shared_ptr<std::optional<bool>> out)
{
    *out = co_await awaitImageAck(std::move(box), session, fragment);
}

// The vector is held by plain pointer, so it must outlive the wait; the test runs past the
// time-out before its vector goes.
awaitable<void> waitAppend(std::shared_ptr<ImgAckBox> box, std::int32_t fragment, std::vector<bool>* out)
{
    out->push_back(co_await awaitImageAck(std::move(box), 1, fragment));
}

// The box is shared between the fixture and the waiting coroutines, and the log capture lets tests
// look for the line that a match writes.
class G2ImageAckWaitTest : public ::testing::Test {
protected:
    // Runs one wait and then the given packets through the match; the outcome once the loop settles.
    std::optional<bool> waitFor(std::int64_t session, std::int32_t fragment, Clock::duration before,
                                std::vector<Bytes> packets, Clock::duration after)
    {
        auto outcome = std::make_shared<std::optional<bool>>();
        env.loop().runtime().spawn(waitInto(box, session, fragment, outcome));
        // The coroutine has to run up to its wait first; a packet matched before that would find
        // nothing armed.
        env.loop().poll();
        env.loop().advance(before);
        for (const auto& p : packets)
            correlateImageAck(*box, p);
        // Runs the completion that a match has posted, before any more time passes.
        env.loop().poll();
        env.loop().advance(after);
        // An empty result means that the wait is still open, so the caller has to let it time out
        // before it starts the next one.
        return *outcome;
    }

    testing::KitTestEnvironment env;
    LogCapture log;
    std::shared_ptr<ImgAckBox> box = std::make_shared<ImgAckBox>();
};

TEST_F(G2ImageAckWaitTest, MatchingSuccessCompletesBeforeTheTimeOut)
{
    auto outcome = std::make_shared<std::optional<bool>>();
    env.loop().runtime().spawn(waitInto(box, 7, 2, outcome));
    env.loop().poll();
    env.loop().advance(100ms);
    EXPECT_TRUE(correlateImageAck(*box, ackPacket()));
    EXPECT_FALSE(*outcome) << "the completion is posted, not run inside the match";
    env.loop().poll();
    EXPECT_EQ(*outcome, true);
    EXPECT_TRUE(log.contains("G2: img_res: session=7 fragment=2 errorCode=4 success=true"));
    // The timer's later call finds nothing to complete.
    env.loop().advance(3s);
    // Resolving returns false when nothing is waiting, so neither a late timer nor a second
    // acknowledgement completes a wait twice.
    EXPECT_FALSE(box->resolve(7, 2, false));
}

TEST_F(G2ImageAckWaitTest, Outcomes)
{
    // 1900 ms and 99 ms end one millisecond short of the time-out; the next advance reaches it.
    EXPECT_EQ(waitFor(7, 2, 1900ms, {}, 99ms), std::nullopt);
    env.loop().advance(1ms);
    EXPECT_FALSE(box->pending()) << "no acknowledgement: false after 2 s";

    // A matching acknowledgement with an error code other than 4 ends the wait at once with false.
    EXPECT_EQ(waitFor(7, 2, 10ms, {ackPacket({.errorCode = 9})}, 0ms), false);
    // Another fragment leaves the wait open, though the acknowledgement is still logged.
    EXPECT_EQ(waitFor(7, 2, 10ms, {ackPacket({.fragment = 1})}, 100ms), std::nullopt);
    EXPECT_TRUE(log.contains("G2: img_res: session=7 fragment=1 errorCode=4 success=true"));
    env.loop().advance(2s);
    EXPECT_FALSE(box->pending());
    // The absent fragment reads as 0 and so matches a wait for fragment 0.
    EXPECT_EQ(waitFor(7, 0, 10ms, {ackPacket({.fragment = std::nullopt})}, 0ms), true);
    EXPECT_EQ(waitFor(8, 2, 10ms, {ackPacket()}, 0ms), std::nullopt);
    // Lets the wait for session 8 time out, so that the next case starts with an empty box.
    env.loop().advance(2s);

    auto damaged = ackPacket();
    damaged[9] ^= 0x01;
    EXPECT_EQ(waitFor(7, 2, 10ms, {damaged}, 1s), std::nullopt) << "a damaged packet never completes a wait";
    // 10 ms, 1 s and this second pass the time-out together.
    env.loop().advance(1s);
    EXPECT_FALSE(box->pending());
}

TEST_F(G2ImageAckWaitTest, ArmingAgainNeverStrandsTheEarlierWaiter)
{
    std::vector<bool> outcomes;
    env.loop().runtime().spawn(waitAppend(box, 1, &outcomes));
    env.loop().poll();
    env.loop().runtime().spawn(waitAppend(box, 2, &outcomes));
    env.loop().poll();
    // Arming for fragment 2 ends the first wait with false. There is one entry so far because the
    // second wait is still open.
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    // The waiter holds the box too, so dropping the driver's handle still ends the wait at its time-out.
    box.reset();
    env.loop().advance(2s);
    // The second false comes from the time-out.
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false}));
}

} // namespace
} // namespace vorlen::g2
