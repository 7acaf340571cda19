// A notification from a G1 arm, decoded as the driver decodes it, and the device event it may carry turned into
// its steps. Audio is everything after the two header bytes, and a packet survives its own hex log line.
#include "support/FuzzSupport.hpp"
#include "vorlen/g1/G1Bytes.hpp"
#include "vorlen/g1/G1Packets.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

using namespace vorlen::g1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const auto packet = parseReceivedPacket(input);
    if (const auto* mic = std::get_if<MicAudioPacket>(&packet))
        vorlen::fuzz::check(size >= 2 && mic->lc3.size() == size - 2, "audio is not the bytes after the header");
    if (const auto* event = std::get_if<DeviceEventPacket>(&packet)) {
        vorlen::fuzz::check(event->parameter.has_value() == (size >= 3), "event parameter without a third byte");
        (void)deviceEventSteps(*event);
    }
    if (const auto* ack = std::get_if<AckPacket>(&packet))
        vorlen::fuzz::check(ack->sequenceNumber >= -1 && ack->sequenceNumber <= 255, "sequence number is no byte");
    if (std::holds_alternative<BatteryPacket>(packet))
        vorlen::fuzz::check(size >= 6, "battery level read from a short reply");

    const auto back = bytesFromHexString(hexEncodedString(input));
    vorlen::fuzz::check(back && std::equal(back->begin(), back->end(), input.begin(), input.end()),
                        "hex text does not read back");
    return 0;
}
