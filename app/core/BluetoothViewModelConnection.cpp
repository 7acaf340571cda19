#include "core/BluetoothViewModel.hpp"

#include "core/BluetoothViewModelDetail.hpp"
#include "core/CameraAddresses.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>

namespace vorlen::example {

namespace {
// How long a quit waits for the glasses to confirm that their stream or recording stopped.
constexpr auto quitStopBound = std::chrono::seconds(3);
// How long a quit or an unpair waits for the kit's verdict on the microphone's switch-off (the glasses' answer, or
// the link's completion of the write) before it goes on all the same: 2 s, within the quit's own bound above.
constexpr auto micOffCap = std::chrono::seconds(2);
// A quit's word on a stop the glasses could not be sent, or did not confirm.
constexpr const char* stopUnsentAtQuit =
    "The stream's stop could not be sent before quit: the glasses that streamed are disconnected and may still be "
    "streaming until they give up";
constexpr const char* stopUnconfirmedAtQuit =
    "The glasses did not confirm the stream's stop before quit: they may still be streaming until they give up";
// How long a scan looks for glasses before the kit ends it.
constexpr auto scanLimit = std::chrono::seconds(10);
// How long a pairing is said to run when the kit neither connects nor reports a failure.
constexpr auto pairingLimit = std::chrono::seconds(30);
} // namespace

// ---- scanning, pairing and connection

void BluetoothViewModel::selectScanModel(DeviceModel model)
{
    if (model == selectedScanModel.get())
        return;
    stopScanSession();
    discoveredDevices = {};
    selectedDiscoveredDevice = std::nullopt;
    endPairing();
    listsSimulatedGlasses_ = false;
    selectedScanModel = model;
    scanHint = std::nullopt;
    unpairNote = std::nullopt;
    lastAction = "Selected scan model: " + deviceModelLabel(model);
}

void BluetoothViewModel::startScan()
{
    const auto model = selectedScanModel.get();
    const auto name = "Scan " + deviceModelLabel(model);
    runAction(name, [this, model, name] {
        stopScanSession();
        scanHint = std::nullopt;
        unpairNote = std::nullopt;
        ringPairingStopped = std::nullopt;
        discoveredDevices = {};
        selectedDiscoveredDevice = std::nullopt;
        endPairing();
        listsSimulatedGlasses_ = false;
        // The kit's simulated glasses need no radio, and its scan for them would link them at once, unsaved: they
        // are listed instead, to be chosen and paired as any glasses are.
        if (model == DeviceModel::simulated) {
            listsSimulatedGlasses_ = true;
            discoveredDevices = {Device(DeviceModel::simulated, std::string(deviceType(DeviceModel::simulated)),
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt)};
            return;
        }
        std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
        const auto number = ++scanNumber_;
        std::shared_ptr<ScanSession> session;
        try {
            session = sdk_->scan(
                model, std::chrono::duration<double>(scanLimit).count(),
                [weak, number](const std::vector<Device>& devices) {
                    auto self = weak.lock();
                    // A stopped scan's last results are none of the list's: another chip or scan may have taken it.
                    if (!self || number != self->scanNumber_)
                        return;
                    self->discoveredDevices = devices;
                    if (!devices.empty())
                        self->scanHint = std::nullopt;
                },
                [weak](const ScanDiagnostic& diagnostic) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    self->scanHint = diagnostic.message;
                    self->append("BLE", diagnostic.message);
                },
                [weak, number, model, name](const std::vector<Device>& devices) {
                    auto self = weak.lock();
                    // A scan stopped here (by another scan, a pick or Pair) ends as asked: nothing to say.
                    if (!self || number != self->scanNumber_ || !self->scanSession_)
                        return;
                    self->scanSession_.reset();
                    self->endScanTimeLeft();
                    // The ring already connected is listed again but not offered: a scan that found only it found
                    // nothing to pair. The paired ring not connected is offered, to be paired again: a scan that found
                    // only it found no other either.
                    const auto& ring = self->ring.get();
                    const auto& paired = self->pairedRingName.get();
                    const auto toPick = devicesToPick(devices, ring, paired);
                    const bool onlyThePairedRing =
                        paired && !toPick.empty() && std::all_of(toPick.begin(), toPick.end(), [&](const Device& d) {
                            return ControllerTypes::contains(deviceType(d.model())) && deviceName(d) == *paired;
                        });
                    if (!toPick.empty() && !onlyThePairedRing)
                        return;
                    std::string outcome;
                    if (onlyThePairedRing) {
                        outcome = "only the paired " + *paired + " found";
                    } else {
                        outcome = devices.empty() ? std::string("nothing found")
                                                  : "no other " + deviceModelLabel(model) + " found";
                        // A diagnostic already said why nothing was listed.
                        if (!self->scanHint.get()) {
                            const auto text =
                                devices.empty()
                                    ? "The scan found no " + deviceModelLabel(model) +
                                          ". Check that they are switched on and nearby, then scan again."
                                    : "The scan found no " + deviceModelLabel(model) + " but the one connected (" +
                                          (ring.name.empty() ? paired.value_or("") : ring.name) +
                                          "). Check that another is switched on and nearby, then scan again.";
                            self->scanHint = text;
                            self->append("BLE", text);
                        }
                    }
                    // An action taken meanwhile has the line.
                    if (self->lastAction.get() == "Requested: " + name)
                        self->lastAction = "Finished: " + name + " - " + outcome;
                });
        } catch (...) {
            // The Bluetooth notice and the action line say why; the scan hint is for glasses held elsewhere.
            rethrowExplainingBluetooth(std::current_exception());
        }
        scanSession_ = std::move(session);
        scanDeadline_ = Clock::now() + scanLimit;
        sayScanTimeLeft();
        if (!scanTimeLeftTimer_)
            scanTimeLeftTimer_ = std::make_unique<RepeatingTimer>();
        scanTimeLeftTimer_->start(std::chrono::seconds(1), [weak] {
            if (auto self = weak.lock())
                self->sayScanTimeLeft();
        });
    });
}

