/*
 * Holds withoutCredential to a table of texts and newCredential to its format and to not repeating
 * itself. Neither test shares state with the other.
 */
#include "servers/Credential.hpp"

#include <gtest/gtest.h>

namespace vorlen::example {
namespace {

TEST(CredentialTest, AddressesLoseOnlyTheirCredentialForLogsAndScreens)
{
    struct Case {
        const char* address;
        const char* shown;
    };
    // The name must be exactly token and come after ? or &: mytoken stays, and so does a bare
    // token= after a space. An empty value stays empty. A value ends before the next &, space,
    // comma or quote, so the text after it survives.
    const Case cases[] = {
        {"http://192.168.1.5:8192/whip/endpoint?token=0123abcd", "http://192.168.1.5:8192/whip/endpoint?token=hidden"},
        {"http://h/upload?a=1&token=ff&b=2", "http://h/upload?a=1&token=hidden&b=2"},
        {"http://h/upload?mytoken=ff", "http://h/upload?mytoken=ff"},
        {"http://h/upload", "http://h/upload"},
        {"http://h/upload?token=", "http://h/upload?token="},
        {"Phone receiver not started", "Phone receiver not started"},
        // Lines that name more than one address, or echo one inside other text, lose every credential.
        {"http://a/x?token=11 -> http://b/x?token=22", "http://a/x?token=hidden -> http://b/x?token=hidden"},
        {"streamUrl: http://h/w?token=ab12, status: error", "streamUrl: http://h/w?token=hidden, status: error"},
        {R"({"url":"http://h/w?v=1&token=ab"})", R"({"url":"http://h/w?v=1&token=hidden"})"},
        {"no address token=ab12", "no address token=ab12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutCredential(c.address), c.shown) << c.address;
}

TEST(CredentialTest, FreshCredentialsAre128BitsOfHexAndDiffer)
{
    const auto a = newCredential();
    const auto b = newCredential();
    // 32 hex digits of 4 bits each make the 128 bits.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace vorlen::example
