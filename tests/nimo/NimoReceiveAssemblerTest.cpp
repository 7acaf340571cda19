/*
 * Feeds transport frames to an assembler that joins the pieces of a split message and hands back
 * whole frames. Pieces are numbered from 1 upwards and the last one carries index 0, so a message
 * is finished when index 0 arrives. Unfinished messages are held by command and key until they are
 * completed, dropped for a gap or a limit, or expired by cleanup. Time is simulated by the
 * environment, which the expiry test advances by hand.
 */
#include "vorlen/nimo/NimoReceiveAssembler.hpp"

#include "support/KitTestEnvironment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One piece as the glasses send it: the received header [cmd, key, size, status] repeated in every body.
Bytes piece(int cmd, int key, int index, const Bytes& data, std::uint8_t status = 0, std::uint8_t transport = 0x02)
{
    // The two size bytes stay zero here; the assembler writes the joined size into the frame it
    // rebuilds.
    Bytes body{static_cast<std::uint8_t>(cmd), static_cast<std::uint8_t>(key), 0, 0, status};
    body.insert(body.end(), data.begin(), data.end());
    const auto header = NimoFrameCodec::transportHeader(body, index);
    Bytes frame(header.begin(), header.end());
    // The header is worked out from the body and index alone, so the transport byte is put in
    // afterwards. Tests pass other values to build unsplit or unacceptable frames.
    frame[1] = transport;
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

class NimoReceiveAssemblerTest : public ::testing::Test {
protected:
    // The one frame a notification completes, decoded.
    DecodedFrame completed(const Bytes& notification)
    {
        // Exactly one frame must come out. Otherwise the failure is recorded and an empty frame
        // returned, because a helper that returns a value cannot use the ASSERT macros.
        const auto frames = assembler.ingest(notification);
        EXPECT_EQ(frames.size(), 1u);
        if (frames.size() != 1)
            return {};
        const auto decoded = NimoFrameCodec::decode(frames[0]);
        EXPECT_TRUE(decoded);
        return decoded.value_or(DecodedFrame{});
    }

    testing::KitTestEnvironment env;
    NimoReceiveAssembler assembler;
};

TEST_F(NimoReceiveAssemblerTest, JoinsPiecesInIndexOrderWithTheFirstPiecesHeader)
{
    // Both arrival orders must give the same result. In the second, piece 1 comes after piece 2
    // and must not throw it away, since no piece 1 was held before.
    for (const std::vector<int>& order : {std::vector<int>{1, 2}, std::vector<int>{2, 1}}) {
        for (const int index : order)
            EXPECT_THAT(assembler.ingest(piece(2, 11, index, {std::uint8_t(index * 10)}, index == 1 ? 4 : 9)),
                        IsEmpty());
        const auto frame = completed(piece(2, 11, 0, {99}, 7));
        EXPECT_EQ(frame.cmd, 2);
        EXPECT_EQ(frame.key, 11);
        // The three pieces carry status 4, 9 and 7, and the 4 of piece 1 wins in either order. The
        // data of index 0 goes to the end, although its number is the lowest.
        EXPECT_EQ(frame.statusCode, 4);
        EXPECT_EQ(frame.index, 0);
        EXPECT_THAT(*frame.data, ElementsAre(10, 20, 99));
        EXPECT_THAT(assembler.pending(), IsEmpty());
    }
}

TEST_F(NimoReceiveAssemblerTest, RebuiltSizeFieldCountsTheJoinedData)
{
    assembler.ingest(piece(2, 10, 1, Bytes(300, 1)));
    const auto frames = assembler.ingest(piece(2, 10, 0, Bytes(5, 2)));
    ASSERT_EQ(frames.size(), 1u);
    // The body starts after the 8-byte transport header, and its size field is at body bytes 2 and
    // 3, low byte first. For 300 + 5 = 305 bytes these hold 0x31 and 0x01, and 49 + 256 gives 305
    // again.
    EXPECT_EQ(frames[0][8 + 2] | (frames[0][8 + 3] << 8), 305);
    EXPECT_EQ(frames[0][1], 0x02);
}

TEST_F(NimoReceiveAssemblerTest, UnsplitFramesPassThroughUnchanged)
{
    const Bytes single = piece(6, 3, 0, {1}, 0, 0x00);
    const auto frames = assembler.ingest(single);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], single);

    // Bodies too short to name a message: kept as a last piece, dropped as an earlier one.
    for (const Bytes& body : {Bytes{}, Bytes{7}}) {
        // A body of 0 or 1 bytes lacks the command and key that a held message is filed under.
        // With index 0 it can still be passed on as it is, but an earlier piece would have nowhere
        // to wait.
        const auto header = NimoFrameCodec::transportHeader(body, 0);
        Bytes frame(header.begin(), header.end());
        frame.insert(frame.end(), body.begin(), body.end());
        EXPECT_THAT(assembler.ingest(frame), ElementsAre(frame));
        const auto earlier = NimoFrameCodec::transportHeader(body, 2);
        Bytes piece2(earlier.begin(), earlier.end());
        piece2.insert(piece2.end(), body.begin(), body.end());
        EXPECT_THAT(assembler.ingest(piece2), IsEmpty());
    }
    EXPECT_THAT(assembler.pending(), IsEmpty());
}

