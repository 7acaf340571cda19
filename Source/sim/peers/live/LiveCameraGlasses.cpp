#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include "vorlen/live/wire/MessageChunker.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/image/JpegEncoder.hpp"
#include "vorlen/sim/peers/TestPicture.hpp"
#include "vorlen/sim/peers/live/LiveFilePackets.hpp"
#include "vorlen/sim/peers/live/LivePeerControls.hpp"
#include "vorlen/sim/peers/live/LivePeerFirmware.hpp"
#include "vorlen/sim/peers/live/LivePeerMicrophone.hpp"
#include "vorlen/sim/peers/live/LivePeerSettings.hpp"
#include "vorlen/sim/peers/live/LivePeerVolume.hpp"
#include "vorlen/sim/peers/live/LiveStreamReach.hpp"
#include "vorlen/sim/peers/live/LiveVideoUpload.hpp"
#include "vorlen/sim/peers/live/LiveWhipOffer.hpp"

#include <algorithm>
#include <cstdint>

namespace vorlen::peers {

using nlohmann::json;
using Reply = LiveChannelPeer::Reply;
using HttpOutcome = std::variant<http::Response, http::HttpError>;

namespace {

std::string textOf(const json& message, const char* key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> authTokenOf(const json& start)
{
    auto token = textOf(start, "authToken");
    return token.empty() ? std::nullopt : std::optional(std::move(token));
}

std::int64_t numberOr(const json& settings, const char* key, std::int64_t fallback)
{
    const auto it = settings.find(key);
    return it != settings.end() && it->is_number() && it->get<std::int64_t>() > 0 ? it->get<std::int64_t>() : fallback;
}

// What real glasses tell once they stream: the transport of the publish address and the video settings they chose,
// those of the start message where it gives them.
json resolvedStreamConfig(const json& start)
{
    const auto url = textOf(start, "streamUrl");
    json config = json::object();
    if (url.rfind("rtmp://", 0) == 0)
        config["transport"] = "rtmp";
    else if (url.rfind("srt://", 0) == 0)
        config["transport"] = "srt";
    else if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0)
        config["transport"] = "whip";
    const auto it = start.find("video");
    const json asked = it != start.end() && it->is_object() ? *it : json::object();
    config["video"] = {{"width", numberOr(asked, "width", 1280)},
                       {"height", numberOr(asked, "height", 720)},
                       {"bitrate", numberOr(asked, "bitrate", numberOr(asked, "initialBitrateBps", 2'000'000))},
                       {"fps", static_cast<double>(numberOr(asked, "frameRate", 30))}};
    if (const auto audio = start.find("audio"); audio != start.end() && audio->is_object() && !audio->empty())
        config["audio"] = *audio;
    return config;
}

// The host and port of an "rtmp://" or "rtmps://" address (1935 and 443 by default); nothing for another address.
std::optional<std::pair<std::string, std::uint16_t>> rtmpServerOf(const std::string& url)
{
    return serverOf(url, {{"rtmp://", 1935}, {"rtmps://", 443}});
}

// The host and port of an "srt://" address; SRT has no default port, so one without a port names none.
std::optional<std::pair<std::string, std::uint16_t>> srtServerOf(const std::string& url)
{
    return serverOf(url, {{"srt://", 0}});
}

} // namespace

LiveCameraGlasses::LiveCameraGlasses(sim::SimWorld& world, LiveStatusReplies replies, BleUuid identifier)
    : httpSend([](http::Request request, std::function<void(std::variant<http::Response, http::HttpError>)> done) {
          http::HttpClient::shared().send(std::move(request), std::move(done));
      }),
      rtmpReach(reachRtmpServer), srtReach(reachSrtListener),
      peer_(std::make_unique<LiveChannelPeer>(world, "Vorlen_Live_A1B2", identifier)),
      alive_(std::make_shared<LiveChannelPeer*>(peer_.get()))
{
    auto& peer = *peer_;
    setPaired(false);
    // A build new enough to run streams and the correlated Wi-Fi protocol.
    peer.build = LiveChannelPeer::Build{};
    peer.streamControlVersion = 1;
    joined_ = installStatusReplies(peer, std::move(replies));
    installSettingsReplies(peer);
    installControlsReplies(peer);
    // Media volume, gallery mode and firmware-update answers; the gallery report below is this peer's own.
    installVolumeReplies(peer);
    // The update is the glasses' own: they reach the network as for an upload.
    installFirmwareReplies(
        peer, alive_,
        [this](http::Request request, std::function<void(HttpOutcome)> done) {
            if (httpSend)
                return httpSend(std::move(request), std::move(done));
            peer_->runtime().post(
                [done = std::move(done)] { done(http::HttpError(http::ErrorKind::cannotConnect, "no network")); });
        },
        [this](const std::string& version) {
            // The system restarts on its new image at once, and what it streamed ends with it.
            endStreamAtRestart();
            if (onFirmwareInstalled)
                onFirmwareInstalled(version);
        },
        [this] { endRecordingAtRestart(); },
        [this] {
            if (onRestarted)
                onRestarted();
        });
    // Glasses that leave Wi-Fi lose the stream they send over it: its end follows the Wi-Fi report.
    for (const char* type : {"forget_wifi", "set_wifi_credentials"})
        if (auto inner = peer.responders[type])
            peer.responders[type] = [this, inner = std::move(inner)](const json& m) {
                auto out = inner(m);
                if (!joined_->ssid)
                    if (auto ended = endStream("The glasses left Wi-Fi"))
                        out.push_back({std::move(*ended)});
                return out;
            };
    // While the gallery is served here, the hotspot's gateway is where it is served.
    for (const char* type : {"set_hotspot_state", "request_hotspot_status"})
        if (auto inner = peer.responders[type])
            peer.responders[type] = [this, inner = std::move(inner)](const json& m) {
                auto out = inner(m);
                for (auto& reply : out)
                    if (gallery_ && reply.message.contains("hotspot_gateway_ip"))
                        reply.message["hotspot_gateway_ip"] = "127.0.0.1";
                return out;
            };
    tone_ = std::make_unique<MicrophoneTone>(peer.runtime());
    installMicrophoneReplies(peer, *tone_);
    auto& r = peer.responders;
    // Real glasses report their battery on their own once the phone is ready, and their classic audio link: these stand
    // for glasses paired as the phone's audio output, which plays what the app plays to them. Secure-pairing firmware
    // also reports its pairing then: the phone that connected while the pairing window was open is bonded and
    // committed as the owner.
    r["phone_ready"] = [this](const json&) -> std::vector<Reply> {
        const bool hadBond = hadBond_;
        setPaired(true);
        return {{{{"type", "battery_status"}, {"percent", batteryLevel}, {"charging", false}}},
                {{{"type", "classic_link"}, {"a2dp", true}, {"hfp", true}}},
                {pairingInfo(hadBond)}};
    };
    // Told to forget the phone, the glasses open their pairing window again; nothing is answered.
    r["unpair"] = [this](const json&) -> std::vector<Reply> {
        setPaired(false);
        return {};
    };
    // The phone's hello and its selection of the glasses are answered with the pairing as it stands.
    r["phone_hello"] = [this](const json&) -> std::vector<Reply> { return {{pairingInfo(hadBond_)}}; };
    r["pair_select"] = [this](const json&) -> std::vector<Reply> { return {{pairingInfo(hadBond_)}}; };
    r["take_photo"] = [this](const json& m) -> std::vector<Reply> {
        const auto imgId = textOf(m, "bleImgId");
        const auto requestId = textOf(m, "requestId");
        photosTaken_.push_back(requestId);
        // A photo to be saved, with nowhere to upload it and no Bluetooth transfer asked for, stays in the glasses'
        // gallery; the answer says it was taken, and when.
        const auto save = m.find("save");
        const bool saved = save != m.end() && save->is_boolean() && save->get<bool>();
        if (saved && textOf(m, "webhookUrl").empty() && textOf(m, "transferMethod") != "ble") {
            if (gallery_)
                if (auto jpeg = image::encodeJpeg(quadrants(photoWidth, photoHeight), 0.85))
                    gallery_->save(requestId, std::move(*jpeg));
            return {{{{"type", "photo_response"},
                      {"state", "success"},
                      {"success", true},
                      {"requestId", requestId},
                      {"uploadUrl", ""},
                      {"timestamp", Clock::wallMillis()}}}};
        }
        std::vector<Reply> out = {{{{"type", "ble_photo_ready"},
                                    {"bleImgId", imgId},
                                    {"requestId", requestId},
                                    {"compressionDurationMs", 40},
                                    {"thumbnail", false}}}};
        const auto photo = avifPhotoWithImu(photoWidth, photoHeight, R"({"accel":[0.0,0.25,9.81]})", true);
        for (auto& frame : filePacketFrames(imgId + ".avif", photo, {.fileType = 0x31, .packSize = 400}))
            out.push_back({json(), LiveChannelPeer::Form::frameBigEndian, std::move(frame)});
        return out;
    };
    // The camera is warmed up for the request's time and reported ready under its request id; a later warm-up takes
    // its place.
    r["camera_warm_up"] = [this](const json& m) -> std::vector<Reply> {
        const auto requestId = textOf(m, "requestId");
        const auto durationMs = numberOr(m, "durationMs", 15000);
        warmUp_ = requestId;
        const auto number = ++warmUpNumber_;
        postDelayed(std::chrono::milliseconds(durationMs),
                    [this, alive = std::weak_ptr<LiveChannelPeer*>(alive_), number] {
                        if (alive.lock() && warmUpNumber_ == number)
                            warmUp_.reset();
                    });
        return {{{{"type", "camera_status"}, {"requestId", requestId}, {"state", "ready"}}}};
    };
    // The stop of the warm-up that runs lets the camera cool down; one naming another warm-up leaves it. Only the
    // acknowledgement answers it.
    r["camera_warm_up_stop"] = [this](const json& m) -> std::vector<Reply> {
        if (warmUp_ && *warmUp_ == textOf(m, "requestId")) {
            warmUp_.reset();
            ++warmUpNumber_;
        }
        return {};
    };
    r["start_video_recording"] = [this](const json& m) -> std::vector<Reply> {
        const auto requestId = textOf(m, "requestId");
        if (recording_)
            return {{{{"type", "video_recording_status"},
                      {"requestId", requestId},
                      {"success", false},
                      {"status", "camera_busy"},
                      {"details", "The glasses are already recording."}}}};
        const auto minutes = std::max<std::int64_t>(1, numberOr(m, "maxRecordingTimeMinutes", 1));
        // A recording that ended at its longest time and was never stopped stays in the gallery only.
        ended_.reset();
        resumeRecording({requestId, Clock::wallMillis(), minutes});
        return {{{{"type", "video_recording_status"},
                  {"requestId", requestId},
                  {"success", true},
                  {"status", "recording_started"}}}};
    };
    // Asked whether they record, the glasses tell of the one recording they hold, whichever request began it, and how
    // long it has run: a phone that lost track of it across a disconnection or a restart finds it again.
    r["get_video_recording_status"] = [this](const json& m) -> std::vector<Reply> {
        json data = {{"recording", recording_.has_value()}};
        if (recording_)
            data["duration_ms"] =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - recordingSince_).count();
        return {{{{"type", "video_recording_status"},
                  {"requestId", textOf(m, "requestId")},
                  {"success", true},
                  {"status", "recording_status"},
                  {"data", std::move(data)}}}};
    };
    // The stop is answered at once; the upload it names follows, and its report after it.
    r["stop_video_recording"] = [this](const json& m) -> std::vector<Reply> {
        const auto requestId = textOf(m, "requestId");
        // A stop names the recording by the id it was started with; another id stops nothing, and the recording runs
        // on.
        if (recording_ && *recording_ != requestId)
            return {{{{"type", "video_recording_status"},
                      {"requestId", requestId},
                      {"success", false},
                      {"status", "request_id_mismatch"},
                      {"details", "The glasses are recording under another request id."}}}};
        // A recording that ended at its longest time is stopped and uploaded as a running one is, once.
        const bool endedOne = !recording_ && ended_ && ended_->requestId == requestId;
        // Nothing recording and nothing kept under that id: a failure in words, and nothing to upload.
        if (!recording_ && !endedOne)
            return {{{{"type", "video_recording_status"},
                      {"requestId", requestId},
                      {"success", false},
                      {"status", "not_recording"},
                      {"details", "The glasses are not recording."}}}};
        const auto durationMs =
            endedOne ? ended_->durationMs
                     : std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - recordingSince_).count();
        ended_.reset();
        endRecording();
        const auto url = textOf(m, "webhookUrl");
        if (!url.empty() && httpSend) {
            const auto token = textOf(m, "authToken");
            auto request = videoUploadRequest(url, requestId, token.empty() ? std::nullopt : std::optional(token),
                                              recordedVideo());
            auto report = [alive = std::weak_ptr<LiveChannelPeer*>(alive_),
                           requestId](std::variant<http::Response, http::HttpError> outcome) {
                // The stop's answers leave 5 ms apart on the loop's clock, and an upload over real sockets can end
                // before they have: the report waits until they are out, so it always follows them, as on real glasses.
                postDelayed(std::chrono::milliseconds(100), [alive, requestId, outcome = std::move(outcome)] {
                    const auto peer = alive.lock();
                    if (!peer)
                        return;
                    // A server's long answer or address makes a report longer than one notification: it goes in
                    // chunks.
                    auto report = videoUploadReport(requestId, outcome);
                    const bool chunked = live::MessageChunker::needsChunking(report.dump());
                    (*peer)->sendMessage(std::move(report), chunked ? LiveChannelPeer::Form::chunks
                                                                    : LiveChannelPeer::Form::frameBigEndian);
                });
            };
            // Off Wi-Fi the glasses reach no server: the upload fails as one that cannot connect does.
            if (joined_->ssid)
                httpSend(std::move(request), std::move(report));
            else
                peer_->runtime().post([report = std::move(report)] {
                    report(http::HttpError(http::ErrorKind::cannotConnect, "The glasses are not on Wi-Fi"));
                });
        }
        return {{stoppedStatus(requestId, durationMs)}};
    };
    r["query_gallery_status"] = [this](const json&) -> std::vector<Reply> {
        return {{{{"type", "gallery_status"},
                  {"photos", galleryPhotos},
                  {"videos", galleryVideos},
                  {"total", galleryPhotos + galleryVideos},
                  {"total_size", 4'200'000},
                  {"has_content", galleryPhotos + galleryVideos > 0},
                  {"cameraBusy", false}}}};
    };
    r["start_stream"] = [this](const json& m) -> std::vector<Reply> {
        // A start replaces the stream that runs: its session and connection end first.
        endWhipSession();
        streamLink_.reset();
        streamId_ = textOf(m, "streamId");
        const json initializing = {{"type", "stream_status"}, {"status", "initializing"}, {"streamId", streamId_}};
        const auto url = textOf(m, "streamUrl");
        // Only the host and port go into a report: the address's path and query may hold a stream key.
        const auto named = [](const std::pair<std::string, std::uint16_t>& server) {
            return server.first + ":" + std::to_string(server.second);
        };
        if (const auto rtmpServer = rtmpServerOf(url); rtmpServer && rtmpReach) {
            // The glasses publish over the connection they reached: they hold it until the stream ends, and a server
            // that closes it ends the stream.
            streamLink_ = rtmpReach(
                rtmpServer->first, rtmpServer->second,
                [settle = settleStart(m), server = named(*rtmpServer)](std::optional<std::string> failure) {
                    if (failure)
                        settle("Could not connect to RTMP server " + server + ": " + *failure, std::nullopt);
                    else
                        settle(std::nullopt, std::nullopt);
                },
                [this, alive = std::weak_ptr<LiveChannelPeer*>(alive_), id = streamId_](std::string reason) {
                    if (!alive.lock() || streamId_ != id)
                        return;
                    if (auto ended = endStream(std::move(reason)))
                        peer_->sendMessage(std::move(*ended), LiveChannelPeer::Form::frameBigEndian);
                });
            return {{initializing}};
        }
        if (const auto srtServer = srtServerOf(url); srtServer && srtReach) {
            auto settle = settleStart(m);
            if (srtServer->second == 0) {
                settle("Could not connect to SRT listener " + srtServer->first + ": The address names no port",
                       std::nullopt);
                return {{initializing}};
            }
            streamLink_ = srtReach(
                srtServer->first, srtServer->second,
                [settle, server = named(*srtServer)](std::optional<std::string> failure) {
                    if (failure)
                        settle("Could not connect to SRT listener " + server + ": " + *failure, std::nullopt);
                    else
                        settle(std::nullopt, std::nullopt);
                },
                [](std::string) {});
            return {{initializing}};
        }
        if (const auto whipServer = whipServerOf(url); whipServer && offersWhip && httpSend) {
            httpSend(whipOfferRequest(url, authTokenOf(m)),
                     [settle = settleStart(m), url, server = named(*whipServer)](HttpOutcome outcome) {
                         auto answer = whipAnswerOf(url, outcome);
                         if (const auto* failure = std::get_if<std::string>(&answer))
                             settle("Could not publish to WHIP endpoint " + server + ": " + *failure, std::nullopt);
                         else
                             settle(std::nullopt, std::get<WhipSession>(answer).location);
                     });
            return {{initializing}};
        }
        if (const auto whipServer = whipServerOf(url); whipServer && !offersWhip && publishWhip) {
            publishWhip(m, [settle = settleStart(m), server = named(*whipServer)](std::optional<std::string> failure) {
                if (failure)
                    settle("Could not publish to WHIP endpoint " + server + ": " + *failure, std::nullopt);
                else
                    settle(std::nullopt, std::nullopt);
            });
            return {{initializing}};
        }
        if (onStreamStart)
            onStreamStart(m);
        return {{initializing}, {streamingStatus(m)}};
    };
    r["keep_stream_alive"] = [](const json& m) -> std::vector<Reply> {
        return {{{{"type", "keep_alive_ack"}, {"streamId", textOf(m, "streamId")}, {"ackId", textOf(m, "ackId")}}}};
    };
    r["stop_stream"] = [this](const json&) -> std::vector<Reply> {
        const auto stopped = streamId_;
        streamId_.clear();
        streamLink_.reset();
        endWhipSession();
        if (onStreamStop)
            onStreamStop();
        return {{{{"type", "stream_status"}, {"status", "stopped"}, {"streamId", stopped}}}};
    };
}