void BluetoothViewModel::stopScanSession()
{
    // Let go of first: the stop ends the session at once, and its completion must not read as a scan that found
    // nothing.
    if (auto session = std::move(scanSession_)) {
        ++scanNumber_;
        session->stop();
    }
    endScanTimeLeft();
}

void BluetoothViewModel::sayScanTimeLeft()
{
    if (!scanSession_)
        return endScanTimeLeft();
    // The kit's own end may come a moment after its bound: the count stays at naught until it does.
    const auto said = detail::timeLeft(scanDeadline_ - Clock::now()) + " left";
    if (scanTimeLeft.get() != said)
        scanTimeLeft = said;
}

void BluetoothViewModel::endScanTimeLeft()
{
    if (scanTimeLeftTimer_)
        scanTimeLeftTimer_->stop();
    if (scanTimeLeft.get())
        scanTimeLeft = std::nullopt;
}

void BluetoothViewModel::selectDiscoveredDevice(const Device& device)
{
    selectedDiscoveredDevice = device;
    lastAction = "Selected: " + deviceName(device);
}

void BluetoothViewModel::pair()
{
    runAction("Pair", [this] {
        auto device = selectedDiscoveredDevice.get();
        if (!device)
            throw ExampleActionError("Choose one of the discovered glasses first.");
        stopScanSession();
        scanHint = std::nullopt;
        unpairNote = std::nullopt;
        discoveredDevices = {};
        selectedDiscoveredDevice = std::nullopt;
        listsSimulatedGlasses_ = false;
        // The chosen device stays in sight, said to pair, until it connects: a list emptied at once reads as nothing
        // chosen, and moves what lies below it under the finger.
        pairingDevice = *device;
        std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
        pairingBound_ = DelayedWork::after(pairingLimit, [weak] {
            if (auto self = weak.lock())
                self->endPairing();
        });
        try {
            ringAfterGlasses_ = false;
            leavingGlasses_ = false;
            sdk_->connect(*device, detail::defaultConnectOptions);
            // The scan listed them: a cancel of this connect is no search that found nothing.
            connectTargetSeen_ = true;
            // Glasses paired by hand bring the paired ring back as a Connect does, once connected; a ring paired is
            // its own connect.
            ringAfterGlasses_ = !ControllerTypes::contains(deviceType(device->model())) && pairedRingName.get();
        } catch (...) {
            endPairing();
            rethrowExplainingBluetooth(std::current_exception());
        }
    });
}

