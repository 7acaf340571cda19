// What a G1 arm advertises: the input is both its name and its manufacturer data. A serial number is printable,
// long enough and yields a style and colour; a pair id is never negative; any name is tested without error.
#include "support/FuzzSupport.hpp"
#include "vorlen/g1/G1Identity.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using namespace vorlen::g1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    if (const auto serial = decodeSerialFromManufacturerData(input)) {
        vorlen::fuzz::check(serial->size() >= 12, "serial number too short");
        for (const char c : *serial)
            vorlen::fuzz::check(c >= 0x20 && c <= 0x7E, "serial number not printable");
        const auto [style, color] = decodeEvenG1SerialNumber(*serial);
        vorlen::fuzz::check(style != "Unknown" && color != "Unknown", "serial number gives no style");
    }

    const std::string name(vorlen::fuzz::text(data, size));
    (void)isG1ArmName(name);
    (void)decodeEvenG1SerialNumber(name);
    if (const auto id = extractIdNumber(name)) {
        vorlen::fuzz::check(*id >= 0, "negative pair id");
        vorlen::fuzz::check(name.find("G1_") != std::string::npos, "pair id without its marker");
    }
    // Half of the input as the search id, the rest as the name and the stored id.
    const std::string searchID = name.substr(0, size / 2);
    const std::string rest = name.substr(size / 2);
    const bool byName = G1ConnectionTarget::matchesCachedPeripheral(rest, searchID, std::nullopt);
    vorlen::fuzz::check(!byName || rest.find("G1" + searchID) != std::string::npos, "matched without the pair");
    (void)G1ConnectionTarget::matchesCachedPeripheral(std::nullopt, searchID, rest);
    return 0;
}
