#include "vorlen/ar99/Ar99OtaProtocol.hpp"

#include "Hex.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vorlen::ar99 {
namespace {

using test::hex;

TEST(Ar99OtaProtocolTest, BuildsThePhonesFramesByteForByte)
{
    EXPECT_EQ(Ar99OtaProtocol::buildRequestUpgrade(0x12345), hex("09 01 80 0B 00 09 01 00 01 0A 04 45 23 01 00 00"));
    // The negotiation carries no block size, whatever size is in force.
    EXPECT_EQ(Ar99OtaProtocol::buildConnectNegotiation(), hex("09 02 80 00 00"));
    EXPECT_EQ(Ar99OtaProtocol::buildNegotiationResult(), hex("09 09 80 04 00 01 01 00 01"));
    EXPECT_EQ(Ar99OtaProtocol::buildSendImageData(0, hex("01 02 03")), hex("09 0B 80 08 00 00 1D 80 BC 55 01 02 03"));
    // Only the low eight bits of the sequence number travel.
    EXPECT_EQ(Ar99OtaProtocol::buildSendImageData(256, hex("01 02 03"))[5], 0x00);
    EXPECT_EQ(Ar99OtaProtocol::buildSendImageData(0, Bytes(200, 0xAA)).size(), 210u);
    // An absent block is no parameters at all.
    EXPECT_EQ(Ar99OtaProtocol::buildFrame(0x06, 0x80, std::nullopt), hex("09 06 80 00 00"));
}

TEST(Ar99OtaProtocolTest, ParsesHeadersWithoutJudgingThem)
{
    EXPECT_FALSE(Ar99OtaProtocol::parseFrameHeader(hex("09 01 00 03")));
    // Five bytes are a header even when the announced parameters are missing.
    const auto header = Ar99OtaProtocol::parseFrameHeader(hex("09 03 00 34 12"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->command, 0x03);
    EXPECT_EQ(header->parameterLength, 0x1234);
    EXPECT_EQ(header->payloadOffset, 5);
    // The service byte is the caller's to check.
    EXPECT_EQ(Ar99OtaProtocol::parseFrameHeader(hex("07 01 00 00 00"))->serviceId, 0x07);
}

TEST(Ar99OtaProtocolTest, ReadsLittleEndianOnlyInsideTheBuffer)
{
    const auto bytes = hex("34 12 FF FF FF FF");
    EXPECT_EQ(Ar99OtaByteUtils::readUInt16LE(bytes, 0), 0x1234);
    EXPECT_EQ(Ar99OtaByteUtils::readUInt16LE(bytes, 5), 0);
    EXPECT_EQ(Ar99OtaByteUtils::readUInt16LE(bytes, -1), 0);
    EXPECT_EQ(Ar99OtaByteUtils::readInt32LE(bytes, 2), -1);
    EXPECT_EQ(Ar99OtaByteUtils::readInt32LE(bytes, 3), 0);
    EXPECT_EQ(Ar99OtaByteUtils::readInt32LE(bytes, -2), 0);
    EXPECT_EQ(Ar99OtaByteUtils::readInt32LE(hex("A0 86 01 00"), 0), 100000);
}

TEST(Ar99OtaProtocolTest, ComputesTheStandardCrc32)
{
    constexpr std::string_view digits = "123456789";
    const Bytes bytes(digits.begin(), digits.end());
    EXPECT_EQ(Ar99OtaCrc32::calculate(bytes), 0xCBF43926u);
    EXPECT_EQ(Ar99OtaCrc32::calculate(Bytes{}), 0u);
    EXPECT_EQ(Ar99OtaCrc32::calculate(std::nullopt), 0u);
}

} // namespace
} // namespace vorlen::ar99
