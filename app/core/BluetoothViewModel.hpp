#pragma once

#include "core/CameraSettingsLabels.hpp"
#include "core/CaptureTuning.hpp"
#include "core/DirectStream.hpp"
#include "core/ExampleEvent.hpp"
#include "core/ExampleSdk.hpp"
#include "core/ExampleStorage.hpp"
#include "core/MicPlayback.hpp"
#include "core/Observable.hpp"
#include "core/PreviewDetails.hpp"
#include "core/RequestIdentifiers.hpp"
#include "core/StateArea.hpp"
#include "core/StreamProbes.hpp"
#include "servers/LocalPhotoUploadServer.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ScopedTask.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/types/SdkImage.hpp"
#include "vorlen/types/StreamResolvedConfig.hpp"
#include "vorlen/types/StreamStatus.hpp"
#include "vorlen/types/VideoRecordingRequest.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlen {
class Defaults;
}

namespace vorlen::example {

struct GalleryPhoto;

// The photo at the address a media server's upload record named: the server's answer, or why none came.
struct PhotoFetch {
    std::optional<http::Response> response;
    http::HttpError error;
};

enum class PhotoDestination { macBookServer, thisPhone, glassesStorage };

struct PendingHotspotConnection {
    std::string ssid;
    std::string password;
    std::string baseUrl;
};

// Joins and forgets the glasses' hotspot network. Linux offers the app no hotspot configuration service, so the
// default cannot join: it asks the user to join in the system's Wi-Fi settings and retry.
class GlassesHotspotConnector {
public:
    virtual ~GlassesHotspotConnector() = default;
    virtual awaitable<void> connect(std::string ssid, std::string password);
    virtual void disconnect(const std::string& /*ssid*/) {}
};

// The phone's photo receiver as the view model drives it. start throws when it cannot listen on the port; the
// callbacks come from the receiver's own thread.
class PhonePhotoReceiver {
public:
    virtual ~PhonePhotoReceiver() = default;
    virtual std::uint16_t start(std::uint16_t port) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // A one-time credential for the upload of the capture `requestId`, carried as "?token=" in the address the
    // glasses get; empty for a receiver that asks for none.
    virtual std::string issueUploadCredential(const std::string& /*requestId*/) { return {}; }
    std::function<void(const std::string& line)> onLog;
    // Lines about requests that showed no credential, already counted per address; to `onLog` when not set.
    std::function<void(const std::string& line)> onStrangerLog;
    std::function<void(const LocalPhotoUpload& upload)> onUpload;
};

// The app's receiver on every interface, storing photos in its own folder.
std::shared_ptr<PhonePhotoReceiver> makeLocalPhotoReceiver(LocalPhotoUploadServerOptions options = {});

// Text the user pastes elsewhere (the hotspot password into the system's Wi-Fi settings, the gallery address).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual void setString(const std::string& text) = 0;
};

// Keeps the last text; the app without a user interface has no clipboard to reach.
class MemoryPasteboard : public Pasteboard {
public:
    void setString(const std::string& text) override { text_ = text; }
    const std::string& string() const { return text_; }

private:
    std::string text_;
};

// What the view model needs around it. Every member has a working default for the app on Linux.
struct BluetoothViewModelEnvironment {
    std::shared_ptr<ExampleSdk> sdk;
    Defaults* defaults = nullptr; // the standard store when null
    // What the other stores read at start logged about a file they could not take, shown on the Console beside the
    // settings store's own.
    std::vector<std::string> storeProblems;
    EnvironmentReader environment;
    std::shared_ptr<PlaybackAudioRoute> audioRoute;
    std::shared_ptr<WavPlayerFactory> players;
    std::shared_ptr<UrlOpener> urlOpener;
    std::shared_ptr<GlassesHotspotConnector> hotspotConnector;
    // The local media server checks and preview probes; plain HTTP ones when null.
    std::shared_ptr<StreamProbes> streamProbes;
    // The phone's WHIP receiver and its proxy, the port pairs they try in turn, and the phone's LAN address.
    std::shared_ptr<DirectWhipReceiver> whipReceiver;
    std::shared_ptr<DirectWhipProxy> whipProxy;
    std::vector<DirectStreamPortPair> directStreamPortPairs;
    std::function<std::optional<std::string>()> localAddress;
    // The folder of the last microphone recording; the temporary folder when empty.
    std::filesystem::path temporaryFolder;
    // For the media upload server and the glasses' gallery; the shared client when null.
    http::HttpClient* httpClient = nullptr;
    std::shared_ptr<Pasteboard> pasteboard; // a MemoryPasteboard when null
    std::uint16_t galleryPort = 8089;
    // The phone's photo receiver and the ports it tries in turn; the app's own receiver and 8787 to 8790 when empty.
    std::shared_ptr<PhonePhotoReceiver> photoReceiver;
    std::vector<std::uint16_t> photoReceiverPorts;
    // Glasses of a model the Device tab does not list, put around the phone to be scanned for; the picker offers
    // it after its own models.
    std::optional<DeviceModel> extraScanModel;
    // The model the picker starts on: the glasses of the run, where Scan finds them; vorlenLive when none.
    std::optional<DeviceModel> firstScanModel;
    // Where the LED requests' identifiers come from; the process-wide source when null.
    std::shared_ptr<TimedRequestIds> requestIds;
};

// The glasses' video status words that report a failure, compared exactly.
bool videoStatusIsFailure(const std::string& status);

// The media server's root that answered a reachability check.
struct WebhookReachability {
    std::string healthUrl;
    std::string host;
};

// What took the glasses from a microphone recording or a playback, which the card says.
enum class MicCut { none, disconnection, unpair };

// The app's single controller: published state, the kit's listener, and the commands of every screen. Lives on the
// kit's main loop; create it with create() and hold the shared pointer.
class BluetoothViewModel : public ExampleSdkListener, public std::enable_shared_from_this<BluetoothViewModel> {
public:
    // The pointer its owners share: once the last of its copies goes, the view model closes.
    static std::shared_ptr<BluetoothViewModel> create(BluetoothViewModelEnvironment environment);
    ~BluetoothViewModel() override;
    // Stops listening to the kit, closes it on a later turn and ends the view model's servers, loops, timers and
    // tasks: a task waiting for the glasses or a server is cancelled (the kit's wait ends with "request_cancelled"),
    // so none holds the view model and its kit past the next few turns of the loop, and none starts after it. Called
    // when its owners let it go, and by its owner before; calls after the first do nothing.
    void close();

    // Fires before any published value changes, with the areas of the screens' state that show the value and its
    // pace; the bridge rebuilds only those areas.
    ChangeSignal objectWillChange;

