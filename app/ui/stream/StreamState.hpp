#pragma once

#include "core/ExampleStorage.hpp"
#include "vorlen/types/StreamResolvedConfig.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {

class BluetoothViewModel;

// The view model's stream state as the Stream tab reads it; taken once per snapshot.
struct StreamScreenInputs {
    bool cloudServerEnabled = false;
    ExampleStreamProtocol protocol = ExampleStreamProtocol::webrtc;
    std::string streamUrl;
    std::string streamStatus;
    bool streamRequested = false;
    std::optional<std::int64_t> streamStartedAt;
    bool streamStartPending = false;
    bool streamPreviewReady = false;
    // Why a direct stream's pictures stopped after they had come.
    std::optional<std::string> directStreamPictureLost;
    // Why a server stream shows no preview.
    std::optional<std::string> streamPreviewUnavailable;
    // Why the last start ended without a stream, while the status line tells of it.
    std::optional<std::string> streamStartRefusal;
    // Why a setting change ended the stream, while the status line it left stays.
    std::optional<std::string> streamEndedForChange;
    // A stream the tab ended while the glasses were away, whose stop they have not confirmed yet: what the stop waits
    // for.
    std::optional<std::string> streamStopOwed;
    // A stop that could not be sent before the glasses were unpaired: what the card says of it.
    std::optional<std::string> streamStopUnsent;
    std::int64_t streamFps = 15;
    bool glassesConnected = false;
    bool glassesWifiConnected = false;
    // The connected glasses have not told their Wi-Fi since they connected: the kit reads them off it until then.
    bool glassesWifiAwaited = false;
    // Only the camera glasses join Wi-Fi and stream; other models are never told to. Said of the glasses in hand:
    // connected, else saved, else (until the phone's state is known) the model picked to scan for; with none paired
    // nothing in hand lacks a camera.
    bool glassesCanStream = true;
    // No glasses connected and none saved: the tab asks for a pair, not for a connection.
    bool nothingPaired = false;

    static StreamScreenInputs of(const BluetoothViewModel& model);
};

// A stream is requested, or a start time is recorded.
bool streamActive(const StreamScreenInputs& in);
bool streamStarting(const StreamScreenInputs& in);
bool streamButtonDisabled(const StreamScreenInputs& in);
// Connected glasses that reported no Wi-Fi, and no stream: the Wi-Fi notice shows.
bool wifiRequired(const StreamScreenInputs& in);
// As wifiRequired, but the glasses have not reported their Wi-Fi yet: the notice says it is being checked.
bool wifiChecking(const StreamScreenInputs& in);
// The hint of the server mode only.
std::optional<std::string> streamSetupHint(const StreamScreenInputs& in);
// The preview address once a server stream's preview is reachable.
std::optional<std::string> livePreviewUrl(const StreamScreenInputs& in);

// What the preview card's surface shows, by the first row of its table that applies.
enum class StreamPreviewSurface { phoneReceiver, hlsPage, webrtcPage, placeholder };
struct StreamPreviewLook {
    StreamPreviewSurface surface = StreamPreviewSurface::placeholder;
    std::string badge;  // "READY", "STARTING", "LIVE", "NO PICTURE", ...
    std::string detail; // empty: no detail line
    bool busy = false;  // the placeholder's busy text instead of its bars
};
StreamPreviewLook streamPreviewLook(const StreamScreenInputs& in);
// The stream button's title.
std::string streamButtonTitle(const StreamScreenInputs& in);
// The status line under the stream button: the view model's, except where its idle "Ready ..." would say a start can
// go while none can: beside glasses that cannot stream at all, no glasses, or glasses without Wi-Fi.
std::string streamStatusLine(const StreamScreenInputs& in);

// The local stream server setup text, when the address or the status shows it is needed.
std::optional<std::string> localStreamSetupHint(ExampleStreamProtocol protocol, const std::string& streamUrl,
                                                const std::string& status);
// The address still holds the "<computer-ip>" template and no stream runs.
bool shouldFocusStreamUrlTemplate(const std::string& streamUrl, bool streamActive);

struct ResolvedStreamConfigRow {
    std::string label;
    std::string value;
    friend bool operator==(const ResolvedStreamConfigRow&, const ResolvedStreamConfigRow&) = default;
};

std::string bitrateLabel(std::int64_t bitsPerSecond);
std::string boolSettingLabel(const std::optional<bool>& value);
std::string streamResolvedConfigSummary(const std::optional<StreamResolvedConfig>& config);
std::vector<ResolvedStreamConfigRow> streamResolvedConfigRows(const std::optional<StreamResolvedConfig>& config);
// The config card's summary: the reported config (the last stream's, once it ended); without one, a wait only while
// a start runs or a stream has not reported yet, and otherwise what is known.
std::string streamConfigCardSummary(const StreamScreenInputs& in, const std::optional<StreamResolvedConfig>& config);
// The config card's rows: the reported config's; without one, a wait only while a status can come, and otherwise what
// is known.
std::vector<ResolvedStreamConfigRow> streamConfigCardRows(const StreamScreenInputs& in,
                                                          const std::optional<StreamResolvedConfig>& config);
// The kit card's uptime line: a stream's time, or what is known while none runs or starts.
std::string streamUptimeLine(const StreamScreenInputs& in);
// The protocol card's note beside glasses that cannot stream: its settings are the app's, kept for other glasses.
std::optional<std::string> streamSettingsNote(const StreamScreenInputs& in);

// The sample kit call for the tab's frame rate.
std::string streamSdkCall(std::int64_t fps);

// The text as a script string literal: JSON escapes, every "/" as "\/" (so "</script>" stays inside a script),
// non-ASCII as it is; "\"\"" when the text is not valid UTF-8.
std::string javascriptStringLiteral(const std::string& text);
// The small page that plays an HLS playlist and keeps retrying until it can.
std::string retryingHlsHtml(const std::string& url);

} // namespace vorlen::example
