/*
 * Feeds text chunks and binary fragments into a MessageChunkReassembler and checks when a call
 * returns the joined message and when pieces are dropped. Text sessions are keyed by a string id
 * and binary ones by a number, each kind with its own session limit. The tests cover joining, bad
 * metadata, expiry, eviction, and bounds on pieces, bytes and heap. The test clock is moved by
 * hand, so ages are exact, and log lines tell apart the reasons for a drop.
 */
#include "vorlen/live/channel/MessageChunkReassembler.hpp"

#include "support/HeapUsage.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;

class MessageChunkReassemblerTest : public ::testing::Test {
protected:
    MessageChunkReassemblerTest() { Clock::setWallMillis(1'700'000'000'000); }
    static ChunkInfo piece(std::string id, std::int64_t index, std::int64_t total, std::string data)
    {
        return ChunkInfo{std::move(id), index, total, std::move(data), -1};
    }
    TestLoop loop;
    LogCapture log;
    MessageChunkReassembler reassembler;
};

TEST_F(MessageChunkReassemblerTest, PiecesInAnyOrderAndRepeatsReplace)
{
    // Pieces arrive as 2, 1, 1, 0. Were the repeat counted, three arrivals would look complete
    // with index 0 still missing. Joining follows the index, not arrival, and uses the later "B"
    // instead of "x".
    EXPECT_FALSE(reassembler.addChunk(piece("a", 2, 3, "C")));
    EXPECT_FALSE(reassembler.addChunk(piece("a", 1, 3, "x")));
    EXPECT_FALSE(reassembler.addChunk(piece("a", 1, 3, "B"))); // replaces, does not count twice
    EXPECT_EQ(reassembler.addChunk(piece("a", 0, 3, "A")), "ABC");
    EXPECT_TRUE(log.contains("MessageChunkReassembler: Reassembled 3 bytes from 3 chunks"));
    // Completing a message also removes its session.
    EXPECT_EQ(reassembler.textSessionCount(), 0u);

    EXPECT_FALSE(reassembler.addBinaryFragment(5, 1, 2, Bytes{3, 4}));
    EXPECT_EQ(reassembler.addBinaryFragment(5, 0, 2, Bytes{1, 2}), (Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(log.contains("MessageChunkReassembler: Reassembled 4 bytes from 2 binary fragments"));
}

TEST_F(MessageChunkReassemblerTest, InvalidMetadataAndMismatchedTotals)
{
    // Indices run from 0 to total - 1, so 3 of 3 and -1 are out of range; a total of 0 and an
    // empty id are refused as well. None of them may open a session.
    for (const auto& bad : {piece("a", 3, 3, ""), piece("a", -1, 3, ""), piece("a", 0, 0, ""), piece("", 0, 1, "")})
        EXPECT_FALSE(reassembler.addChunk(bad));
    EXPECT_EQ(log.count("MessageChunkReassembler: Dropping invalid chunk metadata for"), 4u);
    EXPECT_EQ(reassembler.textSessionCount(), 0u);
    EXPECT_FALSE(reassembler.addBinaryFragment(7, 0, 0, {}));
    EXPECT_FALSE(reassembler.addBinaryFragment(7, 2, 2, {}));
    EXPECT_EQ(log.count("MessageChunkReassembler: Dropping invalid binary fragment for msgId 7"), 2u);

    reassembler.addChunk(piece("m", 0, 3, "A"));
    reassembler.addChunk(piece("m", 1, 3, "B"));
    // The new total discards "A" and "B", but the piece that brought it is kept as the first of a
    // new session of four. That is why the capital "C" shows up in "abCd" below, although index 2
    // is never sent again.
    EXPECT_FALSE(reassembler.addChunk(piece("m", 2, 4, "C")));
    EXPECT_TRUE(
        log.contains("MessageChunkReassembler: totalChunks mismatch for m (expected 3, got 4); resetting session"));
    reassembler.addChunk(piece("m", 0, 4, "a"));
    reassembler.addChunk(piece("m", 1, 4, "b"));
    EXPECT_EQ(reassembler.addChunk(piece("m", 3, 4, "d")), "abCd");
}

TEST_F(MessageChunkReassemblerTest, SessionsExpireAfterThirtySeconds)
{
    reassembler.addChunk(piece("a", 0, 2, "A"));
    reassembler.addBinaryFragment(1, 0, 2, Bytes{1});
    // Exactly 30 s is still in time; the second half goes one millisecond beyond and both kinds
    // expire.
    Clock::advance(30s);
    EXPECT_EQ(reassembler.addChunk(piece("a", 1, 2, "B")), "AB");
    EXPECT_EQ(reassembler.addBinaryFragment(1, 1, 2, Bytes{2}), (Bytes{1, 2}));

    reassembler.addChunk(piece("b", 0, 2, "A"));
    reassembler.addBinaryFragment(2, 0, 2, Bytes{1});
    Clock::advance(30'001ms);
    EXPECT_FALSE(reassembler.addChunk(piece("b", 1, 2, "B"))); // a new session holding only this piece
    EXPECT_FALSE(reassembler.addBinaryFragment(2, 1, 2, Bytes{2}));
    // One session of each kind: the expired one was replaced, not kept beside the new one.
    EXPECT_EQ(reassembler.textSessionCount(), 1u);
    EXPECT_EQ(reassembler.binarySessionCount(), 1u);
}

// The phone's clock set forward a day or back an hour between two pieces changes nothing: the 30 s run on the
// loop's steady clock.
TEST_F(MessageChunkReassemblerTest, AClockJumpNeitherExpiresNorKeepsASession)
{
    struct Case {
        const char* name;
        std::int64_t wallJumpMs;
        Clock::duration apart;
        bool joined;
    };
    // Each case would turn out the other way on wall time. The day forward would expire pieces
    // sent 0.2 s apart, and the hour back would make pieces 60 s apart seem younger than 30 s.
    const Case cases[] = {{"forward a day, 0.2 s apart", 86'400'000, 200ms, true},
                          {"back an hour, 60 s apart", -3'600'000, 60s, false}};
    std::uint16_t msgId = 1;
    for (const auto& c : cases) {
        const std::string id = std::string("battery ") + c.name;
        reassembler.addChunk(piece(id, 0, 2, "A"));
        reassembler.addBinaryFragment(msgId, 0, 2, Bytes{1});
        Clock::advance(c.apart);
        // Read after the advance, so the jump comes on top of the time that really passed.
        Clock::setWallMillis(Clock::wallMillis() + c.wallJumpMs);
        EXPECT_EQ(reassembler.addChunk(piece(id, 1, 2, "B")).has_value(), c.joined) << c.name;
        EXPECT_EQ(reassembler.addBinaryFragment(msgId, 1, 2, Bytes{2}).has_value(), c.joined) << c.name;
        // In the case that does not join, the second pieces leave sessions open; they must not
        // reach the next round.
        reassembler.clear();
        ++msgId;
    }
}

TEST_F(MessageChunkReassemblerTest, TheEleventhSessionEvictsTheOldestAndKindsHaveOwnLimits)
{
    for (int i = 0; i < 10; ++i) {
        // Gives every pair of sessions its own age, so which one is oldest is unambiguous.
        Clock::advance(1ms);
        reassembler.addChunk(piece("s" + std::to_string(i), 0, 2, "A"));
        reassembler.addBinaryFragment(static_cast<std::uint16_t>(i), 0, 2, Bytes{1});
    }
    EXPECT_EQ(reassembler.textSessionCount(), 10u);
    EXPECT_EQ(reassembler.binarySessionCount(), 10u);
    reassembler.addChunk(piece("s5", 0, 2, "A")); // an existing id evicts nothing
    EXPECT_EQ(reassembler.textSessionCount(), 10u);
    // The eleventh text id pushes out s0 while the ten binary sessions stay untouched.
    reassembler.addChunk(piece("new", 0, 2, "A"));
    EXPECT_EQ(reassembler.textSessionCount(), 10u);
    EXPECT_EQ(reassembler.binarySessionCount(), 10u);
    // Checked before s0 because completing s1 frees a slot. The late s0 piece then opens a fresh
    // session in it without evicting another.
    EXPECT_EQ(reassembler.addChunk(piece("s1", 1, 2, "B")), "AB");
    EXPECT_FALSE(reassembler.addChunk(piece("s0", 1, 2, "B"))); // s0 was the oldest and is gone

    reassembler.clear();
    EXPECT_EQ(reassembler.textSessionCount(), 0u);
    // Index 0 of message 3 was stored earlier; without clear() this fragment would complete it.
    EXPECT_FALSE(reassembler.addBinaryFragment(3, 1, 2, Bytes{2}));
}

// Glasses that announce an endless message and send piece after piece within the 30 s: what is held stays bounded
// and the message is dropped with a line.
TEST_F(MessageChunkReassemblerTest, AFloodOfPiecesIsBoundedInCountAndBytes)
{
    struct Case {
        const char* name;
        std::int64_t total;
        const char* line;
    };
    // The first case breaks the piece limit by its announced total alone. The second announces an
    // allowed total but passes the byte limit at piece 132, as 131 * 2000 is 262,000 and 132 *
    // 2000 is 264,000.
    for (const auto& c : {Case{"a billion announced", 1'000'000'000, "chunks exceed the limit of 4096"},
                          Case{"4096 pieces of 2000 bytes", 4096, "message exceeds 262144 bytes"}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        const std::size_t before = testing::heapInUse();
        std::size_t most = 0;
        // Stops one short of 4096, so even the second message never gets all its pieces and no
        // call may return a result.
        for (std::int64_t i = 0; i < 4095; ++i) {
            EXPECT_FALSE(reassembler.addChunk(piece("flood", i, c.total, std::string(2000, 'x'))));
            // Sampled after each piece, since memory released by a drop would no longer show at
            // the end.
            most = std::max(most, testing::heapInUse());
        }
        // The flood carries 8 MB.
        EXPECT_LT(most, before + 1024 * 1024) << "held " << (most - before) << " bytes";
        EXPECT_TRUE(log.contains(c.line));
        EXPECT_LE(reassembler.pendingBytes(), MessageChunkReassembler::maxMessageBytes);
        reassembler.clear();
    }
    // The same bound for binary fragments, whose count the wire keeps below 256.
    const std::size_t before = testing::heapInUse();
    // Also passes the byte limit at fragment 132. The 123 fragments after it cannot complete the
    // message, because the earlier indices are gone.
    for (int i = 0; i < 255; ++i)
        EXPECT_FALSE(reassembler.addBinaryFragment(9, i, 255, Bytes(2000, 1)));
    EXPECT_LT(testing::heapInUse(), before + 1024 * 1024);
    EXPECT_TRUE(log.contains("MessageChunkReassembler: Dropping binary message 9: message exceeds 262144 bytes"));
}

// Messages right at the bounds complete; one piece or one byte beyond drops them with a line.
TEST_F(MessageChunkReassemblerTest, MessagesAtTheBoundsCompleteAndOneBeyondIsDropped)
{
    struct Case {
        const char* name;
        std::int64_t total;
        std::size_t lastPieceBytes; // every other piece holds 64 bytes
        bool completes;
        const char* line;
    };
    // 4096 * 64 is exactly 262,144, so a last piece of 65 bytes is one too many. The case with
    // 4097 pieces fails on its count.
    const Case cases[] = {
        {"4096 pieces, 262144 bytes", 4096, 64, true, "Reassembled 262144 bytes from 4096 chunks"},
        {"4097 pieces", 4097, 64, false, "Dropping chunk of m: 4097 chunks exceed the limit of 4096"},
        {"262145 bytes", 4096, 65, false, "Dropping m: message exceeds 262144 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        std::optional<std::string> joined;
        // Counts down so that index 0, the piece with the special size, arrives last and alone
        // decides the byte limit. joined keeps the result of that final call.
        for (std::int64_t i = c.total - 1; i >= 0; --i)
            joined = reassembler.addChunk(piece("m", i, c.total, std::string(i == 0 ? c.lastPieceBytes : 64, 'x')));
        EXPECT_EQ(joined.has_value(), c.completes);
        EXPECT_TRUE(log.contains(c.line));
        // Holds for completed and dropped messages alike, so the next case can reuse the id "m".
        EXPECT_EQ(reassembler.textSessionCount(), 0u);
    }
    // 255 fragments (the most the wire can count) of 1028 bytes hold 262140; a fragment of 1033 bytes tips over.
    for (const std::size_t lastBytes : {std::size_t{1028}, std::size_t{1033}}) {
        std::optional<Bytes> joined;
        // 254 * 1028 is 261,112; adding 1033 gives 262,145, one byte over.
        for (int i = 0; i < 255; ++i)
            joined = reassembler.addBinaryFragment(4, i, 255, Bytes(i == 254 ? lastBytes : 1028, 1));
        EXPECT_EQ(joined.has_value(), lastBytes == 1028) << lastBytes;
    }
    EXPECT_TRUE(log.contains("Reassembled 262140 bytes from 255 binary fragments"));
    EXPECT_TRUE(log.contains("Dropping binary message 4: message exceeds 262144 bytes"));
}

// Pieces of ever new messages, each announcing the most pieces: what is held stays within the open sessions.
TEST_F(MessageChunkReassemblerTest, AFloodAcrossManyIdsHoldsOnlyTheOpenSessions)
{
    const std::size_t before = testing::heapInUse();
    std::size_t most = 0;
    // No message completes, as 64 pieces are fewer than the 4096 or 255 announced, and 64,000
    // bytes stay below the message limit. The clock stands still too, so eviction alone has to
    // keep the total down.
    for (int id = 0; id < 2000; ++id)
        for (std::int64_t i = 0; i < 64; ++i) {
            EXPECT_FALSE(reassembler.addChunk(piece("m" + std::to_string(id), i, 4096, std::string(1000, 'x'))));
            EXPECT_FALSE(reassembler.addBinaryFragment(static_cast<std::uint16_t>(id), i, 255, Bytes(1000, 1)));
            // Measured with the last piece of an id, when its two sessions are fullest.
            if (i == 63)
                most = std::max(most, testing::heapInUse());
        }
    EXPECT_EQ(reassembler.textSessionCount(), MessageChunkReassembler::maxConcurrentSessions);
    EXPECT_EQ(reassembler.binarySessionCount(), MessageChunkReassembler::maxConcurrentSessions);
    // Two kinds, ten sessions each, 64 pieces of 1000 bytes: 1,280,000 bytes. pendingBytes() thus
    // counts text and binary together and gives back the bytes of evicted sessions.
    EXPECT_EQ(reassembler.pendingBytes(), 2 * 10 * 64 * 1000u);
    // The flood carried 256 MB; the twenty open sessions hold 1.3 MB of it.
    EXPECT_LT(most, before + 4 * 1024 * 1024) << "held " << (most - before) << " bytes";
}

} // namespace
} // namespace vorlen::live
