#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace vorlen {

// What the phone microphone needs of the device manager, which implements it
// and installs itself. Both calls may come from the capture thread or a
// notification thread, and run synchronously there.
class DeviceManagerLink {
public:
    virtual ~DeviceManagerLink() = default;
    // One block of 16 kHz mono signed 16-bit little-endian PCM, possibly empty.
    virtual void handlePcm(std::span<const std::uint8_t> pcm) = 0;
    // May come back into the phone microphone (start or stop a mode) from inside.
    virtual void onInterruption(bool began) = 0;

    static void install(std::shared_ptr<DeviceManagerLink> link);
    static std::shared_ptr<DeviceManagerLink> current();
};

} // namespace vorlen
