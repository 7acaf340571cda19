/*
 * Feeds hand-built protobuf messages to the parsers of the glasses' answers and compares the
 * decoded values. The helpers build the payloads, nested ones included, so each case shows its
 * field numbers and values in place. Many cases leave a field out or give it an unusable value,
 * which should yield an empty optional instead of a made-up value. The helper functions for hex
 * output and UTF-8 checks are tested on their own at the end.
 */
#include "vorlen/g2/inbound/G2Responses.hpp"

#include "vorlen/g2/proto/Protobuf.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::g2 {
namespace {

using ::testing::ElementsAre;

// Numbers are written as int32 fields and Bytes as length-delimited ones, in the order given. A
// nested message is the Bytes of an inner call, so message({{3, message({{1, 1}})}}) puts a 1 in
// field 1 of field 3.
Bytes message(std::initializer_list<std::pair<int, std::variant<std::int32_t, Bytes>>> fields)
{
    ProtobufWriter writer;
    for (const auto& [field, value] : fields) {
        if (const auto* number = std::get_if<std::int32_t>(&value))
            writer.writeInt32Field(field, *number);
        else
            writer.writeBytesField(field, std::get<Bytes>(value));
    }
    return writer.data;
}

Bytes text(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

TEST(G2ResponsesTest, AuthenticationAnswers)
{
    struct Case {
        Bytes payload;
        // Expected to be -1 when the payload has no readable command.
        std::int32_t command;
        // Has three states: true for a 1, false for an explicit 0, and empty when the value is
        // missing or field 3 isn't a nested message. An explicit refusal must stay distinct from
        // no answer.
        std::optional<bool> secAuth;
    };
    const Case cases[] = {
        {message({{1, 4}, {3, message({{1, 1}})}}), 4, true},
        {message({{1, 4}, {3, message({{1, 0}})}}), 4, false},
        {message({{1, 4}}), 4, std::nullopt},
        {message({{1, 4}, {3, message({{2, 1}})}}), 4, std::nullopt},
        {message({{1, 4}, {3, 1}}), 4, std::nullopt}, // field 3 of another wire type
        {message({{3, message({{1, 1}})}}), -1, true},
        {message({{1, 14}, {3, message({{1, 1}})}}), 14, true},
        {Bytes{0xFF, 0xFF}, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto response = parseDevSettingsResponse(c.payload);
        // The payload's hex form names the failing row.
        EXPECT_EQ(response.command, c.command) << hexCompact(c.payload);
        EXPECT_EQ(response.secAuth, c.secAuth) << hexCompact(c.payload);
    }
    EXPECT_EQ(parseDevSettingsResponse(message({{1, 6}, {5, Bytes{0x08, 0x01}}})).ringStatus, (Bytes{0x08, 0x01}));
}

TEST(G2ResponsesTest, DeviceInformationKeepsOnlyUsableValues)
{
    const auto full = message({{1, 2}, {4, message({{5, text("L1.0")}, {6, text("R1.1")}, {12, 80}, {13, 1}})}});
    const auto response = parseG2SettingResponse(full);
    ASSERT_TRUE(response && response->deviceInfo);
    EXPECT_EQ(*response->deviceInfo, (G2DeviceInfo{80, true, "L1.0", "R1.1"}));

    // A battery level of 101 is outside 0 to 100 and is dropped, while the 0 in field 13 still
    // gives false. One bad field doesn't spoil the others; the next lines test both ends of the
    // range.
    EXPECT_EQ(parseDeviceInfo(message({{12, 101}, {13, 0}})),
              (G2DeviceInfo{std::nullopt, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(parseDeviceInfo(message({{12, -1}})), G2DeviceInfo{});
    EXPECT_EQ(parseDeviceInfo(message({{12, 0}})).batteryLevel, 0);
    EXPECT_EQ(parseDeviceInfo(message({{12, 100}})).batteryLevel, 100);
    EXPECT_EQ(parseDeviceInfo(message({{6, text("1.2.3")}})), (G2DeviceInfo{{}, {}, {}, "1.2.3"}));
    // Neither version survives: the bytes in field 5 aren't valid UTF-8, and field 6 is a number
    // where text is expected.
    EXPECT_EQ(parseDeviceInfo(message({{5, Bytes{0xC3, 0x28}}, {6, 5}})), G2DeviceInfo{});

    // Only commands 2 and 3 are read.
    const auto info = message({{12, 50}});
    for (const std::int32_t command : {0, 1, 4})
        EXPECT_FALSE(parseG2SettingResponse(message({{1, command}, {4, info}}))) << command;
    // A message without a command is refused as well, even though its device information is
    // readable.
    EXPECT_FALSE(parseG2SettingResponse(message({{4, info}})));
    const auto toApp = parseG2SettingResponse(message({{1, 3}, {5, message({{2, 1}})}}));
    ASSERT_TRUE(toApp);
    EXPECT_EQ(toApp->silentMode, true);
    EXPECT_FALSE(toApp->deviceInfo);
}

TEST(G2ResponsesTest, DashboardRequestsOfCommandThreeAreAnswered)
{
    // The request's 7 and its nested 42, which is 0x2A, both come back in the answer.
    EXPECT_THAT(*dashboardAnswer(message({{1, 3}, {2, 7}, {6, message({{1, 42}})}})),
                ElementsAre(0x08, 0x04, 0x10, 0x07, 0x2A, 0x04, 0x08, 0x2A, 0x10, 0x00));
    // With both left out, the answer still carries their fields, written as zeros.
    EXPECT_THAT(*dashboardAnswer(message({{1, 3}})),
                ElementsAre(0x08, 0x04, 0x10, 0x00, 0x2A, 0x04, 0x08, 0x00, 0x10, 0x00));
    EXPECT_FALSE(dashboardAnswer(message({{1, 1}})));
    EXPECT_FALSE(dashboardAnswer(message({{2, 7}})));
}

TEST(G2ResponsesTest, HexAndUtf8)
{
    Bytes forty(40, 0xAB);
    // The limit counts bytes, not digits: 32 of the 40 bytes give 64 characters.
    EXPECT_EQ(hexCompact(forty, 32).size(), 64u);
    EXPECT_EQ(hexCompact(Bytes{0x01, 0xFE}), "01FE");
    // A limit above the length neither pads nor cuts.
    EXPECT_EQ(hexCompact(Bytes{0x01, 0xFE}, 8), "01FE");

    // The valid rows include the empty input; the others each break a different rule of the
    // encoding, as noted beside most of them.
    struct Case {
        Bytes bytes;
        bool valid;
    };
    const Case cases[] = {
        {text("1.2.3"), true},
        {Bytes{0xC3, 0xA9}, true},              // é
        {Bytes{0xF0, 0x9F, 0x98, 0x80}, true},  // an emoji
        {Bytes{0xC3}, false},                   // cut short
        {Bytes{0xC0, 0xAF}, false},             // overlong
        {Bytes{0xED, 0xA0, 0x80}, false},       // surrogate
        {Bytes{0xF4, 0x90, 0x80, 0x80}, false}, // beyond U+10FFFF
        {Bytes{0x80}, false},
        {Bytes{}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << hexCompact(c.bytes);
}

} // namespace
} // namespace vorlen::g2
