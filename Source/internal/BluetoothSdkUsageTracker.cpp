/*
 * Turns the outcomes of photos, videos, streams, microphone use, network setup, updates and
 * timed-out requests into analytics events. Actions with a single outcome map straight to an
 * event, while those that last keep an open record that later reports fill in and a final report
 * closes. Nothing here sends anything or reads a clock: callers pass the time in and get back the
 * event, if there is one. Error text is passed through sanitizedDetail, which removes addresses
 * and limits the length.
 */
#include "vorlen/internal/BluetoothSdkUsageTracker.hpp"

#include "vorlen/internal/TextRules.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vorlen {

namespace {

constexpr std::size_t maxDetailLength = 200;
constexpr std::string_view triggerApi = "api";
constexpr std::string_view triggerButton = "button";
constexpr std::string_view otaComplete = "complete";
constexpr std::string_view otaFailed = "failed";
constexpr std::string_view otaIdle = "idle";

// Either state stamps the start time, so a stream whose first "streaming" report was missed still
// counts as live once it has reconnected.
bool isLiveState(const std::string& s)
{
    return s == "streaming" || s == "reconnected";
}
// Consulted only when a report carries no explicit terminal flag.
bool isLegacyTerminalState(const std::string& s)
{
    return s == "stopped" || s == "reconnect_failed";
}

bool isAsciiLetter(char c)
{
    // Plain range tests do not depend on the locale and accept negative char values, which
    // std::isalpha does not.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isSchemeChar(char c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

// "\s" of the address pattern: tab, line feed, form feed, carriage return and the Unicode separators.
bool isPatternSpace(UChar32 c)
{
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == 0x0B)
        return true;
    // U8_NEXT gives a negative value for malformed UTF-8, so such bytes count as part of the
    // address and do not end it. The mask covers space, line and paragraph separators, so a
    // no-break space ends an address too.
    return c >= 0 && (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

// Length of a match of [A-Za-z][A-Za-z0-9+.\-]*://\S+ starting at `at`, or 0.
std::size_t urlMatchAt(std::string_view text, std::size_t at)
{
    // The caller must pass a position inside the text, as it is read without a bounds test.
    if (!isAsciiLetter(text[at]))
        return 0;
    std::size_t i = at + 1;
    while (i < text.size() && isSchemeChar(text[i]))
        ++i;
    // At this point i is at most text.size(), so substr cannot throw; at the end it gives an empty
    // piece, which fails the comparison.
    if (text.substr(i, 3) != "://")
        return 0;
    i += 3;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto pos = static_cast<std::int32_t>(i);
    while (pos < length) {
        std::int32_t next = pos;
        UChar32 c;
        // Moves next past one whole character while pos stays behind, so the space that ends the
        // address is not counted in the match.
        U8_NEXT(s, next, length, c);
        if (isPatternSpace(c))
            break;
        pos = next;
    }
    if (static_cast<std::size_t>(pos) == i)
        return 0;
    return static_cast<std::size_t>(pos) - at;
}

std::int64_t durationSince(std::int64_t start, std::int64_t now)
{
    // A clock set back must not give a negative duration: start 5000 and now 4200 give 0.
    return std::max<std::int64_t>(0, now - start);
}

} // namespace

BluetoothSdkUsageTracker::BluetoothSdkUsageTracker(int maxRequestTimeouts) : maxRequestTimeouts_(maxRequestTimeouts) {}

// Makes free-form error text fit for an event: addresses become a fixed marker, then the text is
// trimmed and cut. Text that is absent or blank gives nothing, so the property is left out.
std::optional<std::string> BluetoothSdkUsageTracker::sanitizedDetail(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string replaced;
    std::string_view in = *text;
    for (std::size_t i = 0; i < in.size();) {
        // Each position is tried from the left, so a match begins at the first letter of the
        // scheme and covers it whole. A match starts only at an ASCII letter and other bytes are
        // copied unchanged, so multi-byte characters stay intact.
        if (auto n = urlMatchAt(in, i)) {
            replaced += "<url>";
            i += n;
        } else {
            replaced += in[i++];
        }
    }
    auto trimmed = trimmedWhitespace(replaced);
    if (trimmed.empty())
        return std::nullopt;
    // The cut comes last. Cutting first could split an address into a piece such as "rtmp:/",
    // which would no longer match and would stay in the text. The limit goes to prefixGraphemes,
    // so it is not a byte count.
    return prefixGraphemes(trimmed, maxDetailLength);
}

std::string BluetoothSdkUsageTracker::streamProtocol(std::string_view streamUrl)
{
    auto trimmed = trimmedWhitespace(streamUrl);
    auto sep = trimmed.find("://");
    if (sep == std::string::npos)
        return "unknown";
    auto scheme = unicode::lowercased(trimmed.substr(0, sep));
    if (scheme == "srt")
        return "srt";
    if (scheme == "rtmp" || scheme == "rtmps")
        return "rtmp";
    if (scheme == "http" || scheme == "https")
        return "whip";
    return "unknown";
}

void BluetoothSdkUsageTracker::putOutcome(nlohmann::json& properties, const std::optional<std::string>& errorCode)
{
    // Success depends on whether a code is present, not on its content. A blank code therefore
    // gives success = false with no error_code property.
    properties["success"] = !errorCode.has_value();
    if (auto code = sanitizedDetail(errorCode))
        properties["error_code"] = *code;
}

AnalyticsEvent BluetoothSdkUsageTracker::photoSettled(const std::string& size, const std::string& mode,
                                                      const std::string& compress, bool save,
                                                      const std::string& transferMethod, std::int64_t latencyMs,
                                                      std::optional<std::int64_t> fileSizeBytes,
                                                      const std::optional<std::string>& errorCode) const
{
    nlohmann::json p = nlohmann::json::object();
    p["trigger"] = triggerApi;
    putOutcome(p, errorCode);
    p["latency_ms"] = latencyMs;
    p["photo_size"] = size;
    p["photo_mode"] = mode;
    p["compress"] = compress;
    p["save_to_gallery"] = save;
    p["transfer_method"] = transferMethod;
    // A size of zero or less is treated as not known and left out.
    if (fileSizeBytes && *fileSizeBytes > 0)
        p["file_size_bytes"] = *fileSizeBytes;
    return {std::string(eventPhotoTaken), std::move(p)};
}

AnalyticsEvent BluetoothSdkUsageTracker::buttonPhotoFailed(const std::optional<std::string>& errorCode) const
{
    nlohmann::json p = nlohmann::json::object();
    p["trigger"] = triggerButton;
    // The fallback code is needed because passing no code to putOutcome would mark the photo as a
    // success.
    putOutcome(p, errorCode ? errorCode : std::optional<std::string>("photo_request_failed"));
    return {std::string(eventPhotoTaken), std::move(p)};
}

void BluetoothSdkUsageTracker::videoRequested(const std::string& requestId, int width, int height, int fps, bool save,
                                              int maxDurationMinutes)
{
    OpenRecording record;
    record.width = width;
    record.height = height;
    record.fps = fps;
    record.save = save;
    record.maxDurationMinutes = maxDurationMinutes;
    recordings_.set(requestId, record); // a repeated request replaces the record, start time included
}

void BluetoothSdkUsageTracker::videoStopRequested(const std::string& requestId)
{
    // A stop for an unknown request is ignored. Otherwise the flag waits in the record until the
    // status that closes the recording reports it as stopped_by_app.
    if (auto record = recordings_.get(requestId)) {
        record->stoppedByApp = true;
        recordings_.set(requestId, record);
    }
}

std::optional<AnalyticsEvent> BluetoothSdkUsageTracker::videoStatus(const std::string& requestId,
                                                                    const std::string& status, bool success,
                                                                    std::int64_t nowMs)
{
    if (isBlank(requestId))
        return std::nullopt;
    if (success) {
        if (status == "recording_started") {
            // A recording that was not announced through videoRequested gets a record here, with
            // only its start time set. Its event then leaves out size, frame rate and the other
            // request settings.
            auto record = recordings_.get(requestId).value_or(OpenRecording{});
            // A repeated start report keeps the first time, so the duration runs from the real
            // beginning.
            if (!record.startedAtMs)
                record.startedAtMs = nowMs;
            recordings_.set(requestId, record);
            return std::nullopt;
        }
        if (status == "recording_stopped") {
            // Removing the record makes the event a one-off: a second stop report, or one for an
            // unknown recording, gives nothing.
            if (auto record = recordings_.removeValue(requestId))
                return videoEvent(requestId, *record, nowMs, std::nullopt);
        }
        return std::nullopt;
    }
    // Any failure closes the record, even "not_recording", which produces no event.
    auto record = recordings_.removeValue(requestId);
    if (status == "not_recording")
        return std::nullopt;
    // A failure is reported even without a record, since a recording can fail before anything is
    // known about it. The status itself serves as the error code, with a general one in place of a
    // blank.
    return videoEvent(requestId, record.value_or(OpenRecording{}), nowMs,
                      isBlank(status) ? std::optional<std::string>("video_recording_failed") : status);
}

AnalyticsEvent BluetoothSdkUsageTracker::videoEvent(const std::string& requestId, const OpenRecording& recording,
                                                    std::int64_t nowMs,
                                                    const std::optional<std::string>& errorCode) const
{
    nlohmann::json p = nlohmann::json::object();
    // Only the request identifier tells who started the recording, so the prefix must stay in step
    // with the code that makes local identifiers.
    p["trigger"] = requestId.starts_with(localVideoRequestPrefix) ? triggerButton : triggerApi;
    putOutcome(p, errorCode);
    // Left out for a recording that failed before its start was reported.
    if (recording.startedAtMs)
        p["duration_ms"] = durationSince(*recording.startedAtMs, nowMs);
    if (recording.width)
        p["width"] = *recording.width;
    if (recording.height)
        p["height"] = *recording.height;
    if (recording.fps)
        p["fps"] = *recording.fps;
    if (recording.save)
        p["save_to_gallery"] = *recording.save;
    if (recording.maxDurationMinutes)
        p["max_duration_minutes"] = *recording.maxDurationMinutes;
    p["stopped_by_app"] = recording.stoppedByApp;
    return {std::string(eventVideoRecorded), std::move(p)};
}

std::optional<AnalyticsEvent>
BluetoothSdkUsageTracker::streamRequested(const std::string& streamId, const std::string& streamUrl, std::int64_t nowMs)
{
    std::optional<AnalyticsEvent> replaced;
    // Opening a new stream ends a live one with the state "replaced", because later reports for
    // the old identifier will be dropped. A previous stream that did not go live is discarded
    // without an event, and a repeated request for the same identifier just starts a fresh record.
    if (stream_ && stream_->startedAtMs && stream_->streamId != streamId)
        replaced = streamEndedEvent(*stream_, "replaced", std::nullopt, nowMs);
    OpenStream next;
    next.streamId = streamId;
    // Only the protocol family is kept in the record, not the address.
    next.streamProtocol = streamProtocol(streamUrl);
    stream_ = next;
    return replaced;
}

// Reports how the start request went and neither reads nor changes the open stream; the end of the
// stream is reported separately through streamStatus.
AnalyticsEvent BluetoothSdkUsageTracker::streamStartSettled(const std::string& streamUrl, std::optional<int> width,
                                                            std::optional<int> height, std::optional<int> fps,
                                                            std::optional<int> bitrate, bool captureAudio,
                                                            const std::string& glassesNetwork, std::int64_t latencyMs,
                                                            const std::optional<std::string>& errorCode) const
{
    nlohmann::json p = nlohmann::json::object();
    putOutcome(p, errorCode);
    p["protocol"] = streamProtocol(streamUrl);
    if (width)
        p["width"] = *width;
    if (height)
        p["height"] = *height;
    if (fps)
        p["fps"] = *fps;
    if (bitrate)
        p["bitrate"] = *bitrate;
    p["capture_audio"] = captureAudio;
    p["glasses_network"] = glassesNetwork;
    p["latency_ms"] = latencyMs;
    return {std::string(eventStreamStarted), std::move(p)};
}

void BluetoothSdkUsageTracker::streamStopRequested()
{
    // Only marks the record. The event waits for the final status, which supplies the end state
    // and time.
    if (stream_)
        stream_->stoppedByApp = true;
}

std::optional<AnalyticsEvent>
BluetoothSdkUsageTracker::streamStatus(const std::optional<std::string>& streamId, const std::string& state,
                                       std::optional<bool> terminal, std::optional<int> reconnectAttempt,
                                       std::optional<std::int64_t> bitrate, std::optional<double> fps,
                                       std::optional<std::int64_t> droppedFrames, std::optional<double> temperatureC,
                                       const std::optional<std::string>& errorDetails, std::int64_t nowMs)
{
    if (!stream_)
        return std::nullopt;
    // A report with no identifier, or a blank one, is taken to be about the open stream. One that
    // names another stream is dropped, so a late report cannot close the new one.
    if (streamId && !isBlank(*streamId) && *streamId != stream_->streamId)
        return std::nullopt;
    OpenStream copy = *stream_;
    // Only the first live report sets the time, so the duration spans later reconnects as well.
    if (isLiveState(state) && !copy.startedAtMs)
        copy.startedAtMs = nowMs;
    // Keeps the highest count seen: reports of 1, 3 and 2 leave 3.
    if (reconnectAttempt)
        copy.reconnectAttempts = std::max(copy.reconnectAttempts, *reconnectAttempt);
    // For this and the next three readings the latest value wins, and a report that lacks one
    // keeps the earlier value for the final event.
    if (bitrate)
        copy.bitrate = bitrate;
    if (fps)
        copy.fps = fps;
    if (droppedFrames)
        copy.droppedFrames = droppedFrames;
    if (temperatureC)
        copy.temperatureC = temperatureC;
    // An explicit flag outranks the state name in both directions: false together with "stopped"
    // keeps the stream open.
    bool final = terminal ? *terminal : isLegacyTerminalState(state);
    if (!final) {
        stream_ = copy;
        return std::nullopt;
    }
    // Cleared before the start time is tested, so a finished stream is forgotten whether or not it
    // gives an event. The copy holds what the event needs.
    stream_.reset();
    if (!copy.startedAtMs)
        return std::nullopt; // a stream that never went live ends silently
    return streamEndedEvent(copy, state, errorDetails, nowMs);
}

AnalyticsEvent BluetoothSdkUsageTracker::streamEndedEvent(const OpenStream& stream, const std::string& endState,
                                                          const std::optional<std::string>& errorDetails,
                                                          std::int64_t nowMs)
{
    nlohmann::json p = nlohmann::json::object();
    p["protocol"] = stream.streamProtocol;
    p["end_state"] = endState;
    p["stopped_by_app"] = stream.stoppedByApp;
    p["reconnect_attempts"] = stream.reconnectAttempts;
    if (stream.startedAtMs)
        p["duration_ms"] = durationSince(*stream.startedAtMs, nowMs);
    if (auto code = sanitizedDetail(errorDetails))
        p["error_code"] = *code;
    if (stream.bitrate)
        p["bitrate"] = *stream.bitrate;
    if (stream.fps)
        p["fps"] = *stream.fps;
    if (stream.droppedFrames)
        p["dropped_frames"] = *stream.droppedFrames;
    if (stream.temperatureC)
        p["temperature_c"] = *stream.temperatureC;
    return {std::string(eventStreamEnded), std::move(p)};
}

// Gives one event per microphone session, at the moment the source changes or goes away. With "a"
// seen at 1000 and "b" at 6000, the second call returns a session for "a" of 5000 ms and opens one
// for "b". A blank name means no microphone.
std::optional<AnalyticsEvent> BluetoothSdkUsageTracker::observeMic(const std::string& currentMic, bool transcribing,
                                                                   std::int64_t nowMs)
{
    std::optional<std::string> next = isBlank(currentMic) ? std::nullopt : std::optional<std::string>(currentMic);
    if (next == micSource_) {
        // Once set, the flag stays for the session, so a session counts as transcribed even if
        // transcription ran for only part of it.
        if (next && transcribing)
            micTranscribed_ = true;
        return std::nullopt;
    }
    std::optional<AnalyticsEvent> ended;
    if (micSource_) {
        nlohmann::json p = nlohmann::json::object();
        p["duration_ms"] = durationSince(micStartedAtMs_, nowMs);
        p["mic_source"] = *micSource_;
        p["local_transcription"] = micTranscribed_;
        ended = AnalyticsEvent{std::string(eventMicSession), std::move(p)};
    }
    // The old session's values must be read before these three assignments, which is why the event
    // is built first.
    micSource_ = next;
    micStartedAtMs_ = nowMs;
    micTranscribed_ = next ? transcribing : false;
    return ended;
}

AnalyticsEvent BluetoothSdkUsageTracker::wifiSetupSettled(std::int64_t latencyMs,
                                                          const std::optional<std::string>& errorCode) const
{
    nlohmann::json p = nlohmann::json::object();
    putOutcome(p, errorCode);
    p["latency_ms"] = latencyMs;
    return {std::string(eventWifiSetup), std::move(p)};
}

AnalyticsEvent BluetoothSdkUsageTracker::hotspotStartSettled(std::int64_t latencyMs,
                                                             const std::optional<std::string>& errorCode) const
{
    nlohmann::json p = nlohmann::json::object();
    putOutcome(p, errorCode);
    p["latency_ms"] = latencyMs;
    return {std::string(eventHotspotStarted), std::move(p)};
}

std::optional<AnalyticsEvent> BluetoothSdkUsageTracker::otaStatus(
    const std::string& sessionId, const std::string& status, const std::string& stepType, int totalSteps,
    const std::optional<std::string>& errorMessage, const std::string& fromBuildNumber,
    const std::string& fromBesFirmwareVersion, const std::string& fromMtkFirmwareVersion, std::int64_t nowMs)
{
    // A final report may be repeated, and a late progress report must not reopen the session, so a
    // finished identifier is ignored from here on.
    if (finishedOtaSessions_.contains(sessionId))
        return std::nullopt;
    if (status != otaComplete && status != otaFailed) {
        // The first report that is neither idle nor final opens the session. The versions are
        // stored then and later reports leave them alone, so the event names what the glasses ran
        // before the update.
        if (status != otaIdle && !otaSessions_.contains(sessionId))
            otaSessions_.set(sessionId,
                             OpenOta{nowMs, fromBuildNumber, fromBesFirmwareVersion, fromMtkFirmwareVersion});
        return std::nullopt;
    }
    // Marked as finished even if it was not opened. Such a session still gives an event, but
    // without duration and starting versions.
    finishedOtaSessions_.set(sessionId, true);
    auto open = otaSessions_.removeValue(sessionId);
    bool success = status == otaComplete;
    nlohmann::json p = nlohmann::json::object();
    p["success"] = success;
    // Step and message describe a failure, so a successful update leaves them out even when the
    // report contains them.
    if (!success) {
        if (!isBlank(stepType))
            p["failed_step_type"] = stepType;
        if (auto message = sanitizedDetail(errorMessage))
            p["error_message"] = *message;
    }
    if (totalSteps > 0)
        p["total_steps"] = totalSteps;
    if (open) {
        p["duration_ms"] = durationSince(open->startedAtMs, nowMs);
        if (!isBlank(open->fromBuildNumber))
            p["from_build_number"] = open->fromBuildNumber;
        if (!isBlank(open->fromBesFirmwareVersion))
            p["from_bes_firmware_version"] = open->fromBesFirmwareVersion;
        if (!isBlank(open->fromMtkFirmwareVersion))
            p["from_mtk_firmware_version"] = open->fromMtkFirmwareVersion;
    }
    return AnalyticsEvent{std::string(eventOtaFinished), std::move(p)};
}

std::optional<AnalyticsEvent> BluetoothSdkUsageTracker::requestTimedOut(const std::string& operation)
{
    // One counter serves all operations, so a flood of time-outs cannot flood the analytics. With
    // a limit of 3 the fourth time-out gives nothing, and a limit of 0 turns these events off.
    if (requestTimeouts_ >= maxRequestTimeouts_)
        return std::nullopt;
    ++requestTimeouts_;
    nlohmann::json p = nlohmann::json::object();
    p["operation"] = operation;
    p["error_code"] = "request_timeout";
    return AnalyticsEvent{std::string(eventRequestFailed), std::move(p)};
}

} // namespace vorlen
