/*
 * Checks the parsers that turn reply payloads from the glasses into values, using hand-written
 * protobuf bytes. An empty optional means that no usable reply was found, which several parsers
 * keep apart from a reply that reports failure. Battery replies come in two layouts, so the
 * combined parser is tested first and then each layout's own parser. The other tests cover success
 * results, device information, single values and the recording state.
 */
#include "vorlen/ar99/Ar99Replies.hpp"

#include "Hex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::ar99 {
namespace {

using test::hex;

struct BatteryCase {
    const char* payload;
    std::optional<std::int64_t> battery; // nothing: no reply
    std::optional<bool> charging;
};

TEST(Ar99RepliesTest, BatteryInBothForms)
{
    // In the first case field 1 is the success flag, field 2 the level 0x50 = 80 and field 3 the
    // charging flag. The flat 10 4B 10 01 has field 2 twice: the level 75, then the charging flag.
    // A successful reply without a level, 08 01, gives -1 rather than no reply.
    const BatteryCase cases[] = {
        {"08 01 10 50 18 01", 80, true},
        {"10 4B", 75, std::nullopt},
        {"10 4B 10 01", 75, true},
        {"08 00 10 4B", std::nullopt, std::nullopt},
        // A bare level in field 1 is read by the flat form, the charging flag left to the store.
        {"08 50", 80, std::nullopt},
        {"08 50 18 00", 80, false},
        // Out of range levels are the caller's to drop; the parser hands them on.
        {"08 01 10 E5 01", 229, std::nullopt},
        {"0A 02 08 01 10 3C", 60, std::nullopt},
        {"0A 02 08 00 10 3C", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"08 01", -1, std::nullopt},
        {"10", std::nullopt, std::nullopt},
        {"1B", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto info = parseBatteryResponse(hex(c.payload));
        // This has to be an ASSERT, since a mismatch would let the lines below dereference an
        // empty optional.
        ASSERT_EQ(info.has_value(), c.battery.has_value()) << c.payload;
        if (!info)
            continue;
        EXPECT_EQ(info->battery, *c.battery) << c.payload;
        EXPECT_EQ(info->charging, c.charging) << c.payload;
    }
}

TEST(Ar99RepliesTest, TheFormsApart)
{
    // The nested form takes a non-zero field 1 as success and finds no level in it.
    EXPECT_EQ(parseBatteryResponseNested(hex("08 50"))->battery, -1);
    EXPECT_FALSE(parseBatteryResponseNested(hex("10 4B")));
    EXPECT_EQ(parseBatteryResponseFlat(hex("08 50"))->battery, 80);
    // A 1 in field 1 is not taken for a level here, whereas 0x50 = 80 above is.
    EXPECT_FALSE(parseBatteryResponseFlat(hex("08 01")));
    // A level already found wins over later ones.
    EXPECT_EQ(parseBatteryResponseFlat(hex("08 32 10 4B"))->battery, 50);
}

TEST(Ar99RepliesTest, SuccessFieldAndCommonResult)
{
    EXPECT_EQ(parseSuccessResponse(hex("08 01")), true);
    EXPECT_EQ(parseSuccessResponse(hex("08 00")), false);
    EXPECT_EQ(parseSuccessResponse(hex("08 07")), true);
    // Field 1 may also hold a nested result: 0A 0A opens ten bytes with failure, error code 7 and
    // the text "fail".
    EXPECT_EQ(parseSuccessResponse(hex("0A 0A 08 00 10 07 1A 04 66 61 69 6C")), false);
    EXPECT_EQ(parseSuccessResponse(hex("0A 02 08 01")), true);
    EXPECT_EQ(parseSuccessResponse(hex("10 01")), std::nullopt);
    EXPECT_EQ(parseSuccessResponse(hex("")), std::nullopt);
    // A 32-bit field 1 is no success value.
    EXPECT_EQ(parseSuccessResponse(hex("0D 01 00 00 00")), std::nullopt);
    // A nested result that cannot be read, and a field that cannot be skipped.
    EXPECT_EQ(parseSuccessResponse(hex("0A 09 08")), std::nullopt);
    // The key 1B has wire type 3, which cannot be skipped, and this discards the success already
    // read.
    EXPECT_EQ(parseSuccessResponse(hex("08 01 1B")), std::nullopt);

    const auto result = parseCommonResult(hex("08 00 10 07 1A 04 66 61 69 6C"));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->errorCode, 7);
    EXPECT_EQ(result->errorMessage, "fail");
    // An empty payload is a valid common result, although parseSuccessResponse finds nothing in
    // it.
    EXPECT_TRUE(parseCommonResult({}));
    EXPECT_EQ(parseCommonResult(hex("1A 02 C3 28"))->errorMessage, "");
    EXPECT_FALSE(parseCommonResult(hex("23")));
}

TEST(Ar99RepliesTest, DeviceInformation)
{
    // The version in field 2 is used because field 5 is empty (2A 00). In the full reply below,
    // field 5 holds 2.1.0 and wins over the 0.9 in field 2.
    const auto fallback = parseDeviceInfoResponse(hex("08 01 12 03 31 2E 30 2A 00"));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->firmwareVersion, "1.0");