    // ---- published state: each value names every area whose snapshot reads it, and paces what changes many times a
    // second
    Published<std::optional<GlassesRuntimeState>> glassesValues{objectWillChange, std::nullopt,
                                                                StateArea::shared | StateArea::device |
                                                                    StateArea::console | StateArea::camera |
                                                                    StateArea::stream | StateArea::system};
    // Every tab reads it: the Console its values, the others its saved glasses, those in hand while none connect.
    Published<std::optional<PhoneSdkRuntimeState>> bluetoothValues{objectWillChange, std::nullopt,
                                                                   StateArea::shared | StateArea::device |
                                                                       StateArea::console | StateArea::camera |
                                                                       StateArea::stream | StateArea::system};
    Published<std::optional<std::string>> scanHint{objectWillChange, std::nullopt, StateArea::device};
    // Said where the Unpair was tapped when the glasses themselves could not be told, until the next scan or pair.
    Published<std::optional<std::string>> unpairNote{objectWillChange, std::nullopt, StateArea::device};
    // While a scan of the kit runs: how long it has left ("0:07 left"), for the Device tab's picker.
    Published<std::optional<std::string>> scanTimeLeft{objectWillChange, std::nullopt, StateArea::device,
                                                       ChangePace::paced};
    // The saved glasses the kit is looking for, or that a connect did not find; none once connected.
    // The tabs' notice says it too.
    Published<std::optional<std::string>> savedGlassesSearch{objectWillChange, std::nullopt,
                                                             StateArea::shared | StateArea::device};
    // Why Bluetooth cannot be used here and what to do about it; none while it can be used.
    Published<std::optional<std::string>> bluetoothUnavailableText{objectWillChange, std::nullopt, StateArea::device};
    // The STORE lines of a settings file found broken at start, in their own words, until the user dismisses them:
    // the Console soon pushes its lines out.
    Published<std::vector<std::string>> startStoreProblems{objectWillChange, {}, StateArea::device};
    Published<std::vector<Device>> discoveredDevices{objectWillChange, {}, StateArea::device};
    // The signal of the glasses connected or saved and of those the latest scan listed, at the last scan that listed
    // each with one: the only reading there is of glasses whose link reports none once connected.
    Published<std::vector<ScanSignal>> scanSignals{objectWillChange, {}, StateArea::device};
    Published<std::optional<Device>> selectedDiscoveredDevice{objectWillChange, std::nullopt, StateArea::device};
    // The tabs speak of the model picked while no glasses are in hand.
    Published<DeviceModel> selectedScanModel{objectWillChange, DeviceModel::vorlenLive,
                                             StateArea::shared | StateArea::device | StateArea::camera |
                                                 StateArea::stream | StateArea::system};
    Published<std::vector<ExampleEvent>> events{
        objectWillChange, {}, StateArea::device | StateArea::console | StateArea::system};
    Published<std::optional<std::string>> activeAction{
        objectWillChange, std::nullopt, StateArea::shared | StateArea::device | StateArea::camera | StateArea::system};
    Published<std::string> lastAction{objectWillChange, "No actions yet.", StateArea::shared};
    Published<std::map<TouchGesture, bool>> touchGestureDefaults{objectWillChange, {}, StateArea::system};
    Published<std::optional<TouchGesture>> touchGesturePending{objectWillChange, std::nullopt, StateArea::system};
    Published<bool> galleryModeEnabled{objectWillChange, false, StateArea::system};
    // Why the last gallery-mode choice failed, for the inputs card; none once one starts or the glasses go.
    Published<std::optional<std::string>> galleryModeFailure{objectWillChange, std::nullopt, StateArea::system};
    // Whether the connected glasses acknowledged galleryModeEnabled: they keep the mode across a reconnection and
    // cannot be asked for it, so a new connection sends the app's choice again and it is unconfirmed until answered.
    Published<bool> galleryModeConfirmed{objectWillChange, false, StateArea::system};
    Published<bool> hotspotEnabled{objectWillChange, false, StateArea::system};
    Published<bool> wifiAdbEnabled{objectWillChange, false, StateArea::system};
    // Whether wifiAdbEnabled is what the connected glasses hold: they keep Wi-Fi debugging across a reconnection and
    // never report it, so it is known only once a switch succeeded during this connection.
    Published<bool> wifiAdbKnown{objectWillChange, false, StateArea::system};
    // Why the last Wi-Fi debugging switch failed, shown on its card; none once a switch starts or the glasses go.
    Published<std::optional<std::string>> wifiAdbFailure{objectWillChange, std::nullopt, StateArea::system};
    // Whether the connected glasses have reported their Wi-Fi yet: the kit's state reads "disconnected" until then.
    Published<bool> glassesWifiReported{objectWillChange, false,
                                        StateArea::device | StateArea::camera | StateArea::stream};
    // The Wi-Fi card's status line: a scan or join under way, or the reason the last one failed.
    Published<std::optional<std::string>> wifiStatus{objectWillChange, std::nullopt, StateArea::system};
    // Whether wifiStatus tells of a scan or join that failed.
    Published<bool> wifiStatusFailed{objectWillChange, false, StateArea::system};
    // Why the last hotspot switch failed, for the hotspot card; none once one succeeds or the glasses go.
    Published<std::optional<std::string>> hotspotFailure{objectWillChange, std::nullopt, StateArea::system};
    Published<bool> micRecording{objectWillChange, false, StateArea::system};
    Published<bool> micPlaying{objectWillChange, false, StateArea::system};
    Published<std::int64_t> micElapsedSeconds{objectWillChange, 0, StateArea::system, ChangePace::paced};
    Published<std::int64_t> pcmFrames{objectWillChange, 0, StateArea::system, ChangePace::paced};
    Published<std::int64_t> pcmBytes{objectWillChange, 0, StateArea::system, ChangePace::paced};
    Published<std::optional<bool>> speaking{objectWillChange, std::nullopt, StateArea::system};
    Published<bool> voiceActivityDetectionEnabled{objectWillChange, false, StateArea::system};
    Published<std::optional<std::int64_t>> lastMicDurationSeconds{objectWillChange, std::nullopt, StateArea::system};
    Published<std::int64_t> lastMicBytes{objectWillChange, 0, StateArea::system};
    Published<std::optional<std::string>> micPlaybackHint{objectWillChange, std::nullopt, StateArea::system};
    // Whether the hint tells of something that failed, rather than what to do next or that all is in place.
    bool micPlaybackHintIsFailure() const { return micPlaybackHint.get() && micPlaybackHint.get() != calmMicHint_; }
    Published<std::optional<std::int64_t>> otaDisplayPercent{objectWillChange, std::nullopt, StateArea::device};
    Published<bool> otaNoUpdateVisible{objectWillChange, false, StateArea::device};
    Published<bool> otaStartPending{objectWillChange, false, StateArea::device};
    Published<std::optional<OtaStatusEvent>> otaStatus{objectWillChange, std::nullopt, StateArea::device};
    Published<std::optional<std::string>> otaStatusMessage{objectWillChange, std::nullopt, StateArea::device};
    // Why the last update check could not run, for the firmware card; none once a check starts or the glasses go.
    Published<std::optional<std::string>> otaCheckFailure{objectWillChange, std::nullopt, StateArea::device};
    Published<bool> otaUpdateAvailable{objectWillChange, false, StateArea::device};
    // An update completed and the glasses still report the versions it replaces: they restart into it, and the
    // manifest's offer of it is not offered again.
    Published<bool> otaRestartAwaited{objectWillChange, false, StateArea::device};
    // The update check a connection brings runs, or waits for the versions it checks: the firmware card keeps its
    // room meanwhile, so that its answer moves nothing under the finger.
    Published<bool> otaCheckAwaited{objectWillChange, false, StateArea::device};
    // An update under way when the glasses went: what the firmware card says of it until they report on it again.
    Published<std::optional<std::string>> otaInterruption{objectWillChange, std::nullopt, StateArea::device};
    // Glasses that went with such an update, or with one completed, are not back within the bound their restart into
    // it takes: the Device tab stops waiting for them.
    Published<bool> otaReturnOverdue{objectWillChange, false, StateArea::device};
    // The user tapped Connect after a Disconnect or the bound ended that wait: a connect of their own, not a return.
    Published<bool> otaReturnConnectByUser{objectWillChange, false, StateArea::device};
    // The glasses that went for such a return had said they were off Wi-Fi: the need stands while they are away.
    Published<bool> otaReturnOffWifi{objectWillChange, false, StateArea::device};
    Published<std::string> ledColor{objectWillChange, "green", StateArea::system};
    Published<std::string> ledMode{objectWillChange, "Off", StateArea::system};
    // What the glasses confirmed of their LED, which the LED card shows: the pattern they run and its colour. "Off"
    // until a pattern is acknowledged, and again once they acknowledge "Off" or the pattern's time is over; a refused
    // or unanswered request leaves it as it was.
    Published<std::string> ledLitMode{objectWillChange, "Off", StateArea::system};
    Published<std::string> ledLitColor{objectWillChange, "green", StateArea::system};
    // Why the last LED request failed, for the LED card; none once one starts or the glasses go.
    Published<std::optional<std::string>> ledFailure{objectWillChange, std::nullopt, StateArea::system};
    Published<VorlenLiveVersions> vorlenLiveVersions{objectWillChange, {}, StateArea::device};
    Published<bool> rawJsonExpanded{objectWillChange, false, StateArea::console};
    // The ring as the kit reports it, and the one the user paired, which the next start connects again.
    Published<RingStatus> ring{objectWillChange, {}, StateArea::device};
    Published<std::optional<std::string>> pairedRingName{objectWillChange, std::nullopt, StateArea::device};
    // The device Pair was tapped for, until it connects (or its bound): the picker keeps it listed, saying so.
    Published<std::optional<Device>> pairingDevice{objectWillChange, std::nullopt, StateArea::device};
    // The paired ring asked for again by the app (a start, a Connect), until it connects (or its bound).
    Published<bool> ringConnecting{objectWillChange, false, StateArea::device};
    // That ask ran out with no ring: the row says so until the next ask, the ring, or a disconnect.
    Published<bool> ringNotFound{objectWillChange, false, StateArea::device};
    // That ask ended by the Cancel of the glasses' search, which lets the ring go too: said as ringNotFound is.
    Published<bool> ringSearchCancelled{objectWillChange, false, StateArea::device};
    // That ask is met by the ring driver's straight reconnection to the ring it was last connected to (its identity
    // kept by a run that ended with the ring connected), with no search.
    Published<bool> ringReconnectingStraight{objectWillChange, false, StateArea::device};
    // The action ("Disconnect", "Unpair") that cut a ring's pairing: the card says so until a new scan or the ring.
    Published<std::optional<std::string>> ringPairingStopped{objectWillChange, std::nullopt, StateArea::device};

