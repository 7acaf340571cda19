// AR99 manufacturer data as an advertisement carries it, with a local name taken from the first bytes. An
// accepted record always has both addresses, and its display name selects it as a connection target.
#include "support/FuzzSupport.hpp"
#include "vorlen/ar99/Ar99Advertisement.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using namespace vorlen::ar99;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const std::size_t nameLength = input.empty() ? 0 : std::min<std::size_t>(input[0] & 0x0F, input.size() - 1);
    const std::optional<std::string> name =
        nameLength ? std::optional<std::string>(std::string(input.begin() + 1, input.begin() + 1 + nameLength))
                   : std::nullopt;
    const auto manufacturer = input.subspan(input.empty() ? 0 : 1 + nameLength);
    for (const auto& bytes : {input, manufacturer}) {
        const auto ad = parseAdvertisement(name, bytes);
        if (!ad)
            continue;
        vorlen::fuzz::check(ad->bleAddress && ad->btAddress && ad->projectName, "accepted record lacks a field");
        const auto displayName = buildDisplayName(name.value_or("AR99"), ad, ad->bleAddress);
        vorlen::fuzz::check(matchesTarget(displayName, name, displayName, "peripheral", ad),
                            "display name does not select its glasses");
        (void)matchesTarget(std::string(bytes.begin(), bytes.end()), name, displayName, "peripheral", ad);
    }
    (void)extractTargetSerial(std::string(input.begin(), input.end()));
    (void)normalizeDisplayIdentifier(std::string(input.begin(), input.end()));
    return 0;
}
