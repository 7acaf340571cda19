/*
 * Pins the firmware update protocol from request bytes to the cutting of an image into blocks.
 * Requests are built whole, while responses pass through a stateful decoder that accepts them in
 * pieces; their bodies then go to parsers that yield device information, slices and delays. Those
 * slices name the parts of the image that blockParts cuts to the write capacity. Broken rules
 * surface as ProtocolError, and the tests compare its message. Numbers on the wire are high byte
 * first.
 */
#include "vorlen/nimo/NimoOtaProtocol.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vorlen::nimo {
namespace {

namespace P = NimoOtaProtocol;
using ::testing::ElementsAre;

// Returns the message of a ProtocolError, or an empty string when nothing was thrown. Other
// exception types pass through and fail the test.
std::string failure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const P::ProtocolError& e) {
        return e.message();
    }
    return "";
}

// Builds a valid response. Its length counts status, sequence and body, hence the + 2; a request
// has no status, so there the length is the body plus 1.
Bytes response(std::uint8_t command, std::uint8_t sequence, std::uint8_t status, const Bytes& body)
{
    const std::size_t l = body.size() + 2;
    Bytes r{0x70, 0x07, 0x6E, 0x00, command, std::uint8_t(l >> 8), std::uint8_t(l), status, sequence};
    r.insert(r.end(), body.begin(), body.end());
    r.push_back(0x33);
    return r;
}

TEST(NimoOtaProtocolTest, RequestsCarryTheSequenceAfterTheLength)
{
    EXPECT_EQ(P::request(P::info, 1, Bytes{0xFF, 0xFF, 0xFF, 0xFF}),
              (Bytes{0x70, 0x07, 0x6E, 0xC0, 0x02, 0x00, 0x05, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x33}));
    EXPECT_EQ(P::request(P::sync, 9), (Bytes{0x70, 0x07, 0x6E, 0xC0, 0xE8, 0x00, 0x01, 0x09, 0x33}));
    // 65534 body bytes plus the sequence make 65535, the most that the 16-bit length can hold; one
    // more byte is refused.
    const auto biggest = P::request(P::block, 0, Bytes(65534, 0));
    EXPECT_EQ(biggest[5], 0xFF);
    EXPECT_EQ(biggest[6], 0xFF);
    EXPECT_EQ(failure([] { P::request(P::block, 0, Bytes(65535, 0)); }), "Invalid OTA request");
}

TEST(NimoOtaProtocolTest, TheDecoderReassemblesAndRefusesStrayBytes)
{
    P::Decoder d;
    const auto one = response(P::enter, 3, 0, {1, 2});
    // Fed byte by byte, the decoder returns nothing until the footer arrives with the last byte.
    for (std::size_t i = 0; i + 1 < one.size(); ++i)
        EXPECT_TRUE(d.feed(std::span(one).subspan(i, 1)).empty());
    EXPECT_THAT(d.feed(std::span(one).last(1)), ElementsAre(P::Response{P::enter, 3, 0, {1, 2}}));

    Bytes two = one;
    const auto empty = response(P::sync, 4, 0, {});
    two.insert(two.end(), empty.begin(), empty.end());
    EXPECT_EQ(d.feed(two).size(), 2u);

    // The stray byte throws out of the whole feed call, so the complete response before it is not
    // returned either.
    Bytes stray = one;
    stray.push_back(0x71);
    EXPECT_EQ(failure([&] { d.feed(stray); }), "Invalid OTA header");
    EXPECT_EQ(d.feed(one).size(), 1u); // the buffer is empty again after an error

    struct Case {
        Bytes bytes;
        std::string message;
    };
    // Fields are checked as soon as they are there: the first three inputs are incomplete, yet
    // they fail at once. Length 1 cannot hold status and sequence, and 0x1001 = 4097 is over the
    // limit.
    const std::vector<Case> cases{
        {{0x70, 0x07, 0x6E, 0xC0}, "Invalid OTA direction"},
        {{0x70, 0x07, 0x6E, 0x00, 0xE3, 0x00, 0x01}, "Invalid OTA response length"},
        {{0x70, 0x07, 0x6E, 0x00, 0xE3, 0x10, 0x01}, "Invalid OTA response length"},
        {{0x70, 0x07, 0x6E, 0x00, 0xE3, 0x00, 0x02, 0x00, 0x01, 0x34}, "Invalid OTA footer"},
    };
    for (const auto& c : cases) {
        P::Decoder fresh;
        EXPECT_EQ(failure([&] { fresh.feed(c.bytes); }), c.message);
    }
}

