/*
 * Checks how a session collects the numbered packets of one file and joins them. The packet count
 * begins as an estimate from the size or as an announced number, and the length of the first
 * packet may correct it. That count then decides which indices are accepted, which are reported
 * missing and when the file is complete, so most tests here first settle the count and then look
 * at what follows from it.
 */
#include "vorlen/live/media/VorlenLiveFileTransferSession.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vorlen::live {
namespace {

// A different fill per packet lets a test see which packet a byte of the assembled file came from.
Bytes bytes(std::size_t n, std::uint8_t fill = 0xAB)
{
    return Bytes(n, fill);
}

class VorlenLiveFileTransferSessionTest : public ::testing::Test {
protected:
    TestLoop loop;
    LogCapture log;
};

struct CountCase {
    const char* name;
    std::int64_t fileSize;
    std::optional<std::int64_t> announced;
    std::uint16_t flags;
    std::size_t firstPacket; // 0: no packet
    std::int64_t totalPackets;
    bool announcedFlag;
    bool besLine;
};

TEST_F(VorlenLiveFileTransferSessionTest, PacketCountFromSizeAnnouncementAndFirstPacket)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // Without a packet the estimate is 4000 / 800 = 5. A 237-byte first packet with size 4000, a
    // multiple of 400, is read as a padded size: 4000 / 400 = 10. Size 4001 is no such multiple,
    // so the real length counts and 4001 / 237 rounds up to 17. Flag 0x0002 turns the padded
    // reading off, so 4000 gives 17 as well. Sizes that are negative or near the 64-bit limit give
    // 0.
    const CountCase cases[] = {
        {"estimate", 4000, std::nullopt, 0, 0, 5, false, false},
        {"announced", 4000, 12, 0, 0, 12, true, false},
        {"announced zero", 4000, 0, 0, 0, 5, false, false},
        {"empty file", 0, std::nullopt, 0, 0, 0, false, false},
        {"bes fake size", 4000, std::nullopt, 0, 237, 10, false, true},
        {"true size", 4001, std::nullopt, 0, 237, 17, false, false},
        {"dynamic payload", 4000, std::nullopt, 0x0002, 237, 17, false, false},
        {"exactly 400", 8000, std::nullopt, 0, 400, 20, false, false},
        {"bes overrides announcement", 4000, 3, 0, 237, 10, true, true},
        {"size near the limit is invalid", max, std::nullopt, 0, 0, 0, false, false},
        {"size near the limit, measured", max - 5, std::nullopt, 0x0002, 700, 0, false, false},
        {"negative size", -800, std::nullopt, 0, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, or the BES line logged by an earlier one would still be found.
        log.clear();
        VorlenLiveFileTransferSession s("IMG.jpg", c.fileSize, c.announced, c.flags);
        if (c.firstPacket > 0)
            s.addPacket(0, bytes(c.firstPacket));
        EXPECT_EQ(s.totalPackets, c.totalPackets);
        EXPECT_EQ(s.isAnnounced, c.announcedFlag);
        EXPECT_EQ(log.contains("📦 BES Lie detected! fakeFileSize="), c.besLine);
    }
    log.clear();
    VorlenLiveFileTransferSession bes("IMG.jpg", 4000);
    // Called without a packet, the measurement alone corrects the count, from the estimate of 5 to
    // 10.
    bes.recalculateTotalPackets(237);
    EXPECT_TRUE(log.contains("📦 BES Lie detected! fakeFileSize=4000, totalPackets=10, actualPackSize=237"));
    EXPECT_TRUE(log.contains("📦 Recalculating totalPackets: 5 -> 10 (packSize=237, fileSize=4000)"));
}

TEST_F(VorlenLiveFileTransferSessionTest, OutOfRangeMeasurementsChangeNothing)
{
    // 801 is one more than a full packet of 800. For all three values the announced count of 3 and
    // the unset pack size must stay as they were.
    for (const std::int64_t p : {std::int64_t{0}, std::int64_t{801}, std::int64_t{-1}}) {
        VorlenLiveFileTransferSession s("IMG.jpg", 4000, 3);
        s.recalculateTotalPackets(p);
        EXPECT_EQ(s.actualPackSize, 0);
        EXPECT_EQ(s.totalPackets, 3);
    }
    EXPECT_FALSE(log.contains("Recalculating"));
}

TEST_F(VorlenLiveFileTransferSessionTest, OutOfOrderDuplicatesAndAssembly)
{
    VorlenLiveFileTransferSession s("IMG.jpg", 2400, 3);
    EXPECT_TRUE(s.addPacket(0, bytes(800, 1)));
    EXPECT_EQ(s.expectedNextPacket, 1);
    EXPECT_TRUE(s.addPacket(2, bytes(300, 3)));
    // This is the first gap, not the highest index seen: it stays at 1 after packet 2 arrives and
    // moves straight to 3 once packet 1 fills the hole.
    EXPECT_EQ(s.expectedNextPacket, 1);
    EXPECT_EQ(s.missingPacketIndices(), std::vector<std::int64_t>{1});
    EXPECT_EQ(s.assembleFile(), std::nullopt);
    EXPECT_FALSE(s.addPacket(2, bytes(300, 9))); // the first copy wins
    // The count is 3, so the valid indices are 0 to 2.
    EXPECT_FALSE(s.addPacket(3, bytes(10)));
    EXPECT_FALSE(s.addPacket(-1, bytes(10)));
    EXPECT_FALSE(s.isComplete);
    EXPECT_TRUE(s.addPacket(1, bytes(800, 2)));
    EXPECT_EQ(s.expectedNextPacket, 3);
    EXPECT_TRUE(s.isComplete);
    EXPECT_TRUE(s.isFinalPacket(2));
    EXPECT_FALSE(s.isFinalPacket(1));
    EXPECT_TRUE(s.missingPacketIndices().empty());

    // The file is the packets' bytes, whatever size the header stated.
    const auto file = s.assembleFile();
    ASSERT_TRUE(file);
    // 800 + 800 + 300 = 1900. The offsets checked below are where packets 1 and 2 start, so they
    // show that the order is by index and not by arrival. The 3 at 1600 also shows that the
    // refused second copy, filled with 9, replaced nothing.
    ASSERT_EQ(file->size(), 1900u);
    EXPECT_EQ((*file)[0], 1);
    EXPECT_EQ((*file)[800], 2);
    EXPECT_EQ((*file)[1600], 3);
    EXPECT_TRUE(log.contains("📦 Assembling file: headerFileSize=2400, actualFileSize=1900, totalPackets=3"));
}

TEST_F(VorlenLiveFileTransferSessionTest, DynamicPayloadLengthsMustMatch)
{
    // With packets of 400, size 1000 splits into 400, 400 and 200, which makes 3 packets. Each
    // must have exactly its own length, so the last one is refused at 400 and accepted at 200.
    VorlenLiveFileTransferSession s("a.bin", 1000, std::nullopt, 0x0002);
    EXPECT_TRUE(s.addPacket(0, bytes(400)));
    EXPECT_EQ(s.totalPackets, 3);
    // A refused packet leaves its place free, so the same index is accepted on the next line with
    // the right length.
    EXPECT_FALSE(s.addPacket(1, bytes(399)));
    EXPECT_TRUE(s.addPacket(1, bytes(400)));
    EXPECT_FALSE(s.addPacket(2, bytes(400)));
    EXPECT_FALSE(s.addPacket(3, bytes(200)));
    EXPECT_TRUE(s.addPacket(2, bytes(200)));
    EXPECT_TRUE(s.isComplete);

    // An announced count far past the stated size leaves nothing to expect for the later packets.
    VorlenLiveFileTransferSession big("b.bin", 1000, std::numeric_limits<std::int64_t>::max(), 0x0002);
    EXPECT_TRUE(big.addPacket(0, bytes(400)));
    EXPECT_EQ(big.totalPackets, 3); // measured from the first packet
}

TEST_F(VorlenLiveFileTransferSessionTest, MissingListAndAnnouncementUpdates)
{
    VorlenLiveFileTransferSession s("a.bin", 4000);
    for (const std::int64_t i : {0, 1, 3})
        s.addPacket(i, bytes(800));
    EXPECT_EQ(s.missingPacketIndices(), (std::vector<std::int64_t>{2, 4}));

    VorlenLiveFileTransferSession run("a.bin", 8000);
    for (std::int64_t i = 0; i < 6; ++i)
        run.addPacket(i, bytes(800));
    // An announcement of 0 is ignored: the estimate of 8000 / 800 = 10 stays and the count is not
    // marked as announced.
    run.updateAnnouncedPackets(0);
    EXPECT_EQ(run.totalPackets, 10);
    EXPECT_FALSE(run.isAnnounced);
    run.updateAnnouncedPackets(4);
    EXPECT_EQ(run.totalPackets, 4);
    EXPECT_TRUE(run.isAnnounced);
    // Six packets had arrived in order, so this is pulled back to 3, the last index of the shorter
    // count.
    EXPECT_EQ(run.expectedNextPacket, 3);
    EXPECT_FALSE(run.isComplete); // not recomputed until the next accepted packet

    // A huge announced count is not listed out packet by packet.
    VorlenLiveFileTransferSession huge("a.bin", 800, std::numeric_limits<std::int64_t>::max());
    // The list is cut off at 65536 entries, so for a huge count it holds only part of what is
    // missing.
    EXPECT_EQ(huge.missingPacketIndices().size(), 65536u);
}

} // namespace
} // namespace vorlen::live