TEST_F(NimoReceiveAssemblerTest, AMissingLastMiddlePieceCannotBeSeen)
{
    assembler.ingest(piece(2, 11, 1, {1}));
    // Index 0 does not tell how many pieces came before it. If piece 2 of three is lost, 1
    // followed by 0 looks just like a complete message of two, so it is joined.
    EXPECT_THAT(*completed(piece(2, 11, 0, {3})).data, ElementsAre(1, 3));
}

TEST_F(NimoReceiveAssemblerTest, MessagesWithAGapAreDroppedNotJoined)
{
    // The held indices must run from 1 without a hole. {3}, {2} and {2, 3} lack piece 1, and {1,
    // 3} lacks piece 2. The last piece then clears the record and yields nothing.
    const std::vector<std::vector<int>> gaps{{3}, {2}, {1, 3}, {2, 3}};
    for (const auto& indices : gaps) {
        for (const int index : indices)
            assembler.ingest(piece(2, 11, index, {std::uint8_t(index)}));
        EXPECT_THAT(assembler.ingest(piece(2, 11, 0, {0})), IsEmpty());
        EXPECT_THAT(assembler.pending(), IsEmpty());
    }
    // The key is idle again: a whole message passes.
    EXPECT_THAT(*completed(piece(2, 11, 0, {5})).data, ElementsAre(5));
}

TEST_F(NimoReceiveAssemblerTest, InterleavedKeysAssembleApart)
{
    assembler.ingest(piece(2, 10, 1, {1}));
    assembler.ingest(piece(2, 11, 1, {21}));
    assembler.ingest(piece(2, 10, 2, {2}));
    // Finishing key 11 must leave the two pieces held for key 10 in place, and these are completed
    // by the next line.
    EXPECT_THAT(*completed(piece(2, 11, 0, {22})).data, ElementsAre(21, 22));
    EXPECT_THAT(*completed(piece(2, 10, 0, {3})).data, ElementsAre(1, 2, 3));
}

TEST_F(NimoReceiveAssemblerTest, ANewFirstPieceRestartsTheKey)
{
    assembler.ingest(piece(2, 10, 1, {1}, 5));
    assembler.ingest(piece(2, 10, 2, {2}));
    // A second piece 1 means that the glasses began the message anew, so the old piece 2 goes as
    // well. Were it kept, the data would read 7, 2, 8.
    assembler.ingest(piece(2, 10, 1, {7}, 6));
    const auto frame = completed(piece(2, 10, 0, {8}));
    EXPECT_EQ(frame.statusCode, 6);
    EXPECT_THAT(*frame.data, ElementsAre(7, 8));
}

TEST_F(NimoReceiveAssemblerTest, ARepeatedPieceReplacesTheEarlierOne)
{
    assembler.ingest(piece(2, 10, 1, {1}));
    assembler.ingest(piece(2, 10, 2, {2}));
    // Above index 1 a repeat replaces just its own slot, even with data of another length, and
    // piece 1 stays.
    assembler.ingest(piece(2, 10, 2, {4, 4}));
    EXPECT_THAT(*completed(piece(2, 10, 0, {3})).data, ElementsAre(1, 4, 4, 3));
}

TEST_F(NimoReceiveAssemblerTest, RecordsExpireAtExactlyTheLimit)
{
    assembler.ingest(piece(2, 10, 1, {1}));
    env.loop().advance(5s);
    assembler.ingest(piece(2, 11, 1, {2}));
    // The records date from 0 s and 5 s. At 9.999 s both survive a cleanup; at 10 s the first has
    // reached the limit and goes, while the second is only 5 s old.
    env.loop().advance(5s - 1ms);
    assembler.cleanup();
    EXPECT_EQ(assembler.pending().size(), 2u);
    env.loop().advance(1ms);
    assembler.cleanup();
    ASSERT_EQ(assembler.pending().size(), 1u);
    // Records are filed under the command times 256 plus the key, here 2 * 256 + 11 = 523.
    EXPECT_TRUE(assembler.pending().contains((2 << 8) | 11));
    // The expired message's last piece now stands alone.
    EXPECT_THAT(*completed(piece(2, 10, 0, {9})).data, ElementsAre(9));

    assembler.reset();
    EXPECT_THAT(assembler.pending(), IsEmpty());
}