    // Camera and streaming halves: declared with their initial values; their own features fill them in.
    // The newest line of any camera path; the Camera tab shows the line of the mode in view (below).
    Published<std::string> cameraStatus{objectWillChange, "Camera: phone receiver will start before capture",
                                        StateArea::device | StateArea::camera};
    // The Camera tab's line per mode, set through setCameraStatus by that mode's own paths (both by what holds for
    // both). None once the other mode has spoken since: the mode then tells its own last outcome.
    Published<std::optional<std::string>> cameraPhotoStatus{
        objectWillChange, "Camera: phone receiver will start before capture", StateArea::camera};
    Published<std::optional<std::string>> cameraVideoStatus{objectWillChange, std::nullopt, StateArea::camera};
    // The camera line is the webhook test's answer, until another line is set: the answer to a tap, which the tab says
    // whether glasses are there or not, as the test asks only the phone's path to the server.
    Published<bool> cameraStatusAnswersWebhookTest{objectWillChange, false, StateArea::camera};
    Published<std::string> webhookUrl{objectWillChange, defaultWebhookUrl(), StateArea::camera};
    Published<PhotoDestination> photoDestination{objectWillChange, PhotoDestination::thisPhone, StateArea::camera};
    Published<bool> scanMode{objectWillChange, false, StateArea::camera};
    Published<std::int64_t> scanAeDivisor{objectWillChange, 3, StateArea::camera};
    Published<std::int64_t> scanIsoCap{objectWillChange, 800, StateArea::camera};
    Published<PhotoSize> photoSize{objectWillChange, PhotoSize::max, StateArea::camera};
    Published<PhotoCompression> photoCompression{objectWillChange, PhotoCompression::none, StateArea::camera};
    Published<std::optional<std::int64_t>> photoAeExposureDivisor{objectWillChange, std::nullopt, StateArea::camera};
    Published<std::optional<std::int64_t>> photoIsoCap{objectWillChange, std::nullopt, StateArea::camera};
    Published<std::optional<bool>> photoNoiseReduction{objectWillChange, std::nullopt, StateArea::camera};
    Published<std::optional<bool>> photoEdgeEnhancement{objectWillChange, std::nullopt, StateArea::camera};
    Published<std::optional<bool>> photoMfnr{objectWillChange, std::nullopt, StateArea::camera};
    Published<std::optional<bool>> photoZsl{objectWillChange, std::nullopt, StateArea::camera};
    Published<std::optional<std::int64_t>> photoIspDigitalGain{objectWillChange, std::nullopt, StateArea::camera};
    Published<std::optional<std::string>> photoIspAnalogGain{objectWillChange, std::nullopt, StateArea::camera};
    Published<bool> photoExposureManual{objectWillChange, false, StateArea::camera};
    Published<std::int64_t> photoExposureTimeNs{objectWillChange, photoExposureDefaultNs, StateArea::camera};
    Published<std::int64_t> photoIso{objectWillChange, photoIsoDefault, StateArea::camera};
    Published<std::int64_t> cameraFov{objectWillChange, cameraFovDefault, StateArea::camera};
    Published<std::int64_t> cameraRoiPosition{objectWillChange, 0, StateArea::camera};
    Published<bool> cameraSettingsApplying{objectWillChange, false, StateArea::camera};
    Published<std::string> cameraSettingsStatus{objectWillChange, "Camera settings: default", StateArea::camera};
    Published<bool> videoRecording{objectWillChange, false, StateArea::camera};
    // How long the recording has run: the glasses' last reported duration, run on by the app's clock while it records.
    Published<std::optional<std::int64_t>> videoRecordingElapsedMs{objectWillChange, std::nullopt, StateArea::camera,
                                                                   ChangePace::paced};
    Published<std::optional<PhotoPreviewDetails>> photoPreviewDetails{objectWillChange, std::nullopt,
                                                                      StateArea::camera};
    Published<std::optional<VideoPreviewDetails>> videoPreviewDetails{objectWillChange, std::nullopt,
                                                                      StateArea::camera};
    // While the kit's stop awaits the glasses' reports of the recording stopped and uploaded: what it still awaits and
    // how long it has left, for the video card.
    Published<std::optional<std::string>> videoStopWait{objectWillChange, std::nullopt, StateArea::camera,
                                                        ChangePace::paced};
    // While a photo the glasses delivered to the media server waits for the server's upload record: what the last
    // look found and how long the wait has left, for the photo card.
    Published<std::optional<std::string>> photoRecordWait{objectWillChange, std::nullopt, StateArea::camera,
                                                          ChangePace::paced};
    // While a video the glasses reported uploaded waits for the media server's upload record: what the last look
    // found and how long the wait has left, for the video card.
    Published<std::optional<std::string>> videoRecordWait{objectWillChange, std::nullopt, StateArea::camera,
                                                          ChangePace::paced};
    // The whole seconds that wait has left, running or paused while camera glasses are away; none without a wait.
    Published<std::optional<std::int64_t>> videoRecordSecondsLeft{objectWillChange, std::nullopt, StateArea::camera,
                                                                  ChangePace::paced};
    // Where the last photo loads from ("file://..." for a file on the phone) and its image when the phone holds it.
    Published<std::optional<std::string>> photoPreviewUrl{objectWillChange, std::nullopt, StateArea::camera};
    Published<std::optional<SdkImage>> photoPreviewImage{objectWillChange, std::nullopt, StateArea::camera};
    // The path the shown preview came by, kept with it: the destination chosen since may be another.
    Published<std::optional<PhotoDestination>> photoPreviewSource{objectWillChange, std::nullopt, StateArea::camera};
    Published<std::optional<std::string>> videoPreviewUrl{objectWillChange, std::nullopt, StateArea::camera};
    // Why the last recording ended when the glasses ended it by themselves; none once a new one starts.
    Published<std::optional<std::string>> videoEndNote{objectWillChange, std::nullopt, StateArea::camera};
    Published<bool> phonePhotoServerRunning{objectWillChange, false, StateArea::camera};
    Published<std::string> phonePhotoUploadUrl{objectWillChange, "Phone receiver not started", StateArea::camera};
    Published<std::optional<bool>> galleryServerReachable{objectWillChange, std::nullopt,
                                                          StateArea::camera | StateArea::system};
    Published<std::string> galleryServerStatus{objectWillChange, "Gallery server: enable hotspot to check",
                                               StateArea::camera | StateArea::system};
    Published<ExampleStreamProtocol> streamProtocol{objectWillChange, ExampleStreamProtocol::webrtc, StateArea::stream};
    Published<std::string> streamUrl{objectWillChange, defaultUrl(ExampleStreamProtocol::webrtc), StateArea::stream};
    Published<std::string> streamStatus{objectWillChange, "Ready to start stream", StateArea::stream};
    Published<bool> streamRequested{objectWillChange, false, StateArea::stream};
    Published<bool> streamPreviewReady{objectWillChange, false, StateArea::stream};
    Published<std::optional<StreamResolvedConfig>> streamResolvedConfig{objectWillChange, std::nullopt,
                                                                        StateArea::stream};
    Published<std::optional<std::int64_t>> streamStartedAt{objectWillChange, std::nullopt, StateArea::stream};
    // Whole seconds since streamStartedAt, ticking while a stream runs so its timer moves each second.
    Published<std::int64_t> streamElapsedSeconds{objectWillChange, 0, StateArea::stream};
    Published<std::int64_t> streamFps{objectWillChange, 15, StateArea::stream};
    Published<bool> streamCloudServerEnabled{objectWillChange, false, StateArea::stream};
    Published<bool> directStreamReceiverRunning{objectWillChange, false, StateArea::stream};
    Published<std::string> directStreamWhipUrl{objectWillChange, "Phone receiver not started", StateArea::stream};
    Published<bool> streamStartPending{objectWillChange, false, StateArea::stream};
    // Why a direct stream that showed pictures shows none now (they stopped coming, or the receiver ended the
    // session); none while pictures come or before the first.
    Published<std::optional<std::string>> directStreamPictureLost{objectWillChange, std::nullopt, StateArea::stream};
    // Why a server stream the glasses run shows no preview: the app has none for its server, or none came in time.
    Published<std::optional<std::string>> streamPreviewUnavailable{objectWillChange, std::nullopt, StateArea::stream};
    // The tab ended a stream the glasses run while they were away: their stop is sent when they are back. What the
    // stop waits for, in words; none while no stop is owed.
    Published<std::optional<std::string>> streamStopOwed{objectWillChange, std::nullopt, StateArea::stream};
    // A stop that can no longer reach the glasses, which were unpaired before it could be sent: what the card says of
    // it, until glasses connect or a stream starts.
    Published<std::optional<std::string>> streamStopUnsent{objectWillChange, std::nullopt, StateArea::stream};

