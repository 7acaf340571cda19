// Values from the ring's characteristics, and the address texts the ring driver parses: every input is
// classified, read as a gesture and a battery level, and parsed as a MAC text. A gesture packet decodes as the
// gesture parser says, and an accepted MAC comes back the same through its text.
#include "support/FuzzSupport.hpp"
#include "vorlen/r1/R1Identity.hpp"
#include "vorlen/r1/R1Packet.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

using namespace vorlen::r1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const auto packet = classifyPacket(input);
    const auto gesture = R1Gesture::parse(input);
    if (size >= 3 && input[0] == 0xFF)
        vorlen::fuzz::check(packet.gesture == gesture, "gesture packet decodes otherwise than the parser");
    if (packet.kind == R1PacketKind::battery)
        vorlen::fuzz::check(packet.value <= 100, "battery packet above 100");
    if (const auto level = standardBatteryLevel(input))
        vorlen::fuzz::check(*level <= 100, "standard battery level above 100");
    static_cast<void>(upperHex(input));
    static_cast<void>(macFromManufacturerData(input));

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto mac = parseMac(text))
        vorlen::fuzz::check(parseMac(macText(*mac)) == mac, "MAC text does not read back");
    static_cast<void>(extractRingId(text));
    static_cast<void>(advertisementMatchesSearch(text, "7F3A"));
    return 0;
}