void BluetoothViewModel::connect()
{
    noteConnectAfterOtaReturnWait();
    runAction("Connect", [this] {
        try {
            leavingGlasses_ = false;
            sdk_->connectDefault(detail::defaultConnectOptions);
            connectPairedRing();
        } catch (...) {
            rethrowExplainingBluetooth(std::current_exception());
        }
        boundSavedGlassesConnect();
    });
}

// ---- disconnecting

void BluetoothViewModel::disconnect()
{
    if (activeAction.get() == std::optional<std::string>("Disconnect"))
        return;
    auto number = beginAction("Disconnect");
    lastAction = "Running: Disconnect";
    append("TX", "Disconnect");
    leaveGlasses("Disconnect", number);
}

void BluetoothViewModel::leaveGlasses(const std::string& name, std::int64_t number)
{
    startupAutoConnectOwed_ = false;
    ringAfterGlasses_ = false;
    unlistRingScan();
    unlistCutRingPairing("Disconnect");
    endPairing();
    endRingConnecting();
    // The cut recording's switch-off (sent below) is on its way before the link goes: the link waits for its verdict.
    const bool microphone = micRecording.get() && glassesConnected();
    applyDisconnectedState("Disconnecting");
    leavingGlasses_ = true;
    if (microphone) {
        Runtime::shared().spawn(runAsyncBody(weak_from_this(), number, name,
                                             [this]() -> awaitable<void> {
                                                 co_await awaitMicOffBefore("disconnect");
                                                 sdk_->disconnect();
                                             }),
                                "action " + name);
        return;
    }
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    // The action that asked (a Disconnect, or a Cancel of the connect that had just ended) has the last word.
    Runtime::shared().post([weak, number, name] {
        auto self = weak.lock();
        if (!self)
            return;
        self->sdk_->disconnect();
        self->lastAction = "Requested: " + name;
        self->endAction(number);
    });
}

void BluetoothViewModel::unpair()
{
    startupAutoConnectOwed_ = false;
    runAsyncAction("Unpair", [this]() -> awaitable<void> {
        std::optional<DeviceModel> unpaired;
        if (const auto info = connectedGlassesInfo(glassesValues.get()); info && info->deviceModel)
            unpaired = info->deviceModel;
        else if (const auto& phone = bluetoothValues.get(); phone && phone->defaultDevice)
            unpaired = phone->defaultDevice->model();
        ringAfterGlasses_ = false;
        const auto cameraSaid = cameraStatus.get();
        // Away with the verdict of an update they completed kept, and not back from it since: they went to restart
        // into it.
        const bool restartCut = otaCompleteShown_.has_value() && !otaCompleteBack_ && !glassesConnected();
        // Whose stop an owed one is, is told by the saved glasses, connected or not.
        std::optional<GlassesIdentity> unpairedGlasses;
        if (const auto saved = sdk_->sdkState().defaultDevice)
            unpairedGlasses = GlassesIdentity{saved->id(), deviceName(*saved)};
        const bool endedStream = co_await endGlassesSessionsBefore("unpair");
        co_await switchOffHotspotAndLedBefore("unpair");
        activeStreamId_.reset();
        const auto pickedBefore = selectedScanModel.get();
        const auto picked = modelPickedAfterUnpair(unpaired);
        const bool repick = picked != pickedBefore;
        // Picked before the kit reports the unpair, so that its reports (the Console's phone line) already speak of
        // the glasses in hand; a failed unpair leaves the picker as it was.
        if (repick)
            selectedScanModel = picked;
        // Ended here, as the unpair's own disconnection would end it with the words of a lost link.
        stopMicPlaybackAsGlassesWent(MicCut::unpair);
        // Glasses away cannot be told to forget this phone (NIMO glasses are reset when they are connected).
        const bool nimoAway = unpaired == DeviceModel::nimo && !glassesConnected();
        try {
            co_await sdk_->unpair();
        } catch (...) {
            if (repick)
                selectedScanModel = pickedBefore;
            throw;
        }
        unpairedSinceConnect_ = true;
        applyDisconnectedState("Unpaired");
        // Glasses no longer saved are not told to be connected again.
        endOtaReturnWait();
        if (otaInterruption.get() == detail::otaCutByDisconnection)
            otaInterruption = std::string(detail::otaCutByUnpair);
        else if (restartCut && !otaInterruption.get()) {
            // The kept verdict gives way to the word: paired again, the glasses are asked where the update stands.
            otaCompleteShown_.reset();
            otaInterruption = std::string(detail::otaRestartCutByUnpair);
        }
        videoCutRecordingUnpaired();
        unpairNote = nimoAway ? std::optional<std::string>(
                                    "The Nimo glasses were away and were not reset: they keep their own pairing.")
                              : std::nullopt;
        connectTargetSeen_ = false;
        // The kit's unpair let go of a ring on its way too: said as a Disconnect's cut is.
        unlistCutRingPairing("Unpair");
        endPairing();
        endRingConnecting();
        // What the line said was of the glasses just unpaired (their camera, or the one they never had); a stop or a
        // loss the unpair itself caused stays said.
        if (cameraStatus.get() == cameraSaid)
            setCameraStatus(CameraLine::both, detail::noGlassesCameraStatus);
        // A stop owed to other glasses stays theirs: paired again, they are sent it.
        if (streamStopOwed.get() && (!unpairedGlasses || owedStopIsFor(unpairedGlasses)))
            giveUpOwedStreamStop("the glasses were unpaired before they could be sent it", unpairedGlasses);
        else if (endedStream)
            streamStatus = std::string(detail::streamEndedBefore) + "unpair";
        bluetoothValues = sdk_->sdkState();
        if (repick) {
            stopScanSession();
            discoveredDevices = {};
            selectedDiscoveredDevice = std::nullopt;
            scanHint = std::nullopt;
        }
    });
}

