/*
 * Turns calls about photos, videos, streams, microphone use, Wi-Fi, hotspot and firmware updates
 * into analytics events, which go back to the caller as return values. The const methods for
 * settled requests build an event from their arguments alone, while the others carry state from
 * one call to the next. Recordings and update sessions are kept by id, but a stream and a
 * microphone session have one slot each. The class reads no clock and holds no lock: the caller
 * passes the time in and must keep calls from overlapping.
 */
#pragma once

#include "vorlen/internal/BluetoothSdkAnalyticsTracker.hpp"
#include "vorlen/internal/BoundedMap.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Pairs the starts and ends of what the host asks of the glasses into usage events. Its tables are bounded,
// so its memory stays small whatever the glasses report.
class BluetoothSdkUsageTracker {
public:
    // These views point at string literals, so they stay valid for the whole run; making a
    // std::string of one takes an explicit conversion.
    static constexpr std::string_view eventPhotoTaken = "bluetooth_sdk_photo_taken";
    static constexpr std::string_view eventVideoRecorded = "bluetooth_sdk_video_recorded";
    static constexpr std::string_view eventStreamStarted = "bluetooth_sdk_stream_started";
    static constexpr std::string_view eventStreamEnded = "bluetooth_sdk_stream_ended";
    static constexpr std::string_view eventMicSession = "bluetooth_sdk_mic_session";
    static constexpr std::string_view eventWifiSetup = "bluetooth_sdk_wifi_setup";
    static constexpr std::string_view eventHotspotStarted = "bluetooth_sdk_hotspot_started";
    static constexpr std::string_view eventOtaFinished = "bluetooth_sdk_ota_finished";
    static constexpr std::string_view eventRequestFailed = "bluetooth_sdk_request_failed";
    static constexpr int maxRequestTimeoutsDefault = 100;
    static constexpr std::string_view localPhotoRequestId = "local";
    static constexpr std::string_view localVideoRequestPrefix = "local_video_";

    explicit BluetoothSdkUsageTracker(int maxRequestTimeouts = maxRequestTimeoutsDefault);

    // No flag for success is passed: an absent errorCode is what tells a good outcome from a
    // failed one, here and in the other settled methods.
    AnalyticsEvent photoSettled(const std::string& size, const std::string& mode, const std::string& compress,
                                bool save, const std::string& transferMethod, std::int64_t latencyMs,
                                std::optional<std::int64_t> fileSizeBytes,
                                const std::optional<std::string>& errorCode) const;
    AnalyticsEvent buttonPhotoFailed(const std::optional<std::string>& errorCode) const;

    // Takes no time, so a recording known just from its request has no start to measure from; that
    // is why startedAtMs in OpenRecording is optional.
    void videoRequested(const std::string& requestId, int width, int height, int fps, bool save,
                        int maxDurationMinutes);
    void videoStopRequested(const std::string& requestId);
    // An empty result means there is nothing to send for this status.
    std::optional<AnalyticsEvent> videoStatus(const std::string& requestId, const std::string& status, bool success,
                                              std::int64_t nowMs);

    std::optional<AnalyticsEvent> streamRequested(const std::string& streamId, const std::string& streamUrl,
                                                  std::int64_t nowMs);
    // Being const, this can't open or close stream_; that is left to the non-const stream methods.
    AnalyticsEvent streamStartSettled(const std::string& streamUrl, std::optional<int> width, std::optional<int> height,
                                      std::optional<int> fps, std::optional<int> bitrate, bool captureAudio,
                                      const std::string& glassesNetwork, std::int64_t latencyMs,
                                      const std::optional<std::string>& errorCode) const;
    void streamStopRequested();
    std::optional<AnalyticsEvent> streamStatus(const std::optional<std::string>& streamId, const std::string& state,
                                               std::optional<bool> terminal, std::optional<int> reconnectAttempt,
                                               std::optional<std::int64_t> bitrate, std::optional<double> fps,
                                               std::optional<std::int64_t> droppedFrames,
                                               std::optional<double> temperatureC,
                                               const std::optional<std::string>& errorDetails, std::int64_t nowMs);

