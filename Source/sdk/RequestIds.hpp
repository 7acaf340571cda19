#pragma once

#include <string>
#include <string_view>

namespace vorlen {

// Identifiers the kit makes for its acknowledged requests, each unique by a fresh UUID. Photo and camera
// warm-up identifiers come from generatedCameraRequestId; video and LED requests carry the host's own.
std::string settingsRequestId(std::string_view setting);
std::string wifiScanRequestId();
std::string wifiForgetRequestId();
std::string savedWifiNetworksRequestId();
std::string streamRequestId();
std::string versionInfoRequestId();

} // namespace vorlen
