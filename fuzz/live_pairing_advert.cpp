// Camera-glasses manufacturer data as anyone nearby may advertise it: the first 8 bytes choose a time step (signed,
// so clocks may step back), the rest is the data. A parsed block always came from at least 14 bytes with the
// company id and magic in place, and the trailer memory answers as its rule says for any times.
#include "support/FuzzSupport.hpp"
#include "vorlen/live/pairing/VorlenLivePairingAdvertisement.hpp"

#include <array>
#include <cstring>
#include <span>

using namespace vorlen::live;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    std::int64_t now = 0;
    std::span<const std::uint8_t> advert = input;
    if (input.size() >= 8) {
        std::memcpy(&now, input.data(), 8);
        advert = input.subspan(8);
    }

    for (const auto bytes : {input, advert}) {
        const auto parsed = VorlenLivePairingAdvertisement::parse(bytes);
        if (!parsed)
            continue;
        vorlen::fuzz::check(bytes.size() >= 14 && bytes[0] == 0x22 && bytes[1] == 0xB8 && bytes[12] == 0x4D &&
                                bytes[13] == 0x50 && (bytes[9] & 1) == 1,
                            "parsed a block that breaks the layout");
        vorlen::fuzz::check(parsed->pairingCode.size() == 4, "pairing code is not four digits");
        vorlen::fuzz::check(parsed->pairingGeneration.has_value() == (bytes.size() >= 15), "generation misplaced");
    }

    // Each byte of the data is one peripheral's advertisement at a time that moves by the step.
    VorlenLiveSecureTrailerMemory memory;
    std::int64_t t = 0;
    for (const std::uint8_t b : advert) {
        std::array<std::uint8_t, 16> id{};
        id[0] = b & 0x0F;
        const vorlen::BleUuid peripheral(id);
        t = static_cast<std::int64_t>(static_cast<std::uint64_t>(t) + static_cast<std::uint64_t>(now) * (b >> 4));
        if (b & 0x80)
            memory.recordSecureTrailer(peripheral, t);
        vorlen::fuzz::check(!memory.isPartialAdvertisement(peripheral, true, t), "secure advertisement is partial");
        if (b & 0x80)
            vorlen::fuzz::check(memory.hasRecentSecureTrailer(peripheral, t), "a trailer just recorded is not recent");
        vorlen::fuzz::check(memory.seenAtMs.size() <= 16, "memory holds more peripherals than were seen");
    }
    return 0;
}
