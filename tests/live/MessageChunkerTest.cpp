/*
 * Checks how a long text becomes a row of small JSON chunks and how a byte message becomes
 * numbered binary fragments, and that a chunk can be read back from JSON. Size is judged twice: a
 * threshold on the UTF-8 text decides whether to chunk at all, then the packed frame length
 * decides how large a slice may be. The text tests join the "d" fields again and compare them with
 * the input, so lost, doubled or reordered bytes would show. Input that cannot be split gives an
 * empty list, which the tests tell apart from a single empty fragment.
 */
#include "vorlen/live/wire/MessageChunker.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::live::MessageChunker {
namespace {

using nlohmann::json;

class MessageChunkerTest : public ::testing::Test {
protected:
    // The chunk id is the message id plus the wall time in milliseconds, as in "42_1700000000000",
    // so the time must be fixed before any chunk is made.
    MessageChunkerTest() { Clock::setWallMillis(1'700'000'000'000); }
    TestLoop loop;
    LogCapture log;
};

TEST_F(MessageChunkerTest, ThresholdCountsUtf8Bytes)
{
    // A missing message counts as one that needs no chunking, and 200 bytes is still within the
    // limit.
    EXPECT_FALSE(needsChunking(std::nullopt));
    EXPECT_FALSE(needsChunking(std::string(200, 'a')));
    EXPECT_TRUE(needsChunking(std::string(201, 'a')));
    EXPECT_TRUE(log.contains("MessageChunker: Message size 201 exceeds threshold 200, will chunk"));
    std::string accented;
    // Doubled, the text has 134 characters but 268 bytes. A count of characters would stay below
    // 200 and let it through unchunked.
    for (int i = 0; i < 67; ++i)
        accented += "é"; // 67 characters, 134 bytes
    EXPECT_FALSE(needsChunking(accented));
    EXPECT_TRUE(needsChunking(accented + accented));
}

TEST_F(MessageChunkerTest, PlainTextSplitsIntoEightyByteSlicesWithIdOnTheLast)
{
    const std::string text(300, 'x');
    const auto chunks = createChunks(text, 42);
    ASSERT_EQ(chunks.size(), 4u);
    // 300 bytes give three full slices of 80 and a rest of 60.
    const std::size_t sizes[] = {80, 80, 80, 60};
    std::string joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i]["t"], "ck");
        EXPECT_EQ(chunks[i]["id"], "42_1700000000000");
        EXPECT_EQ(chunks[i]["c"], i);
        EXPECT_EQ(chunks[i]["n"], 4);
        EXPECT_EQ(chunks[i]["d"].get<std::string>().size(), sizes[i]);
        // Only the chunk with index 3, the last of four, may carry "mId". Without a message id no
        // chunk has the key.
        EXPECT_EQ(chunks[i].contains("mId"), i == 3);
        // The limit applies to the whole packed frame with its JSON wrapper and escapes, not to
        // the slice, so it is measured again for each chunk.
        EXPECT_LE(*packedQ417Length(chunks[i], false), MAX_PACKED_CHUNK_SIZE);
        joined += chunks[i]["d"].get<std::string>();
    }
    EXPECT_EQ(chunks[3]["mId"], 42);
    EXPECT_EQ(joined, text);
    EXPECT_TRUE(
        log.contains("MessageChunker: Creating 4 chunks for message of size 300 bytes using 80-byte UTF-8 slices"));
    for (const auto& chunk : createChunks(text))
        EXPECT_FALSE(chunk.contains("mId"));
}

TEST_F(MessageChunkerTest, EscapedTextAndWakeNeedSmallerSlices)
{
    // Each quote is escaped twice (in the chunk, then inside "C"), so 80-byte slices no longer fit.
    const std::string quotes(300, '"');
    const auto chunks = createChunks(quotes, 7);
    ASSERT_FALSE(chunks.empty());
    const auto slice = chunks[0]["d"].get<std::string>().size();
    EXPECT_LT(slice, 80u);
    for (const auto& chunk : chunks)
        EXPECT_LE(*packedQ417Length(chunk, false), MAX_PACKED_CHUNK_SIZE);
    // One more byte per slice would not fit: the first fitting size is the largest.
    EXPECT_TRUE(log.contains("Chunk 0 packed to"));

    // Only the first chunk is measured with "W": 1.
    const auto woken = createChunks(std::string(300, 'x'), 7, true);
    ASSERT_EQ(woken.size(), 4u);
    // The wake field adds the six characters ,"W":1 to the wrapper.
    EXPECT_EQ(*packedQ417Length(woken[0], true), *packedQ417Length(woken[0], false) + 6);
}

