#pragma once

#include <functional>

namespace vorlen {

// The camera glasses' pairing record, which outlives any one driver. The
// camera-glasses library fills these in its DriverFactory registration; unset
// ones do nothing.
struct LivePairingHooks {
    std::function<bool()> isRejected;
    std::function<bool()> isPaused;
    // The record's forget step, applied whatever the model.
    std::function<void()> forgetPairing;
    // Forgets the saved camera glasses (VorlenLive.clearSavedPeripheral).
    std::function<void()> clearSavedPeripheral;
};

} // namespace vorlen
