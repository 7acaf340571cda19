/*
 * Checks how a pairing advertisement is decoded from raw bytes, and how an advertisement without
 * the secure trailer is judged against a trailer seen shortly before. The parse table starts from
 * one valid fourteen-byte block, changes single bytes or the length through small helpers, and
 * compares the decoded value or nullopt. The later tests probe a window of 10000 ms, first through
 * a stateless policy function and then through a memory that keeps the last time per identifier.
 * Times are passed in as plain milliseconds, so no test waits on a clock.
 */
#include "vorlen/live/pairing/VorlenLivePairingAdvertisement.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace vorlen::live {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 22 B8, five uninterpreted bytes, flag, version, capability, code low, code high, "MP".
Bytes block(std::uint8_t flag = 1, std::uint8_t version = 4, std::uint8_t capability = 0x01, std::uint8_t low = 0x34,
            std::uint8_t high = 0x12)
{
    // The cases below rely on these offsets: flag at 7, version at 8, capability at 9, code at 10
    // and 11, magic at 12 and 13. An appended generation byte lands at 14.
    return {0x22, 0xB8, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, flag, version, capability, low, high, 0x4D, 0x50};
}

// Takes the data by value, so calls can nest and the caller's block stays as it was. The index
// must lie inside the data, since operator[] does not check it.
Bytes with(Bytes data, std::size_t at, std::uint8_t value)
{
    data[at] = value;
    return data;
}

Bytes without(Bytes data)
{
    // Needs at least one byte: pop_back on an empty vector is undefined.
    data.pop_back();
    return data;
}

Bytes plus(Bytes data, std::uint8_t extra)
{
    data.push_back(extra);
    return data;
}

// An expected value of nullopt means the bytes are refused, while Adv{false, ...} means they
// decode but do not show pairing mode.
struct ParseCase {
    const char* what;
    Bytes data;
    std::optional<VorlenLivePairingAdvertisement> expected;
};

class PairingAdvertisementParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PairingAdvertisementParseTest, ParsesOnlyTheSecurePairingBlock)
{
    const auto& c = GetParam();
    EXPECT_EQ(VorlenLivePairingAdvertisement::parse(std::span<const std::uint8_t>(c.data)), c.expected) << c.what;
}

using Adv = VorlenLivePairingAdvertisement;

// Low 0x34 and high 0x12 give "1234". Versions 2 and 15 pass while 1 and 16 fail, which pins both
// ends of the range. Capability 0x04 is refused because bit 0 is clear, 0x05 has bits 0 and 2 and
// so reports the owner change, and 0xFB has bit 0 set but bit 2 clear, so it parses without one.
INSTANTIATE_TEST_SUITE_P(
    Table, PairingAdvertisementParseTest,
    ::testing::Values(
        ParseCase{"fourteen bytes, no generation", block(), Adv{true, "1234", std::nullopt, false}},
        ParseCase{"fifteen bytes carry the generation", plus(block(), 7), Adv{true, "1234", 7, false}},
        ParseCase{"bytes past the generation ignored", plus(plus(block(), 255), 9), Adv{true, "1234", 255, false}},
        ParseCase{"thirteen bytes", without(block()), std::nullopt}, ParseCase{"empty", Bytes{}, std::nullopt},
        ParseCase{"company id big-endian", with(with(block(), 0, 0xB8), 1, 0x22), std::nullopt},
        ParseCase{"version 1", block(1, 1), std::nullopt}, ParseCase{"version 16", block(1, 16), std::nullopt},
        ParseCase{"version 2", block(1, 2), Adv{true, "1234", std::nullopt, false}},
        ParseCase{"version 15", block(1, 15), Adv{true, "1234", std::nullopt, false}},
        ParseCase{"owner changed but not secure", block(1, 4, 0x04), std::nullopt},
        ParseCase{"secure and owner changed", block(1, 4, 0x05), Adv{true, "1234", std::nullopt, true}},
        ParseCase{"other capability bits ignored", block(1, 4, 0xFB), Adv{true, "1234", std::nullopt, false}},
        ParseCase{"pairing flag 2 is not pairing mode", block(2), Adv{false, "1234", std::nullopt, false}},
        ParseCase{"pairing flag 0", block(0), Adv{false, "1234", std::nullopt, false}},
        ParseCase{"high byte first, upper case", block(1, 4, 1, 0xFF, 0xAB), Adv{true, "ABFF", std::nullopt, false}},
        ParseCase{"small bytes keep two digits", block(1, 4, 1, 0x05, 0x00), Adv{true, "0005", std::nullopt, false}},
        ParseCase{"magic MQ", with(block(), 13, 0x51), std::nullopt},
        ParseCase{"magic swapped", with(with(block(), 12, 0x50), 13, 0x4D), std::nullopt}));

