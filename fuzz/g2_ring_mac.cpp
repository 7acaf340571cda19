// A ring address text as the store may hold it: six bytes or nothing, and the six bytes written back as text read
// the same.
#include "support/FuzzSupport.hpp"
#include "vorlen/g2/inbound/G2Events.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

using namespace vorlen::g2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = ringMacBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bytes)
        return 0;
    std::string text;
    for (const auto byte : *bytes) {
        char octet[4];
        std::snprintf(octet, sizeof octet, "%s%02X", text.empty() ? "" : ":", byte);
        text += octet;
    }
    vorlen::fuzz::check(ringMacBytes(text) == bytes, "the address did not read back");
    return 0;
}
