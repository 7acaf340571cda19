/*
 * Turns the state of the view model into the texts, flags and preview surface of the streaming
 * screen. StreamScreenInputs::of() gathers the values first, and the screen functions then read
 * that struct instead of the model. Many of them build on streamActive() and streamStarting();
 * where several states hold at once, the order of the checks picks the one shown. Other functions
 * format the stream settings the glasses reported, and the last ones produce sample code and an
 * HTML player page as text.
 */
#include "ui/stream/StreamState.hpp"

#include "core/BluetoothViewModel.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"
#include "core/StreamAddressRules.hpp"
#include "ui/camera/CameraState.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace vorlen::example {

namespace {

// The reasons are written to follow a "; " in the status line; alone they start a sentence.
std::string sentenceCase(std::string text)
{
    // toupper() is undefined for negative values other than EOF, and a plain char above 127, as in
    // a UTF-8 letter, may be negative; hence the cast.
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The shortest decimal that reads back to the same value, always with a fraction (30.0, 29.97).
std::string fpsText(double fps)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, fps);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(fps);
    // 30.0 is written as "30" and gains ".0", while 29.97 already has its point. The letters in
    // the search keep the suffix off exponent forms and off "nan" and "inf".
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

std::string transportText(StreamTransport transport)
{
    std::string raw(rawValue(transport));
    std::transform(raw.begin(), raw.end(), raw.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return raw;
}

} // namespace

StreamScreenInputs StreamScreenInputs::of(const BluetoothViewModel& model)
{
    StreamScreenInputs in;
    in.cloudServerEnabled = model.streamCloudServerEnabled.get();
    in.protocol = model.streamProtocol.get();
    in.streamUrl = model.streamUrl.get();
    in.streamStatus = model.streamStatus.get();
    in.streamRequested = model.streamRequested.get();
    in.streamStartedAt = model.streamStartedAt.get();
    in.streamStartPending = model.streamStartPending.get();
    in.streamPreviewReady = model.streamPreviewReady.get();
    in.directStreamPictureLost = model.directStreamPictureLost.get();
    in.streamPreviewUnavailable = model.streamPreviewUnavailable.get();
    in.streamStartRefusal = model.streamStartRefusal();
    in.streamEndedForChange = model.streamEndedForChange();
    in.streamStopOwed = model.streamStopOwed.get();
    in.streamStopUnsent = model.streamStopUnsent.get();
    in.streamFps = model.streamFps.get();
    in.glassesConnected = model.glassesConnected();
    in.glassesWifiConnected = model.glassesWifiConnected();
    // True until a first Wi-Fi report has come. Without it, "not connected" could not be told from
    // "not known yet", the difference between wifiRequired() and wifiChecking().
    in.glassesWifiAwaited = !model.glassesWifiReported.get();
    // Has to be set before glassesCanStream, which reads it below.
    in.nothingPaired = noGlassesPaired(model.glassesValues.get(), model.bluetoothValues.get());
    // The model the picker is on is no glasses in hand: with none paired the tab speaks of pairing, as the Camera tab
    // does.
    in.glassesCanStream =
        in.nothingPaired ||
        !glassesInHandLackCamera(model.glassesValues.get(), model.bluetoothValues.get(), model.selectedScanModel.get());
    return in;
}

bool streamActive(const StreamScreenInputs& in)
{
    // Either sign is enough, so a requested stream counts before it has a start time, and one with
    // a start time counts even when the request flag is off. It is over only when both are gone.
    return in.streamRequested || in.streamStartedAt.has_value();
}

bool streamStarting(const StreamScreenInputs& in)
{
    // An active stream ends the starting phase even if the pending flag is still set, so the two
    // states never hold together.
    return in.streamStartPending && !streamActive(in);
}

bool streamButtonDisabled(const StreamScreenInputs& in)
{
    // A pending start blocks the button whatever the glasses report. An active stream keeps it
    // enabled even with the glasses disconnected or off Wi-Fi, because the same button then ends
    // the stream.
    if (streamStarting(in))
        return true;
    return (!in.glassesConnected || !in.glassesCanStream || !in.glassesWifiConnected) && !streamActive(in);
}

namespace {
// Connected glasses that can stream, off Wi-Fi as far as the app knows, and no stream.
bool wifiMissing(const StreamScreenInputs& in)
{
    return in.glassesConnected && in.glassesCanStream && !in.glassesWifiConnected && !streamActive(in);
}
} // namespace

bool wifiRequired(const StreamScreenInputs& in)
{
    // Together with wifiChecking() this splits wifiMissing() in two, so at most one of them is
    // true.
    return wifiMissing(in) && !in.glassesWifiAwaited;
}

bool wifiChecking(const StreamScreenInputs& in)
{
    return wifiMissing(in) && in.glassesWifiAwaited;
}

std::optional<std::string> streamSetupHint(const StreamScreenInputs& in)
{
    // The hint is about the server's address, which plays no part when the phone itself receives
    // the stream.
    if (!in.cloudServerEnabled)
        return std::nullopt;
    return localStreamSetupHint(in.protocol, in.streamUrl, in.streamStatus);
}

std::optional<std::string> livePreviewUrl(const StreamScreenInputs& in)
{
    // streamPreviewLook() takes any value from here as "LIVE", so mode, running stream and ready
    // preview must all hold before an address is given.
    if (!in.cloudServerEnabled || !streamActive(in) || !in.streamPreviewReady)
        return std::nullopt;
    // The address the stream was started with, as the view model's polls found its preview.
    const auto address = streamPublishAddress(in.streamUrl);
    // RTMP and SRT are both previewed over HLS, WebRTC through its own page. With no default case
    // a compiler can warn about an enumerator left out; the return after the switch covers values
    // outside the enum.
    switch (in.protocol) {
    case ExampleStreamProtocol::rtmp:
        return rtmpHlsPreviewUrl(address);
    case ExampleStreamProtocol::srt:
        return srtHlsPreviewUrl(address);
    case ExampleStreamProtocol::webrtc:
        return webrtcPreviewUrl(address);
    }
    return std::nullopt;
}

// The first matching state wins: a running stream, then a pending start, then stops not carried
// out, then whatever keeps a start from working, and "READY" last. Moving a check changes the card
// whenever two states overlap: disconnected glasses with a stop still owed read "STOP PENDING",
// not "OFFLINE". The flag that closes each result is true in one case, the placeholder that waits
// for a preview.
StreamPreviewLook streamPreviewLook(const StreamScreenInputs& in)
{
    const bool active = streamActive(in);
    // With the phone as receiver, an active stream always returns from inside this block. The
    // checks after it therefore meet that mode only while no stream is active.
    if (!in.cloudServerEnabled && active) {
        // The glasses' link went while their pictures go on over Wi-Fi: the badge tells the link, the detail the
        // picture.
        if (!in.glassesConnected) {
            std::string picture = in.directStreamPictureLost ? *in.directStreamPictureLost
                                  : in.streamPreviewReady    ? "picture still arriving over Wi-Fi"
                                                             : "no picture yet";
            return {StreamPreviewSurface::phoneReceiver, "OFFLINE", "Glasses disconnected \u00b7 " + picture, false};
        }
        if (in.streamPreviewReady)
            return {StreamPreviewSurface::phoneReceiver, "LIVE", "", false};
        if (in.directStreamPictureLost)
            return {StreamPreviewSurface::phoneReceiver, "NO PICTURE", *in.directStreamPictureLost, false};
        return {StreamPreviewSurface::phoneReceiver, "STARTING", "Starting phone preview", false};
    }
    // A value here already implies cloud server mode, an active stream and a ready preview, so
    // only the surface is left to choose.
    if (livePreviewUrl(in)) {
        auto surface = in.protocol == ExampleStreamProtocol::webrtc ? StreamPreviewSurface::webrtcPage
                                                                    : StreamPreviewSurface::hlsPage;
        return {surface, "LIVE", "", false};
    }
    // Asked after the live check, so a preview that is ready wins over a reason left in
    // streamPreviewUnavailable. The reason stands alone here, so "no answer" would be shown as "No
    // answer".
    if (active && in.streamPreviewUnavailable)
        return {StreamPreviewSurface::placeholder, "NO PREVIEW", sentenceCase(*in.streamPreviewUnavailable), false};
    if (active || streamStarting(in))
        return {StreamPreviewSurface::placeholder, "STARTING", "Waiting for preview", true};
    // The tab ended a stream that the glasses may still run: "OFFLINE" or "READY" would hide it.
    if (in.streamStopOwed)
        return {StreamPreviewSurface::placeholder, "STOP PENDING", *in.streamStopOwed, false};
    // Nothing is pending any more, yet the glasses may stream on: "OFFLINE" alone would say nothing runs.
    if (in.streamStopUnsent)
        return {StreamPreviewSurface::placeholder, "NOT STOPPED", *in.streamStopUnsent, false};
    // Glasses in hand that cannot stream cannot once connected either.
    if (!in.glassesCanStream)
        return {StreamPreviewSurface::placeholder, "UNAVAILABLE", "These glasses cannot stream", false};
    // Nothing can start without glasses; "READY" would say otherwise.
    if (!in.glassesConnected)
        return {StreamPreviewSurface::placeholder, "OFFLINE",
                in.nothingPaired ? "Pair glasses to stream" : "Connect glasses to stream", false};
    // Before the glasses' first Wi-Fi report "NO WI-FI" would be a guess.
    if (!in.glassesWifiConnected && in.glassesWifiAwaited)
        return {StreamPreviewSurface::placeholder, "CHECKING WI-FI", "Checking glasses Wi-Fi...", false};
    // The case without any report has returned above, so this one rests on what the glasses said.
    if (!in.glassesWifiConnected)
        return {StreamPreviewSurface::placeholder, "NO WI-FI", "Connect glasses to Wi-Fi to stream", false};
    // "READY" beside a start just refused would say it went nowhere.
    if (in.streamStartRefusal)
        return {StreamPreviewSurface::placeholder, "NOT STARTED", *in.streamStartRefusal, false};
    // A template left in the server's address is not an address yet, which a start would say; nor would it start,
    // as "READY" says.
    const auto address = streamPublishAddress(in.streamUrl);
    // Null stands for three cases: no cloud server, an empty address, or an address without
    // complaint. The empty one is kept out of validation because it has its own "enter stream URL"
    // line below.
    const auto refusal = in.cloudServerEnabled && !address.empty() ? streamUrlValidationMessage(address) : std::nullopt;
    // A stream ended by a setting change: without a word the card would only say it is ready.
    if (in.streamEndedForChange && refusal)
        return {StreamPreviewSurface::placeholder, "NOT STARTED", *in.streamEndedForChange + " " + *refusal, false};
    // Reached without a refusal. It also comes before the address lines, so with an empty field
    // the card explains the ended stream rather than asking for a URL.
    if (in.streamEndedForChange)
        return {StreamPreviewSurface::placeholder, "READY", *in.streamEndedForChange, false};
    if (in.cloudServerEnabled) {
        // The line speaks of the address in the field: asking for one beside a typed address would contradict it.
        if (address.empty())
            return {StreamPreviewSurface::placeholder, "READY", "Ready \u00b7 enter stream URL", false};
        if (refusal)
            return {StreamPreviewSurface::placeholder, "NOT STARTED", *refusal, false};
        return {StreamPreviewSurface::placeholder, "READY", "Ready \u00b7 streams to " + address, false};
    }
    return {StreamPreviewSurface::placeholder, "READY", "Ready \u00b7 phone receiver starts on stream", false};
}

// Each title other than "End stream" and "Start stream" belongs to a state in which
// streamButtonDisabled() returns true. A new obstacle added here needs its counterpart there, or
// the button would name a problem and still react.
std::string streamButtonTitle(const StreamScreenInputs& in)
{
    const bool active = streamActive(in);
    if (!in.glassesCanStream && !active)
        return "Streaming needs camera glasses";
    if (!in.glassesConnected && !active)
        return in.nothingPaired ? "Pair glasses first" : "Connect glasses first";
    if (!in.glassesWifiConnected && !active)
        return in.glassesWifiAwaited ? "Checking glasses Wi-Fi..." : "Connect glasses to Wi-Fi";
    // Comes after the obstacles: if paired glasses drop their link while a start is pending, the
    // title is "Connect glasses first" and not "Starting stream...".
    if (streamStarting(in))
        return "Starting stream...";
    if (active)
        return "End stream";
    return "Start stream";
}

std::string streamStatusLine(const StreamScreenInputs& in)
{
    // A running or starting stream shows the view model's status untouched; the replacements below
    // are for an idle screen.
    if (streamActive(in) || streamStarting(in))
        return in.streamStatus;
    if (!in.glassesCanStream)
        return "These glasses cannot stream";
    // A "ready" line left from before the glasses or their Wi-Fi went would contradict the header: the line says what
    // a start would say.
    const bool saysReady =
        in.streamStatus == "Ready to start stream" || in.streamStatus == "Ready to stream WebRTC to this phone";
    // saysReady compares whole texts, so a status that differs by a single character is not
    // replaced by the checks that use it. That lets a specific message, such as an error, get
    // through to the final return.
    if (saysReady && !in.glassesConnected)
        return in.nothingPaired ? "Pair glasses first to start streaming."
                                : "Connect glasses first to start streaming.";
    // Neither would the last link's word once none are paired: what a start needs now is a pair.
    const bool linkWord =
        in.streamStatus == "Disconnected" || in.streamStatus == "Disconnecting" || in.streamStatus == "Unpaired";
    // All three conditions count: with glasses paired but not linked, "Disconnected" is still the
    // right word and stays.
    if (linkWord && in.nothingPaired && !in.glassesConnected)
        return "Pair glasses first to start streaming.";
    if (saysReady && !in.glassesWifiConnected && in.glassesWifiAwaited)
        return "Checking glasses Wi-Fi...";
    if (saysReady && !in.glassesWifiConnected)
        return "Connect the glasses to Wi-Fi from the System tab before you start streaming.";
    // Nor would an address a start refuses, the template left in above all.
    if (saysReady && in.cloudServerEnabled)
        if (const auto address = streamPublishAddress(in.streamUrl); !address.empty())
            if (auto message = streamUrlValidationMessage(address))
                return *message;
    return in.streamStatus;
}

std::optional<std::string> localStreamSetupHint(ExampleStreamProtocol protocol, const std::string& streamUrl,
                                                const std::string& status)
{
    auto address = trimmedStreamAddress(streamUrl);
    auto lowerStatus = lowered(status);
    // Either the address or the status can call for the hint, so a complete address still gets it
    // when the status says the server is not reachable. The status is compared in lower case, and
    // "Not Reachable" matches; the template marks are sought exactly as written, and "your_" does
    // not match "YOUR_".
    bool needed = address.empty() || contains(address, "<computer-ip>") || contains(address, "YOUR_") ||
                  contains(lowerStatus, "not reachable") || contains(lowerStatus, "replace") ||
                  contains(lowerStatus, "required");
    if (!needed)
        return std::nullopt;
    switch (protocol) {
    case ExampleStreamProtocol::rtmp:
        return "Local RTMP setup: run python3 local-demo-cloud/server, paste the printed RTMP publish URL here, then "
               "start streaming. The app previews the HLS URL; the printed ffplay command is optional for debugging.";
    case ExampleStreamProtocol::srt:
        return "Local SRT setup: run python3 local-demo-cloud/server, paste the printed SRT publish URL here, then "
               "start streaming. The app previews the HLS URL; the printed SRT ffplay command is optional for "
               "debugging.";
    case ExampleStreamProtocol::webrtc:
        return "Local WebRTC setup: run python3 local-demo-cloud/server, paste the printed WHIP publish URL here, "
               "then start streaming. The app previews the MediaMTX WebRTC page.";
    }
    return std::nullopt;
}

bool shouldFocusStreamUrlTemplate(const std::string& streamUrl, bool active)
{
    // An active stream keeps the focus away from the field. Only the "<computer-ip>" mark counts
    // here, while the setup hint also reacts to "YOUR_".
    return !active && contains(streamUrl, "<computer-ip>");
}

std::string bitrateLabel(std::int64_t n)
{
    // Millions are rounded to one decimal, thousands are cut off: 2500000 gives "2.5 Mbps", 999999
    // gives "999 kbps" and 999 gives "999 bps". A negative number falls under the second test and
    // is printed in bps.
    if (n >= 1'000'000) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f Mbps", static_cast<double>(n) / 1000000.0);
        return buffer;
    }
    if (n < 1000)
        return std::to_string(n) + " bps";
    return std::to_string(n / 1000) + " kbps";
}

