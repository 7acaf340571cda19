/*
 * Feeds byte reads to the L2CAP frame cutter and checks which whole frames it hands over and which
 * bytes stay buffered. The frame helper builds the input and the expected output alike, and the
 * Cutter struct carries the buffer from one read to the next, so a frame may be spread over reads.
 * A table covers splitting and resynchronising, and a second test covers the limit on the buffer.
 */
#include "vorlen/live/media/VorlenLiveL2capFrameCutter.hpp"

#include <gtest/gtest.h>

namespace vorlen::live::l2cap {
namespace {

// A frame as the cutter sees it: markers, type, big-endian length, 24 header bytes, data, sum, end markers.
Bytes frame(std::size_t length, std::uint8_t fill = 0x11, std::uint16_t statedLength = 0xFFFF)
{
    // 0xFFFF means that the header states the true length. Another value makes it disagree with
    // the data: frame(0, 0, 801) writes 0x03 0x21 and carries no data.
    const std::uint16_t stated = statedLength == 0xFFFF ? static_cast<std::uint16_t>(length) : statedLength;
    Bytes f{0x23, 0x23, 0x31, static_cast<std::uint8_t>(stated >> 8), static_cast<std::uint8_t>(stated & 0xFF)};
    f.insert(f.end(), 24, 0x00);
    f.insert(f.end(), length, fill);
    // The sum byte is zero whatever the data is, and the table still expects these frames, so the
    // cutter does not judge a frame by its sum. A whole frame is length + 32 bytes, so frame(5)
    // has 37.
    f.push_back(0x00);
    f.push_back(0x24);
    f.push_back(0x24);
    return f;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Cutter {
    Bytes buffer;
    std::vector<Bytes> frames;
    void feed(const Bytes& bytes)
    {
        appendAndDispatch(buffer, bytes, [this](Bytes f) { frames.push_back(std::move(f)); });
    }
};

TEST(VorlenLiveL2capFrameCutterTest, CutsFramesFromReads)
{
    const auto f5 = frame(5);
    const auto f40 = frame(40);
    // The length stays right and the last byte alone is spoilt, so the end marker is the one
    // ground for refusing this frame.
    auto badEnd = frame(10, 0x22);
    badEnd.back() = 0x00;
    struct Case {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<Bytes> frames;
        Bytes left;
    };
    const Case cases[] = {
        {"two frames in one read", {join({frame(3, 1), frame(800, 2)})}, {frame(3, 1), frame(800, 2)}, {}},
        {"empty frame", {frame(0)}, {frame(0)}, {}},
        {"noise before the marker", {join({Bytes{1, 2, 0x23, 5}, frame(4)})}, {frame(4)}, {}},
        {"noise only is dropped", {Bytes{1, 2, 3}}, {}, {}},
        {"a lone trailing marker byte is kept", {Bytes{1, 2, 0x23}}, {}, Bytes{0x23}},
        {"marker split over reads", {Bytes{7, 0x23}, Bytes(f5.begin() + 1, f5.end())}, {frame(5)}, {}},
        {"frame over three reads",
         {Bytes(f40.begin(), f40.begin() + 3), Bytes(f40.begin() + 3, f40.begin() + 50),
          Bytes(f40.begin() + 50, f40.end())},
         {frame(40)},
         {}},
        {"length 801 resynchronises", {join({frame(0, 0, 801), frame(2)})}, {frame(2)}, {}},
        {"bad end marker resynchronises", {join({badEnd, frame(6)})}, {frame(6)}, {}},
        {"header still arriving", {Bytes{0x23, 0x23, 0x31}}, {}, Bytes{0x23, 0x23, 0x31}},
        {"zero-byte read", {Bytes{}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cutter run;
        for (const auto& r : c.reads)
            run.feed(r);
        EXPECT_EQ(run.frames, c.frames);
        EXPECT_EQ(run.buffer, c.left);
    }
}

TEST(VorlenLiveL2capFrameCutterTest, BufferStaysBounded)
{
    Cutter run;
    run.feed(Bytes{0x23, 0x23, 0x31, 0x03, 0x20}); // an 800-byte frame begins
    run.feed(Bytes(maxBufferSize + 1, 0x23));      // too much at once: dropped with what was buffered
    EXPECT_TRUE(run.buffer.empty());

    // A read that would overflow the buffer empties it first, so the partial frame cannot swallow the new ones.
    const auto partial = frame(800);
    // A frame of 800 is 832 bytes, so 127 are still to come. The 78 frames below are 64896 bytes,
    // and 65601 together with the 705 waiting here.
    run.feed(Bytes(partial.begin(), partial.begin() + 705));
    Bytes many;
    for (int i = 0; i < 78; ++i)
        many.insert(many.end(), partial.begin(), partial.end());
    run.feed(many);
    EXPECT_EQ(run.frames.size(), 78u);
    EXPECT_TRUE(run.buffer.empty());
}

} // namespace
} // namespace vorlen::live::l2cap