std::function<void(std::optional<std::string>, std::optional<std::string>)>
LiveCameraGlasses::settleStart(const nlohmann::json& start)
{
    return [this, alive = std::weak_ptr<LiveChannelPeer*>(alive_), start](std::optional<std::string> failure,
                                                                          std::optional<std::string> session) {
        // A refused connect on this machine ends before the start's own answer ("initializing") has left, 5 ms after
        // the write: the verdict waits until it is out, so it always follows it, as on real glasses.
        postDelayed(std::chrono::milliseconds(100), [this, alive, start, failure, session] {
            const auto peer = alive.lock();
            if (!peer)
                return;
            // A newer start or a stop made this one moot; a session it opened is ended, not left to the server.
            if (textOf(start, "streamId") != streamId_) {
                if (session && httpSend)
                    httpSend(whipSessionEndRequest(*session, authTokenOf(start)), [](HttpOutcome) {});
                return;
            }
            if (failure) {
                (*peer)->sendMessage({{"type", "stream_status"},
                                      {"status", "error"},
                                      {"streamId", streamId_},
                                      {"errorDetails", *failure}},
                                     LiveChannelPeer::Form::frameBigEndian);
                streamId_.clear();
                streamLink_.reset();
                return;
            }
            if (session)
                whipSession_ = WhipSessionHeld{*session, authTokenOf(start)};
            if (onStreamStart)
                onStreamStart(start);
            (*peer)->sendMessage(streamingStatus(start), LiveChannelPeer::Form::frameBigEndian);
        });
    };
}

