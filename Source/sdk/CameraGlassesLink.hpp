#pragma once

#include <functional>

namespace vorlen {

// The camera glasses' process-wide connection settings that the facade sets before it connects: whether the link
// asks for transport bridging, and the reset of the remembered stale-bond prompt. The camera-glasses driver reads
// the flag and installs the reset; until one exists the reset does nothing.
struct CameraGlassesLink {
    CameraGlassesLink() = delete;

    static bool enableTransportBridging();
    static void setEnableTransportBridging(bool enabled);

    static void clearStaleIosBondPrompt();
    static void setClearStaleIosBondPrompt(std::function<void()> reset);
};

} // namespace vorlen
