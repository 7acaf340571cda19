/*
 * Gives facade members a default body so that the program links without their regular definitions.
 * Most defaults drop their arguments and do nothing, so events passed to them settle no request
 * and change no state. Members with a result return an empty one or, for a settings command, fail
 * with an error.
 */
#include "sdk/VorlenBluetoothSDK.hpp"

// Stand-ins for the members that the acknowledged requests and the Wi-Fi, hotspot and firmware files define.
// They are weak, so a real definition replaces them; each goes once its real one exists.

#define VORLEN_SDK_HOOK __attribute__((weak))

namespace vorlen {

VORLEN_SDK_HOOK void VorlenBluetoothSDK::invalidate() {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleBluetoothUnavailable() {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleBluetoothRestored() {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::cancelActiveScanSessions(ScanStopReason) {}
// With this body finishDefaultDeviceApply still lowers its suppression flag, but the delegate
// hears nothing of the new device.
VORLEN_SDK_HOOK void VorlenBluetoothSDK::dispatchDefaultDeviceChanged() {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::dispatchDiscoveredDevices(const std::optional<Dictionary>&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::dispatchScanResults(const std::optional<Dictionary>&) {}
// No diagnostic for any model, which callers must be ready for since the result is optional.
VORLEN_SDK_HOOK std::optional<ScanDiagnostic> VorlenBluetoothSDK::scanDiagnostic(DeviceModel)
{
    return std::nullopt;
}
// Neither callback is named or called, so nothing is sent and nothing stored. For "gallery_server"
// the error reads "set gallery_server is not available."
VORLEN_SDK_HOOK awaitable<SettingsAckEvent>
VorlenBluetoothSDK::performSettingsCommand(std::string setting, std::function<void(const SettingsAckEvent&)>,
                                           std::function<void(const std::string&)>)
{
    throw BluetoothSdkError("unsupported_operation", "set " + setting + " is not available.", std::nullopt);
    // Never reached, but its presence makes the function a coroutine, so the exception travels
    // through the awaitable and not straight out of the call.
    co_return SettingsAckEvent(Dictionary::object());
}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handlePhotoResponseForRequests(const PhotoResponseEvent&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleCameraStatusForRequests(const CameraStatusEvent&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleVideoRecordingStatusForRequests(const VideoRecordingStatusEvent&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleMediaUploadForRequests(const MediaUploadEvent&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleRgbLedResponseForRequests(const RgbLedControlResponseEvent&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleSettingsAckForRequests(const SettingsAckEvent&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleStreamStatusForRequests(const StreamStatusEvent&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::recordStreamStatus(const StreamStatusEvent&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleHotspotStatusForRequests(const HotspotStatusEvent&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleHotspotErrorForRequests(const HotspotErrorEvent&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleWifiStatusForRequests(const WifiStatusEvent&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleWifiForgetResultForRequests(const Dictionary&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleSavedWifiNetworksForRequests(const Dictionary&) {}
// The chunk is dropped whatever its last argument says, so no scan results are gathered here.
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleCorrelatedWifiScanChunk(const std::string&,
                                                                       const std::vector<WifiScanResult>&, bool)
{
}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::updateWifiScanLatestResults(const std::vector<WifiScanResult>&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleWifiScanResultsForRequests(const std::vector<WifiScanResult>&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::applyWifiProtocolCapabilities(const Dictionary&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::handleVersionInfoForRequest(const Dictionary&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::resetWifiProtocolSession(const std::string&, const std::string&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::onBesCrashReportedAck(const Dictionary&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::rejectAllBesCrashReports(const BluetoothSdkError&) {}
VORLEN_SDK_HOOK void VorlenBluetoothSDK::setOtaVersionUrl(const std::string& url)
{
    configuredOtaVersionUrl = url;
}
VORLEN_SDK_HOOK std::string VorlenBluetoothSDK::getOtaVersionUrl() const
{
    return configuredOtaVersionUrl.value_or("");
}

} // namespace vorlen
