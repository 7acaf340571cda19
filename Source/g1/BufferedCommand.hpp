#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstdint>
#include <vector>

namespace vorlen::g1 {

// One G1 command: its packets in sending order (the last is the one acknowledged), the arms it goes to and its
// pauses in milliseconds.
struct BufferedCommand {
    std::vector<Bytes> chunks;
    bool sendLeft = true;
    bool sendRight = true;
    // Pause after every selected arm is done; 0 or less means the standard 8 ms.
    std::int64_t waitTime = -1;
    bool ignoreAck = false;
    // Pause after each chunk but the last.
    std::int64_t chunkTimeMs = 10;
    // Pause before the last chunk when above 0.
    std::int64_t lastFrameMs = 0;
};

} // namespace vorlen::g1