std::string boolSettingLabel(const std::optional<bool>& value)
{
    // An unset value is kept apart from false, since a setting nobody reported is not known to be
    // off.
    if (!value)
        return "Not reported";
    return *value ? "On" : "Off";
}

std::string streamResolvedConfigSummary(const std::optional<StreamResolvedConfig>& config)
{
    if (!config)
        return "Waiting for stream status from the glasses";
    std::vector<std::string> parts;
    if (config->transport)
        parts.push_back(transportText(*config->transport));
    if (const auto& video = config->video) {
        parts.push_back(std::to_string(video->width) + "x" + std::to_string(video->height));
        parts.push_back(fpsText(video->fps) + " fps");
        parts.push_back(bitrateLabel(video->bitrate));
    }
    std::string summary;
    // The separator is added only once the summary holds text, so a missing transport leaves no
    // stray dot: 1280x720 at 30 fps and 2500000 bps reads "1280x720 · 30.0 fps · 2.5 Mbps". With
    // neither transport nor video the summary is empty.
    for (const auto& part : parts)
        summary += (summary.empty() ? "" : " \u00b7 ") + part;
    return summary;
}

std::vector<ResolvedStreamConfigRow> streamResolvedConfigRows(const std::optional<StreamResolvedConfig>& config)
{
    if (!config)
        return {{"Status", "No resolved config received yet"}};
    std::vector<ResolvedStreamConfigRow> rows;
    // This row is always present, while the video and audio rows depend on what was reported: one
    // row for a config with neither, five with video, nine with video and audio.
    rows.push_back({"Transport", config->transport ? transportText(*config->transport) : "Unknown"});
    if (const auto& video = config->video) {
        rows.push_back({"Video", std::to_string(video->width) + " x " + std::to_string(video->height)});
        // Needs both sides: a capture width without a height also reads "Same as video".
        rows.push_back(
            {"Capture", video->captureWidth && video->captureHeight
                            ? std::to_string(*video->captureWidth) + " x " + std::to_string(*video->captureHeight)
                            : "Same as video"});
        rows.push_back({"FPS", fpsText(video->fps)});
        rows.push_back({"Video bitrate", bitrateLabel(video->bitrate)});
    }
    if (const auto& audio = config->audio) {
        rows.push_back({"Audio bitrate", audio->bitrate ? bitrateLabel(*audio->bitrate) : "Not reported"});
        rows.push_back(
            {"Sample rate", audio->sampleRate ? std::to_string(*audio->sampleRate) + " Hz" : "Not reported"});
        rows.push_back({"Echo cancellation", boolSettingLabel(audio->echoCancellation)});
        rows.push_back({"Noise suppression", boolSettingLabel(audio->noiseSuppression)});
    }
    return rows;
}