    // A changed photo upload address rewrites the saved record.
    void setWebhookUrl(std::string url);

    // ---- stream settings and the stream button
    // Protocol, address and destination stop whatever streams first, one change at a time.
    void selectStreamProtocol(ExampleStreamProtocol protocol);
    void setStreamUrl(std::string url);
    void setStreamCloudServerEnabled(bool enabled);
    // Kept within 1 to 24; ignored while a stream is requested or running.
    void setStreamFps(std::int64_t fps);
    void toggleStream();
    // Puts the text on the pasteboard (the Stream tab's Copy).
    void copyText(const std::string& text);

    // ---- derived state
    // Why the last stream start ended without a stream, while the status line still tells of that start.
    std::optional<std::string> streamStartRefusal() const;
    // Why a setting change ended the stream ("Stream ended to change its protocol."), while the line it left stays.
    std::optional<std::string> streamEndedForChange() const;
    bool glassesConnected() const;
    bool glassesWifiConnected() const;
    bool hasMicRecording() const;
    // Known at start: the kit build's Wi-Fi debugging; whether the phone has an audio output (until audioOutputFound).
    bool kitProvidesWifiAdb() const;
    bool audioOutputAvailable() const;
    // The audio route found a sound server it had not: the cards that play ask again.
    void audioOutputFound();
    // The audio route's sound server went away: a playback on it ends, saying so, and the cards that play ask again.
    void audioOutputLost();
    // The port of the glasses' gallery server that addresses are built with.
    std::uint16_t galleryPort() const { return env_.galleryPort; }
    const std::optional<DeviceModel>& extraScanModel() const { return env_.extraScanModel; }
    bool isOtaInProgress() const;
    // A completed update stands, to be told again to the glasses that reported it when they come back from their
    // restart into it.
    bool otaCompleteKept() const { return otaCompleteShown_.has_value(); }
    bool otaCompleteBackFromRestart() const { return otaCompleteShown_ && otaCompleteBack_; }
    std::optional<OtaStatusEvent> otaCompleteKeptReport() const
    {
        return otaCompleteShown_ ? std::optional(otaCompleteShown_->second) : std::nullopt;
    }
    // The versions the last update changed: each one the connected glasses reported when it started and report
    // otherwise now. None while the glasses are away, or are other glasses than those it started on.
    VorlenLiveVersions otaChangedVersions() const;
    const std::optional<std::filesystem::path>& micRecordingUrl() const { return micRecordingUrl_; }
    // Where the screens put text the user copies.
    Pasteboard& pasteboard() const { return *env_.pasteboard; }

    // ---- commands of the screens
    void setCameraTabForeground(bool foreground);
    void selectScanModel(DeviceModel model);
    void startScan();
    void selectDiscoveredDevice(const Device& device);
    void pair();
    void connect();
    // Ends a connect to the saved glasses that has not connected them yet, and says they were not found, or that the
    // connect was cancelled where they had been seen.
    void cancelSavedGlassesSearch();
    bool lookingForSavedGlasses() const;
    // The ring was connected since the newest scan began: that scan does not offer it once it goes.
    bool ringConnectedSinceScan() const { return ringConnectedAtScan_ == scanNumber_; }
    // The last search for the saved glasses ended without seeing them.
    bool savedGlassesNotFound() const;
    void disconnect();
    void unpair();
    // Lets the paired ring go and forgets it, in the app and in the kit: nothing asks for it again.
    void forgetRing();
    void checkForOtaUpdate();
    void startOtaUpdate();
    void dismissStartStoreProblems();
    void displayHello();
    void clearDisplay();
    void setGalleryModeEnabled(bool enabled);
    void setTouchGestureDefaultBehaviorEnabled(TouchGesture gesture, bool enabled);
    void setVoiceActivityDetectionEnabled(bool enabled);
    void requestWifiScan();
    void sendWifiCredentials(const std::string& ssid, const std::string& password, bool requiresPassword);
    void forgetCurrentWifiNetwork();
    void toggleHotspot();
    void setWifiAdbState(bool enabled);
    void toggleMic();
    void playMicRecording();
    void openBluetoothSettings();
    void selectLedMode(const std::string& mode);
    void selectLedColor(const std::string& color);

    // Capture tuning and the barcode-scan preset.
    void setPhotoSize(PhotoSize size);
    void setPhotoCompression(PhotoCompression compression);
    void setPhotoAeExposureDivisor(std::optional<std::int64_t> divisor);
    void setPhotoIsoCap(std::optional<std::int64_t> cap);
    void setPhotoNoiseReduction(std::optional<bool> enabled);
    void setPhotoEdgeEnhancement(std::optional<bool> enabled);
    void setPhotoMfnr(std::optional<bool> enabled);
    void setPhotoZsl(std::optional<bool> enabled);
    void setPhotoIspDigitalGain(std::optional<std::int64_t> gain);
    void setPhotoIspAnalogGain(std::optional<std::string> gain);
    void setPhotoExposureManual(bool manual);
    void setPhotoExposureTimeNs(std::int64_t nanoseconds);
    void setPhotoIso(std::int64_t iso);
    void setScanMode(bool enabled);
    void setScanAeDivisor(std::int64_t divisor);
    void setScanIsoCap(std::int64_t cap);
    bool shouldResetCaptureTuning() const;
    PhotoCaptureDefaults scanButtonPreset() const;

    // Field of view and crop region.
    void setCameraFov(std::int64_t fov);
    void setCameraRoiPosition(std::int64_t position);
    void applyCameraSettings();
    // The check of the media server a recording or a cloud photo uses; without `forVideo`, with the phone as the
    // photos' destination, the phone's receiver is started instead.
    void testWebhook(bool forVideo = false);

    // Photo destinations, the photo button and the video button.
    void setPhotoDestination(PhotoDestination destination);
    void captureAndUpload();
    void toggleVideoRecording();

    // Gallery server and hotspot help.
    void prepareGlassesPhotoPreview();
    // The network the phone is joining or has joined for the gallery: the pending one, else the glasses' hotspot.
    std::optional<std::string> galleryHotspotNetwork() const;
    void openGalleryServer();
    void copyGalleryServerUrl();
    void copyGalleryHotspotPassword();
    // The help names the button the user taps on return: the Camera tab's Retry, or the one given.
    void openWifiSettings();
    void openWifiSettings(const std::string& thenTap);

    // Ends what runs on the glasses (a stream, a video recording) before the app quits and the kit lets them go. The
    // glasses get a few seconds to confirm, so a quit never hangs on them; what ended, or that they did not confirm,
    // goes to the Console and the process log.
    awaitable<void> endGlassesSessionsBeforeQuit();

    // ---- what the kit reports
    void didUpdateGlasses(const GlassesRuntimeState& glasses) override;
    void didUpdateSdkState(const PhoneSdkRuntimeState& state) override;
    void didUpdateScan(const BluetoothScanState& scan) override;
    void didDiscover(const Device& device) override;
    void didReceive(const BluetoothEvent& event) override;
    void didReceiveMicPcm(const MicPcmEvent& event) override;
    void didReceiveMicLc3(const MicLc3Event& event) override;
    void didChangeDefaultDevice(const std::optional<Device>& device) override;
    void didLog(const std::string& message) override;
    void didFail(const BluetoothSdkError& error) override;
    void didChangeBluetoothAvailability() override;

    // The LED request values of a pattern and colour.
    struct LedPattern {
        RgbLedAction action;
        std::optional<RgbLedColor> color;
        std::int64_t onDurationMs;
        std::int64_t offDurationMs;
        std::int64_t count;
    };
    static LedPattern rgbLedRequest(const std::string& mode, const std::string& color);

    // "Running: <name>" and friends; the error's description for people.
    static std::string errorDescription(std::exception_ptr error);

