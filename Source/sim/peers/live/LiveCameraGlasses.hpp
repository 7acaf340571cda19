#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/sim/peers/MicrophoneTone.hpp"
#include "vorlen/sim/peers/SimulatedGlasses.hpp"
#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"
#include "vorlen/sim/peers/live/LiveGallery.hpp"
#include "vorlen/sim/peers/live/LivePeerStatus.hpp"
#include "vorlen/sim/peers/live/LiveStreamReach.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vorlen::peers {

// The camera glasses as a user meets them: a build that runs streams, the status, Wi-Fi, hotspot, settings and
// control answers, media volume, gallery mode and firmware-update answers, a battery report after the ready handshake,
// a gallery, a camera warm-up reported ready, and photos taken on "take_photo" that come back over Bluetooth as an
// AVIF with the IMU reading in its Exif item. A stream start is reported streaming, with the transport and video
// settings chosen, and handed to `onStreamStart`, which publishes it (the media side is the host's: a WHIP publisher,
// say); an RTMP server must first answer the RTMP handshake, an SRT listener the caller's induction, a WHIP endpoint is
// first sent the glasses' offer (ended with a DELETE at the stop), and a server that is not there or refuses is
// reported as an error. The RTMP connection is held while they stream and closed at the stop; a server that closes it
// ends the stream, as leaving Wi-Fi does, each reported as an error. One recording runs at a time: a start while one
// runs is refused ("camera_busy"), a status query tells whether one runs, and a stop that names another request id than
// the recording's is refused
// ("request_id_mismatch"). A recording stopped with an upload address is posted there over HTTP, and the outcome
// reported as real glasses report it; off Wi-Fi the upload fails. A recording that reaches its longest time ends by
// itself: the phone, when connected, is told ("recording_stopped" under its request id), and the glasses keep it until
// a stop names it, which uploads it as the stop of a running one does; a recording stopped before then has no such end.
// A firmware update fetches the manifest and image it is pointed at over HTTP and runs to its verdict
// (LivePeerFirmware.hpp); the restart into a completed update ends a stream and a recording that run, as it ends them
// on real glasses, and drops the link until the system is back.
class LiveCameraGlasses : public SimulatedGlasses {
public:
    // identifier: as LiveGlassesPeer's.
    explicit LiveCameraGlasses(sim::SimWorld& world, LiveStatusReplies replies = {}, BleUuid identifier = {});

    std::string name() const override { return peer_->name(); }
    std::vector<PeerBase*> peripherals() override { return {peer_.get()}; }
    void setPaired(bool paired) override;
    bool microphoneOn() override { return tone_ && tone_->running(); }
    LiveChannelPeer& peer() { return *peer_; }

    int batteryLevel = 82;
    int photoWidth = 320;
    int photoHeight = 240;
    int galleryPhotos = 3;
    int galleryVideos = 1;
    // The "start_stream" message the phone wrote; and the end of the stream ("stop_stream").
    std::function<void(const nlohmann::json& start)> onStreamStart;
    std::function<void()> onStreamStop;

    // How the glasses reach an upload address: the kit's HTTP client of the main loop, off the Bluetooth link's path.
    // `done` runs on the main loop, never inside the call. A test puts its own.
    using HttpSend = std::function<void(http::Request request,
                                        std::function<void(std::variant<http::Response, http::HttpError>)> done)>;
    HttpSend httpSend;

    // How the glasses reach a stream server before they stream to it (LiveStreamReach.hpp): an RTMP server answers
    // the handshake's opening, an SRT listener a caller's induction. A test puts its own.
    ServerReach rtmpReach;
    ServerReach srtReach;
    // Whether the glasses open a WHIP endpoint's session themselves, POSTing their offer over `httpSend` before they
    // stream. A host whose publisher makes the offer clears it, so that one start is one session.
    bool offersWhip = true;
    // That host's publisher, when it tells how its offer went: given the start message, it publishes and calls `done`
    // once, on the main loop, with nothing when the endpoint took the stream, else the reason. The glasses report
    // the stream, or the failure as they report their own offer's; without it they report streaming at once.
    using PublishWhip =
        std::function<void(const nlohmann::json& start, std::function<void(std::optional<std::string> failure)> done)>;
    PublishWhip publishWhip;

    // Serves the glasses' gallery on 127.0.0.1 (or stops), as the simulated world's stand-in for their hotspot: while
    // it is served the hotspot reports 127.0.0.1 as its gateway, and the photos a capture saves on the glasses are
    // in it. Its port, while served.
    void serveGallery(bool on);
    std::optional<std::uint16_t> galleryPort() const;

