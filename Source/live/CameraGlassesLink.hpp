#pragma once

namespace vorlen::live {

// The camera glasses' process-wide connection settings that the facade sets before it connects: whether the link
// asks for transport bridging, and the reset of the remembered stale-bond prompt. Both go to the hooks the
// camera-glasses model registers with DriverFactory; until it is installed they do nothing, and the flag reads as
// the driver's default, on.
struct CameraGlassesLink {
    CameraGlassesLink() = delete;

    static bool enableTransportBridging();
    static void setEnableTransportBridging(bool enabled);

    static void clearStaleIosBondPrompt();
};

} // namespace vorlen::live