void LiveCameraGlasses::endStreamAtRestart()
{
    if (auto ended = endStream("The glasses restarted to install a system update"))
        peer_->sendMessage(std::move(*ended), LiveChannelPeer::Form::frameBigEndian);
}

std::optional<nlohmann::json> LiveCameraGlasses::endStream(std::string details)
{
    if (streamId_.empty())
        return std::nullopt;
    const auto ended = streamId_;
    streamId_.clear();
    streamLink_.reset();
    endWhipSession();
    if (onStreamStop)
        onStreamStop();
    return json{
        {"type", "stream_status"}, {"status", "error"}, {"streamId", ended}, {"errorDetails", std::move(details)}};
}

void LiveCameraGlasses::endWhipSession()
{
    if (!whipSession_)
        return;
    auto held = std::move(*whipSession_);
    whipSession_.reset();
    if (httpSend)
        httpSend(whipSessionEndRequest(held.location, held.authToken), [](HttpOutcome) {});
}

nlohmann::json LiveCameraGlasses::streamingStatus(const nlohmann::json& start) const
{
    return {{"type", "stream_status"},
            {"status", "streaming"},
            {"streamId", streamId_},
            {"resolvedConfig", resolvedStreamConfig(start)}};
}

void LiveCameraGlasses::resumeRecording(const HeldRecording& held)
{
    const auto ranMs = std::max<std::int64_t>(0, Clock::wallMillis() - held.startedAtWallMs);
    const auto longest = std::chrono::milliseconds(held.maxMinutes * 60000);
    if (std::chrono::milliseconds(ranMs) >= longest)
        return endAtLongestTime(held, false);
    recording_ = held.requestId;
    recordingSince_ = Clock::now() - std::chrono::milliseconds(ranMs);
    const auto number = ++recordingNumber_;
    // Real glasses end a recording at its longest time by themselves, whoever is connected.
    postDelayed(longest - std::chrono::milliseconds(ranMs),
                [this, alive = std::weak_ptr<LiveChannelPeer*>(alive_), number, held] {
                    if (alive.lock() && recordingNumber_ == number)
                        endAtLongestTime(held, true);
                });
    if (onRecordingChange)
        onRecordingChange(held);
}