    // The Wi-Fi network they are joined to, which they report when asked.
    LiveJoinedNetwork& joinedNetwork() { return *joined_; }

    // The photos the glasses took, in order: their request ids.
    const std::vector<std::string>& photosTaken() const { return photosTaken_; }
    // The request id of the warm-up that keeps the camera warm; none once it was stopped or its time ran out.
    const std::optional<std::string>& cameraWarmUp() const { return warmUp_; }
    // The request id of the recording the glasses run; none while they record nothing. A recording runs on across
    // the phone's disconnection, until it is stopped or its longest time has passed.
    const std::optional<std::string>& recording() const { return recording_; }
    // The request id of the recording that ended at its longest time and waits for a stop to upload it; none once a
    // stop took it or a new recording began.
    std::optional<std::string> endedRecording() const;
    // A recording as the glasses hold it: the request id it began with, when it began and its longest time. The start
    // is wall-clock time: a host keeps it across its own restart, which the steady clock does not outlive.
    struct HeldRecording {
        std::string requestId;
        std::int64_t startedAtWallMs = 0;
        std::int64_t maxMinutes = 1;
    };
    // The glasses run on while the phone app restarts: a host that makes them anew hands them the recording they
    // held (one past its longest time has ended, and waits for its stop). `onRecordingChange` tells of each start and
    // of the end of what they hold: a stop, or a new start in place of an ended one.
    void resumeRecording(const HeldRecording& held);
    std::function<void(const std::optional<HeldRecording>&)> onRecordingChange;
    // The MTK system version a completed update installed, which the glasses run from their restart on; a host that
    // makes them anew sets it in `peer().build`.
    std::function<void(const std::string& mtkVersion)> onFirmwareInstalled;
    // The system is up again after its restart into an update, before the phone can connect: what the glasses keep
    // of their pairing is read anew, as at a start.
    std::function<void()> onRestarted;

private:
    void endRecording();
    // The recording reached its longest time: it ends and is kept for its stop; the phone is told if it is there.
    void endAtLongestTime(const HeldRecording& held, bool tellPhone);
    // The "recording_stopped" that ends a recording of `durationMs`.
    static nlohmann::json stoppedStatus(const std::string& requestId, std::int64_t durationMs);
    // What secure-pairing firmware tells of its pairing in "pairing_info": whether it had a bond before and whether
    // the phone is its committed owner.
    nlohmann::json pairingInfo(bool hadPreviousBond) const;
    // The report of a stream running as `start` asked.
    nlohmann::json streamingStatus(const nlohmann::json& start) const;
    // Ends the start once the server was tried: with the failure's words, or streaming (in the WHIP session opened,
    // when one was).
    std::function<void(std::optional<std::string> failure, std::optional<std::string> session)>
    settleStart(const nlohmann::json& start);
    // Ends the stream that runs or starts, as the system's restart does, and tells the phone.
    void endStreamAtRestart();
    // The system goes down to restart: a recording that runs ends there, kept for the stop that uploads it.
    void endRecordingAtRestart();
    // Ends the stream that runs or starts for the reason given; the report of its end, if one ran.
    std::optional<nlohmann::json> endStream(std::string details);
    // DELETEs the WHIP session the stream runs in, if any.
    void endWhipSession();

    std::unique_ptr<LiveChannelPeer> peer_;
    bool hadBond_ = false;
    bool ownerCommitted_ = false;
    std::vector<std::string> photosTaken_;
    std::shared_ptr<LiveJoinedNetwork> joined_;
    std::string streamId_;
    // The connection to the server the stream goes to, while the glasses hold one.
    ServerLink streamLink_;
    struct WhipSessionHeld {
        std::string location;
        std::optional<std::string> authToken;
    };
    std::optional<WhipSessionHeld> whipSession_;
    std::optional<std::string> warmUp_;
    // Counts the warm-ups begun and stopped, so that the end of one's time leaves a later one warm.
    std::uint64_t warmUpNumber_ = 0;
    std::optional<std::string> recording_;
    Clock::time_point recordingSince_{};
    // The recording that ended at its longest time, kept for the stop that uploads it.
    struct EndedRecording {
        std::string requestId;
        std::int64_t durationMs = 0;
    };
    std::optional<EndedRecording> ended_;
    // Counts the recordings started and stopped, so that the end of one's longest time fires only for the recording
    // that still runs.
    std::uint64_t recordingNumber_ = 0;
    // Lets an upload that ends after the glasses are gone see it.
    std::shared_ptr<LiveChannelPeer*> alive_;
    // Goes before the peer it sends on.
    std::unique_ptr<MicrophoneTone> tone_;
    std::unique_ptr<LiveGallery> gallery_;
};

} // namespace vorlen::peers