    struct Private {};
    BluetoothViewModel(Private, BluetoothViewModelEnvironment environment);

private:
    using AsyncBody = std::function<awaitable<void>()>;

    void start();
    void append(const std::string& tag, const std::string& text);
    void applySdkState(const PhoneSdkRuntimeState& state);
    void noteScanSignals(const BluetoothScanState& scan);
    // The kit's search for the saved glasses found them (listed, or told as discovered): they are seen, though not
    // yet linked.
    void noteSavedGlassesFound(const std::vector<Device>& found);
    void refreshBluetoothUnavailable();
    void stopScanSession();
    void sayScanTimeLeft();
    void endScanTimeLeft();
    // A Bluetooth-state refusal of the kit becomes the backend's reason, which says what to do; others pass.
    [[noreturn]] void rethrowExplainingBluetooth(std::exception_ptr error);
    void saveCloudUrls();
    void scheduleAutoConnectDefaultOnStartup();
    void autoConnectDefaultOnStartup();
    // The kit keeps for reconnection only a ring its glasses reported ready; the app brings back the ring it paired
    // itself, after the glasses, at a start, at every Connect and once glasses paired by hand are connected.
    void connectPairedRing();
    // The words of a pairing or of a ring's connect end with it, or after their bound when nothing came.
    void endPairing();
    void endRingConnecting();
    // A ring's pairing cut before the ring came: the ring leaves the list of the scan it was chosen from.
    void unlistCutRingPairing(const std::string& cutBy);
    // The last scan's rings leave its list (and the choice), for the rest of that scan's reports.
    void unlistRingsOfTheLastScan();
    // A ring scan running as the glasses go stops, and its rings, or those of one that has ended, leave the list: it
    // was for a ring beside them.
    void unlistRingScan();
    // A start notice of a record the file held but could not be read back goes once that record is written anew.
    void dropStartStoreProblem(std::optional<std::string>& problem);
    // Glasses that connected under a default the kit left without a name become it, and so the saved glasses.
    void keepConnectedGlassesAsDefault();
    // A connect to the saved glasses the app asked for ends after its bound, when they were not found by then.
    void boundSavedGlassesConnect();
    // Ends the connect to the saved glasses that has not connected them, saying why: the kit would look on for good.
    void endSavedGlassesSearch(const Device& device, bool cancelled);
    // The picker's model once glasses of `unpaired` (none when unknown) are unpaired.
    DeviceModel modelPickedAfterUnpair(std::optional<DeviceModel> unpaired) const;
    // Ends what runs on the glasses for this phone (a stream, a video recording) before the link goes; true when a
    // stream was ended.
    awaitable<bool> endGlassesSessionsBefore(std::string why);
    // Waits, within its cap, for the kit's verdict on the microphone's switch-off, and says what came of it.
    awaitable<void> awaitMicOffBefore(std::string why);
    // Switches off, within one cap (the glasses' answers to both, at once), the hotspot and the LED pattern the app
    // left on, where nothing could switch them off after (an unpair), and says what came of each.
    awaitable<void> switchOffHotspotAndLedBefore(std::string why);
    awaitable<void> switchOffHotspotBefore(std::string why);
    awaitable<void> switchOffLedBefore(std::string why);
    static constexpr std::chrono::seconds switchOffCap{2};
    void followSavedGlassesSearch();
    void applySavedGlassesSearch();
    // Takes the kit's ring state; a ring that connected with its identifier becomes the paired one.
    void refreshRing();

    std::int64_t beginAction(const std::string& name);
    void endAction(std::int64_t number);
    void runAction(const std::string& name, const std::function<void()>& work);
    void runAsyncAction(const std::string& name, AsyncBody work);
    // Which camera paths a status line speaks for: the photo's, the video's, or both (what the glasses or the upload
    // address still need, the address's test, the scan preset).
    enum class CameraLine { photo, video, both };
    void setCameraStatus(CameraLine line, std::string text);
    // The line of where photos go, for the destination given and the address in the field.
    void setPhotoDestinationStatus(PhotoDestination destination);
    // Thrown by an action body that a disconnection cut off: the disconnection gave its verdict, and what came since
    // keeps LAST ACTION.
    struct ActionCutOff {};
    static awaitable<void> runAsyncBody(std::weak_ptr<BluetoothViewModel> weak, std::int64_t number, std::string name,
                                        AsyncBody work);
    // Starts a task on the main loop that holds the view model while it runs; its errors are dropped.
    void spawnDetached(AsyncBody work);
    // Every task of the view model starts here, so that close() ends it; after close() it never runs.
    void spawnTask(awaitable<void> task, std::string name);
    // `op` run to its end whatever becomes of the coroutine awaiting it (as shielded() does), except that close()
    // cancels it too.
    awaitable<Clock::duration> shieldedUntilClosed(awaitable<Clock::duration> op);
    void requireConnected(const std::string& action);
    void requireGlassesWifi(const std::string& action);
    void requireDisplaySupport(const std::string& action);
    void sendToDisplay(const std::string& name, std::function<awaitable<void>()> send);

    void startCameraWarmUpLoop();
    void stopCameraWarmUpLoop();
    // Stopping the loop cuts its pause short; a warm-up under way runs to its end and the loop stops after it.
    static awaitable<void> runCameraWarmUpLoop(std::weak_ptr<BluetoothViewModel> weak);

    void applyDisconnectedState(const std::string& status);

    // Firmware update.
    // untoldBuildIsNoFailure: a check the app runs of itself, which the glasses' next version report runs again, is
    // not failed for a build number they have yet to tell.
    awaitable<std::optional<bool>> checkForOtaUpdateResult(bool showNoUpdateCard, bool untoldBuildIsNoFailure = false);
    // `checkedVersions`: otaReportedVersions() when the check began.
    bool handleOtaCheckResult(bool available, bool showNoUpdateCard, const std::string& checkedVersions);
    std::string otaReportedVersions() const;
    awaitable<void> readVersionsAfterUpdate();
    void awaitOtaRestart();
    void endOtaRestartWait();
    // The glasses went with an update started, cut or completed on them: their return is awaited for a bound.
    void awaitOtaReturn(bool offWifi);
    void endOtaReturnWait();
    void noteConnectAfterOtaReturnWait();
    // Whether the card shows how the last update ended (complete or failed).
    bool showsOtaVerdict() const;
    void showOtaNoUpdateCard();
    void hideOtaNoUpdateCard();
    void resetOtaDisplayProgress();
    void applyOtaStatus(const OtaStatusEvent& report);
    std::int64_t updateOtaDisplayPercent(const OtaStatusEvent& report);
    void schedulePostOtaCheck(const OtaStatusEvent& report);
    // Shows the disconnected state at once, then disconnects; `name`, the action that asked, then says it was
    // requested.
    void leaveGlasses(const std::string& name, std::int64_t number);
    void maybeAutoCheckOta();
    void startAutoCheckOta();
    // Glasses back after an update was cut: they are asked where it stands.
    void askAfterInterruptedOta();
    void refreshVorlenLiveVersionInfo();
    void applyVersionInfo(const VersionInfoResult& info);
    void handleVersionInfoEvent(const VersionInfoResult& info);

    void endWifiStatus(const std::string& progress, const std::string& failed, std::exception_ptr failure);
    void holdWifiOutcome(const std::string& progress, bool shown);
    // Forgets the joined network; true when the glasses confirmed it. The action ends with "Confirmed: " then.
    awaitable<bool> forgetJoinedWifiNetwork();
    static awaitable<void> runWifiForget(std::weak_ptr<BluetoothViewModel> weak, std::int64_t number, std::string name);

    // Delegate helpers.
    void applyWifiStatus(const WifiStatusEvent& event);
    void handleRawEvent(const std::string& name, const MessageDictionary& values);
    void refreshGalleryServerStatusForCurrentHotspot(const std::string& fallback);

    // Microphone.
    void startMicRecording();
    // Ends the recording and keeps what it recorded.
    void stopMicRecording(MicCut cut = MicCut::none);
    // Glasses back: the card's word that they disconnected no longer holds.
    void forgetMicCutHint();
    void startMicPlayback(bool restart);
    void stopMicPlayback();
    // The glasses went with the output it played on: the card says so, and Play plays again once they are back.
    void stopMicPlaybackAsGlassesWent(MicCut cut = MicCut::disconnection);
    std::string requireGlassesAudioRoute();
    // What makes the glasses the route's output: with none saved, pairing them again comes first.
    std::string glassesOutputWords() const;
    // The Bluetooth output the route has now; nothing without one or without an audio server.
    std::optional<std::string> glassesAudioOutputName() const;
    void startMicElapsedTimer();
    void markStreamStarted();
    void stopMicElapsedTimer();

