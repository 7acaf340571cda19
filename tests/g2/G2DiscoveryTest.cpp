/*
 * Checks how a pair of glasses is recognised from what it advertises, without opening a
 * connection. manufacturerData() builds the bytes from which the first tests read a serial and an
 * address, cut short or altered byte by byte. A parameterized table then decides which arm a
 * peripheral is, from its name, its serial and the identifiers remembered for each arm. The last
 * test settles which serial counts when the scanned, the requested and the persisted one disagree.
 */
#include "vorlen/g2/link/G2Discovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlen::g2 {
namespace {

using Side = G2ConnectionSession::Side;
using Bytes = std::vector<std::uint8_t>;

// Lays out two leading bytes, the serial from offset 2, zeros up to offset 16 and six address
// bytes, then cuts or pads with 0xEE to size. The serial may have at most 14 characters; a longer
// one would be cut.
Bytes manufacturerData(std::string_view serial, std::size_t size)
{
    Bytes data{0x34, 0x12};
    data.insert(data.end(), serial.begin(), serial.end());
    data.resize(16, 0x00);
    for (std::uint8_t b : {0x11, 0x22, 0x33, 0x44, 0x55, 0x66})
        data.push_back(b);
    data.resize(size, 0xEE);
    return data;
}

TEST(G2DiscoveryTest, SerialAndAddressFromManufacturerData)
{
    // Fifteen bytes already hold all of ABC, yet the serial is refused until its whole field,
    // offsets 2 to 15, is there.
    EXPECT_EQ(extractSN(manufacturerData("ABC", 15)), std::nullopt);
    EXPECT_EQ(extractSN(manufacturerData("ABC", 16)), "ABC");
    EXPECT_EQ(extractMac(manufacturerData("ABC", 16)), std::nullopt);
    EXPECT_EQ(extractMac(manufacturerData("ABC", 21)), std::nullopt);
    EXPECT_EQ(extractMac(manufacturerData("ABC", 22)), "66:55:44:33:22:11");
    EXPECT_EQ(extractMac(manufacturerData("ABC", 30)), "66:55:44:33:22:11");
    // Fourteen characters fill the field with no zero after them, so reading has to stop at offset
    // 16, before the address.
    EXPECT_EQ(extractSN(manufacturerData("S110LABC123456", 22)), "S110LABC123456");
    EXPECT_EQ(extractSN(manufacturerData("", 22)), "");
}

TEST(G2DiscoveryTest, SerialDropsControlBytesAndRefusesNonAscii)
{
    auto data = manufacturerData("AB", 22);
    data[4] = 0x1F;
    data[5] = 0x7F;
    data[6] = 'C';
    EXPECT_EQ(extractSN(data), "ABC");
    // Control bytes are skipped, but one byte above 0x7F rejects the whole serial.
    data[7] = 0x80;
    EXPECT_EQ(extractSN(data), std::nullopt);
}

TEST(G2DiscoveryTest, HexIsUpperCaseAndSpaced)
{
    EXPECT_EQ(hexSpaced(Bytes{0x0A, 0xFF, 0x00}), "0A FF 00");
    EXPECT_EQ(hexSpaced(Bytes{}), "");
}

struct SideCase {
    const char* what;
    std::optional<std::string> name;
    std::optional<std::string> serial;
    std::string searchID;
    bool rememberedLeft;  // the peripheral's identifier is remembered as the left arm
    bool rememberedRight; // ... as the right arm
    std::optional<Side> expected;
};

class G2ConnectionTargetTest : public ::testing::TestWithParam<SideCase> {};

TEST_P(G2ConnectionTargetTest, DecidesTheArm)
{
    const auto& c = GetParam();
    const auto identifier = BleUuid::random();
    const auto other = BleUuid::random();
    // Left falls back to a foreign identifier and right to none, so both ways of not being
    // remembered are covered.
    const std::optional<BleUuid> left = c.rememberedLeft ? identifier : other;
    const std::optional<BleUuid> right = c.rememberedRight ? std::optional<BleUuid>(identifier) : std::nullopt;
    EXPECT_EQ(G2ConnectionTarget::side(identifier, c.name, c.serial, c.searchID, left, right), c.expected);
}

// A searchID of NOT_SET or an empty one gives no arm even for a remembered identifier. A single
// remembered side needs neither name nor serial; remembered on both sides, the name is not
// consulted either.
INSTANTIATE_TEST_SUITE_P(
    Table, G2ConnectionTargetTest,
    ::testing::Values(SideCase{"searching", "Even G2_L_1", "SN1", "NOT_SET", true, false, std::nullopt},
                      SideCase{"no target", "Even G2_L_1", "SN1", "", true, false, std::nullopt},
                      SideCase{"left by name", "Even G2_L_1", "SN1", "SN1", false, false, Side::left},
                      SideCase{"right by name", "Even G2_R_1", "SN1", "SN1", false, false, Side::right},
                      SideCase{"both markers", "Even G2_L_R_1", "SN1", "SN1", false, false, Side::left},
                      SideCase{"no marker", "Even G2_1", "SN1", "SN1", false, false, std::nullopt},
                      SideCase{"no name", std::nullopt, "SN1", "SN1", false, false, std::nullopt},
                      SideCase{"no serial", "Even G2_L_1", std::nullopt, "SN1", false, false, std::nullopt},
                      SideCase{"other serial", "Even G2_L_1", "SN2", "SN1", false, false, std::nullopt},
                      // Another pair whose serial contains the sought one is not the sought pair.
                      SideCase{"containing serial", "Even G2_L_1", "X1234", "123", false, false, std::nullopt},
                      SideCase{"serial with blanks", "Even G2_R_1", " SN1\n", "SN1", false, false, Side::right},
                      SideCase{"lower case serial", "Even G2_R_1", "sn1", "SN1", false, false, std::nullopt},
                      SideCase{"remembered left beats name", "Even G2_R_1", "SN1", "SN1", true, false, Side::left},
                      SideCase{"remembered right", "whatever", std::nullopt, "SN1", false, true, Side::right},
                      SideCase{"remembered for both", "Even G2_L_1", "SN1", "SN1", true, true, std::nullopt}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores here: "left by name" becomes
        // left_by_name.
        std::string name = info.param.what;
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(G2SerialResolutionTest, ScannedSerialFirstThenAMatchingRequest)
{
    // A blank scanned serial counts as none. A request is then taken if it equals the persisted
    // one after trimming, case included; NOT_SET and empty are refused though both sides agree.
    struct Case {
        std::optional<std::string> scanned;
        std::string requested;
        std::string persisted;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {" SN1 \n", "other", "other", "SN1"},       {"  ", " SN2", "SN2 ", "SN2"},
        {std::nullopt, "SN2", "SN2", "SN2"},        {std::nullopt, "NOT_SET", "NOT_SET", std::nullopt},
        {std::nullopt, "", "", std::nullopt},       {std::nullopt, "sn2", "SN2", std::nullopt},
        {std::nullopt, "SN2", "SN3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(G2SerialResolution::resolve(c.scanned, c.requested, c.persisted), c.expected)
            << c.requested << "/" << c.persisted;
}

} // namespace
} // namespace vorlen::g2
