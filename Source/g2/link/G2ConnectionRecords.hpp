#pragma once

#include "vorlen/g2/pairing/G2ConnectionSession.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/ble/BleUuid.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {
class Defaults;
}

namespace vorlen::g2 {

// Which arm is missing while only one is connected, and since when (uptime seconds). The host hears of a missing
// arm only once the same arm has been missing for `noticeDelay`, so a pair connecting one arm after the other
// does not flash a warning.
struct G2PartialConnection {
    static constexpr Clock::duration noticeDelay = std::chrono::seconds(3);

    std::optional<G2ConnectionSession::Side> missingSide;
    double partialSince = 0;

    void update(bool leftConnected, bool rightConnected, double now);
    std::optional<G2ConnectionSession::Side> visibleMissingSide(double now) const;
    // The error the pairing time-out reports.
    std::string timeoutError() const;
};

// The peripheral identifier remembered for each arm of a serial, kept in the defaults the driver's host lends so
// that a new driver reconnects known arms without waiting for advertisements. Entries are never removed.
namespace G2GlassUUIDs {
inline constexpr std::string_view leftKey = "g2_leftGlassUUIDMap";
inline constexpr std::string_view rightKey = "g2_rightGlassUUIDMap";

// A stored value that is not a text-to-text map reads as empty.
std::map<std::string, std::string> leftGlassUUIDMap(const Defaults& defaults);
std::map<std::string, std::string> rightGlassUUIDMap(const Defaults& defaults);
void setRightGlassUUIDMap(Defaults& defaults, const std::map<std::string, std::string>& map);

// Nothing when no entry exists or the stored text is not a 36-character UUID.
std::optional<BleUuid> leftGlassUUID(const Defaults& defaults, const std::string& serial);
std::optional<BleUuid> rightGlassUUID(const Defaults& defaults, const std::string& serial);
void setLeftGlassUUID(Defaults& defaults, const BleUuid& identifier, const std::string& serial);
void setRightGlassUUID(Defaults& defaults, const BleUuid& identifier, const std::string& serial);
} // namespace G2GlassUUIDs

} // namespace vorlen::g2
