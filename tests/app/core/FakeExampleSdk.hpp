/*
 * Lets a test play the kit: it sets the state and the answers the app will get, then reads back
 * what the app asked. Requests that need an answer go to a Scripted object, which answers, throws
 * or waits, while other calls record or change plain fields. The only events produced here are the
 * end of a stopped scan and the loss of the glasses on disconnect; a test sends others itself.
 * Nothing is locked, so calls and releases must not run at the same time on different threads.
 */
#pragma once

#include "core/ExampleSdk.hpp"
#include "vorlen/platform/Clock.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>

#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlen::example::testing {

// One asynchronous kit operation as a test scripts it: answers with `value`, refuses with `error`, or stays silent
// until the test releases the waiting calls (oldest first).
template <typename T> struct Scripted {
    // With no initial answer, a test or the override has to set `value` or `error` before run()
    // finishes, as run() reads `value` unchecked.
    explicit Scripted(std::optional<T> initial = std::nullopt) : value(std::move(initial)) {}
    std::optional<T> value;
    std::optional<BluetoothSdkError> error;
    bool silent = false;
    int calls = 0;
    std::deque<std::shared_ptr<Timer>> waiting;

    // Counts the call, waits if silent, then looks at `error` and `value`. Both are read after the
    // wait, so a test can set the answer while the call is pending. Neither is used up: later
    // calls get the same until it is changed.
    awaitable<T> run()
    {
        ++calls;
        if (silent) {
            // Shared by this call and `waiting`, so the timer outlives its removal from the queue
            // while the call is still resuming.
            auto timer = std::make_shared<Timer>(Runtime::shared().io());
            timer->expires_after(std::chrono::hours(24));
            waiting.push_back(timer);
            boost::system::error_code ec;
            // Ending the wait is no error here: a release cancels the timer, and redirect_error
            // puts that into `ec` instead of throwing. A cancelled caller gives the same code,
            // which is why the cancellation state is asked next.
            co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
            // As the kit's waits: a caller that gave up hears so, not the script's answer.
            const auto state = co_await asio::this_coro::cancellation_state;
            if (state.cancelled() != asio::cancellation_type::none)
                throw BluetoothSdkError("request_cancelled", "The request was cancelled.", std::nullopt);
        }
        // An error wins over a value, so a script that starts with an answer fails as soon as
        // `error` is set.
        if (error)
            throw *error;
        co_return *value;
    }
    void releaseOldest()
    {
        if (waiting.empty())
            return;
        // cancel() only queues the wait's completion; the call resumes when the io context next
        // runs, not inside this method.
        waiting.front()->cancel();
        waiting.pop_front();
    }
    void releaseNewest()
    {
        if (waiting.empty())
            return;
        waiting.back()->cancel();
        waiting.pop_back();
    }
};

// The four flags stand in the order of setMicState's parameters, which fills them by position; a
// swap would still compile, all being bool.
struct MicStateCall {
    bool enabled, useGlassesMic, sendTranscript, sendLc3Data;
    friend bool operator==(const MicStateCall&, const MicStateCall&) = default;
};

