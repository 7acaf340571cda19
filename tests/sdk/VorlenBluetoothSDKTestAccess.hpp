#pragma once

#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKImpl.hpp"

#include <cstddef>
#include <string>

namespace vorlen {

// Reaches the facade's operation bodies and request tables from tests, so that they can be awaited directly and
// the tables checked after each outcome.
struct VorlenBluetoothSDKTestAccess {
    using Sdk = VorlenBluetoothSDK;

    // ---- acknowledged settings
    static awaitable<SettingsAckEvent> touchGesture(Sdk& s, TouchGesture g, bool on)
    {
        return s.setTouchGestureDefaultBehaviorEnabledImpl(g, on);
    }
    static awaitable<SettingsAckEvent> galleryMode(Sdk& s, bool on) { return s.setGalleryModeEnabledImpl(on); }
    static awaitable<SettingsAckEvent> photoDefaults(Sdk& s, PhotoCaptureDefaults d)
    {
        return s.setPhotoCaptureDefaultsImpl(std::move(d));
    }
    static awaitable<SettingsAckEvent> videoDefaults(Sdk& s, VideoRecordingDefaults d)
    {
        return s.setVideoRecordingDefaultsImpl(d);
    }
    static awaitable<SettingsAckEvent> maxDuration(Sdk& s, std::int64_t m)
    {
        return s.setMaxVideoRecordingDurationImpl(m);
    }
    static awaitable<CameraFovResult> cameraFov(Sdk& s, CameraFov f) { return s.setCameraFovImpl(f); }
    static awaitable<CameraFovResult> fovOverride(Sdk& s, std::string lease, CameraFov f, std::int64_t ttl)
    {
        return s.setCameraFovOverrideImpl(std::move(lease), f, ttl);
    }
    static awaitable<SettingsAckEvent> releaseOverride(Sdk& s, std::string lease)
    {
        return s.releaseCameraFovOverrideImpl(std::move(lease));
    }
    static awaitable<SettingsAckEvent> cameraTuning(Sdk& s, bool anr, bool gain)
    {
        return s.setCameraTuningConfigImpl(anr, gain);
    }
    static awaitable<void> voiceActivity(Sdk& s, bool on) { return s.setVoiceActivityDetectionEnabledImpl(on); }

    // ---- camera, stream, video, LED
    static awaitable<PhotoResponseEvent> photo(Sdk& s, PhotoRequest r) { return s.requestPhotoImpl(std::move(r)); }
    static awaitable<CameraStatusEvent> warmUp(Sdk& s, std::optional<std::string> id)
    {
        return s.warmUpCameraImpl(std::move(id), PhotoSize::medium, PhotoMode::photo, std::nullopt, 3000, std::nullopt,
                                  std::nullopt);
    }
    static awaitable<GalleryStatusEvent> gallery(Sdk& s) { return s.queryGalleryStatusImpl(); }
    static awaitable<StreamStatusEvent> startStream(Sdk& s, StreamRequest r) { return s.startStreamImpl(std::move(r)); }
    static awaitable<StreamStatusEvent> stopStream(Sdk& s) { return s.stopStreamImpl(); }
    static awaitable<RgbLedControlResponseEvent> led(Sdk& s, RgbLedRequest r)
    {
        return s.rgbLedControlImpl(std::move(r));
    }
    static awaitable<VideoRecordingStatusEvent> startVideo(Sdk& s, VideoRecordingRequest r)
    {
        return s.startVideoRecordingImpl(std::move(r));
    }
    static awaitable<VideoRecordingStatusEvent> stopVideo(Sdk& s, std::string id, std::optional<std::string> url,
                                                          std::optional<std::string> token)
    {
        return s.stopVideoRecordingImpl(std::move(id), std::move(url), std::move(token));
    }
    static awaitable<VideoRecordingStatusEvent> queryVideo(Sdk& s, std::string id)
    {
        return s.queryVideoRecordingStatusImpl(std::move(id));
    }

    // ---- state
    static void setStreamControlSupported(Sdk& s, bool on) { s.impl_->streamSession.supported = on; }
    static std::size_t settingsEntries(const Sdk& s) { return s.impl_->pendingSettingsRequests.size(); }
    static std::size_t photoEntries(const Sdk& s) { return s.impl_->pendingPhotoRequests.size(); }
    static void addPhotoRequest(Sdk& s, const std::string& id, std::shared_ptr<PendingResponse<PhotoResponseEvent>> r)
    {
        s.impl_->pendingPhotoRequests.add(id, std::move(r));
    }
    static std::size_t cameraEntries(const Sdk& s) { return s.impl_->pendingCameraStatusRequests.size(); }
    static std::size_t streamStartEntries(const Sdk& s) { return s.impl_->pendingStreamStarts.size(); }
    static bool streamStopWaiting(const Sdk& s) { return s.impl_->pendingStreamStop.contains({}); }
    static std::size_t videoEntries(const Sdk& s) { return s.impl_->pendingVideoRecordingRequests.size(); }
    static std::size_t ledEntries(const Sdk& s) { return s.impl_->pendingRgbLedRequests.size(); }
    // Every request the facade's tables and slots hold.
    static std::size_t waitingRequests(const Sdk& s)
    {
        const auto& i = *s.impl_;
        return i.pendingPhotoRequests.size() + i.pendingCameraStatusRequests.size() +
               i.pendingVideoRecordingRequests.size() + i.pendingRgbLedRequests.size() +
               i.pendingSettingsRequests.size() + i.pendingStreamStarts.size() + i.pendingStreamStop.size() +
               i.pendingGalleryStatus.size() + i.pendingOtaQuery.size() + i.pendingOtaStart.size() +
               i.pendingWifiScan.size() + i.pendingWifiStatus.size() + i.pendingHotspotStatus.size() +
               i.pendingVersionInfo.size() + i.pendingWifiForget.size() + i.pendingSavedWifiNetworks.size();
    }
    static bool restoreGlasses(const Sdk& s) { return s.impl_->shouldRestoreGlassesOnBluetoothRestore; }
    static bool restoreController(const Sdk& s) { return s.impl_->shouldRestoreControllerOnBluetoothRestore; }
};

} // namespace vorlen