DeviceModel BluetoothViewModel::modelPickedAfterUnpair(std::optional<DeviceModel> unpaired) const
{
    // The model just unpaired, to be found and paired again, where the picker offers it. Glasses of a model it does
    // not offer (saved in another run) cannot be scanned for from it: the picker goes to the glasses put around the
    // phone, or stays as it was, so that a chip always shows what a scan looks for.
    const auto choices = scanModelChoices(env_.extraScanModel);
    const auto offered = [&](DeviceModel model) {
        return std::find(choices.begin(), choices.end(), model) != choices.end();
    };
    if (unpaired && offered(*unpaired))
        return *unpaired;
    const auto& around = env_.extraScanModel;
    if (unpaired && around && !ControllerTypes::contains(deviceType(*around)))
        return *around;
    const auto before = selectedScanModel.get();
    return offered(before) ? before : choices.front();
}

awaitable<bool> BluetoothViewModel::endGlassesSessionsBefore(std::string why)
{
    auto sdk = sdk_;
    // First, so that it leaves ahead of the stops below; its verdict is awaited after them.
    const bool microphone = micRecording.get() && glassesConnected();
    // An unpair takes the glasses as a lost link does: the card says why the recording ended.
    if (microphone)
        stopMicRecording(why == "unpair" ? MicCut::unpair : MicCut::none);
    const bool stream = streamActive() || directStreamReceiverRunning.get();
    bool owedStopSent = false;
    if (stream) {
        // Glasses away with the stream running on over Wi-Fi cannot be told: its stop is owed them, as End stream's.
        const bool away = !glassesConnected() && glassesMayStream();
        stopPreviewHealthPoll();
        directStreamStartTask_.reset();
        if (glassesConnected())
            co_await stopStreamAtGlasses(why);
        activeStreamId_.reset();
        // The phone's receiver would take the pictures still on their way for a stream that runs on.
        if (directStreamReceiverRunning.get())
            stopDirectPhoneStreamReceiver(detail::streamEndedBefore + why);
        clearStreamRequest();
        if (away)
            oweStreamStop();
        streamStatus = detail::streamEndedBefore + why;
    } else if (owedStopReachesTheseGlasses() && !owedStopInFlight_) {
        // The glasses owed a stop are here and have not confirmed it: this is the last chance to send it.
        co_await sendOwedStreamStop();
        owedStopSent = !streamStopOwed.get();
    }
    if (videoRecording.get() && activeVideoRequestId_ && glassesConnected()) {
        const auto requestId = *activeVideoRequestId_;
        std::optional<std::string> failure;
        videoStopAwaited_ = requestId;
        try {
            (void)co_await sdk->stopVideoRecording(requestId, std::nullopt, std::nullopt);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        videoStopAwaited_.reset();
        activeVideoRequestId_.reset();
        ++videoPollGeneration_;
        videoRecording = false;
        if (!failure && lastVideoRequestId_ == requestId)
            keepVideoRecordingId(std::nullopt);
        const auto said = failure ? "the glasses did not confirm the recording's stop before " + why + ": " + *failure
                                  : "video recording stopped before " + why;
        setCameraStatus(CameraLine::video, "Camera: " + said);
        // The card shows the recording ended, not still running: nothing is uploaded from a stop without an address.
        const auto base = videoPreviewDetails.get().value_or(
            VideoPreviewDetails::pending(requestId, "stopped", mediaUploadUrl(webhookUrl.get())));
        videoPreviewDetails =
            failure ? base.updated({.error = said, .state = "error"}) : base.updated({.state = "stopped"});
        // As a recording the glasses ended: under the button, why it ended and that no upload follows.
        if (!failure && why == "unpair")
            videoEndNote = std::string("The Unpair stopped this recording; it was not uploaded.");
        append(failure ? "TX" : "LIVE", cameraStatus.get());
    }
    if (microphone)
        co_await awaitMicOffBefore(why);
    co_return stream || owedStopSent;
}

awaitable<void> BluetoothViewModel::awaitMicOffBefore(std::string why)
{
    auto sdk = sdk_;
    const std::string unconfirmed = "Microphone switch-off not confirmed before " + why;
    const std::string goingOn = why == "quit"         ? "Quitting all the same."
                                : why == "disconnect" ? "Disconnecting all the same."
                                                      : "Unpairing all the same.";
    std::optional<std::string> failure;
    try {
        if (!co_await withTimeout(sdk->waitForMicOff(), micOffCap))
            failure = unconfirmed + " within " + std::to_string(micOffCap.count()) + " s. " + goingOn;
    } catch (...) {
        failure = unconfirmed + ": " + errorDescription(std::current_exception()) + " " + goingOn;
    }
    const auto text = failure.value_or("Microphone stopped before " + why);
    append(failure ? "TX" : "LIVE", text);
    // The window may already be gone at a quit: the process log gets the line too.
    if (why == "quit")
        Log::write(LogLevel::notice, "VorlenSdkExample", "quit", text);
}

// Unpaired glasses take no more commands from this phone: a hotspot or an LED pattern left on would run on with no
// one to switch it off. A plain disconnection or a quit leaves them, as the glasses keep them across a link: the
// hotspot is read back at the next connection and the LED's pattern ends by itself.
awaitable<void> BluetoothViewModel::switchOffHotspotAndLedBefore(std::string why)
{
    using namespace asio::experimental::awaitable_operators;
    co_await (switchOffHotspotBefore(why) && switchOffLedBefore(why));
}

awaitable<void> BluetoothViewModel::endGlassesSessionsBeforeQuit()
{
    auto self = shared_from_this();
    // The window may already be gone: the process log gets the lines too.
    const auto tell = [this](const std::string& tag, const std::string& text) {
        append(tag, text);
        Log::write(LogLevel::notice, "VorlenSdkExample", "quit", text);
    };
    const bool recording = videoRecording.get() && activeVideoRequestId_.has_value();
    const bool microphone = micRecording.get();
    const bool owedHere = owedStopReachesTheseGlasses();
    if (glassesConnected() &&
        (streamActive() || directStreamReceiverRunning.get() || recording || microphone || owedHere)) {
        tell("TX", "Ending what runs on the glasses before quit");
        std::optional<bool> ended;
        std::optional<std::string> failure;
        try {
            ended = co_await withTimeout(endGlassesSessionsBefore("quit"), quitStopBound);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        // The quit goes on whatever the glasses say: a failed stop is told as a silent one is, with its reason.
        if (failure) {
            tell("TX", "The glasses did not confirm the stop: " + *failure + "; quitting all the same");
        } else if (!ended) {
            tell("TX", "The glasses did not confirm the stop within " + std::to_string(quitStopBound.count()) +
                           " s; quitting all the same");
        } else {
            if (*ended)
                tell("LIVE", streamStatus.get());
            if (recording)
                Log::write(LogLevel::notice, "VorlenSdkExample", "quit", cameraStatus.get());
        }
    }
    // What the quit could not end: a stop owed to glasses that are away (or that did not confirm it), and a stream
    // that runs on over Wi-Fi without the link.
    if (streamStopOwed.get() || (!glassesConnected() && directStreamOutlivesTheLink()))
        tell("TX", owedStopReachesTheseGlasses() ? stopUnconfirmedAtQuit : stopUnsentAtQuit);
}

void BluetoothViewModel::applyDisconnectedState(const std::string& status)
{
    // The glasses may still be reported connecting, scanning or bonding; the screens show that state.
    auto connection = glassesValues.get() && !glassesValues.get()->connected() ? glassesValues.get()->connection()
                                                                               : GlassesConnectionState::disconnected;
    touchGestureDefaults = {};
    touchGesturePending = std::nullopt;
    galleryModeFailure = std::nullopt;
    forgetLitLed();
    glassesValues = GlassesRuntimeState(GlassesRuntimeState::Disconnected{connection});
    hideOtaNoUpdateCard();
    applyStreamDisconnection(status);
    // A recording cut off by the disconnection also switches the glasses microphone off in the kit, so it is not
    // left streaming into the next connection; what it recorded is kept as a stop keeps it.
    if (micRecording.get()) {
        sdk_->setMicState(false, true, false, false);
        stopMicRecording(MicCut::disconnection);
    }
    stopMicPlaybackAsGlassesWent();
    // Gone glasses hear nobody: their last report of speech ends with them.
    speaking = std::nullopt;
    hotspotEnabled = false;
    hotspotFailure = std::nullopt;
    wifiAdbEnabled = false;
    wifiAdbKnown = false;
    wifiAdbFailure = std::nullopt;
    galleryModeConfirmed = false;
    // A failed scan or join, and a photo that never came, told of the glasses that went, not of the next ones.
    if (!wifiStatusOfNoGlasses_) {
        wifiStatus = std::nullopt;
        wifiStatusFailed = false;
    }
    glassesWifiReported = false;
    wifiRequestProgress_.reset();
    if (const auto& photo = photoPreviewDetails.get(); photo && photo->state == "error")
        photoPreviewDetails = std::nullopt;
    ++galleryConnectionGeneration_;
    ++glassesConnectionGeneration_;
    if (pendingHotspotConnection_)
        env_.hotspotConnector->disconnect(pendingHotspotConnection_->ssid);
    pendingHotspotConnection_.reset();
    galleryServerReachable = std::nullopt;
    galleryServerStatus = "Gallery server: connect glasses first";
    // Gone again before they answered: the update's fate is as open as at the first cut.
    if (isOtaInProgress() || otaInterruption.get() == detail::otaAskedAfterInterruption)
        otaInterruption = std::string(unpairedSinceConnect_ ? detail::otaCutByUnpair : detail::otaCutByDisconnection);
    otaStartingAppIdentity_.reset();
    otaStartPending = false;
    latestVersionInfo_.reset();
    ++otaCheckGeneration_;
    vorlenLiveVersions = VorlenLiveVersions{};
    resetOtaDisplayProgress();
    otaStatus = std::nullopt;
    otaDisplayPercent = std::nullopt;
    otaStatusMessage = std::nullopt;
    otaCheckFailure = std::nullopt;
    otaUpdateAvailable = false;
    followOtaCheckAwaited();
    if (photoRecordAwaitedOnServer()) {
        // The glasses delivered the photo: its record is the media server's, and the wait for it goes on there.
        append("LIVE",
               "photo " + *activePhotoRequestId_ + " is on the media server: its upload record is still looked for");
    } else if (activePhotoRequestId_) {
        activePhotoRequestId_.reset();
        ++pollGeneration_;
        setCameraStatus(CameraLine::photo, "Disconnected before photo upload completed");
        // The card says so too, not that the photo is acknowledged and on its way.
        if (const auto shown = photoPreviewDetails.get(); shown && shown->state == "acknowledged")
            photoPreviewDetails = shown->failedWith(cameraStatus.get());
    }
    videoLinkLost();
}

} // namespace vorlen::example
