#include "vorlen/platform/Base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorlen;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

// The test vectors of RFC 4648, section 10.
TEST(Base64Test, EncodesAndDecodesTheStandardsVectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded) << plain;
        EXPECT_EQ(base64Decode(encoded), bytesOf(plain)) << encoded;
    }
}

TEST(Base64Test, UsesBothHighCharactersAndKeepsEveryByteValue)
{
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

TEST(Base64Test, RefusesWhatIsNotStrictBase64)
{
    for (const char* text : {"Zg=", "Zm9vY", "Zg==Zg==", "Z===", "Zm=v", "Zm9v\n", "Zm 9", "Zm9-", "Zm9_", "===="}) {
        EXPECT_FALSE(base64Decode(text).has_value()) << text;
    }
    EXPECT_FALSE(base64Decode(std::string_view("Zg\0=", 4)).has_value());
}

} // namespace
