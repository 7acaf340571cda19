#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"

#include <functional>
#include <vector>

namespace vorlen::g1 {

// One G1 command: its packets in sending order (the last is the one acknowledged), the arms it goes to and its
// pauses.
struct BufferedCommand {
    std::vector<Bytes> chunks;
    bool sendLeft = true;
    bool sendRight = true;
    // Pause after every selected arm is done; 0 or less means the standard 8 ms.
    Clock::duration waitTime = std::chrono::milliseconds(-1);
    bool ignoreAck = false;
    // Pause after each chunk but the last.
    Clock::duration chunkTimeMs = std::chrono::milliseconds(10);
    // Pause before the last chunk when above 0.
    Clock::duration lastFrameMs = std::chrono::milliseconds(0);
    // Told once the command is done: true when every selected arm acknowledged it.
    std::function<void(bool acknowledged)> done = nullptr;
};

} // namespace vorlen::g1