TEST(NimoOtaProtocolTest, ReplyBodiesAreCheckedExactly)
{
    // Each entry is a length, a type and a value, and the length counts the type: 2, 3, 1 is type
    // 3 with value 1. So length 0 is refused, and 3, 2, 1 lacks one byte.
    EXPECT_EQ(P::deviceInfo(Bytes{2, 3, 1, 2, 5, 1}), (std::map<std::uint8_t, Bytes>{{3, {1}}, {5, {1}}}));
    EXPECT_EQ(P::fileOffset(Bytes{0, 0, 1, 0, 0, 0x20}), (P::Slice{256, 32}));
    // A zero result byte comes first, then a 4-byte address, a 2-byte length and a CRC flag that
    // must be 0 or 1.
    const auto entry = P::enterResult(Bytes{0, 0, 0, 0, 0, 0, 0x10, 1});
    EXPECT_EQ(entry.slice, (P::Slice{0, 16}));
    EXPECT_TRUE(entry.crc);
    // The last two bytes are the delay: 0x7530 is 30000 ms, the highest accepted, and 0x7531 is
    // refused.
    EXPECT_EQ(P::blockResult(Bytes{0, 0, 0, 0, 0x10, 0, 0x10, 0x75, 0x30}).delayMs, 30000);
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases{
        {[] {
             P::deviceInfo(Bytes{2, 3, 1, 2, 3, 1});
         },
         "Duplicate OTA device info"},
        {[] { P::deviceInfo(Bytes{0}); }, "Truncated OTA device info"},
        {[] {
             P::deviceInfo(Bytes{3, 2, 1});
         },
         "Truncated OTA device info"},
        {[] {
             P::fileOffset(Bytes{0, 0, 0, 0, 0});
         },
         "Invalid OTA file offset"},
        {[] {
             P::enterResult(Bytes{0, 0, 0, 0, 0, 0, 0x10, 2});
         },
         "OTA upgrade entry refused"},
        {[] {
             P::enterResult(Bytes{1, 0, 0, 0, 0, 0, 0x10, 0});
         },
         "OTA upgrade entry refused"},
        {[] {
             P::blockResult(Bytes{0, 0, 0, 0, 0x10, 0, 0x10, 0x75, 0x31});
         },
         "Invalid OTA block delay"},
        {[] {
             P::blockResult(Bytes{0, 0, 0, 0, 0x10, 0, 0x10, 0});
         },
         "OTA block refused"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.call), c.message);
}

// Each part is a 4-byte address, the data and, if wanted, a 4-byte CRC. At capacity 512 a part
// carries 492 data bytes with CRC and 496 without, so 1000 bytes split into 492 + 492 + 16 or 496
// + 496 + 8. Addresses are offsets into the image, not the slice: 0x1000, 0x11EC, 0x13D8.
TEST(NimoOtaProtocolTest, BlocksAreCutToTheCapacityWithAddressesAndCrc)
{
    EXPECT_EQ(P::crc32(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
    Bytes image(0x1000 + 1000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 13);
    const P::Slice slice{0x1000, 1000};
    const auto withCrc = P::blockParts(image, slice, true, 512);
    ASSERT_EQ(withCrc.size(), 3u);
    std::vector<std::pair<Bytes, std::size_t>> shape;
    for (const auto& part : withCrc)
        shape.emplace_back(Bytes(part.begin(), part.begin() + 4), part.size() - 8);
    EXPECT_THAT(shape, ElementsAre(std::pair{Bytes{0, 0, 0x10, 0x00}, 492u}, std::pair{Bytes{0, 0, 0x11, 0xEC}, 492u},
                                   std::pair{Bytes{0, 0, 0x13, 0xD8}, 16u}));
    // The CRC covers this part's 16 data bytes without the address, and is appended high byte
    // first.
    const auto crc = P::crc32(std::span(image).subspan(0x1000 + 984, 16));
    EXPECT_EQ(Bytes(withCrc[2].end() - 4, withCrc[2].end()),
              (Bytes{std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)}));
    const auto plain = P::blockParts(image, slice, false, 512);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[2].size(), 4u + 8u);
    EXPECT_EQ(failure([&] { P::blockParts(image, slice, true, 20); }), "OTA write capacity too small for CRC");
    EXPECT_EQ(failure([&] { P::blockParts(image, slice, false, 513); }), "Unsupported OTA write capacity");

    // The slice may end exactly at the end of the image; one byte more, or a length of zero, is
    // refused with the same message.
    EXPECT_EQ(P::firmwareSlice(image, {0x1000, 1000}).size(), 1000u);
    EXPECT_EQ(failure([&] { P::firmwareSlice(image, {0x1000, 1001}); }), "OTA slice exceeds firmware");
    EXPECT_EQ(failure([&] { P::firmwareSlice(image, {0, 0}); }), "OTA slice exceeds firmware");
}

} // namespace
} // namespace vorlen::nimo