void LiveCameraGlasses::endAtLongestTime(const HeldRecording& held, bool tellPhone)
{
    recording_.reset();
    ended_ = EndedRecording{held.requestId, held.maxMinutes * 60000};
    // Still held: a host keeps it across its restart until a stop takes it.
    if (onRecordingChange)
        onRecordingChange(held);
    // A phone that is away learns of it from its status query when it is back.
    if (!tellPhone || !peer_->isConnected())
        return;
    auto report = stoppedStatus(held.requestId, ended_->durationMs);
    report["details"] = "The recording reached its " + std::to_string(held.maxMinutes) + "-minute limit.";
    peer_->sendMessage(std::move(report), LiveChannelPeer::Form::frameBigEndian);
}

void LiveCameraGlasses::endRecordingAtRestart()
{
    if (!recording_)
        return;
    const auto ranMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - recordingSince_).count();
    ended_ = EndedRecording{*recording_, ranMs};
    recording_.reset();
    // Its longest time no longer ends it: the restart did.
    ++recordingNumber_;
}

nlohmann::json LiveCameraGlasses::stoppedStatus(const std::string& requestId, std::int64_t durationMs)
{
    return {{"type", "video_recording_status"},
            {"requestId", requestId},
            {"success", true},
            {"status", "recording_stopped"},
            {"data", {{"recording", false}, {"duration_ms", durationMs}}}};
}

