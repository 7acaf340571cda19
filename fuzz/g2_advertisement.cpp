// G2 manufacturer data as any advertiser may send it: read for the serial and the address, and the arm decided
// for the serial read. A serial never holds a control or non-ASCII byte, and an address is always six octets.
#include "support/FuzzSupport.hpp"
#include "vorlen/g2/link/G2Discovery.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace vorlen::g2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const auto serial = extractSN(input);
    vorlen::fuzz::check(serial.has_value() <= (size >= 16), "serial from short data");
    if (serial)
        vorlen::fuzz::check(std::all_of(serial->begin(), serial->end(), [](char c) { return c >= 0x20 && c < 0x7F; }),
                            "control or non-ASCII byte in a serial");
    if (const auto mac = extractMac(input))
        vorlen::fuzz::check(mac->size() == 17, "address is not six octets");
    (void)hexSpaced(input);
    const auto identifier = vorlen::BleUuid();
    for (const char* name : {"Even G2_L_X", "Even G2_R_X"}) {
        const auto side = G2ConnectionTarget::side(identifier, std::string(name), serial, serial.value_or(""),
                                                   std::nullopt, std::nullopt);
        vorlen::fuzz::check(!side || (serial && !serial->empty()), "an arm without a serial");
    }
    return 0;
}
