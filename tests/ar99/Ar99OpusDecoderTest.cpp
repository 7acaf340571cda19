/*
 * Feeds framed Opus packets to the PCM decoder and compares its blocks with those of a fresh
 * libopus decoder. With a worker, a notification queues work, a worker step decodes it and a poll
 * of the loop delivers the blocks, so the tests must drive both in that order. Without a worker
 * the blocks arrive before the submit call returns. The last tests cover a destroyed decoder, a
 * codec that cannot be made and packets that libopus refuses.
 */
#include "vorlen/ar99/Ar99OpusDecoder.hpp"

#include "support/KitTestEnvironment.hpp"
#include "support/OpusFixtures.hpp"
#include "support/SteppedWorkQueue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::ar99 {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Puts an eight-byte header before the packet, so a 40-byte packet becomes a 48-byte frame.
Bytes frameOf(const Bytes& packet)
{
    Bytes frame{0x00, 0x00, 0x00, 0x28, 0x11, 0x22, 0x33, 0x44};
    frame.insert(frame.end(), packet.begin(), packet.end());
    return frame;
}

class Ar99OpusDecoderTest : public ::testing::Test {
protected:
    testing::KitTestEnvironment env;
    std::shared_ptr<testing::SteppedWorkQueue> worker = std::make_shared<testing::SteppedWorkQueue>();
    std::vector<Bytes> pcm;
    std::shared_ptr<Ar99OpusPcmDecoder> decoder = Ar99OpusPcmDecoder::create(
        env.loop().runtime(), [this](const Bytes& block) { pcm.push_back(block); }, worker);
};

TEST_F(Ar99OpusDecoderTest, FramesDecodeLikeLibopusAndAResetStartsAfresh)
{
    // What a fresh libopus decoder makes of the same packets.
    const auto tone = testing::opusTone(6);
    const auto& packets = tone.packets;
    for (const auto& packet : packets)
        ASSERT_THAT(packet, SizeIs(40));
    const std::vector<Bytes> reference(tone.referencePcm.begin(), tone.referencePcm.end());
    ASSERT_TRUE(decoder);

    // Frames split and merged across notifications still come out whole and in order.
    Bytes stream;
    for (const auto& packet : packets) {
        const auto frame = frameOf(packet);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // The six frames make 288 bytes. The cuts at 20 and 120 fall inside the first frame and 24
    // bytes into the third, so both need bytes carried over from an earlier notification.
    decoder->submitBleNotify(std::span(stream).first(20));
    decoder->submitBleNotify(std::span(stream).subspan(20, 100));
    decoder->submitBleNotify(std::span(stream).subspan(120));
    env.loop().poll();
    EXPECT_THAT(pcm, IsEmpty()); // nothing decoded until the worker runs
    worker->step();
    env.loop().poll();
    ASSERT_THAT(pcm, SizeIs(6));
    EXPECT_EQ(pcm[0].size(), 640u);
    EXPECT_THAT(pcm, ElementsAreArray(reference));

    // After a reset no decoder state carries over.
    pcm.clear();
    // Opus predicts from earlier packets, so replaying the stream matches the reference again only
    // if the codec state was renewed too.
    decoder->resetBuffer();
    decoder->submitBleNotify(stream);
    worker->step();
    env.loop().poll();
    EXPECT_THAT(pcm, ElementsAreArray(reference));
}

// Without a worker the blocks come inside the notification's own turn on the loop, as libopus makes them.
TEST_F(Ar99OpusDecoderTest, WithoutAWorkerFramesDecodeOnTheLoopAtOnce)
{
    const auto tone = testing::opusTone(3);
    const std::vector<Bytes> reference(tone.referencePcm.begin(), tone.referencePcm.end());
    std::vector<Bytes> blocks;
    const auto onLoop =
        Ar99OpusPcmDecoder::create(env.loop().runtime(), [&](const Bytes& block) { blocks.push_back(block); });
    ASSERT_TRUE(onLoop);
    Bytes stream;
    for (const auto& packet : tone.packets) {
        const auto frame = frameOf(packet);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // Neither the worker nor the loop is driven before the blocks are checked, which is what
    // proves the decoding is synchronous here.
    onLoop->submitBleNotify(std::span(stream).first(30));
    onLoop->submitBleNotify(std::span(stream).subspan(30));
    EXPECT_THAT(blocks, ElementsAreArray(reference));
    blocks.clear();
    onLoop->resetBuffer();
    onLoop->submitBleNotify(stream);
    EXPECT_THAT(blocks, ElementsAreArray(reference)) << "a reset starts a fresh decoder";
}

TEST_F(Ar99OpusDecoderTest, WorkForADecoderThatIsGoneDoesNothing)
{
    decoder->submitBleNotify(frameOf(testing::opusTone(1).packets[0]));
    // The work is already queued when the last owner lets go, so the step runs it against a
    // decoder that no longer exists.
    decoder.reset();
    worker->step();
    env.loop().poll();
    EXPECT_THAT(pcm, IsEmpty());
}

TEST_F(Ar99OpusDecoderTest, NoDecoderWhenTheCodecCannotBeMade)
{
    // The factory returns an empty function, and create() passes that failure on as a null
    // pointer.
    EXPECT_FALSE(Ar99OpusPcmDecoder::create(
        env.loop().runtime(), [](const Bytes&) {}, worker,
        [](const Ar99OpusFramer::Log&) { return Ar99OpusFramer::PacketDecoder{}; }));
}

TEST(Ar99SystemOpusDecoderTest, GarbledPacketsAreCodecErrors)
{
    auto decoder = Ar99SystemOpusDecoder::create();
    std::vector<std::string> logs;
    // A code-3 packet declaring more frames than fit in 120 ms is invalid.
    const Bytes invalid{0x03, 0xFF};
    // The first byte selects 10 ms frames and the second declares 63 of them, 630 ms in total. The
    // empty packet below is refused without a log callback, so one line is expected.
    EXPECT_FALSE(decoder->decode(invalid, [&](const std::string& line) { logs.push_back(line); }));
    EXPECT_FALSE(decoder->decode({}));
    ASSERT_THAT(logs, SizeIs(1));
    EXPECT_EQ(logs[0], "AR99: Opus decode error: corrupted stream");
}

} // namespace
} // namespace vorlen::ar99