    Bytes full = hex("08 01 12 03 30 2E 39");
    for (const auto& [field, text] : std::vector<std::pair<int, std::string>>{
             {5, "2.1.0"}, {6, "AR99 glasses"}, {7, "AR99"}, {8, "AA:BB:CC:DD:EE:FF"}, {9, "123456789012"}})
        Ar99ProtoWriter::writeString(field, text, full);
    const auto info = parseDeviceInfoResponse(full);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->firmwareVersion, "2.1.0");
    EXPECT_EQ(info->deviceName, "AR99 glasses");
    EXPECT_EQ(info->productName, "AR99");
    EXPECT_EQ(info->btMac, "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(info->serialNumber, "123456789012");

    EXPECT_FALSE(parseDeviceInfoResponse(hex("12 03 31 2E 30")));
    EXPECT_FALSE(parseDeviceInfoResponse(hex("08 00 12 03 31 2E 30")));
    // Invalid text leaves that field absent and the rest is read.
    const auto bad = parseDeviceInfoResponse(hex("08 01 3A 02 C3 28 4A 02 31 32"));
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->productName);
    EXPECT_EQ(bad->serialNumber, "12");
}

TEST(Ar99RepliesTest, ValueReplies)
{
    EXPECT_EQ(parseBrightnessPayload(hex("08 01 10 32")), 50);
    EXPECT_EQ(parseBrightnessPayload(hex("08 01")), std::nullopt);
    EXPECT_EQ(parseBrightnessPayload(hex("10 32")), std::nullopt);
    EXPECT_EQ(parseBrightnessPayload(hex("08 00 10 32")), std::nullopt);
    // This level is 2^63, one more than a signed 64-bit number can hold, so it is refused.
    EXPECT_EQ(parseBrightnessPayload(hex("08 01 10 80 80 80 80 80 80 80 80 80 01")), std::nullopt);

    const auto language = parseLanguageResponse(hex("08 01 10 01"));
    ASSERT_TRUE(language);
    EXPECT_TRUE(language->success);
    EXPECT_EQ(language->language, 1);
    // A missing success field means no reply, but a success field of 0 still gives a result, with
    // success false.
    EXPECT_FALSE(parseLanguageResponse(hex("10 01")));
    EXPECT_FALSE(parseLanguageResponse(hex("08 00"))->success);

    EXPECT_EQ(parseFactoryResetConfirmCode(hex("08 01 10 AA 01")), 170);
    EXPECT_EQ(parseFactoryResetConfirmCode(hex("08 00")), std::nullopt);

    const auto time = parseSetTimeResponse(hex("08 01 10 FF FF FF FF FF FF FF FF FF 01"));
    ASSERT_TRUE(time);
    EXPECT_TRUE(time->success);
    EXPECT_EQ(time->timeValue, -1);
    EXPECT_FALSE(parseSetTimeResponse(hex("10 05")));
}

TEST(Ar99RepliesTest, AudioRecordState)
{
    // Field 2 is inverted: 0 gives true and 1 gives false, the same sense as in the switch
    // command, whose payload 08 00 turns the microphone on.
    EXPECT_EQ(parseLegacyAudioRecordResponse(hex("08 01 10 00")), true);
    EXPECT_EQ(parseLegacyAudioRecordResponse(hex("08 01 10 01")), false);
    EXPECT_EQ(parseLegacyAudioRecordResponse(hex("08 00 10 01")), std::nullopt);
    EXPECT_EQ(parseLegacyAudioRecordResponse(hex("10 01")), std::nullopt);
    EXPECT_EQ(parseLegacyAudioRecordResponse(hex("08 01")), std::nullopt);
    EXPECT_EQ(parseLegacyAudioRecordResponse(hex("08 01 10 00 1B")), std::nullopt);
    // Field 3 is not needed and is skipped by its length, so the field 2 behind it is still found.
    EXPECT_EQ(parseLegacyAudioRecordResponse(hex("08 01 1A 01 00 10 00")), true);
}

} // namespace
} // namespace vorlen::ar99