    awaitable<void> sendRgbLedRequest(std::string mode, std::string color);
    void confirmLedPattern(const std::string& mode, const std::string& color, const LedPattern& pattern);
    void forgetLitLed();
    void showLedFailure(const std::string& title, std::exception_ptr failure, std::int64_t generation,
                        std::uint64_t serial);

    // Camera and streaming hooks; their own features give them bodies.
    void pushScanButtonPreset();
    awaitable<WebhookReachability> checkWebhookReachable(std::string uploadUrl);
    std::string startPhonePhotoServer();
    std::string requireGalleryServerUrl() const;
    void syncScanButtonPresetIfEnabled();
    void applyBarcodeScanPhotoPreset();
    void syncPhotoCaptureDefaults(const std::string& actionName, PhotoCaptureDefaults settings);
    struct CaptureDefaultsSync;
    static awaitable<void> runCaptureDefaultsSync(std::weak_ptr<BluetoothViewModel> weak,
                                                  std::shared_ptr<CaptureDefaultsSync> previous,
                                                  std::shared_ptr<CaptureDefaultsSync> own, std::int64_t generation,
                                                  std::string actionName, PhotoCaptureDefaults settings);
    void handleVideoRecordingStatus(const VideoRecordingStatusEvent& event);
    void handleMediaUpload(const MediaUploadEvent& event);

    // Photo requests, the phone receiver and the media server's upload records.
    PhotoRequest buildPhotoRequest(const std::string& requestId, std::optional<std::string> webhookUrl,
                                   bool save = false) const;
    void handlePhotoResponse(const PhotoResponseEvent& event);
    void showPhotoRequestFailure(std::exception_ptr error);
    void showPhotoFailureOnCard(std::exception_ptr error);
    void stopPhonePhotoServer();
    void armDirectPhotoTimeout(const std::string& requestId);
    void handleDirectPhotoUpload(const LocalPhotoUpload& upload);
    awaitable<void> captureAndUploadToMediaServer();
    awaitable<void> captureAndUploadToPhone();
    void clearPhotoPreview();
    void pollPhotoPreview(std::string requestId, std::string statusUrl, std::int64_t generation);
    // A video's record is looked for at most `looks` times, 180 unless a wait cut short is taken up with its rest.
    void pollVideoPreview(std::string requestId, std::string statusUrl, std::int64_t generation,
                          std::optional<int> looks = std::nullopt);
    static awaitable<void> runPhotoPoll(std::weak_ptr<BluetoothViewModel> weak, std::string requestId,
                                        std::string statusUrl, std::int64_t generation, Clock::time_point deadline);
    // The glasses reported the awaited photo delivered to the media server, and its record is looked for there: a
    // disconnection leaves that wait alone.
    bool photoRecordAwaitedOnServer() const;
    static awaitable<void> runVideoPoll(std::weak_ptr<BluetoothViewModel> weak, std::string requestId,
                                        std::string statusUrl, std::int64_t generation, int looks,
                                        Clock::time_point deadline);
    // Shows the fetched photo when it decodes; else the card and the line say why it cannot be shown.
    void showFetchedPhoto(const std::string& requestId, const MessageDictionary& record, const std::string& photoUrl,
                          const PhotoFetch& fetched);
    // How a poll of an upload record ended: the record taken or the poll superseded, or the attempts ran out with the
    // record's server answering (the record not there yet, a body that is no upload record, or a record that named
    // no preview address) or never answering at all.
    enum class PollEnd { ended, timedOut, timedOutOnRecord, timedOutOnNonRecord, timedOutUnanswered };
    struct PollResult {
        PollEnd end = PollEnd::ended;
        // The HTTP status of the server's last answer, for the words of a time-out.
        std::optional<int> lastStatus;
    };
    // What one look at an upload record found when it did not end the poll: no answer, an answer without the record
    // (another status than 200), a 200 whose body is no upload record, or a record that named no preview address.
    enum class RecordLook { unanswered, pending, notRecord, refused };
    // Asks an upload's status URL once a second while `current` holds, until `deadline`; `take` gets each record and
    // says whether it held the preview. `waiting` hears of every look that did not, with the server's last status.
    static awaitable<PollResult> pollUploadRecord(
        std::weak_ptr<BluetoothViewModel> weak, std::string statusUrl, int attempts, Clock::time_point deadline,
        std::function<bool(const std::shared_ptr<BluetoothViewModel>&)> current,
        std::function<bool(BluetoothViewModel&, const MessageDictionary&)> take, std::string unreachableText,
        std::string pendingText,
        std::function<void(BluetoothViewModel&, RecordLook look, std::optional<int> lastStatus)> waiting = {});
    // A disconnection during the wait for a video's upload record alone: the upload is on the server, so the wait is
    // kept with the looks it has left and the card says so. False when no such wait runs.
    bool cutVideoRecordWait();
    // Glasses back after a disconnection that cut the wait for a video's upload record: the record is looked for again.
    void resumeCutVideoRecordWait();

    // Glasses hotspot, gallery server and the photos saved on the glasses.
    struct GalleryServerCheck {
        bool reachable = false;
        std::string status;
        std::string eventTag;
        std::string eventText;
    };
    awaitable<void> prepareGlassesPhotoPreviewConnection();
    awaitable<void> connectPendingGlassesHotspot();
    awaitable<bool> waitForGalleryServer(std::string baseUrl, int attempts, std::int64_t delayMs);
    void markGalleryServerReady(const std::string& baseUrl);
    awaitable<GalleryServerCheck> checkGalleryServerReachability(std::string baseUrl);
    awaitable<void> captureToGlassesStorage();
    static awaitable<void> runGlassesPhotoDownload(std::weak_ptr<BluetoothViewModel> weak, std::string requestId,
                                                   std::int64_t generation);
    static awaitable<void> downloadGlassesPhotoPreview(std::weak_ptr<BluetoothViewModel> weak, std::string requestId,
                                                       std::int64_t generation);
    // Shows a downloaded photo of the gallery as the preview; a failed or undecodable download throws.
    void showDownloadedGalleryPhoto(const std::string& requestId, const GalleryPhoto& photo,
                                    const http::Response& response, const std::filesystem::path& folder);

    // Video recording.
    void startVideoRecording();
    // With `endedByGlasses`, the words for a recording the glasses ended by themselves: the stop fetches its upload.
    void stopVideoRecording(std::optional<std::string> endedByGlasses = std::nullopt);
    // A recording runs on at the camera glasses across a disconnection or the app's restart, and they refuse a second
    // one: the app asks them whether they record and, where they do, shows that recording and offers its Stop. True
    // when it took one up.
    awaitable<bool> readBackVideoRecording();
    void readBackVideoRecordingOnConnect();
    // The glasses went: what the video card can still say of the recording or upload it followed.
    void videoLinkLost();
    // A recording cut by a disconnection whose glasses are then unpaired: no connect is left to stop it by.
    void videoCutRecordingUnpaired();
    // Keeps (or, with none, forgets) the id of the recording the glasses run for the app, across the app's restart.
    void keepVideoRecordingId(const std::optional<std::string>& requestId);
    // Runs the recording's time on from the duration the glasses reported (none: from 0 unless it already runs).
    void followVideoRecordingTime(std::optional<std::int64_t> reportedMs);
    // Says on the video card what the kit's stop still awaits, and how long it has left; nothing once it has ended.
    void sayVideoStopWait();
    // Says on the photo card, and on the camera line while it is the photo's, what the wait for the photo's upload
    // record found so far, and how long it has left; nothing once it has ended.
    void sayPhotoRecordWait();
    // Says on the video card, and on the camera line while it is the video's, what the wait for the video's upload
    // record found so far, and how long it has left; nothing once it has ended.
    void sayVideoRecordWait();
    // What a look at an upload record found, in the card's words; `refused` for a record that names no preview.
    static const char* recordLookWords(RecordLook look, const char* refused);
    // Sends the app's gallery-mode choice to glasses just connected and marks it confirmed once they acknowledge it.
    void confirmGalleryModeOnConnect();
    void handleStreamStatus(const StreamStatus& status);
    void applyStreamStatus(const StreamStatus& status);
    void stopPreviewHealthPoll();

