#include "ui/stream/StreamState.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <utility>

namespace vorlen::example {
namespace {

const std::string rtmpHint = "Local RTMP setup: run python3 local-demo-cloud/server, paste the printed RTMP publish "
                             "URL here, then start streaming. The app previews the HLS URL; the printed ffplay "
                             "command is optional for debugging.";
const std::string webrtcHint = "Local WebRTC setup: run python3 local-demo-cloud/server, paste the printed WHIP "
                               "publish URL here, then start streaming. The app previews the MediaMTX WebRTC page.";

TEST(StreamStateTest, SetupHintFollowsTheAddressAndTheStatusInServerModeOnly)
{
    const std::string own = "rtmp://192.168.1.5:1935/live/x";
    struct Case {
        ExampleStreamProtocol protocol;
        std::string url;
        std::string status;
        std::optional<std::string> hint;
    } cases[] = {
        {ExampleStreamProtocol::rtmp, "   ", "Ready to start stream", rtmpHint},
        {ExampleStreamProtocol::webrtc, defaultUrl(ExampleStreamProtocol::webrtc), "", webrtcHint},
        {ExampleStreamProtocol::rtmp, "rtmp://YOUR_HOST/live", "", rtmpHint},
        {ExampleStreamProtocol::rtmp, "rtmp://your_host/live", "Ready", std::nullopt},
        {ExampleStreamProtocol::rtmp, own, "Local RTMP server NOT REACHABLE at host", rtmpHint},
        {ExampleStreamProtocol::rtmp, own, "Please Replace the address", rtmpHint},
        {ExampleStreamProtocol::rtmp, own, "Address REQUIRED", rtmpHint},
        {ExampleStreamProtocol::rtmp, own, "Streaming", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localStreamSetupHint(c.protocol, c.url, c.status), c.hint) << c.url << " / " << c.status;
        StreamScreenInputs in;
        in.protocol = c.protocol;
        in.streamUrl = c.url;
        in.streamStatus = c.status;
        EXPECT_EQ(streamSetupHint(in), std::nullopt); // server mode off
        in.cloudServerEnabled = true;
        EXPECT_EQ(streamSetupHint(in), c.hint);
    }
    EXPECT_NE(localStreamSetupHint(ExampleStreamProtocol::srt, "", "")->find("printed SRT ffplay"), std::string::npos);

    EXPECT_TRUE(shouldFocusStreamUrlTemplate(" rtmp://<computer-ip>:1935/live ", false));
    EXPECT_FALSE(shouldFocusStreamUrlTemplate("rtmp://<computer-ip>:1935/live", true));
    EXPECT_FALSE(shouldFocusStreamUrlTemplate("rtmp://<COMPUTER-IP>:1935/live", false));
}

TEST(StreamStateTest, ActiveStartingDisabledAndWifiFollowTheirInputs)
{
    struct Case {
        bool requested;
        bool startedAt;
        bool pending;
        bool connected;
        bool wifi;
        bool active, starting, disabled, wifiNotice;
    } cases[] = {
        {false, false, false, false, false, false, false, true, false}, // no glasses: disabled, no Wi-Fi notice
        {false, false, false, true, false, false, false, true, true},   // glasses without Wi-Fi
        {false, false, false, true, true, false, false, false, false},  // ready
        {false, false, true, true, true, false, true, true, false},     // starting
        {false, true, true, true, false, true, false, false, false},    // start time alone makes it active
        {true, false, false, false, false, true, false, false, false},  // active without glasses: stop stays enabled
    };
    for (const auto& c : cases) {
        StreamScreenInputs in;
        in.streamRequested = c.requested;
        if (c.startedAt)
            in.streamStartedAt = 1'700'000'000'000;
        in.streamStartPending = c.pending;
        in.glassesConnected = c.connected;
        in.glassesWifiConnected = c.wifi;
        SCOPED_TRACE(::testing::Message() << c.requested << c.startedAt << c.pending << c.connected << c.wifi);
        EXPECT_EQ(streamActive(in), c.active);
        EXPECT_EQ(streamStarting(in), c.starting);
        EXPECT_EQ(streamButtonDisabled(in), c.disabled);
        EXPECT_EQ(wifiRequired(in), c.wifiNotice);
    }
}

TEST(StreamStateTest, PreviewSurfaceAndButtonTitleTakeTheFirstRowThatApplies)
{
    using S = StreamPreviewSurface;
    struct Case {
        bool server;
        ExampleStreamProtocol protocol;
        bool requested, pending, ready, connected, wifi;
        S surface;
        const char* badge;
        const char* detail;
        bool busy;
        const char* title;
    } cases[] = {
        {false, ExampleStreamProtocol::webrtc, true, false, false, true, true, S::phoneReceiver, "STARTING",
         "Starting phone preview", false, "End stream"},
        {false, ExampleStreamProtocol::webrtc, true, false, true, true, false, S::phoneReceiver, "LIVE", "", false,
         "End stream"},
        // The glasses' link went while their pictures go on over Wi-Fi: the picture stays, the badge tells the link.
        {false, ExampleStreamProtocol::webrtc, true, false, true, false, false, S::phoneReceiver, "OFFLINE",
         "Glasses disconnected \u00b7 picture still arriving over Wi-Fi", false, "End stream"},
        {false, ExampleStreamProtocol::webrtc, true, false, false, false, true, S::phoneReceiver, "OFFLINE",
         "Glasses disconnected \u00b7 no picture yet", false, "End stream"},
        {true, ExampleStreamProtocol::srt, true, false, true, true, true, S::hlsPage, "LIVE", "", false, "End stream"},
        {true, ExampleStreamProtocol::webrtc, true, false, true, true, true, S::webrtcPage, "LIVE", "", false,
         "End stream"},
        {true, ExampleStreamProtocol::rtmp, true, false, false, true, true, S::placeholder, "STARTING",
         "Waiting for preview", true, "End stream"},
        {true, ExampleStreamProtocol::rtmp, false, true, false, true, true, S::placeholder, "STARTING",
         "Waiting for preview", true, "Starting stream..."},
        // Glasses without Wi-Fi are not ready to stream, whatever the destination.
        {true, ExampleStreamProtocol::rtmp, false, false, false, true, false, S::placeholder, "NO WI-FI",
         "Connect glasses to Wi-Fi to stream", false, "Connect glasses to Wi-Fi"},
        {false, ExampleStreamProtocol::webrtc, false, false, false, false, false, S::placeholder, "OFFLINE",
         "Connect glasses to stream", false, "Connect glasses first"},
        {false, ExampleStreamProtocol::webrtc, false, false, false, true, true, S::placeholder, "READY",
         "Ready \u00b7 phone receiver starts on stream", false, "Start stream"},
    };
    for (const auto& c : cases) {
        StreamScreenInputs in;
        in.cloudServerEnabled = c.server;
        in.protocol = c.protocol;
        in.streamUrl = c.protocol == ExampleStreamProtocol::srt    ? "srt://192.168.1.5:8890?streamid=publish:cam"
                       : c.protocol == ExampleStreamProtocol::rtmp ? "rtmp://192.168.1.5:1935/live/cam"
                                                                   : "http://192.168.1.5:8889/cam/whip";
        in.streamRequested = c.requested;
        in.streamStartPending = c.pending;
        in.streamPreviewReady = c.ready;
        in.glassesConnected = c.connected;
        in.glassesWifiConnected = c.wifi;
        auto look = streamPreviewLook(in);
        SCOPED_TRACE(c.title);
        EXPECT_EQ(look.surface, c.surface);
        EXPECT_EQ(look.badge, c.badge);
        EXPECT_EQ(look.detail, c.detail);
        EXPECT_EQ(look.busy, c.busy);
        EXPECT_EQ(streamButtonTitle(in), c.title);
    }
    // Ready for a server stream: the line says what the address field holds, never asks for an address beside one.
    // An address a start would refuse, a template above all, is not called ready by the badge or the status line,
    // which say what the start would; a scheme in capitals is an address all the same (RFC 3986 3.1).
    const std::string replace = "Replace <computer-ip> with the matching publish URL printed by local demo cloud.";
    const struct {
        const char* typed;
        const char* badge;
        std::string detail;
        std::string line;
    } typedAddresses[] = {
        {"", "READY", "Ready \u00b7 enter stream URL", "Ready to start stream"},
        {"   ", "READY", "Ready \u00b7 enter stream URL", "Ready to start stream"},
        {"rtmp://<computer-ip>:1935/live/vorlen-live", "NOT STARTED", replace, replace},
        {"srt://<computer-ip>:8890?streamid=publish:vorlen-live", "NOT STARTED", replace, replace},
        {"http://<computer-ip>:8889/vorlen-live/whip", "NOT STARTED", replace, replace},
        {"srt://YOUR_HOST:8890", "NOT STARTED", "Replace the placeholder stream URL before starting.",
         "Replace the placeholder stream URL before starting."},
        {"rtmp://192.168.1.5/live", "NOT STARTED",
         "RTMP URL must include an app and stream key, for example rtmp://<computer-ip>:1935/live/vorlen-live.",
         "RTMP URL must include an app and stream key, for example rtmp://<computer-ip>:1935/live/vorlen-live."},
        {" http://127.0.0.1:19351/whip ", "READY", "Ready \u00b7 streams to http://127.0.0.1:19351/whip",
         "Ready to start stream"},
        {"rtmp://127.0.0.1:19350/live/test", "READY", "Ready \u00b7 streams to rtmp://127.0.0.1:19350/live/test",
         "Ready to start stream"},
        {"RTMP://127.0.0.1:19350/live/test", "READY", "Ready \u00b7 streams to rtmp://127.0.0.1:19350/live/test",
         "Ready to start stream"},
    };
    for (const auto& t : typedAddresses) {
        StreamScreenInputs ready;
        ready.cloudServerEnabled = true;
        ready.protocol = ExampleStreamProtocol::webrtc;
        ready.streamUrl = t.typed;
        ready.streamStatus = "Ready to start stream";
        ready.glassesConnected = ready.glassesWifiConnected = true;
        const auto look = streamPreviewLook(ready);
        SCOPED_TRACE(t.typed);
        EXPECT_EQ(look.badge, t.badge);
        EXPECT_EQ(look.detail, t.detail);
        EXPECT_EQ(streamStatusLine(ready), t.line);
        EXPECT_EQ(streamButtonTitle(ready), "Start stream");
    }
    // The phone's receiver needs no address: the template in the server's box says nothing of it.
    StreamScreenInputs direct;
    direct.streamUrl = "http://<computer-ip>:8889/vorlen-live/whip";
    direct.streamStatus = "Ready to stream WebRTC to this phone";
    direct.glassesConnected = direct.glassesWifiConnected = true;
    EXPECT_EQ(streamPreviewLook(direct).badge, "READY");
    EXPECT_EQ(streamStatusLine(direct), "Ready to stream WebRTC to this phone");
    // Glasses that have no Wi-Fi to join and cannot stream are told so, and never sent to the System tab; so are such
    // glasses saved or picked while away: connecting them would not let them stream.
    for (const auto& [connected, wifi] : {std::pair{true, false}, std::pair{true, true}, std::pair{false, false}}) {
        SCOPED_TRACE(connected ? "connected" : "away");
        StreamScreenInputs other;
        other.glassesConnected = connected;
        other.glassesWifiConnected = wifi;
        other.glassesCanStream = false;
        const auto look = streamPreviewLook(other);
        EXPECT_EQ(look.badge, "UNAVAILABLE");
        EXPECT_EQ(look.detail, "These glasses cannot stream");
        EXPECT_EQ(streamButtonTitle(other), "Streaming needs camera glasses");
        EXPECT_FALSE(wifiRequired(other));
        EXPECT_TRUE(streamButtonDisabled(other));
    }
    // A server stream whose address gives no preview stays busy.
    StreamScreenInputs noPreview;
    noPreview.cloudServerEnabled = noPreview.streamRequested = noPreview.streamPreviewReady = true;
    noPreview.protocol = ExampleStreamProtocol::rtmp;
    noPreview.streamUrl = "rtmp://live.example.com/app/key";
    EXPECT_EQ(streamPreviewLook(noPreview).badge, "STARTING");
    // ... until the view model says why there is none; the card then waits no more.
    noPreview.streamPreviewReady = false;
    noPreview.streamPreviewUnavailable = "no preview for this server";
    const auto told = streamPreviewLook(noPreview);
    EXPECT_EQ(told.badge, "NO PREVIEW");
    // Alone on the card, the reason reads as a sentence.
    EXPECT_EQ(told.detail, "No preview for this server");
    EXPECT_FALSE(told.busy);

    // A direct stream whose pictures stopped is no longer live, and says why over the last picture.
    StreamScreenInputs stalled;
    stalled.streamRequested = true;
    stalled.glassesConnected = stalled.glassesWifiConnected = true;
    stalled.directStreamPictureLost = "No picture from the glasses for 5 s";
    const auto lost = streamPreviewLook(stalled);
    EXPECT_EQ(lost.surface, StreamPreviewSurface::phoneReceiver);
    EXPECT_EQ(lost.badge, "NO PICTURE");
    EXPECT_EQ(lost.detail, "No picture from the glasses for 5 s");
    EXPECT_EQ(streamButtonTitle(stalled), "End stream");
    // ... and beside the lost link as well.
    stalled.glassesConnected = false;
    EXPECT_EQ(streamPreviewLook(stalled).badge, "OFFLINE");
    EXPECT_EQ(streamPreviewLook(stalled).detail, "Glasses disconnected \u00b7 No picture from the glasses for 5 s");
    EXPECT_EQ(streamButtonTitle(stalled), "End stream");

    // A start just refused is not "READY" in either mode: the card says why, and the button starts again.
    for (bool server : {true, false}) {
        StreamScreenInputs refused;
        refused.cloudServerEnabled = server;
        refused.glassesConnected = refused.glassesWifiConnected = true;
        refused.streamStartRefusal = "Could not publish to WHIP endpoint 192.168.1.5:8889: HTTP 200";
        const auto look = streamPreviewLook(refused);
        EXPECT_EQ(look.surface, StreamPreviewSurface::placeholder);
        EXPECT_EQ(look.badge, "NOT STARTED");
        EXPECT_EQ(look.detail, "Could not publish to WHIP endpoint 192.168.1.5:8889: HTTP 200");
        EXPECT_FALSE(look.busy);
        EXPECT_EQ(streamButtonTitle(refused), "Start stream");
        // Glasses gone since say so first.
        refused.glassesConnected = false;
        EXPECT_EQ(streamPreviewLook(refused).badge, "OFFLINE");
    }

    // A stream ended on the tab while the glasses were away is no "OFFLINE" or "READY" tab until they confirm its stop.
    for (bool server : {true, false}) {
        StreamScreenInputs owed;
        owed.cloudServerEnabled = server;
        owed.streamStopOwed = "Glasses disconnected \u00b7 the stop is sent when they reconnect";
        EXPECT_EQ(streamPreviewLook(owed).badge, "STOP PENDING");
        EXPECT_EQ(streamPreviewLook(owed).detail, *owed.streamStopOwed);
        EXPECT_EQ(streamButtonTitle(owed), "Connect glasses first");
        owed.glassesConnected = owed.glassesWifiConnected = true;
        owed.streamStopOwed = "Ending the stream on the glasses";
        EXPECT_EQ(streamPreviewLook(owed).badge, "STOP PENDING");
        EXPECT_EQ(streamPreviewLook(owed).detail, "Ending the stream on the glasses");
        // A stream that runs again is shown as it runs.
        owed.streamRequested = true;
        EXPECT_NE(streamPreviewLook(owed).badge, "STOP PENDING");
    }

    // Glasses unpaired before their stop could be sent are no "OFFLINE" tab either: nothing is pending, yet the stream
    // may run on.
    for (bool server : {true, false}) {
        StreamScreenInputs unsent;
        unsent.cloudServerEnabled = server;
        unsent.streamStopUnsent = "Unpaired before the stop could be sent";
        EXPECT_EQ(streamPreviewLook(unsent).badge, "NOT STOPPED");
        EXPECT_EQ(streamPreviewLook(unsent).detail, "Unpaired before the stop could be sent");
        EXPECT_EQ(streamButtonTitle(unsent), "Connect glasses first");
        unsent.streamStopOwed = "Glasses disconnected \u00b7 the stop is sent when they reconnect";
        EXPECT_EQ(streamPreviewLook(unsent).badge, "STOP PENDING") << "a stop owed anew comes first";
    }

    // A stream a setting change ended: the card says why beside its ready badge, in either mode; a stream that runs
    // again, or glasses gone since, are shown as they are.
    for (bool server : {true, false}) {
        StreamScreenInputs ended;
        ended.cloudServerEnabled = server;
        ended.streamUrl = "rtmp://192.168.1.20:1935/live/cam";
        ended.glassesConnected = ended.glassesWifiConnected = true;
        ended.streamEndedForChange = "Stream ended to change its protocol.";
        EXPECT_EQ(streamPreviewLook(ended).badge, "READY");
        EXPECT_EQ(streamPreviewLook(ended).detail, "Stream ended to change its protocol.");
        EXPECT_EQ(streamButtonTitle(ended), "Start stream");
        auto again = ended;
        again.streamRequested = true;
        EXPECT_NE(streamPreviewLook(again).detail, *ended.streamEndedForChange);
        auto away = ended;
        away.glassesConnected = false;
        EXPECT_EQ(streamPreviewLook(away).badge, "OFFLINE");
        // Ended to go to a server whose box holds the template: the card says both, and not that it is ready.
        auto toTemplate = ended;
        toTemplate.streamUrl = "http://<computer-ip>:8889/vorlen-live/whip";
        EXPECT_EQ(streamPreviewLook(toTemplate).badge, server ? "NOT STARTED" : "READY");
        EXPECT_EQ(streamPreviewLook(toTemplate).detail,
                  server ? "Stream ended to change its protocol. Replace <computer-ip> with the matching publish URL "
                           "printed by local demo cloud."
                         : "Stream ended to change its protocol.");
    }
}

// The config card waits for the glasses' status only while one can come: a start under way or a stream that has
// not reported yet. Otherwise it says what is known: the config reported last, or that no stream runs or can run.
// The status line keeps the view model's words, except an idle "ready" that the header beside it contradicts: it then
// says what a start would be refused with.
TEST(StreamStateTest, StatusLineNeverSaysReadyWhenNoStartCanGo)
{
    const std::string noWifi = "Connect the glasses to Wi-Fi from the System tab before you start streaming.";
    struct Case {
        const char* name;
        const char* status;
        bool connected, wifi, canStream, requested, pending;
        std::string line;
    } cases[] = {
        {"ready", "Ready to start stream", true, true, true, false, false, "Ready to start stream"},
        {"wifiForgotten", "Ready to start stream", true, false, true, false, false, noWifi},
        {"wifiForgottenDirect", "Ready to stream WebRTC to this phone", true, false, true, false, false, noWifi},
        {"noGlasses", "Ready to start stream", false, false, true, false, false,
         "Connect glasses first to start streaming."},
        {"cannotStream", "Ready to start stream", true, true, false, false, false, "These glasses cannot stream"},
        {"cannotStreamAway", "Ready to start stream", false, false, false, false, false, "These glasses cannot stream"},
        // Another word of the view model stays, and so does every line of a stream that runs or starts.
        {"failureKept", "Stream failed: Could not connect", true, false, true, false, false,
         "Stream failed: Could not connect"},
        {"running", "Ready to start stream", true, false, true, true, false, "Ready to start stream"},
        {"starting", "Starting stream", true, false, true, false, true, "Starting stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamScreenInputs in;
        in.streamStatus = c.status;
        in.glassesConnected = c.connected;
        in.glassesWifiConnected = c.wifi;
        in.glassesCanStream = c.canStream;
        in.streamRequested = c.requested;
        in.streamStartPending = c.pending;
        EXPECT_EQ(streamStatusLine(in), c.line);
    }
}

TEST(StreamStateTest, ConfigCardWaitsOnlyWhileAStatusCanCome)
{
    const std::string waiting = "Waiting for stream status from the glasses";
    const std::string cannot = "These glasses cannot stream";
    const StreamResolvedConfig reported{StreamTransport::whip, std::nullopt, std::nullopt};
    struct Case {
        const char* what;
        bool connected, canStream, pending, requested, startedAt, hasConfig;
        std::string summary;
        bool note;
        // The one row's value while no config came; none: the reported config's rows.
        const char* row;
        // The kit card's uptime line; none: a stream's time.
        const char* uptime;
    } cases[] = {
        // Nothing ever paired, or glasses away: no stream runs, and no uptime is counted.
        {"no glasses", false, true, false, false, false, false, "No stream running", false, "No glasses connected",
         "no uptime: no glasses connected"},
        {"camera glasses idle", true, true, false, false, false, false, "No stream running", false, "No stream running",
         "no uptime: no stream running"},
        {"start under way", true, true, true, false, false, false, waiting, false, "No resolved config received yet",
         nullptr},
        {"stream without status", true, true, false, true, false, false, waiting, false,
         "No resolved config received yet", nullptr},
        {"stream timed from its start", true, true, false, false, true, false, waiting, false,
         "No resolved config received yet", nullptr},
        {"stream with its config", true, true, false, true, true, true, "WHIP", false, nullptr, nullptr},
        {"ended, its config kept", true, true, false, false, false, true, "WHIP", false, nullptr,
         "no uptime: no stream running"},
        {"glasses that cannot stream", true, false, false, false, false, false, cannot, true, cannot.c_str(),
         "no uptime: these glasses cannot stream"},
        // Said of the glasses in hand: saved or picked ones away cannot stream once connected either.
        {"glasses that cannot stream, away", false, false, false, false, false, false, cannot, true, cannot.c_str(),
         "no uptime: these glasses cannot stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamScreenInputs in;
        in.glassesConnected = in.glassesWifiConnected = c.connected;
        in.glassesCanStream = c.canStream;
        in.streamStartPending = c.pending;
        in.streamRequested = c.requested;
        if (c.startedAt)
            in.streamStartedAt = 1'700'000'000'000;
        const auto config = c.hasConfig ? std::optional(reported) : std::nullopt;
        EXPECT_EQ(streamConfigCardSummary(in, config), c.summary);
        const auto note = streamSettingsNote(in);
        EXPECT_EQ(note.has_value(), c.note);
        if (note) {
            EXPECT_NE(note->find(cannot), std::string::npos) << *note;
        }
        for (bool server : {false, true}) {
            in.cloudServerEnabled = server;
            EXPECT_EQ(streamConfigCardSummary(in, config), c.summary) << "server " << server;
            if (c.row)
                EXPECT_EQ(streamConfigCardRows(in, config), (std::vector<ResolvedStreamConfigRow>{{"Status", c.row}}));
            else
                EXPECT_EQ(streamConfigCardRows(in, config),
                          (std::vector<ResolvedStreamConfigRow>{{"Transport", "WHIP"}}));
            const auto uptime = streamUptimeLine(in);
            if (c.uptime) {
                EXPECT_EQ(uptime, c.uptime);
            } else {
                EXPECT_EQ(uptime.rfind("uptime ", 0), 0u) << uptime;
                EXPECT_TRUE(uptime.ends_with(" \u00b7 SDK-managed stream")) << uptime;
            }
        }
    }
}

TEST(StreamStateTest, LivePreviewNeedsServerModeAnActiveStreamAndAReadyPreview)
{
    StreamScreenInputs in;
    in.protocol = ExampleStreamProtocol::webrtc;
    in.streamUrl = "http://192.168.1.5:8889/cam/whip";
    in.cloudServerEnabled = in.streamRequested = in.streamPreviewReady = true;
    EXPECT_EQ(livePreviewUrl(in), "http://192.168.1.5:8889/cam");
    for (bool StreamScreenInputs::*flag :
         {&StreamScreenInputs::cloudServerEnabled, &StreamScreenInputs::streamRequested,
          &StreamScreenInputs::streamPreviewReady}) {
        auto without = in;
        without.*flag = false;
        EXPECT_EQ(livePreviewUrl(without), std::nullopt);
    }
    in.protocol = ExampleStreamProtocol::rtmp;
    in.streamUrl = "rtmp://192.168.1.5:1935/live/cam";
    EXPECT_EQ(livePreviewUrl(in), "http://192.168.1.5:8888/live/cam/index.m3u8");
    // The scheme's case is no part of the address (RFC 3986 3.1): the preview is the one of its lower-case form.
    const std::tuple<ExampleStreamProtocol, const char*, const char*> capitalised[] = {
        {ExampleStreamProtocol::rtmp, " RTMP://192.168.1.5:1935/live/cam", "http://192.168.1.5:8888/live/cam/index.m3u8"},
        {ExampleStreamProtocol::srt, "Srt://192.168.1.5:8890?streamid=publish:cam",
         "http://192.168.1.5:8888/cam/index.m3u8"},
        {ExampleStreamProtocol::webrtc, "HTTP://192.168.1.5:8889/cam/whip", "http://192.168.1.5:8889/cam"},
    };
    for (const auto& [protocol, typed, preview] : capitalised) {
        in.protocol = protocol;
        in.streamUrl = typed;
        EXPECT_EQ(livePreviewUrl(in), std::optional<std::string>(preview)) << typed;
    }
}

TEST(StreamStateTest, ResolvedConfigSummaryRowsAndBitrates)
{
    struct Rate {
        std::int64_t bps;
        const char* label;
    } rates[] = {{999, "999 bps"},        {1000, "1 kbps"}, {999'999, "999 kbps"}, {1'000'000, "1.0 Mbps"},
                 {2'560'000, "2.6 Mbps"}, {0, "0 bps"},     {-5, "-5 bps"}};
    for (const auto& r : rates)
        EXPECT_EQ(bitrateLabel(r.bps), r.label);

    EXPECT_EQ(streamResolvedConfigSummary(std::nullopt), "Waiting for stream status from the glasses");
    EXPECT_EQ(streamResolvedConfigRows(std::nullopt),
              (std::vector<ResolvedStreamConfigRow>{{"Status", "No resolved config received yet"}}));

    StreamResolvedConfig empty;
    EXPECT_EQ(streamResolvedConfigSummary(empty), "");
    EXPECT_EQ(streamResolvedConfigRows(empty), (std::vector<ResolvedStreamConfigRow>{{"Transport", "Unknown"}}));

    StreamResolvedConfig transportOnly{StreamTransport::rtmp, std::nullopt, std::nullopt};
    EXPECT_EQ(streamResolvedConfigSummary(transportOnly), "RTMP");
    EXPECT_EQ(streamResolvedConfigRows(transportOnly).size(), 1u);

    StreamResolvedVideoConfig video;
    video.width = 1280;
    video.height = 720;
    video.captureWidth = 1920; // without a capture height
    video.bitrate = 2'500'000;
    video.fps = 30;
    StreamResolvedConfig full{StreamTransport::whip, video, StreamResolvedAudioConfig{}};
    EXPECT_EQ(streamResolvedConfigSummary(full), "WHIP \u00b7 1280x720 \u00b7 30.0 fps \u00b7 2.5 Mbps");
    EXPECT_EQ(streamResolvedConfigRows(full), (std::vector<ResolvedStreamConfigRow>{
                                                  {"Transport", "WHIP"},
                                                  {"Video", "1280 x 720"},
                                                  {"Capture", "Same as video"},
                                                  {"FPS", "30.0"},
                                                  {"Video bitrate", "2.5 Mbps"},
                                                  {"Audio bitrate", "Not reported"},
                                                  {"Sample rate", "Not reported"},
                                                  {"Echo cancellation", "Not reported"},
                                                  {"Noise suppression", "Not reported"},
                                              }));
    full.video->fps = 29.97;
    full.video->captureHeight = 1080;
    full.audio = StreamResolvedAudioConfig{64'000, 48'000, true, false};
    auto rows = streamResolvedConfigRows(full);
    EXPECT_EQ(rows[2].value, "1920 x 1080");
    EXPECT_EQ(rows[3].value, "29.97");
    EXPECT_EQ(rows[5].value, "64 kbps");
    EXPECT_EQ(rows[6].value, "48000 Hz");
    EXPECT_EQ(rows[7].value, "On");
    EXPECT_EQ(rows[8].value, "Off");
}

TEST(StreamStateTest, SdkCallHasItsFixedTextAroundTheFrameRate)
{
    const std::string expected = "#include <vorlen/sdk/VorlenBluetoothSDKAsync.hpp>\n"
                                 "#include <boost/asio/use_future.hpp>\n"
                                 "const auto now = std::chrono::system_clock::now().time_since_epoch();\n"
                                 "vorlen::StreamRequest request;\n"
                                 "request.streamUrl = streamUrl;\n"
                                 "request.streamId = \"ios-\" + std::to_string(\n"
                                 "    std::chrono::duration_cast<std::chrono::milliseconds>(now).count());\n"
                                 "request.video = vorlen::StreamVideoConfig{};\n"
                                 "request.video->fps = 15;\n"
                                 "auto started = sdk->startStream(request, boost::asio::use_future).get();\n"
                                 "std::cout << \"Stream started: \" << vorlen::rawValue(started.state()) << \"\\n\";";
    const auto call = streamSdkCall(15);
    EXPECT_EQ(call, expected);
    EXPECT_EQ(streamSdkCall(7).size(), call.size() - 1);
    EXPECT_TRUE(std::all_of(call.begin(), call.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

TEST(StreamStateTest, ScriptLiteralEscapesQuotesBackslashesControlsAndEverySlash)
{
    struct Case {
        std::string text;
        std::string literal;
    } cases[] = {
        {"http://h:8888/live/index.m3u8", R"("http:\/\/h:8888\/live\/index.m3u8")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\nnext\ttab\x01", R"("line\nnext\ttab\u0001")"},
        {"</script>", R"("<\/script>")"},
        {"caf\u00e9 \u2192", "\"caf\u00e9 \u2192\""},
        {"bad\xff", R"("")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(javascriptStringLiteral(c.text), c.literal) << c.text;
}

TEST(StreamStateTest, HlsPageCarriesTheAddressAsOneEscapedLiteralAndTheRetryRule)
{
    const std::string plain = "http://10.0.0.2:8888/live/cam/index.m3u8";
    const std::string hostile = "http://h/a\"b</script><script>alert(1)</script>/index.m3u8";
    auto page = retryingHlsHtml(plain);
    EXPECT_NE(page.find("const playlist = " + javascriptStringLiteral(plain) + ";"), std::string::npos);
    // The fixed text does not depend on the address.
    EXPECT_EQ(page.size() - javascriptStringLiteral(plain).size(),
              retryingHlsHtml(hostile).size() - javascriptStringLiteral(hostile).size());
    // A closing script tag in the address stays inside the literal.
    auto hostilePage = retryingHlsHtml(hostile);
    EXPECT_EQ(hostilePage.find("</script>"), hostilePage.rfind("</script>"));
    for (const char* part : {"<div id=\"message\">Waiting for stream...</div>", "cache: \"no-store\"", "\"preview=\"",
                             "}, 2000);", "\"Preview reconnecting...\"", "\"stalled\"",
                             "autoplay muted playsinline controls", "window.addEventListener(\"load\", start);"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
}

} // namespace
} // namespace vorlen::example
