/*
 * Checks the frame that carries messages: two 0x23 bytes, a type byte, a two-byte length, the
 * payload and two 0x24 bytes. Packing is tested in both length byte orders, with JSON messages
 * wrapped as text under "C" and raw commands sent as they are. Reading goes the other way: the
 * length order is not marked in the frame, so it is worked out from which reading fits, then from
 * the end code, then from the smaller value. Text that cannot be written as JSON gives no frame.
 */
#include "vorlen/live/wire/Q417ProtocolUtils.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace vorlen::live::Q417ProtocolUtils {
namespace {

using ::testing::ElementsAre;

// The two length bytes are set apart from the real payload size, so that a test can build a frame
// whose length is wrong or reads differently in each order. The filler 0x41 cannot be taken for an
// end code.
Bytes frameOf(std::uint8_t type, std::uint8_t len3, std::uint8_t len4, std::size_t payload, bool endCode = true)
{
    Bytes f{0x23, 0x23, type, len3, len4};
    f.insert(f.end(), payload, 0x41);
    if (endCode)
        f.insert(f.end(), {0x24, 0x24});
    return f;
}

// Cuts off the 5 bytes before the payload and the 2-byte end code, so the frame must be complete,
// at least 7 bytes long.
std::string payloadText(const Bytes& frame)
{
    return std::string(frame.begin() + 5, frame.end() - 2);
}

TEST(Q417FrameTest, EmptyPayloadIsSevenBytes)
{
    EXPECT_THAT(packDataToQ417({}, CMD_TYPE_STRING, false), ElementsAre(0x23, 0x23, 0x30, 0x00, 0x00, 0x24, 0x24));
    EXPECT_THAT(packDataCommand({}, CMD_TYPE_DATA), ElementsAre(0x23, 0x23, 0x35, 0x00, 0x00, 0x24, 0x24));
}

TEST(Q417FrameTest, LengthByteOrderFollowsThePeer)
{
    // 300 is 0x012C: big-endian puts 01 first, little-endian 2C. An asymmetric value is needed, as
    // 257 (0x0101) would look the same both ways.
    const Bytes payload(300, 0x07);
    const auto be = packDataToQ417(payload, CMD_TYPE_STRING, false);
    const auto le = packDataToQ417(payload, CMD_TYPE_STRING, true);
    ASSERT_EQ(be.size(), 307u);
    EXPECT_EQ(be[3], 0x01);
    EXPECT_EQ(be[4], 0x2C);
    EXPECT_EQ(le[3], 0x2C);
    EXPECT_EQ(le[4], 0x01);
    EXPECT_EQ(Bytes(be.begin() + 5, be.end() - 2), payload);
    // packDataCommand takes no byte order and writes the big-endian form.
    EXPECT_EQ(packDataCommand(payload, CMD_TYPE_STRING), be);
    // Only the low 16 bits of an oversized length fit the field.
    const auto huge = packDataToQ417(Bytes(65536 + 3, 0), CMD_TYPE_STRING, false);
    EXPECT_EQ(huge[3], 0x00);
    EXPECT_EQ(huge[4], 0x03);
}

TEST(Q417FrameTest, PackJsonWrapsTheMessageAsText)
{
    const std::string message = R"({"type":"phone_hello"})";
    const auto plain = packJson(message, false, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ((*plain)[2], CMD_TYPE_STRING);
    // The message is a JSON text inside a JSON text, so its quotes are escaped once.
    EXPECT_EQ(payloadText(*plain), R"({"C":"{\"type\":\"phone_hello\"}"})");
    // The length field counts only the payload; the 7 bytes around it are left out.
    EXPECT_EQ((*plain)[3] * 256 + (*plain)[4], plain->size() - 7);

    // With both switches on, the wrapper gains "W": 1 and the low length byte comes first. The
    // payload is parsed before comparing, so the order of the keys does not matter.
    const auto woken = packJson(message, true, true);
    ASSERT_TRUE(woken);
    const auto wrapper = nlohmann::json::parse(payloadText(*woken));
    EXPECT_EQ(wrapper, (nlohmann::json{{"C", message}, {"W", 1}}));
    EXPECT_EQ((*woken)[3] + 256 * (*woken)[4], woken->size() - 7);

    EXPECT_EQ(createCWrappedJson(message), R"({"C":"{\"type\":\"phone_hello\"}"})");
}

TEST(Q417FrameTest, TextThatIsNotUtf8GivesNoFrame)
{
    // 0xFF occurs nowhere in UTF-8 and a lone 0xC3 is half a character. JSON text must be valid
    // UTF-8, so the caller gets nullopt and has to check for it.
    EXPECT_EQ(packJson("\xff\xfe", false, false), std::nullopt);
    EXPECT_EQ(createCWrappedJson("\xc3"), std::nullopt);
    EXPECT_EQ(packRawCommand({{"C", "cs_x"}, {"B", "\xff"}}, false, false), std::nullopt);
}

TEST(Q417FrameTest, RawCommandsAreSerialisedWhole)
{
    // Here "C" holds the command itself and is not wrapped again. An empty "B" is kept, and the
    // wake switch only adds "W".
    const auto frame = packRawCommand({{"C", "cs_batv"}, {"V", 1}, {"B", ""}}, true, false);
    ASSERT_TRUE(frame);
    EXPECT_EQ(nlohmann::json::parse(payloadText(*frame)),
              (nlohmann::json{{"C", "cs_batv"}, {"V", 1}, {"B", ""}, {"W", 1}}));
    // A command must be a JSON object; an array has no keys to add to.
    EXPECT_EQ(packRawCommand(nlohmann::json::array(), false, false), std::nullopt);
}

TEST(Q417FrameTest, FormatAndPayloadExtraction)
{
    // The format check needs the start code and 7 bytes. An odd type or a missing end code passes,
    // here with two payload bytes where the end code would be.
    EXPECT_TRUE(isQ417ProtocolFormat(frameOf(0x99, 0, 0, 2, false)));
    EXPECT_FALSE(isQ417ProtocolFormat(Bytes{0x23, 0x23, 0x30, 0, 0, 0x24}));
    EXPECT_FALSE(isQ417ProtocolFormat(Bytes{0x23, 0x24, 0x30, 0, 0, 0x24, 0x24}));

    EXPECT_EQ(extractPayloadFromQ417(frameOf(0x30, 0x05, 0x00, 5)), Bytes(5, 0x41));
    // A default big-endian frame is found by the length-order detection.
    EXPECT_EQ(extractPayloadFromQ417(frameOf(0x30, 0x00, 0x05, 5)), Bytes(5, 0x41));
    // Lengths the detection cannot place (above 512) are read little-endian.
    EXPECT_EQ(extractPayloadFromQ417(frameOf(0x30, 0x02, 0x02, 514)), Bytes(514, 0x41));
    // The field says 514 but only 5 payload bytes follow, so nothing is returned rather than a
    // shortened payload.
    EXPECT_EQ(extractPayloadFromQ417(frameOf(0x30, 0x02, 0x02, 5)), std::nullopt);
    // The end code is not required for extraction: 12 bytes have room for 5 + 5 + 2, and the last
    // two are dropped whatever they hold.
    EXPECT_EQ(extractPayloadFromQ417(frameOf(0x30, 0x05, 0x00, 7, false)), Bytes(5, 0x41));
    // Only 10 bytes are there, while a length of 6 needs 11 even without the end code.
    EXPECT_EQ(extractPayloadFromQ417(frameOf(0x30, 0x06, 0x00, 5, false)), std::nullopt);
}

TEST(Q417FrameTest, CWrappedJsonForms)
{
    // The set of keys decides. "C" alone passes, and so does "C" with "V", "B" and "W", but "C"
    // with just "W" or just "V" does not.
    EXPECT_TRUE(isCWrappedJson(R"({"C":"{}"})"));
    EXPECT_TRUE(isCWrappedJson(R"({"C":"cs_batv","V":1,"B":"","W":1})"));
    EXPECT_FALSE(isCWrappedJson(R"({"C":"{}","W":1})"));
    EXPECT_FALSE(isCWrappedJson(R"({"C":"cs_batv","V":1})"));
    EXPECT_FALSE(isCWrappedJson(R"(["C"])"));
    EXPECT_FALSE(isCWrappedJson("not json"));
}

// The expected value holds the length and whether it was read little-endian; nullopt means that
// neither reading is usable.
struct DetectCase {
    const char* what;
    Bytes frame;
    std::optional<DetectedLength> expected;
};

class Q417DetectTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Q417DetectTest, TellsTheLengthOrder)
{
    EXPECT_EQ(q417DetectStringLength(GetParam().frame), GetParam().expected) << GetParam().what;
}

// A reading counts only if it is above 0, at most 512 and fits the frame with its 7 extra bytes.
// For 00 05 the little-endian value is 1280, so big-endian 5 is left. When both readings are
// equal, as with 01 01, the result is reported as little-endian.
INSTANTIATE_TEST_SUITE_P(
    Table, Q417DetectTest,
    ::testing::Values(DetectCase{"big-endian 5", frameOf(0x30, 0x00, 0x05, 5), DetectedLength{5, false}},
                      DetectCase{"little-endian 5", frameOf(0x30, 0x05, 0x00, 5), DetectedLength{5, true}},
                      DetectCase{"both above 512", frameOf(0x30, 0x02, 0x02, 5), std::nullopt},
                      DetectCase{"too short", Bytes{0x23, 0x23, 0x30, 0, 1, 0x24}, std::nullopt},
                      DetectCase{"zero length fits neither", frameOf(0x30, 0, 0, 0), std::nullopt},
                      // 01 02: le 513 is too long; be 258 fits a frame of 265 bytes.
                      DetectCase{"only big-endian fits", frameOf(0x30, 0x01, 0x02, 258), DetectedLength{258, false}},
                      // 03 01: le 259, be 769 (> 512).
                      DetectCase{"only little-endian fits", frameOf(0x30, 0x03, 0x01, 259), DetectedLength{259, true}},
                      DetectCase{"equal readings", frameOf(0x30, 0x01, 0x01, 257), DetectedLength{257, true}}));

// Both readings fit a long frame: the end code decides, little-endian first; without it the smaller reading wins.
TEST(Q417DetectOrderTest, EndCodeThenSmallerReading)
{
    // Payload starts at index 5, so the end code would sit at 6 and 7 for length 1, and at 261 and
    // 262 for length 256. The 305-byte frame has room for both.
    Bytes frame{0x23, 0x23, 0x30, 0x01, 0x00}; // le 1, be 256
    frame.insert(frame.end(), 300, 0x41);
    EXPECT_EQ(q417DetectStringLength(frame), (DetectedLength{1, true}));
    frame[261] = frame[262] = 0x24; // after the big-endian reading
    EXPECT_EQ(q417DetectStringLength(frame), (DetectedLength{256, false}));
    frame[6] = frame[7] = 0x24; // and after the little-endian one
    EXPECT_EQ(q417DetectStringLength(frame), (DetectedLength{1, true}));

    // The same steps with the bytes swapped show that the last rule goes by size, not by byte
    // order: the smaller reading is now the big-endian one.
    frame[3] = 0x00;
    frame[4] = 0x01; // le 256, be 1
    frame[6] = frame[7] = 0x41;
    EXPECT_EQ(q417DetectStringLength(frame), (DetectedLength{256, true}));
    frame[261] = frame[262] = 0x41;
    EXPECT_EQ(q417DetectStringLength(frame), (DetectedLength{1, false}));
}

} // namespace
} // namespace vorlen::live::Q417ProtocolUtils
