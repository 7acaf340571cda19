#pragma once

// The facade's state, private to its sources (and the tests that reach into it).

#include "vorlen/internal/BluetoothSdkAnalytics.hpp"
#include "vorlen/internal/BluetoothSdkUpdateCheck.hpp"
#include "vorlen/internal/OtaManifest.hpp"
#include "vorlen/platform/PendingResponse.hpp"
#include "vorlen/platform/ble/BleUuid.hpp"
#include "vorlen/sdk/BesCrashReportWaiters.hpp"
#include "vorlen/sdk/GivenUpRequests.hpp"
#include "vorlen/sdk/PhoneBluetooth.hpp"
#include "vorlen/sdk/RequestRecords.hpp"
#include "vorlen/sdk/SharedTask.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/WifiProtocol.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vorlen {

struct VorlenBluetoothSDK::Impl {
    explicit Impl(VorlenBluetoothSDKConfiguration configuration) : configuration_(std::move(configuration)) {}

    std::weak_ptr<VorlenBluetoothSDKDelegate> delegate_;
    const VorlenBluetoothSDKConfiguration configuration_;
    std::set<std::string> discoveredDeviceNames;
    std::optional<BleUuid> bluetoothAvailabilityListenerId;
    bool shouldRestoreGlassesOnBluetoothRestore = false;
    bool shouldRestoreControllerOnBluetoothRestore = false;
    bool requiresAncsForBluetoothRestore = true;
    std::optional<std::string> bridgeEventSinkId;
    std::optional<std::string> storeListenerId;
    const std::set<std::string> defaultDeviceKeys{"default_wearable", "device_name", "device_address", "project_name"};
    const std::int64_t videoUploadStopTimeoutMs = 600000;
    bool suppressDefaultDeviceEvents = false;
    std::int64_t defaultDeviceApplyGeneration = 0;
    // Keyed by the session's random UUID text.
    std::map<std::string, std::shared_ptr<ActiveScanSession>> activeScanSessions;
    StreamSessionState streamSession;
    std::unique_ptr<BluetoothSdkAnalytics> analytics;
    std::shared_ptr<BluetoothSdkUpdateCheck> updateCheck;
    RequestTable<PhotoResponseEvent> pendingPhotoRequests;
    RequestTable<CameraStatusEvent> pendingCameraStatusRequests;
    RequestTable<VideoRecordingStatusEvent, PendingVideoRecordingRequest> pendingVideoRecordingRequests;
    RequestTable<RgbLedControlResponseEvent> pendingRgbLedRequests;
    RequestTable<SettingsAckEvent> pendingSettingsRequests;
    // Given-up photo requests: a photo that still comes for one is no answer any more.
    GivenUpRequests<> givenUpPhotos;
    struct GivenUpSetting {
        std::string setting;
        std::function<void(const SettingsAckEvent&)> store;
    };
    // Given-up settings, with what their acknowledgement stores: a late one still decides the kit's value.
    GivenUpRequests<GivenUpSetting> givenUpSettings;
    // Given-up stream starts, by stream id, with their place in the start/stop order.
    GivenUpRequests<std::int64_t> givenUpStreamStarts;
    // Given-up Wi-Fi joins, by network, whose outcome the glasses have not told yet.
    GivenUpRequests<> givenUpWifiJoins;
    // Given-up LED commands, by request id, whose answer is still owed.
    GivenUpRequests<> givenUpRgbLeds;
    // Given-up video commands, by the status they wait for and their request id: start, stop and query share ids.
    GivenUpRequests<> givenUpVideoCommands;
    // Given-up update starts, by their place in order: the acknowledgement names no request.
    GivenUpRequests<> givenUpOtaStarts;
    std::int64_t otaStartSeq = 0;
    RequestTable<StreamStatusEvent, PendingStreamStart> pendingStreamStarts;
    std::int64_t streamStartSeq = 0;
    RequestSlot<StreamStatusEvent, PendingStreamStop> pendingStreamStop;
    RequestSlot<GalleryStatusEvent> pendingGalleryStatus;
    RequestSlot<OtaQueryResult> pendingOtaQuery;
    RequestSlot<OtaStartAckEvent> pendingOtaStart;
    RequestSlot<std::vector<WifiScanResult>, PendingWifiScan> pendingWifiScan;
    RequestSlot<WifiStatusEvent, PendingWifiStatusRequest> pendingWifiStatus;
    RequestSlot<HotspotStatusEvent, PendingHotspotStatusRequest> pendingHotspotStatus;
    RequestSlot<VersionInfoResult, PendingVersionInfoRequest> pendingVersionInfo;
    std::optional<std::shared_ptr<SharedTask<std::vector<WifiScanResult>>>> wifiScanTask;
    RequestSlot<WifiForgetResult, PendingWifiForgetRequest> pendingWifiForget;
    RequestSlot<SavedWifiNetworksResult, PendingSavedWifiNetworks> pendingSavedWifiNetworks;
    WifiSessionCapabilities wifiSessionCapabilities;
    std::optional<std::shared_ptr<SharedTask<HotspotStatusEvent>>> hotspotTail;
    std::shared_ptr<BesCrashReportWaiters> besCrashReports = std::make_shared<BesCrashReportWaiters>();
    std::optional<std::string> configuredOtaVersionUrl;
};

} // namespace vorlen