    // Streaming.
    enum class StreamChange { protocol, url, destination };
    // Plain setters of the saved stream settings: a changed value rewrites the saved record.
    void assignStreamUrl(std::string url);
    void assignStreamProtocol(ExampleStreamProtocol protocol);
    bool isDirectPhoneWebRtcSelected() const { return !streamCloudServerEnabled.get(); }
    bool streamActive() const { return streamRequested.get() || streamStartedAt.get().has_value(); }
    void runStreamConfigurationChange(StreamChange kind, std::function<void()> retry, AsyncBody operation);
    void finishStreamConfigurationChange();
    awaitable<bool> stopStreamForConfigurationChange(std::string status);
    // Leaves `status` at the end of a change, and the word of the stream it ended when `stopped`.
    void endStreamConfigurationChange(bool stopped, const std::string& setting, const std::string& status);
    // Asks the glasses to stop their stream before `why` (an unpair, a configuration change); a refusal is logged.
    awaitable<void> stopStreamAtGlasses(std::string why);
    awaitable<void> startStreamOperation();
    awaitable<void> stopStreamOperation();
    awaitable<void> requestGlassesStreamStop();
    awaitable<void> startStream(std::string streamUrl, std::string streamId, ExampleStreamProtocol protocol);
    void stopDirectPhoneStreamReceiver(const std::string& status);
    void startDirectPhoneWebRtcStream();
    awaitable<void> sendDirectPhoneStartStream(std::string streamUrl, std::string streamId);
    void handleDirectReceiverStatus(const std::string& line);
    void markDirectStreamFrameReceived();
    // Says the picture stopped once none has come for the watch's time since the last one.
    void watchDirectStreamPictures();
    void showDirectStreamPictureLost(const std::string& reason);
    // The stream's part of the reset when the glasses' link goes: a direct stream whose pictures have come runs on
    // over Wi-Fi and stays on the tab, with its start time and settings; any other ends there with `status`.
    void applyStreamDisconnection(const std::string& status);
    // Glasses connected again: a direct stream that ran on says the link is back, and a stop owed them goes now.
    void resumeDirectStreamStatus();
    // Ends, at the glasses, the stream that the tab ended while they were away.
    awaitable<void> sendOwedStreamStop();
    // The saved glasses the kit is connected to, by their identity; none while none are connected.
    struct GlassesIdentity {
        std::string id;
        std::string name;
    };
    std::optional<GlassesIdentity> connectedGlassesIdentity() const;
    // The stop the tab owes goes to these glasses (or to any camera glasses, when it is not known whose it is).
    bool owedStopIsFor(const std::optional<GlassesIdentity>& glasses) const;
    // A stop is owed, and the camera glasses connected are the ones it is for.
    bool owedStopReachesTheseGlasses() const;
    // The stream the glasses run is ended on the tab while they are away: its stop is owed to them.
    void oweStreamStop();
    void forgetOwedStreamStop();
    // The owed stop (or the stream running on without the link) can reach its glasses no more: the card says so. It
    // is kept for those glasses (`unpaired` when it is not known whose it is): paired again, they are sent it.
    void giveUpOwedStreamStop(const std::string& reason, const std::optional<GlassesIdentity>& unpaired);
    // The glasses were asked to stream (not only about to be), so they may run a stream the tab no longer shows.
    bool glassesMayStream() const;
    bool directStreamOutlivesTheLink() const;
    // "WebRTC direct phone live", or what the pictures still arriving say while the glasses are disconnected.
    std::string directStreamLiveText() const;
    void startPreviewReadinessPoll(std::string streamUrl, ExampleStreamProtocol protocol, std::string streamId);
    void startPreviewHealthPoll(std::string streamUrl, ExampleStreamProtocol protocol, std::string streamId);
    static awaitable<void> runPreviewReadinessPoll(std::weak_ptr<BluetoothViewModel> weak, std::string streamUrl,
                                                   ExampleStreamProtocol protocol, std::string streamId);
    static awaitable<void> runPreviewHealthPoll(std::weak_ptr<BluetoothViewModel> weak, std::string streamUrl,
                                                ExampleStreamProtocol protocol, std::string streamId);
    // The view model's probes while `streamId` is still the active stream; null once it is gone or replaced.
    static std::shared_ptr<StreamProbes> probesForStream(const std::weak_ptr<BluetoothViewModel>& weak,
                                                         const std::string& streamId);
    void showPreviewReady(const std::string& protocolName);
    // Forgets the requested stream: not requested, no preview, no resolved settings, no start time.
    void clearStreamRequest();
    awaitable<Clock::duration> runCameraWarmUpTick();

    BluetoothViewModelEnvironment env_;
    Defaults& defaults_;
    std::shared_ptr<ExampleSdk> sdk_;
    http::HttpClient& http_;

    std::int64_t actionSequence_ = 0;
    std::map<std::int64_t, std::string> activeActions_;
    std::vector<std::int64_t> activeActionOrder_;
    std::int64_t galleryConnectionGeneration_ = 0;
    std::int64_t glassesConnectionGeneration_ = 0;
    std::optional<PendingHotspotConnection> pendingHotspotConnection_;
    std::optional<std::string> activePhotoRequestId_;
    // The request identifier and upload credential of the last phone capture.
    std::optional<std::pair<std::string, std::string>> phoneCaptureCredential_;
    // The last request the glasses answered with success: that verdict is the status line, so the receiver's upload
    // of the same photo, which reaches the loop from another thread before or after it, leaves the line alone.
    std::optional<std::string> deliveredPhotoRequestId_;
    std::optional<std::string> activeVideoRequestId_;
    // The video whose upload record a poll waits for, and the record's address; the second is the wait a
    // disconnection cut, taken up again once the glasses are back unless the card has moved on to another video.
    // The looks are the poll's whole cap, counted from its start: a wait a disconnection cut goes on with what it had
    // left, not with a cap of its own.
    struct AwaitedVideoRecord {
        std::string requestId;
        std::string statusUrl;
        Clock::time_point started{};
        int looks = 0;
        // The media server answered one of the looks so far (with or without the record), and one of them with a
        // body that is no upload record.
        bool answered = false;
        bool notRecord = false;
        // The HTTP status of the server's last answer, for the words of a time-out.
        std::optional<int> lastStatus;
        // The poll's bound, and what its last look found.
        Clock::time_point deadline{};
        std::optional<RecordLook> look{};
        std::int64_t generation = 0;
    };
    std::optional<AwaitedVideoRecord> awaitedVideoRecord_;
    std::optional<AwaitedVideoRecord> cutVideoRecordWait_;
    std::unique_ptr<RepeatingTimer> videoRecordWaitTimer_;
    // The kit's stop of the recording on the card, waiting for the glasses' reports: its bound, and what came so far.
    struct VideoStopWaiting {
        std::string requestId;
        Clock::time_point deadline{};
        bool stopped = false;
        bool uploaded = false;
    };
    std::optional<VideoStopWaiting> videoStopWaiting_;
    std::unique_ptr<RepeatingTimer> videoStopWaitTimer_;
    // The photo whose upload record a poll waits for: the poll's bound, and what its last look found; then, once the
    // record named the photo, the bound of its download.
    struct PhotoRecordWaiting {
        std::string requestId;
        std::int64_t generation = 0;
        Clock::time_point deadline{};
        std::optional<RecordLook> look;
        bool loading = false;
    };
    std::optional<PhotoRecordWaiting> photoRecordWaiting_;
    std::unique_ptr<RepeatingTimer> photoRecordWaitTimer_;
    // The last recording the glasses confirmed, the name they know it by when they are asked of it again.
    std::optional<std::string> lastVideoRequestId_;
    // The newest status query: its answer is read by the query, and is no recording event.
    std::optional<std::string> videoStatusQueryId_;
    // The recording a stop of an unpair or a quit ends while the card still shows it: its stopped report answers that
    // stop, and is not the glasses ending it by themselves.
    std::optional<std::string> videoStopAwaited_;
    std::optional<std::string> activeStreamId_;
    bool streamConfigurationChangeInProgress_ = false;
    // Changes asked for while another ran: the newest of each kind, applied in turn when the running one ends.
    std::vector<std::pair<StreamChange, std::function<void()>>> waitingStreamChanges_;
    // The last refused start: its reason, and the status line it left.
    struct StreamStartRefused {
        std::string reason;
        std::string status;
    };
    std::optional<StreamStartRefused> streamStartRefused_;
    // The last stream a setting change ended: the card's words, and the status line the change left.
    struct StreamEndedForChange {
        std::string words;
        std::string status;
    };
    std::optional<StreamEndedForChange> streamEndedForChange_;
    ScopedTask previewHealthTask_;
    std::optional<DelayedWork> directStreamStartTask_;
    std::optional<DelayedWork> directStreamStopTask_;
    bool directStreamFirstFrameSeen_ = false;
    std::optional<Clock::time_point> lastDirectStreamFrameStatusRefresh_; // none: the distant past
    Clock::time_point lastDirectStreamFrame_{};
    std::optional<DelayedWork> directStreamPictureWatch_;
    // The glasses asked to stream, and those an owed stop is for; none when not known.
    std::optional<GlassesIdentity> streamingGlasses_;
    std::optional<GlassesIdentity> streamStopOwedTo_;
    // A stop of the owed one waits for the glasses' answer (the kit takes one at a time); the generation tells an
    // answer whether the stop it answers is still the one owed.
    bool owedStopInFlight_ = false;
    std::uint64_t owedStopGeneration_ = 0;
    // Moves when a disconnection cuts off a stream start still waiting for the glasses: its late end is no verdict.
    std::uint64_t streamStartGeneration_ = 0;
    // The owed stop is for a start the disconnection cut off, not for a stream known to run.
    bool owedStopForCutStart_ = false;
    // A stop the unpair could not send: owed again to these glasses once they are paired again.
    struct UnpairedStreamStop {
        GlassesIdentity glasses;
        bool forCutStart = false;
    };
    std::optional<UnpairedStreamStop> unpairedStreamStop_;
    // While the owed stop waits, the glasses said they were not streaming.
    bool owedStopFoundNothing_ = false;
    // A server stream start is sent and waits for the glasses' answer.
    bool streamStartSent_ = false;
    // The address last typed for each protocol in this run, given back when the protocol is chosen again.
    std::map<ExampleStreamProtocol, std::string> typedStreamUrls_;
    std::int64_t pollGeneration_ = 0;
    std::int64_t videoPollGeneration_ = 0;
    std::int64_t photoCaptureDefaultsSyncGeneration_ = 0;
    std::shared_ptr<CaptureDefaultsSync> photoCaptureDefaultsSyncTask_;
    bool cameraTabForeground_ = false;
    bool cameraWarmUpFailureLogged_ = false;
    ScopedTask cameraWarmUpTask_;
    PhotoDestination photoDestinationBeforeGlasses_ = PhotoDestination::thisPhone;
    std::optional<DelayedWork> directPhotoTimeoutTask_;
    // The newest LED request: an older one's answer no longer tells what the LED does.
    std::uint64_t ledRequestSerial_ = 0;
    std::optional<DelayedWork> ledPatternEndTask_;
    // The newest LED choice: the failure of an older one no longer tells what the LED does.
    std::uint64_t ledActionSerial_ = 0;
    std::uint64_t galleryModeSerial_ = 0;
    // The Wi-Fi card's line of a join or forget, waiting for the glasses or telling how it ended: a scan leaves it.
    std::optional<std::string> wifiRequestProgress_;

