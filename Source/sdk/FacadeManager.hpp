#pragma once

#include "vorlen/manager/DeviceManager.hpp"

#include <memory>

namespace vorlen {

// The facade's one way to the device manager, which is made on first use. A command goes from there straight to
// the manager's part that carries it out: the router, the connection, the display views or the microphone
// selection.
inline std::shared_ptr<DeviceManager> deviceManager()
{
    return DeviceManager::shared();
}

} // namespace vorlen