std::string streamConfigCardSummary(const StreamScreenInputs& in, const std::optional<StreamResolvedConfig>& config)
{
    if (config)
        return streamResolvedConfigSummary(config);
    // Passing null picks the waiting text of streamResolvedConfigSummary(), which keeps that
    // wording in one place.
    if (streamActive(in) || streamStarting(in))
        return streamResolvedConfigSummary(std::nullopt);
    if (!in.glassesCanStream)
        return "These glasses cannot stream";
    return "No stream running";
}

std::vector<ResolvedStreamConfigRow> streamConfigCardRows(const StreamScreenInputs& in,
                                                          const std::optional<StreamResolvedConfig>& config)
{
    // Glasses that cannot stream report no config: the rows say so instead of waiting for one.
    if (!in.glassesCanStream)
        return {{"Status", "These glasses cannot stream"}};
    // config may still be null when a stream is active or starting; streamResolvedConfigRows()
    // then answers with its "No resolved config received yet" row.
    if (config || streamActive(in) || streamStarting(in))
        return streamResolvedConfigRows(config);
    return {{"Status", in.glassesConnected ? "No stream running" : "No glasses connected"}};
}

std::string streamUptimeLine(const StreamScreenInputs& in)
{
    if (!in.glassesCanStream)
        return "no uptime: these glasses cannot stream";
    // elapsedText() must accept an empty start time: a starting stream has none by definition, and
    // a requested one may not have one yet.
    if (streamActive(in) || streamStarting(in))
        return "uptime " + elapsedText(in.streamStartedAt) + " \u00b7 SDK-managed stream";
    return in.glassesConnected ? "no uptime: no stream running" : "no uptime: no glasses connected";
}

