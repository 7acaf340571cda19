/*
 * Checks the byte helpers: hex text written out and read back, a CRC-32, and the splitting of
 * bytes into pieces. The tests compare literal inputs with exact results and share no state, so
 * they can run in any order. The splitting cases are table driven: a row gives a byte count, a
 * piece size and the piece lengths that must come out.
 */
#include "vorlen/g1/G1Bytes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>

namespace vorlen::g1 {
namespace {

using ::testing::ElementsAre;

// The span borrows the characters of the text, so the argument must outlive its use; the literals
// passed below do.
std::span<const std::uint8_t> ascii(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(G1BytesTest, HexTextIsLowerCaseAndSpaced)
{
    EXPECT_EQ(hexEncodedString(Bytes{0x4E, 0x01, 0xAB, 0x00}), "4e 01 ab 00");
    EXPECT_EQ(hexEncodedString(Bytes{0x0A}), "0a");
    EXPECT_EQ(hexEncodedString(Bytes{}), "");
}

TEST(G1BytesTest, Crc32IsIsoHdlc)
{
    EXPECT_EQ(crc32({}), 0x00000000u);
    EXPECT_EQ(crc32(ascii("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32(ascii("abc")), 0x352441C2u);
}

struct ChunkCase {
    std::size_t count;
    std::size_t size;
    std::vector<std::size_t> pieces;
};

class G1BytesChunkTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(G1BytesChunkTest, PiecesKeepOrderAndTheLastHoldsTheRest)
{
    const auto& c = GetParam();
    Bytes bytes(c.count);
    // Counting values make a swapped or repeated piece show up in the joined bytes; equal bytes
    // would hide it.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    const auto pieces = chunked(bytes, c.size);
    ASSERT_EQ(pieces.size(), c.pieces.size());
    Bytes joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].size(), c.pieces[i]);
        joined.insert(joined.end(), pieces[i].begin(), pieces[i].end());
    }
    EXPECT_EQ(joined, bytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, G1BytesChunkTest,
                         ::testing::Values(ChunkCase{0, 4, {}}, ChunkCase{10, 4, {4, 4, 2}}, ChunkCase{8, 4, {4, 4}},
                                           ChunkCase{3, 10, {3}}));

// A size of 0 would never advance; it gives nothing instead of hanging.
TEST(G1BytesTest, ChunkSizeZeroGivesNoPieces)
{
    EXPECT_TRUE(chunked(Bytes(5), 0).empty());
}

TEST(G1BytesTest, HexTextReadsBackOrGivesNothing)
{
    EXPECT_THAT(*bytesFromHexString("4E 01 ab"), ElementsAre(0x4E, 0x01, 0xAB));
    // A sign may stand in front of a single digit: +f reads as 0x0F and -0 as 0x00, while -1 and
    // f+ are refused below.
    EXPECT_THAT(*bytesFromHexString("+f-0"), ElementsAre(0x0F, 0x00));
    ASSERT_TRUE(bytesFromHexString(""));
    EXPECT_TRUE(bytesFromHexString("")->empty());
    ASSERT_TRUE(bytesFromHexString("   "));
    EXPECT_TRUE(bytesFromHexString("   ")->empty());
    for (const std::string_view bad : {"4E0", "4G", "4E\t01", "-1", "++", "f+", "4é", "\n0"})
        EXPECT_FALSE(bytesFromHexString(bad)) << bad;
}

} // namespace
} // namespace vorlen::g1