std::optional<std::string> LiveCameraGlasses::endedRecording() const
{
    return ended_ ? std::optional(ended_->requestId) : std::nullopt;
}

void LiveCameraGlasses::endRecording()
{
    recording_.reset();
    // The stop cancels the longest-time end: that recording is over and has been reported.
    ++recordingNumber_;
    if (onRecordingChange)
        onRecordingChange(std::nullopt);
}

void LiveCameraGlasses::serveGallery(bool on)
{
    if (on && !gallery_)
        gallery_ = std::make_unique<LiveGallery>();
    else if (!on)
        gallery_.reset();
}

std::optional<std::uint16_t> LiveCameraGlasses::galleryPort() const
{
    return gallery_ ? std::optional(gallery_->port()) : std::nullopt;
}

void LiveCameraGlasses::setPaired(bool paired)
{
    // New glasses are found in pairing mode; once paired they leave it, as real ones do.
    peer_->advertisePairing(LivePairingBlock{.pairingMode = !paired});
    hadBond_ = hadBond_ || paired;
    ownerCommitted_ = paired;
}

nlohmann::json LiveCameraGlasses::pairingInfo(bool hadPreviousBond) const
{
    const LivePairingBlock block{};
    return {{"type", "pairing_info"},
            {"secure_pairing_capable", block.secure},
            {"protocol_version", block.protocolVersion},
            {"had_previous_bond", hadPreviousBond},
            {"classic_bond_ready", false},
            {"ownership_transfer", false},
            {"owner_committed", ownerCommitted_}};
}

} // namespace vorlen::peers