std::optional<std::string> streamSettingsNote(const StreamScreenInputs& in)
{
    // With no glasses paired, of() sets glassesCanStream to true, so the note appears only for
    // glasses known to lack a camera and never beside an active stream.
    if (in.glassesCanStream || streamActive(in))
        return std::nullopt;
    return "These glasses cannot stream. The protocol and the address typed for it here are kept for camera glasses.";
}

// Returns C++ source as text, with fps as the one value filled in; streamUrl and sdk stay plain
// names in the sample. No line break is added after sdkCallIncludes, so that text has to end its
// own last line. The doubled backslash leaves a "\n" escape in the sample instead of breaking its
// string over two lines.
std::string streamSdkCall(std::int64_t fps)
{
    // The id in the form the app's own starts use: "ios-" and the wall-clock milliseconds.
    return std::string(sdkCallIncludes) +
           "const auto now = std::chrono::system_clock::now().time_since_epoch();\n"
           "vorlen::StreamRequest request;\n"
           "request.streamUrl = streamUrl;\n"
           "request.streamId = \"ios-\" + std::to_string(\n"
           "    std::chrono::duration_cast<std::chrono::milliseconds>(now).count());\n"
           "request.video = vorlen::StreamVideoConfig{};\n"
           "request.video->fps = " +
           std::to_string(fps) +
           ";\n"
           "auto started = sdk->startStream(request, boost::asio::use_future).get();\n"
           "std::cout << \"Stream started: \" << vorlen::rawValue(started.state()) << \"\\n\";";
}

