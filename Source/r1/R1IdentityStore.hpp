#pragma once

#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/ble/BleUuid.hpp"
#include "vorlen/r1/R1BLE.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::r1 {

// The ring's identity kept between runs: the last connected peripheral, the MAC of each advertised ring name and
// the MAC of the connected ring; and the glasses' address last used to bind the ring. Each read goes to the
// defaults and each write straight back.
class R1IdentityStore {
public:
    static constexpr const char* ringUUIDKey = "r1_ringUUID";
    static constexpr const char* ringMacAddressMapKey = "r1_ringMacAddressMap";
    static constexpr const char* ringMacAddressKey = "r1_ringMacAddress";
    static constexpr const char* glassesMacAddressKey = "glasses_btMacAddress";
    // Every ring name in range would otherwise stay for good; the oldest are dropped beyond this.
    static constexpr std::size_t maxMapNames = 32;

    explicit R1IdentityStore(Defaults& defaults) : defaults_(&defaults) {}

    // None for a missing or invalid text; kept in the canonical upper-case form.
    std::optional<BleUuid> ringUUID() const;
    void setRingUUID(const std::optional<BleUuid>& uuid);

    // Entries that are not six bytes are left out; anything but a dictionary reads as empty.
    std::map<std::string, MacBytes> ringMacAddressMap() const;
    // Records the MAC seen under an advertised name, dropping the least recently seen names beyond maxMapNames.
    // Writes only when an entry changes; true when it wrote.
    bool recordMac(const std::string& name, const MacBytes& mac);
    std::optional<MacBytes> macFor(const std::string& name) const;

    std::optional<std::string> ringMacAddress() const;
    void setRingMacAddress(const std::optional<std::string>& mac);

    std::optional<std::string> glassesMacAddress() const;
    void setGlassesMacAddress(std::string_view text);

private:
    Defaults* defaults_;
    // Names from the least to the most recently seen in this run; stored names not seen yet count as older.
    std::vector<std::string> recent_;
};

} // namespace vorlen::r1