TEST_F(MessageChunkerTest, MultiByteCharactersAreNeverCut)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "€"; // 3 bytes each
    const auto chunks = createChunks(text, -1);
    ASSERT_FALSE(chunks.empty());
    // A slice of 80 bytes would end inside the 27th character, so it backs up to 26 whole ones: 26
    // * 3 = 78.
    EXPECT_EQ(chunks[0]["d"].get<std::string>().size(), 78u);
    std::string joined;
    for (const auto& chunk : chunks)
        joined += chunk["d"].get<std::string>();
    EXPECT_EQ(joined, text);
    // 0xC3 opens a two-byte character that never ends. The whole message is refused, not just the
    // slice that holds the bad byte.
    EXPECT_TRUE(createChunks(std::string(250, 'a') + "\xC3").empty());
    EXPECT_TRUE(log.contains("MessageChunker: Failed to convert message to data"));
}

TEST_F(MessageChunkerTest, ReadsBothChunkForms)
{
    // The final -1 is the message id reported when the JSON has no "mId". The long and the short
    // key names must give the same result.
    const ChunkInfo expected{"x", 1, 3, "abc", -1};
    EXPECT_EQ(getChunkInfo(json::parse(R"({"type":"chunked_msg","chunkId":"x","chunk":1,"total":3,"data":"abc"})")),
              expected);
    EXPECT_EQ(getChunkInfo(json::parse(R"({"t":"ck","id":"x","c":1,"n":3,"d":"abc"})")), expected);
    const auto last = getChunkInfo(json::parse(R"({"t":"ck","id":"x","c":2,"n":3,"d":"","mId":9})"));
    // Index 2 of 3 is the final chunk, since indexes start at 0. Empty data does not make a chunk
    // invalid.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->messageId, 9);
    EXPECT_TRUE(last->isFinalChunk());
    // The index must be a JSON number; the text "1" is not converted.
    EXPECT_FALSE(getChunkInfo(json::parse(R"({"t":"ck","id":"x","c":"1","n":3,"d":"abc"})")));
    EXPECT_TRUE(log.contains("MessageChunker: Failed to extract chunk info from JSON"));

    struct Case {
        const char* text;
        bool chunk;
    };
    // Either key may hold either marker. A "type" that is not text does not stop the search, so
    // the "t" in the last case still counts.
    for (const auto& c : {Case{R"({"type":"ck"})", true}, Case{R"({"t":"chunked_msg"})", true},
                          Case{R"({"type":"chunk"})", false}, Case{R"({"type":5,"t":"ck"})", true}}) {
        const auto value = json::parse(c.text);
        EXPECT_EQ(isChunkedMessage(&value), c.chunk) << c.text;
    }
    EXPECT_FALSE(isChunkedMessage(nullptr));
}

TEST_F(MessageChunkerTest, BinaryFragmentFlagsAndLimit)
{
    struct Case {
        std::size_t bytes;
        bool wake, ack;
        std::vector<std::uint8_t> flags;
        std::vector<std::size_t> sizes;
    };
    // Flag 0x01 marks the first fragment and 0x02 the last, so a lone fragment has 0x03. With wake
    // and ack both on, the first gains 0x04 (0x05) and the last gains 0x10 (0x12). Zero bytes
    // still give one fragment, with an empty payload.
    const Case cases[] = {
        {480, false, false, {0x03}, {480}},
        {481, false, false, {0x01, 0x02}, {480, 1}},
        {481, true, true, {0x05, 0x12}, {480, 1}},
        {0, false, false, {0x03}, {0}},
    };
    for (const auto& c : cases) {
        const auto fragments = createBinaryFragments(Bytes(c.bytes, 0x5A), 9, c.wake, c.ack);
        ASSERT_EQ(fragments.size(), c.flags.size()) << c.bytes;
        for (std::size_t i = 0; i < fragments.size(); ++i) {
            EXPECT_EQ(fragments[i].flags, c.flags[i]);
            EXPECT_EQ(fragments[i].payload.size(), c.sizes[i]);
            EXPECT_EQ(fragments[i].msgId, 9);
            EXPECT_EQ(fragments[i].fragIdx, i);
            EXPECT_EQ(fragments[i].fragCount, fragments.size());
        }
        EXPECT_TRUE(allBinaryFragmentsFit(fragments));
    }
    // 255 fragments of 480 bytes hold 122400 bytes. One byte more would need a 256th, and the
    // result is then empty rather than cut short.
    EXPECT_EQ(createBinaryFragments(Bytes(122'400)).size(), 255u);
    EXPECT_TRUE(createBinaryFragments(Bytes(122'401)).empty());
    EXPECT_FALSE(allBinaryFragmentsFit({BinaryFragment{0x03, 0, 0, 1, Bytes(496)}}));
    EXPECT_FALSE(needsBinaryFragmenting(std::string(480, 'a')));
    EXPECT_TRUE(needsBinaryFragmenting(std::string(481, 'a')));
}

} // namespace
} // namespace vorlen::live::MessageChunker