TEST_F(NimoReceiveAssemblerTest, BadPiecesAreDroppedAndLeaveOtherMessagesAlone)
{
    // Piece 1 is held throughout, so a bad piece that slipped in would show up as a 66 in the
    // joined data, or would finish the message too early.
    assembler.ingest(piece(2, 10, 1, {1}));
    Bytes corrupted = piece(2, 10, 2, {66});
    // The header was computed before this flip, so its checksum no longer matches the body.
    corrupted.back() ^= 0xFF;
    Bytes foreign = piece(2, 10, 2, {66});
    foreign[0] = 0xAA;
    Bytes truncated = piece(2, 10, 2, {66, 66});
    // The header still declares a body one byte longer than what is left.
    truncated.pop_back();
    // The last entries carry transport bytes other than the 0x00 and 0x02 accepted elsewhere, and
    // a frame of three bytes that ends inside the header. The one with index 0 would complete the
    // held message if it were let through.
    const std::vector<Bytes> bad{
        corrupted,        foreign, truncated, piece(2, 10, 2, {66}, 0, 0x03), piece(2, 10, 0, {66}, 0, 0x01),
        Bytes{0xBF, 2, 0}};
    for (const Bytes& notification : bad)
        EXPECT_THAT(assembler.ingest(notification), IsEmpty());
    assembler.ingest(piece(2, 10, 2, {2}));
    EXPECT_THAT(*completed(piece(2, 10, 0, {3})).data, ElementsAre(1, 2, 3));
}

TEST_F(NimoReceiveAssemblerTest, HoldsABoundedNumberOfMessages)
{
    // Once the table is full a new message is refused and no older one is pushed out, so the
    // message under key 0 can still be finished afterwards.
    for (std::size_t key = 0; key < NimoReceiveAssembler::MAX_PENDING; ++key)
        assembler.ingest(piece(6, static_cast<int>(key), 1, {1}));
    EXPECT_THAT(assembler.ingest(piece(7, 0, 1, {1})), IsEmpty());
    EXPECT_EQ(assembler.pending().size(), NimoReceiveAssembler::MAX_PENDING);
    EXPECT_FALSE(assembler.pending().contains(7 << 8));
    EXPECT_THAT(*completed(piece(6, 0, 0, {2})).data, ElementsAre(1, 2));
}

TEST_F(NimoReceiveAssemblerTest, AMessageTooLongForOneFrameIsDropped)
{
    const Bytes chunk(60000, 1);
    assembler.ingest(piece(2, 10, 1, chunk));
    // 60000 + 5531 = 65531 bytes is one too many, and the message goes as soon as the total passes
    // the limit, without waiting for index 0.
    EXPECT_THAT(assembler.ingest(piece(2, 10, 2, Bytes(5531, 2))), IsEmpty());
    EXPECT_THAT(assembler.pending(), IsEmpty());

    assembler.ingest(piece(2, 10, 1, chunk));
    assembler.ingest(piece(2, 10, 2, Bytes(5000, 2)));
    // Here 65000 bytes are held and the last piece takes the total to 65531, so the limit must
    // also be checked when joining.
    EXPECT_THAT(assembler.ingest(piece(2, 10, 0, Bytes(531, 3))), IsEmpty());

    assembler.ingest(piece(2, 10, 1, chunk));
    assembler.ingest(piece(2, 10, 2, Bytes(5000, 2)));
    // 65530 bytes of data plus the 5-byte body header make 65535, the largest value a two-byte
    // length can hold.
    EXPECT_EQ(completed(piece(2, 10, 0, Bytes(530, 3))).data->size(), NimoReceiveAssembler::MAX_MESSAGE_DATA);
}

TEST_F(NimoReceiveAssemblerTest, HoldsABoundedNumberOfPieces)
{
    // The pieces are empty, so the limit on data cannot be what stops them.
    for (int index = 1; index <= static_cast<int>(NimoReceiveAssembler::MAX_PIECES); ++index)
        assembler.ingest(piece(2, 10, index, {}));
    EXPECT_EQ(assembler.pending().at((2 << 8) | 10).dataByIndex.size(), NimoReceiveAssembler::MAX_PIECES);
    // One index more than allowed drops the whole message, not just the piece that was too many.
    assembler.ingest(piece(2, 10, 5000, {}));
    EXPECT_THAT(assembler.pending(), IsEmpty());
}

} // namespace
} // namespace vorlen::nimo
