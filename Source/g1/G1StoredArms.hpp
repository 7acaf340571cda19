#pragma once

#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/ble/BleUuid.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vorlen::g1 {

// The arms' platform identifiers kept between runs, each with the pair search id it was stored under, so that
// the next connection to the same pair finds them without a scan. The keys carry no prefix.
class G1StoredArms {
public:
    enum class Arm { left, right };

    explicit G1StoredArms(Defaults& defaults) : defaults_(&defaults) {}

    // Nothing when none is stored or the stored text is no UUID (it is left as it is).
    std::optional<BleUuid> identifier(Arm arm) const;
    std::optional<std::string> searchID(Arm arm) const;
    // Stores the identifier's upper-case text and the search id beside it.
    void store(Arm arm, const BleUuid& identifier, std::string_view searchID);
    // Removes the identifier and its search id.
    void remove(Arm arm);

    static const char* uuidKey(Arm arm);
    static const char* searchIDKey(Arm arm);

private:
    Defaults* defaults_;
};

} // namespace vorlen::g1
