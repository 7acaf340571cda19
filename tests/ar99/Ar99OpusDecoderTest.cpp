#include "vorlen/ar99/Ar99OpusDecoder.hpp"

#include "support/KitTestEnvironment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opus/opus.h>

#include <cmath>
#include <deque>

namespace vorlen::ar99 {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Runs posted work only when the test steps it.
class SteppedWorker final : public Ar99SerialWorker {
public:
    void post(std::function<void()> work) override { work_.push_back(std::move(work)); }
    void step()
    {
        while (!work_.empty()) {
            auto next = std::move(work_.front());
            work_.pop_front();
            next();
        }
    }

private:
    std::deque<std::function<void()>> work_;
};

// Known speech-band PCM encoded as the glasses do: 16 kHz mono, VOIP, 16 kbit/s, constant bit rate.
std::vector<Bytes> encodePackets(int count)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(16000));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(0));
    std::vector<Bytes> packets;
    for (int n = 0; n < count; ++n) {
        std::vector<opus_int16> pcm(320);
        for (int i = 0; i < 320; ++i)
            pcm[static_cast<std::size_t>(i)] =
                static_cast<opus_int16>(8000 * std::sin(2 * M_PI * 440 * (n * 320 + i) / 16000.0));
        Bytes packet(400);
        const int size = opus_encode(encoder, pcm.data(), 320, packet.data(), static_cast<opus_int32>(packet.size()));
        packet.resize(static_cast<std::size_t>(size));
        packets.push_back(packet);
    }
    opus_encoder_destroy(encoder);
    return packets;
}

std::vector<Bytes> referenceDecode(const std::vector<Bytes>& packets)
{
    auto decoder = Ar99SystemOpusDecoder::create();
    std::vector<Bytes> out;
    for (const auto& packet : packets)
        out.push_back(*decoder->decode(packet));
    return out;
}

Bytes frameOf(const Bytes& packet)
{
    Bytes frame{0x00, 0x00, 0x00, 0x28, 0x11, 0x22, 0x33, 0x44};
    frame.insert(frame.end(), packet.begin(), packet.end());
    return frame;
}

class Ar99OpusDecoderTest : public ::testing::Test {
protected:
    testing::KitTestEnvironment env;
    std::shared_ptr<SteppedWorker> worker = std::make_shared<SteppedWorker>();
    std::vector<Bytes> pcm;
    std::shared_ptr<Ar99OpusPcmDecoder> decoder =
        Ar99OpusPcmDecoder::create([this](const Bytes& block) { pcm.push_back(block); }, worker);
};

TEST_F(Ar99OpusDecoderTest, FramesDecodeLikeLibopusAndAResetStartsAfresh)
{
    const auto packets = encodePackets(6);
    for (const auto& packet : packets)
        ASSERT_THAT(packet, SizeIs(40));
    const auto reference = referenceDecode(packets);
    ASSERT_TRUE(decoder);

    // Frames split and merged across notifications still come out whole and in order.
    Bytes stream;
    for (const auto& packet : packets) {
        const auto frame = frameOf(packet);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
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
    decoder->resetBuffer();
    decoder->submitBleNotify(stream);
    worker->step();
    env.loop().poll();
    EXPECT_THAT(pcm, ElementsAreArray(reference));
}

TEST_F(Ar99OpusDecoderTest, WorkForADecoderThatIsGoneDoesNothing)
{
    decoder->submitBleNotify(frameOf(encodePackets(1)[0]));
    decoder.reset();
    worker->step();
    env.loop().poll();
    EXPECT_THAT(pcm, IsEmpty());
}

TEST_F(Ar99OpusDecoderTest, NoDecoderWhenTheCodecCannotBeMade)
{
    EXPECT_FALSE(Ar99OpusPcmDecoder::create(
        [](const Bytes&) {}, worker, [](const Ar99OpusFramer::Log&) { return Ar99OpusFramer::PacketDecoder{}; }));
}

TEST(Ar99SystemOpusDecoderTest, GarbledPacketsAreCodecErrors)
{
    auto decoder = Ar99SystemOpusDecoder::create();
    std::vector<std::string> logs;
    // A code-3 packet declaring more frames than fit in 120 ms is invalid.
    const Bytes invalid{0x03, 0xFF};
    EXPECT_FALSE(decoder->decode(invalid, [&](const std::string& line) { logs.push_back(line); }));
    EXPECT_FALSE(decoder->decode({}));
    ASSERT_THAT(logs, SizeIs(1));
    EXPECT_EQ(logs[0], "AR99: Opus decode error: corrupted stream");
}

} // namespace
} // namespace vorlen::ar99