    std::optional<std::string> autoOtaCheckedConnectionKey_;
    bool autoOtaCheckInProgress_ = false;
    // The version request made when camera glasses connect; the automatic check waits for its answer.
    std::uint64_t versionRefreshSerial_ = 0;
    bool versionRefreshWaiting_ = false;
    void followOtaCheckAwaited();
    std::optional<VersionInfoResult> latestVersionInfo_;
    std::optional<std::string> latestOtaVersionInfoSignature_;
    std::optional<std::string> otaDisplayProgressSessionKey_;
    std::optional<std::int64_t> otaDisplayOverallPercent_;
    std::optional<std::string> otaStartingAppIdentity_;
    bool postOtaCheckInProgress_ = false;
    std::optional<std::string> postOtaCheckedSessionKey_;
    // The completed update whose check waits for the answer to the connection's version request.
    std::optional<OtaStatusEvent> postOtaCheckOwed_;
    std::int64_t otaCheckGeneration_ = 0;
    std::optional<DelayedWork> otaNoUpdateHideTask_;
    // The versions reported when this connection's update started, and those still reported right after it completed
    // (while the glasses restart into it); and the bound of that wait.
    std::optional<std::string> otaStartedFromVersions_;
    // The versions shown when the last update started, and the glasses (their connection key) it started on; kept
    // across the drop of their restart into it, which they come back from on the versions it installed.
    std::optional<std::pair<std::string, VorlenLiveVersions>> otaStartedWithVersions_;
    std::optional<std::string> otaInstalledFromVersions_;
    std::optional<DelayedWork> otaRestartWaitTask_;
    // The completed update the card shows, and the glasses (their connection key) that reported it.
    std::optional<std::pair<std::string, OtaStatusEvent>> otaCompleteShown_;
    // The glasses that reported it have connected since, so they are back from their restart into it.
    bool otaCompleteBack_ = false;
    std::optional<DelayedWork> otaReturnWaitTask_;
    std::optional<DelayedWork> savedGlassesConnectBound_;
    // The connect a start makes a moment later; a Disconnect or Unpair tapped before it asks for none.
    bool startupAutoConnectOwed_ = false;
    std::optional<DelayedWork> pairingBound_;
    std::optional<DelayedWork> ringConnectingBound_;

    std::shared_ptr<ScanSession> scanSession_;
    // When the kit ends the running scan by itself, and the tick that counts down to it.
    Clock::time_point scanDeadline_{};
    std::unique_ptr<RepeatingTimer> scanTimeLeftTimer_;
    bool closed_ = false;
    // The tasks started since the last one ended, and the cancellation of each shielded operation under way.
    struct ShieldedOperation {
        asio::cancellation_signal signal;
        bool ended = false;
    };
    std::vector<ScopedTask> tasks_;
    std::vector<std::weak_ptr<ShieldedOperation>> shieldedOperations_;
    // Tells the completion of the newest scan from that of a scan stopped or replaced since.
    std::int64_t scanNumber_ = 0;
    // The scan whose ring was being paired when the pairing was cut: the kit's later reports of it list no ring.
    std::optional<std::int64_t> ringUnlistedAtScan_;
    // The start's words of the saved glasses' record, and of the paired ring's, that could not be read back.
    std::optional<std::string> savedGlassesProblem_;
    std::optional<std::string> pairedRingProblem_;
    std::optional<std::int64_t> ringConnectedAtScan_;
    // The ring driver has found the ring and its link is up, the ring not yet ready: from the driver's log lines, as
    // the kit has no state for it. A ring seen but not reached is not linked.
    bool ringLinked_ = false;
    // The last scan was for the kit's simulated glasses, which the app lists itself.
    bool listsSimulatedGlasses_ = false;
    // The glasses the kit is connecting to were seen (listed by the scan they were paired from), until they connect or
    // a Connect looks for them again.
    bool connectTargetSeen_ = false;
    // The user's Unpair, until glasses connect again: a link that drops after it was cut by the Unpair.
    bool unpairedSinceConnect_ = false;
    // When the search for the saved glasses gave way to their connection: a Cancel shown until then still ends it.
    std::optional<Clock::time_point> searchGaveWay_;
    // Glasses paired by hand bring the paired ring back once they are connected, until it is: the kit's connect of
    // them lets any ring go on its way there.
    bool ringAfterGlasses_ = false;
    // A Disconnect (or a Cancel of a connect just made) shows the disconnected state at once; until the kit reports
    // the glasses gone (it is asked after the microphone's switch-off, or on the next turn) its reports of them
    // connected, already on their way, are no new connection. A connect asked for ends the wait.
    bool leavingGlasses_ = false;
    // The Wi-Fi card's line is a refusal for want of glasses: the kit's later reports that they are gone do not make
    // it stale, glasses that connect do.
    bool wifiStatusOfNoGlasses_ = false;

    std::int64_t videoReportedMs_ = 0;
    Clock::time_point videoReportedAt_{};
    std::unique_ptr<RepeatingTimer> videoElapsedTimer_;
    std::optional<Clock::time_point> micStartedAt_;
    std::unique_ptr<RepeatingTimer> micElapsedTask_;
    std::unique_ptr<RepeatingTimer> streamElapsedTask_;
    std::vector<std::uint8_t> micPcmData_;
    std::optional<std::filesystem::path> micRecordingUrl_;
    std::unique_ptr<WavPlayer> micPlayer_;
    // The player's own number: its end, reported later from its thread, ends only its own playback.
    std::uint64_t micPlayerNumber_ = 0;
    // The last hint that told of no failure; any other text put in the hint since is one.
    std::optional<std::string> calmMicHint_;
    const std::set<std::string> validLedColors_{"red", "green", "blue", "orange", "white"};
};

} // namespace vorlen::example
