/*
 * Builds AR99 advertisement records byte by byte and checks what the parser reads from them, then
 * how the result names the glasses and matches a connection target. record() lays out the bytes
 * and parse() hands them to parseAdvertisement, with or without a Bluetooth name. Later tests pass
 * the parsed value on to buildDisplayName and matchesTarget, so a change to the layout in record()
 * also moves the addresses and serials they expect.
 */
#include "vorlen/ar99/Ar99Advertisement.hpp"

#include "Hex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vorlen::ar99 {
namespace {

using test::hex;
using Bytes = std::vector<std::uint8_t>;

Bytes text(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

// Company identifier (when base is 2), project, 4 spare bytes, both addresses XOR-ed, then the serial bytes.
Bytes record(std::size_t base, const Bytes& project, const Bytes& serial)
{
    Bytes data;
    if (base == 2)
        data = hex("4C 00");
    data.insert(data.end(), project.begin(), project.end());
    // Zero-fills up to base + 8, so the addresses start at byte 10 with the company bytes in front
    // and at byte 8 without them.
    data.resize(base + 8, 0x00);
    for (const std::uint8_t b : hex("00 01 AD FF 52 10"))
        data.push_back(b);
    for (const std::uint8_t b : hex("AC BD CE DF E0 F1"))
        data.push_back(b);
    data.insert(data.end(), serial.begin(), serial.end());
    return data;
}

std::optional<Ar99ParsedAdvertisement> parse(const Bytes& data, std::optional<std::string> name = std::nullopt)
{
    return parseAdvertisement(name, std::span<const std::uint8_t>(data));
}

TEST(Ar99AdvertisementTest, FindsTheRecordAtEitherBase)
{
    for (const std::size_t base : {std::size_t{2}, std::size_t{0}}) {
        const auto ad = parse(record(base, text("AR99"), text("123456789012")), "glasses");
        ASSERT_TRUE(ad) << base;
        EXPECT_EQ(ad->bleName, "glasses");
        EXPECT_EQ(ad->projectName, "AR99");
        // Each stored byte is XOR-ed with 0xAD and the order is kept: 00 gives AD, 01 gives AC, AD
        // gives 00. The second address decodes the same way, AC giving 01.
        EXPECT_EQ(ad->bleAddress, "AD:AC:00:52:FF:BD");
        EXPECT_EQ(ad->btAddress, "01:10:63:72:4D:5C");
        EXPECT_EQ(ad->serialNumber, "123456789012");
        EXPECT_EQ(buildDisplayName("glasses", ad, ad->bleAddress), "SN: 123456789012");
    }
}

TEST(Ar99AdvertisementTest, ProjectNames)
{
    EXPECT_TRUE(parse(record(2, text("ar99"), {})));
    // A project name cut short by a zero byte, or holding a byte outside ASCII, is refused, while
    // lower case passes.
    EXPECT_FALSE(parse(record(2, hex("41 52 39 00"), {})));
    EXPECT_FALSE(parse(record(2, hex("41 52 FF 39"), {})));
    EXPECT_FALSE(parse(record(2, text("NIMO"), {})));
    EXPECT_TRUE(isSupportedProjectName(std::string(" AR99 ")));
    EXPECT_FALSE(isSupportedProjectName(std::nullopt));
    // The Bluetooth name alone is not enough: without a record there is no match.
    EXPECT_FALSE(matchesAr99(std::string("AR99"), std::nullopt));
}

TEST(Ar99AdvertisementTest, ShortOrMissingData)
{
    auto data = record(2, text("AR99"), {});
    // 22 bytes is the least that base 2 accepts: 2 company, 4 project, 4 spare and 12 address
    // bytes, with no serial.
    EXPECT_TRUE(parse(data));
    data.pop_back();
    // 21 bytes: base 0 has room but no project name, base 2 has no room.
    EXPECT_FALSE(parse(data));
    EXPECT_FALSE(parseAdvertisement(std::string("AR99_1234"), std::nullopt));
    EXPECT_FALSE(parse({}));
}

TEST(Ar99AdvertisementTest, SerialNumbers)
{
    struct Case {
        Bytes serial;
        std::optional<std::string> expected;
    };
    // Digits are read as text up to the first other character, and six are enough. Bytes that are
    // not digits fall back to the first six written as hex, so 01 to 06 give "010203040506". Fewer
    // than six bytes, or nothing but zeros, give no serial.
    const Case cases[] = {
        {text("123456789012"), "123456789012"},
        {text("654321abcdef"), "654321"},
        {text("654321"), "654321"},
        {text("000000000000"), std::nullopt},
        {Bytes(12, 0x00), std::nullopt},
        {hex("01 02 03 04 05 06 41 42"), "010203040506"},
        {hex("01 02 03"), std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ad = parse(record(2, text("AR99"), c.serial));
        ASSERT_TRUE(ad);
        EXPECT_EQ(ad->serialNumber, c.expected);
    }
}

TEST(Ar99AdvertisementTest, DisplayNames)
{
    // The display name falls back in steps: the record's serial, the part of the name after the
    // underscore, the address, and with a blank address the bare name.
    const auto noSerial = parse(record(2, text("AR99"), {}), "AR99_7788");
    EXPECT_EQ(buildDisplayName("AR99_7788", noSerial, noSerial->bleAddress), "SN: 7788");
    const auto plain = parse(record(2, text("AR99"), {}), "Glasses");
    EXPECT_EQ(buildDisplayName("Glasses", plain, plain->bleAddress), "MAC: AD:AC:00:52:FF:BD");
    EXPECT_EQ(buildDisplayName("AR99", std::nullopt, std::string("  ")), "AR99");

    EXPECT_EQ(extractLegacyNameSerial(std::string("AR99_0123")), "0123");
    EXPECT_EQ(extractLegacyNameSerial(std::string("A_B_C")), "B_C");
    EXPECT_EQ(extractLegacyNameSerial(std::string("AR99_")), "");
    EXPECT_EQ(extractLegacyNameSerial(std::nullopt), "");
}

TEST(Ar99AdvertisementTest, ConnectionTargets)
{
    const auto ad = parse(record(2, text("AR99"), text("123456789012")), "AR99 Glasses");
    const std::string display = "SN: 123456789012";
    const auto matches = [&](std::string_view target) {
        return matchesTarget(target, ad->bleName, display, "6F1C-UUID", ad);
    };
    // Case is ignored, and a serial matches bare or behind "SN: " or "AR99_". An empty or blank
    // target accepts the glasses. A serial one digit short does not match, so prefixes are not
    // enough.
    for (const char* target : {"sn: 123456789012", "123456789012", "AR99_123456789012", "ad:ac:00:52:ff:bd",
                               "01:10:63:72:4d:5c", "", "   ", "MAC: AD:AC:00:52:FF:BD", "ar99 glasses", "6f1c-uuid"})
        EXPECT_TRUE(matches(target)) << target;
    for (const char* target : {"SN: 999", "AR99_", "12345678901", "11:22:33:44:55:66"})
        EXPECT_FALSE(matches(target)) << target;

    EXPECT_EQ(normalizeDisplayIdentifier("  mac:  aa:bb "), "aa:bb");
    // The target is cut after its last underscore, whereas extractLegacyNameSerial cuts after the
    // first ("A_B_C" gives "B_C"). With nothing behind the underscore the text stays whole instead
    // of becoming empty.
    EXPECT_EQ(extractTargetSerial("SN: X_Y_Z"), "Z");
    EXPECT_EQ(extractTargetSerial("X_"), "X_");
}

} // namespace
} // namespace vorlen::ar99