// A recording stand-in for the kit facade.
class FakeExampleSdk : public ExampleSdk {
public:
    std::weak_ptr<ExampleSdkListener> listener;
    GlassesRuntimeState glassesState{GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}};
    PhoneSdkRuntimeState phoneState{};
    // One log across several kinds of request, so a test can check their order, such as
    // "stopStream" before "disconnect". Not every request is named here; many have lists of their
    // own.
    std::vector<std::string> calls;
    std::vector<std::optional<Device>> defaultDevices;

    // Scans.
    std::optional<BluetoothSdkError> scanError;
    std::vector<std::tuple<DeviceModel, double>> scans;
    // The latest scan's callbacks, for a test to call as the kit would; a further scan replaces
    // them.
    ResultsCallback onResults;
    DiagnosticCallback onDiagnostic;
    ResultsCallback onComplete;
    int scanStops = 0;

    // Connections.
    std::optional<BluetoothSdkError> connectError;
    std::vector<std::pair<Device, ConnectOptions>> connects;
    std::vector<ConnectOptions> connectDefaults;

    std::vector<MicStateCall> micStates;
    std::vector<bool> ownAudio;
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>> texts;
    std::optional<BluetoothSdkError> displayError;
    std::vector<std::pair<std::string, std::string>> credentials;
    std::vector<bool> hotspotRequests;
    std::vector<RgbLedRequest> ledRequests;
    std::vector<std::string> forgotten;

    Scripted<std::monostate> unpairScript{std::monostate{}};
    // The kit's verdict on a microphone switch-off.
    Scripted<std::monostate> micOffScript{std::monostate{}};
    std::vector<bool> galleryModeRequests;
    Scripted<SettingsAckEvent> galleryScript{
        SettingsAckEvent(MessageDictionary{{"setting", "gallery_mode"}, {"status", "ok"}})};
    Scripted<SettingsAckEvent> touchScript{
        SettingsAckEvent(MessageDictionary{{"setting", "touch_gesture_default"}, {"status", "ok"}})};
    Scripted<std::vector<WifiScanResult>> wifiScanScript{std::vector<WifiScanResult>{}};
    Scripted<WifiStatusEvent> credentialsScript{WifiStatusEvent(WifiStatus::disconnected())};
    Scripted<MessageDictionary> forgetScript{MessageDictionary{{"outcome", "forgotten"}}};
    Scripted<HotspotStatusEvent> hotspotScript{HotspotStatusEvent(HotspotStatus::disabled())};
    // The `false` is a held answer, not a missing one: the optional has a value.
    Scripted<bool> otaCheckScript{false};
    Scripted<OtaStartAckEvent> otaStartScript{OtaStartAckEvent(MessageDictionary::object())};
    // As the kit, the answer alone: a test sends the matching OtaStatusEvent itself.
    Scripted<OtaQueryResult> otaQueryScript{OtaQueryResult(MessageDictionary{{"status", "idle"}})};
    Scripted<VersionInfoResult> versionScript{VersionInfoResult::fromValues(MessageDictionary::object())};
    Scripted<RgbLedControlResponseEvent> ledScript{std::nullopt};
    Scripted<StreamStatusEvent> startStreamScript{StreamStatusEvent(StreamStatus::Lifecycle{StreamState::streaming})};
    // The glasses name the stream a stop ended.
    Scripted<StreamStatusEvent> stopStreamScript{
        StreamStatusEvent(StreamStatus::Lifecycle{StreamState::stopped, std::string("stream-1")})};
    std::vector<StreamRequest> streamRequests;

    std::vector<PhotoRequest> photoRequests;
    std::vector<PhotoCaptureDefaults> captureDefaults;
    std::vector<CameraFov> fovRequests;
    // The photo mode is left out; unset options stay apart from those set to false.
    struct WarmUpCall {
        std::optional<std::string> requestId;
        PhotoSize size;
        std::optional<double> exposureTimeNs;
        std::int64_t durationMs;
        std::optional<bool> zsl, mfnr;
    };
    std::vector<WarmUpCall> warmUps;
    std::vector<VideoRecordingRequest> videoStarts;
    std::vector<std::pair<std::string, std::optional<std::string>>> videoStops;
    std::vector<std::string> videoQueries;
    // Empty answers are filled from the request, so a test scripts only what it looks at.
    Scripted<PhotoResponseEvent> photoScript{std::nullopt};
    Scripted<SettingsAckEvent> captureDefaultsScript{
        SettingsAckEvent(MessageDictionary{{"setting", "button_photo"}, {"status", "ok"}})};
    Scripted<CameraFovResult> fovScript{std::nullopt};
    Scripted<CameraStatusEvent> warmUpScript{CameraStatusEvent(MessageDictionary{{"state", "ready"}})};
    Scripted<VideoRecordingStatusEvent> videoStartScript{std::nullopt};
    Scripted<VideoRecordingStatusEvent> videoStopScript{std::nullopt};
    // Unscripted, the glasses record nothing.
    Scripted<VideoRecordingStatusEvent> videoQueryScript{std::nullopt};
    // The app's own Wi-Fi debugging operation, as the app builds it.
    bool wifiAdbSucceeds = false;

    void setListener(std::weak_ptr<ExampleSdkListener> l) override { listener = std::move(l); }
    void invalidate() override { calls.push_back("invalidate"); }
    GlassesRuntimeState glasses() const override { return glassesState; }
    RingStatus ringState{};
    RingStatus ring() const override { return ringState; }
    int ringsForgotten = 0;
    void forgetRing() override
    {
        ++ringsForgotten;
        ringState = {};
    }
    PhoneSdkRuntimeState sdkState() const override { return phoneState; }
    BluetoothUnavailableReason unavailableReason = BluetoothUnavailableReason::none;
    BluetoothUnavailableReason bluetoothUnavailableReason() const override { return unavailableReason; }
    // Also updates the state, so a following sdkState() shows the device, or none after nullopt.
    void setDefaultDevice(const std::optional<Device>& device) override
    {
        defaultDevices.push_back(device);
        phoneState.defaultDevice = device;
    }
    // As the kit's: a stop ends the session at once with its completion.
    std::shared_ptr<ScanSession> scan(DeviceModel model, double timeoutSeconds, ResultsCallback results,
                                      DiagnosticCallback diagnostic, ResultsCallback complete) override
    {
        // Refused before anything is recorded: `scans` and the stored callbacks keep what the last
        // accepted scan left.
        if (scanError)
            throw *scanError;
        scans.emplace_back(model, timeoutSeconds);
        onResults = std::move(results);
        onDiagnostic = std::move(diagnostic);
        onComplete = std::move(complete);
        // Takes its own copy of the completion, so stopping an earlier session still completes
        // that session after a newer scan has replaced `onComplete`. The copy comes from the
        // member because the parameter was moved from just above. `this` is captured bare, so the
        // fake must outlive any stop.
        return std::make_shared<ScanSession>([this, complete = onComplete] {
            ++scanStops;
            if (complete)
                complete({});
        });
    }
    // A refusal is thrown directly and leaves no record. An accepted connect only records:
    // `glassesState` stays as it was until the test changes it.
    void connect(const Device& device, ConnectOptions options) override
    {
        if (connectError)
            throw *connectError;
        connects.emplace_back(device, options);
    }
    void connectDefault(ConnectOptions options) override
    {
        if (connectError)
            throw *connectError;
        connectDefaults.push_back(options);
    }
    // As the kit, which reports the glasses gone once it has let them go; a test of its hold of the link first
    // reports that itself.
    bool reportsGoneOnDisconnect = true;
    void disconnect() override
    {
        calls.push_back("disconnect");
        if (!reportsGoneOnDisconnect)
            return;
        // glasses() reads disconnected right away, while the listener hears of it from a posted
        // task. The task holds a copy of the state and a weak listener, so it needs neither the
        // fake nor the listener to be still alive.
        glassesState = GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected});
        Runtime::shared().post([weak = listener, gone = glassesState] {
            if (auto l = weak.lock())
                l->didUpdateGlasses(gone);
        });
    }
    // A coroutine, so the log entry is made when the result is awaited, not when unpair() is
    // called.
    awaitable<void> unpair() override
    {
        calls.push_back("unpair");
        (void)co_await unpairScript.run();
    }
    awaitable<void> displayText(std::string text, std::int64_t x, std::int64_t y, std::int64_t size) override
    {
        // Noted before the error is thrown, so `texts` also holds the texts the display refused.
        texts.emplace_back(text, x, y, size);
        if (displayError)
            throw *displayError;
        co_return;
    }
    awaitable<void> clearDisplay() override
    {
        calls.push_back("clearDisplay");
        co_return;
    }
    // No coroutine itself: the request is recorded at the call, while galleryScript.calls rises
    // only once the returned awaitable is awaited. The other methods that record and then return
    // run() directly work the same way.
    awaitable<SettingsAckEvent> setGalleryModeEnabled(bool enabled) override
    {
        galleryModeRequests.push_back(enabled);
        return galleryScript.run();
    }
    // The gesture and the flag are not kept; touchScript.calls shows only that a request was made.
    awaitable<SettingsAckEvent> setTouchGestureDefaultBehaviorEnabled(TouchGesture, bool) override
    {
        return touchScript.run();
    }
    awaitable<void> setVoiceActivityDetectionEnabled(bool enabled) override
    {
        calls.push_back(enabled ? "vad on" : "vad off");
        co_return;
    }
    void setMicState(bool enabled, bool useGlassesMic, bool sendTranscript, bool sendLc3Data) override
    {
        micStates.push_back({enabled, useGlassesMic, sendTranscript, sendLc3Data});
    }
    awaitable<void> waitForMicOff() override
    {
        calls.push_back("wait for mic off");
        (void)co_await micOffScript.run();
    }
    void setOwnAppAudioPlaying(bool playing) override { ownAudio.push_back(playing); }
    awaitable<std::vector<WifiScanResult>> requestWifiScan() override { return wifiScanScript.run(); }
    awaitable<WifiStatusEvent> sendWifiCredentials(std::string ssid, std::string password) override
    {
        credentials.emplace_back(ssid, password);
        return credentialsScript.run();
    }
    awaitable<MessageDictionary> forgetWifiNetwork(std::string ssid) override
    {
        forgotten.push_back(ssid);
        return forgetScript.run();
    }
    awaitable<HotspotStatusEvent> setHotspotState(bool enabled) override
    {
        hotspotRequests.push_back(enabled);
        return hotspotScript.run();
    }
    awaitable<void> setWifiAdbState(bool) override
    {
        // The same flag answers providesWifiAdb(), so the offer and the outcome agree.
        if (!wifiAdbSucceeds)
            throw WifiAdbUnavailableError();
        co_return;
    }
    bool providesWifiAdb() const override { return wifiAdbSucceeds; }
    awaitable<bool> checkForOtaUpdate() override { return otaCheckScript.run(); }
    awaitable<OtaStartAckEvent> startOtaUpdate() override { return otaStartScript.run(); }
    awaitable<OtaQueryResult> sendOtaQueryStatus() override { return otaQueryScript.run(); }
    awaitable<VersionInfoResult> requestVersionInfo() override { return versionScript.run(); }
    awaitable<RgbLedControlResponseEvent> rgbLedControl(RgbLedRequest request) override
    {
        ledRequests.push_back(request);
        // An empty script gets an answer echoing this request's id before run(), which needs a
        // value. As the answer still passes through run(), setting `silent` alone is enough to
        // hold it back.
        if (!ledScript.value && !ledScript.error)
            ledScript.value = RgbLedControlResponseEvent(MessageDictionary{{"requestId", request.requestId}});
        return ledScript.run();
    }
    awaitable<StreamStatusEvent> startStream(StreamRequest request) override
    {
        calls.push_back("startStream");
        streamRequests.push_back(std::move(request));
        return startStreamScript.run();
    }
    awaitable<StreamStatusEvent> stopStream() override
    {
        calls.push_back("stopStream");
        return stopStreamScript.run();
    }

    awaitable<PhotoResponseEvent> requestPhoto(PhotoRequest request) override
    {
        photoRequests.push_back(request);
        // Filled as for the LED; a request without a webhook address gets an empty uploadUrl.
        if (!photoScript.value && !photoScript.error)
            photoScript.value =
                PhotoResponseEvent::fromValues(MessageDictionary{{"requestId", request.requestId()},
                                                                 {"success", true},
                                                                 {"uploadUrl", request.webhookUrl().value_or("")},
                                                                 {"timestamp", 1}});
        return photoScript.run();
    }
    awaitable<SettingsAckEvent> setPhotoCaptureDefaults(PhotoCaptureDefaults defaults) override
    {
        captureDefaults.push_back(defaults);
        return captureDefaultsScript.run();
    }
    std::vector<CameraFov> connectionFovs;
    void setConnectionCameraFov(const CameraFov& fov) override { connectionFovs.push_back(fov); }
    awaitable<CameraFovResult> setCameraFov(CameraFov fov) override
    {
        fovRequests.push_back(fov);
        // An empty script is answered here without run(), from this request's own fov and region.
        // `silent` therefore has no effect until the test also sets a value or an error.
        if (!fovScript.value && !fovScript.error)
            return answerFov(fov);
        return fovScript.run();
    }
    awaitable<CameraStatusEvent> warmUpCamera(std::optional<std::string> requestId, PhotoSize size, PhotoMode,
                                              std::optional<double> exposureTimeNs, std::int64_t durationMs,
                                              std::optional<bool> zsl, std::optional<bool> mfnr) override
    {
        warmUps.push_back({requestId, size, exposureTimeNs, durationMs, zsl, mfnr});
        return warmUpScript.run();
    }
    awaitable<VideoRecordingStatusEvent> startVideoRecording(VideoRecordingRequest request) override
    {
        videoStarts.push_back(request);
        // The script stays empty, so each unscripted request is answered with its own id, as for
        // the stop and query below.
        if (!videoStartScript.value && !videoStartScript.error)
            return answerVideo(request.requestId, "recording");
        return videoStartScript.run();
    }
    awaitable<VideoRecordingStatusEvent> stopVideoRecording(std::string requestId,
                                                            std::optional<std::string> webhookUrl,
                                                            std::optional<std::string>) override
    {
        videoStops.emplace_back(requestId, webhookUrl);
        if (!videoStopScript.value && !videoStopScript.error)
            return answerVideo(requestId, "stopped");
        return videoStopScript.run();
    }
    awaitable<VideoRecordingStatusEvent> queryVideoRecordingStatus(std::string requestId) override
    {
        videoQueries.push_back(requestId);
        // Unscripted, `data` says {"recording": false} while `success` is true: the query worked
        // and found nothing running.
        if (!videoQueryScript.value && !videoQueryScript.error)
            return answerVideo(requestId, "recording_status", MessageDictionary{{"recording", false}});
        return videoQueryScript.run();
    }

private:
    // Takes the fov by value because the coroutine starts only when awaited, after setCameraFov
    // has returned and its argument is gone.
    awaitable<CameraFovResult> answerFov(CameraFov fov)
    {
        // run() was bypassed, so the call is counted here to keep fovScript.calls right.
        ++fovScript.calls;
        co_return CameraFovResult{"fov-1", fov.fov(), fov.roiPosition(), 1};
    }
    // Its arguments too are copies held by the coroutine. It counts on no script; videoStarts,
    // videoStops and videoQueries show how many requests came.
    awaitable<VideoRecordingStatusEvent> answerVideo(std::string requestId, std::string status,
                                                     std::optional<MessageDictionary> data = std::nullopt)
    {
        MessageDictionary values{{"requestId", requestId}, {"success", true}, {"status", status}, {"timestamp", 1}};
        // Without extra data the key is absent, not null.
        if (data)
            values["data"] = *data;
        co_return VideoRecordingStatusEvent(std::move(values));
    }

public:
};

} // namespace vorlen::example::testing