    std::optional<AnalyticsEvent> observeMic(const std::string& currentMic, bool transcribing, std::int64_t nowMs);

    AnalyticsEvent wifiSetupSettled(std::int64_t latencyMs, const std::optional<std::string>& errorCode) const;
    AnalyticsEvent hotspotStartSettled(std::int64_t latencyMs, const std::optional<std::string>& errorCode) const;

    std::optional<AnalyticsEvent>
    otaStatus(const std::string& sessionId, const std::string& status, const std::string& stepType, int totalSteps,
              const std::optional<std::string>& errorMessage, const std::string& fromBuildNumber,
              const std::string& fromBesFirmwareVersion, const std::string& fromMtkFirmwareVersion, std::int64_t nowMs);

    std::optional<AnalyticsEvent> requestTimedOut(const std::string& operation);

    // Addresses become "<url>", white space is trimmed and the text is cut to 200 characters.
    static std::optional<std::string> sanitizedDetail(const std::optional<std::string>& text);
    // "srt", "rtmp", "whip" or "unknown" from the address's scheme.
    static std::string streamProtocol(std::string_view streamUrl);

private:
    // The optional fields keep "not known" apart from zero or false, so a recording whose size was
    // never given isn't mistaken for one of width 0.
    struct OpenRecording {
        std::optional<std::int64_t> startedAtMs;
        std::optional<int> width;
        std::optional<int> height;
        std::optional<int> fps;
        std::optional<bool> save;
        std::optional<int> maxDurationMinutes;
        bool stoppedByApp = false;
    };
    // The optional measurements start out absent, so a stream that ends before a reading arrives
    // can be told from one that measured 0. reconnectAttempts starts at a real zero instead.
    struct OpenStream {
        std::string streamId;
        std::string streamProtocol;
        std::optional<std::int64_t> startedAtMs;
        int reconnectAttempts = 0;
        bool stoppedByApp = false;
        std::optional<std::int64_t> bitrate;
        std::optional<double> fps;
        std::optional<std::int64_t> droppedFrames;
        std::optional<double> temperatureC;
    };
    // Keeps its own copies of the starting versions, so a later otaStatus call that passes other
    // versions doesn't change them by itself.
    struct OpenOta {
        std::int64_t startedAtMs = 0;
        std::string fromBuildNumber;
        std::string fromBesFirmwareVersion;
        std::string fromMtkFirmwareVersion;
    };

    static void putOutcome(nlohmann::json& properties, const std::optional<std::string>& errorCode);
    // Static, so it can't clear stream_: the caller does that, and only after this call if it
    // passes *stream_, since the argument is a reference.
    static AnalyticsEvent streamEndedEvent(const OpenStream& stream, const std::string& endState,
                                           const std::optional<std::string>& errorDetails, std::int64_t nowMs);
    // Const, so it leaves the entry in recordings_; whoever ends the recording must remove it.
    AnalyticsEvent videoEvent(const std::string& requestId, const OpenRecording& recording, std::int64_t nowMs,
                              const std::optional<std::string>& errorCode) const;

    int maxRequestTimeouts_;
    // get() returns a copy, so a changed recording must be written back with set(), which keeps
    // its place in the queue. With 16 ids held, a 17th drops the one first inserted, even if it
    // was updated a moment ago.
    BoundedMap<std::string, OpenRecording> recordings_{16};
    std::optional<OpenStream> stream_;
    // The one microphone field that can be absent: the 0 in micStartedAtMs_ doesn't show by itself
    // that no session is open.
    std::optional<std::string> micSource_;
    std::int64_t micStartedAtMs_ = 0;
    bool micTranscribed_ = false;
    BoundedMap<std::string, OpenOta> otaSessions_{16};
    // Serves as a set of ids with its own limit, apart from otaSessions_. Once 16 later sessions
    // have been added, an id is forgotten and contains() returns false for it.
    BoundedMap<std::string, bool> finishedOtaSessions_{16};
    int requestTimeouts_ = 0;
};

} // namespace vorlen