TEST(PairingAdvertisementTest, AbsentDataParsesToNothing)
{
    EXPECT_EQ(VorlenLivePairingAdvertisement::parse(std::optional<std::span<const std::uint8_t>>{}), std::nullopt);
}

// Every prefix of a valid block is read within its bounds (the sanitizer build sees any overread).
TEST(PairingAdvertisementTest, NeverReadsPastTheData)
{
    const Bytes full = plus(block(), 3);
    for (std::size_t n = 0; n <= full.size(); ++n) {
        // Copying n bytes into their own vector, rather than viewing part of full, leaves no valid
        // bytes behind the end that could hide an overread.
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(VorlenLivePairingAdvertisement::parse(std::span<const std::uint8_t>(prefix)).has_value(), n >= 14)
            << n;
    }
}

struct PartialCase {
    bool secureCapable;
    std::optional<std::int64_t> last;
    std::int64_t now;
    bool partial;
};

class PartialAdvertisementTest : public ::testing::TestWithParam<PartialCase> {};

TEST_P(PartialAdvertisementTest, IsARecentTrailerMissingFromThisAdvertisement)
{
    const auto& c = GetParam();
    EXPECT_EQ(VorlenLiveDiscoveryPolicy::isPartialAdvertisement(c.secureCapable, c.last, c.now), c.partial);
}

constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();

// The window includes both ends: a trailer at 0 still counts at 10000 but not at 10001, and one at
// 1000 counts at 1000. A trailer later than now, 1 against 0, does not count.
INSTANTIATE_TEST_SUITE_P(Table, PartialAdvertisementTest,
                         ::testing::Values(PartialCase{true, 5000, 5000, false}, PartialCase{false, {}, 5000, false},
                                           PartialCase{false, 1000, 1000, true}, PartialCase{false, 0, 10000, true},
                                           PartialCase{false, 0, 10001, false}, PartialCase{false, 1, 0, false},
                                           // Extreme times never wrap into the window.
                                           PartialCase{false, int64Min, int64Max, false},
                                           PartialCase{false, int64Max, int64Min, false}));

TEST(SecureTrailerMemoryTest, RecordingDropsOnlyEntriesOlderThanTheWindow)
{
    const BleUuid a = BleUuid::random(), b = BleUuid::random(), c = BleUuid::random(), d = BleUuid::random();
    VorlenLiveSecureTrailerMemory memory;
    memory.recordSecureTrailer(c, 30000); // ahead of the later calls (a clock that stepped back): stays
    memory.recordSecureTrailer(a, 9999);
    memory.recordSecureTrailer(b, 10000);
    // At 20000, a is 10001 ms old and goes, while b is exactly 10000 ms old and stays.
    memory.recordSecureTrailer(d, 20000);
    EXPECT_FALSE(memory.seenAtMs.contains(a));
    EXPECT_EQ(memory.seenAtMs.at(b), 10000);
    EXPECT_EQ(memory.seenAtMs.at(c), 30000);
    EXPECT_EQ(memory.seenAtMs.at(d), 20000);

    memory.recordSecureTrailer(b, 21000); // a newer time replaces the older
    EXPECT_EQ(memory.seenAtMs.at(b), 21000);
}

TEST(SecureTrailerMemoryTest, AnswersFromTheIdentifiersOwnEntry)
{
    const BleUuid seen = BleUuid::random(), never = BleUuid::random();
    VorlenLiveSecureTrailerMemory memory;
    memory.recordSecureTrailer(seen, 1000);

    EXPECT_TRUE(memory.hasRecentSecureTrailer(seen, 11000));
    EXPECT_FALSE(memory.hasRecentSecureTrailer(seen, 11001));
    EXPECT_FALSE(memory.hasRecentSecureTrailer(never, 1000));
    // Partial needs both halves: a recent trailer on record for this identifier, and none in the
    // advertisement at hand.
    EXPECT_TRUE(memory.isPartialAdvertisement(seen, false, 2000));
    EXPECT_FALSE(memory.isPartialAdvertisement(seen, true, 2000));
    EXPECT_FALSE(memory.isPartialAdvertisement(never, false, 2000));

    memory.clear();
    EXPECT_FALSE(memory.hasRecentSecureTrailer(seen, 1000));
}

} // namespace
} // namespace vorlen::live