std::string javascriptStringLiteral(const std::string& text)
{
    std::string encoded;
    // dump() adds the surrounding quotes and escapes quotes, backslashes and control characters.
    // It throws on text that is not valid UTF-8; the result is then an empty literal, which still
    // parses as script.
    try {
        encoded = nlohmann::json(text).dump();
    } catch (const nlohmann::json::exception&) {
        return "\"\"";
    }
    std::string out;
    out.reserve(encoded.size());
    // JavaScript reads "\/" as a plain slash, so the value stays the same: live/a.m3u8 is written
    // "live\/a.m3u8". The HTML parser, however, no longer finds "</script>" in the text, which
    // would otherwise end the script element early.
    for (char c : encoded) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

// The page's script follows the same scheme as HlsPreviewRetry: a fresh "preview=" value per
// request, one retry at a time, 2000 ms apart. It needs no generation number because its address
// is fixed when the page is built. Texts or delay changed in one place have to be changed in the
// other to stay alike.
std::string retryingHlsHtml(const std::string& url)
{
    // The script fetches the playlist before it touches the video, so an HTTP error status leads
    // to a retry without a new video.src. retryTimer is set back to null before start() runs;
    // otherwise a failure of that attempt would find it set and schedule nothing more. The address
    // is joined in as a finished literal, quotes included, so the script text around it has none.
    return R"(<!doctype html>
<html>
<head>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
html,body,#video{margin:0;width:100%;height:100%;background:#000;overflow:hidden}
#video{object-fit:cover}
#message{position:absolute;inset:0;display:flex;align-items:center;justify-content:center;text-align:center;color:white;font:600 13px -apple-system;padding:16px;text-shadow:0 1px 6px #000}
</style>
</head>
<body>
<video id="video" autoplay muted playsinline controls></video>
<div id="message">Waiting for stream...</div>
<script>
const playlist = )" +
           javascriptStringLiteral(url) +
           R"(;
const video = document.getElementById("video");
const message = document.getElementById("message");
let retryTimer = null;
function withCacheBust(url) {
  return url + (url.includes("?") ? "&" : "?") + "preview=" + Date.now();
}
function scheduleRetry(reason) {
  if (retryTimer) return;
  message.textContent = reason || "Waiting for stream...";
  retryTimer = setTimeout(() => {
    retryTimer = null;
    start();
  }, 2000);
}
function start() {
  fetch(withCacheBust(playlist), { cache: "no-store" })
    .then((response) => {
      if (!response.ok) throw new Error("Stream not ready");
      message.textContent = "";
      video.src = withCacheBust(playlist);
      video.load();
      return video.play();
    })
    .catch(() => scheduleRetry("Waiting for stream..."));
}
video.addEventListener("error", () => scheduleRetry("Preview reconnecting..."));
video.addEventListener("stalled", () => scheduleRetry("Preview reconnecting..."));
window.addEventListener("load", start);
</script>
</body>
</html>
)";
}

} // namespace vorlen::example
