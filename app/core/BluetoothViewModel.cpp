#include "core/BluetoothViewModel.hpp"

#include "core/BluetoothViewModelDetail.hpp"
#include "core/CameraAddresses.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/OtaIdentity.hpp"
#include "core/StatusLabels.hpp"
#include "servers/LocalNetwork.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <utility>

namespace vorlen::example {

// ---- creation and teardown

namespace {
// The owners' pointer lets go of the view model through this: its own tasks hold it by another count, which closing
// it ends.
struct CloseWhenOwnersGo {
    std::shared_ptr<BluetoothViewModel> model;
    void operator()(BluetoothViewModel*)
    {
        auto last = std::move(model);
        last->close();
    }
};
} // namespace

std::shared_ptr<BluetoothViewModel> BluetoothViewModel::create(BluetoothViewModelEnvironment environment)
{
    auto model = std::make_shared<BluetoothViewModel>(Private{}, std::move(environment));
    model->start();
    auto* raw = model.get();
    return std::shared_ptr<BluetoothViewModel>(raw, CloseWhenOwnersGo{std::move(model)});
}

BluetoothViewModel::BluetoothViewModel(Private, BluetoothViewModelEnvironment environment)
    : env_(std::move(environment)), defaults_(env_.defaults ? *env_.defaults : Defaults::standard()), sdk_(env_.sdk),
      http_(env_.httpClient ? *env_.httpClient : http::HttpClient::shared())
{
    if (!env_.environment)
        env_.environment = processEnvironment();
    if (!env_.urlOpener)
        env_.urlOpener = makeLinuxUrlOpener();
    if (!env_.pasteboard)
        env_.pasteboard = std::make_shared<MemoryPasteboard>();
    if (!env_.requestIds)
        env_.requestIds = TimedRequestIds::shared();
    if (!env_.hotspotConnector)
        env_.hotspotConnector = std::make_shared<GlassesHotspotConnector>();
    if (!env_.streamProbes)
        env_.streamProbes = makeHttpStreamProbes();
    if (!env_.whipReceiver)
        env_.whipReceiver = makeDefaultWhipReceiver();
    if (!env_.whipProxy)
        env_.whipProxy = makeWhipHeaderProxy();
    if (env_.directStreamPortPairs.empty())
        env_.directStreamPortPairs = defaultDirectStreamPortPairs();
    if (!env_.localAddress)
        env_.localAddress = [] { return bestLocalIPv4Address(); };
    if (env_.temporaryFolder.empty())
        env_.temporaryFolder = Paths::temporary();
    if (!env_.photoReceiver)
        env_.photoReceiver = makeLocalPhotoReceiver();
    if (env_.photoReceiverPorts.empty())
        env_.photoReceiverPorts = {8787, 8788, 8789, 8790};
    if (env_.firstScanModel)
        selectedScanModel.set(*env_.firstScanModel);
    // A settings file set aside at start is why what was paired is gone; the terminal alone would not tell the user.
    std::vector<ExampleEvent> first{ExampleEvent::make("LIVE", "SDK ready. Scan to discover glasses.")};
    std::vector<std::string> problems;
    if (const auto& problem = defaults_.openingProblem())
        problems.push_back(*problem);
    // So is a record of saved glasses, or of the paired ring, that the file holds but that cannot be read back.
    savedGlassesProblem_ = persistedDefaultDeviceProblem(defaults_);
    pairedRingProblem_ = persistedRingProblem(defaults_);
    for (const auto* problem : {&savedGlassesProblem_, &pairedRingProblem_})
        if (*problem)
            problems.push_back(**problem);
    problems.insert(problems.end(), env_.storeProblems.begin(), env_.storeProblems.end());
    for (const auto& problem : problems)
        first = EventLog::appended(std::move(first), ExampleEvent::make("STORE", problem));
    events.set(std::move(first));
    startStoreProblems.set(std::move(problems));
}

void BluetoothViewModel::dismissStartStoreProblems()
{
    if (!startStoreProblems.get().empty())
        startStoreProblems = std::vector<std::string>{};
}

void BluetoothViewModel::dropStartStoreProblem(std::optional<std::string>& problem)
{
    if (!problem)
        return;
    auto problems = startStoreProblems.get();
    if (std::erase(problems, *problem) > 0)
        startStoreProblems = std::move(problems);
    problem.reset();
}

void BluetoothViewModel::start()
{
    sdk_->setListener(weak_from_this());
    // The receiver reports from its own threads; each report becomes a main-loop task.
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    env_.whipReceiver->onStateChanged = [weak](const std::string& line) {
        Runtime::shared().post([weak, line] {
            if (auto self = weak.lock())
                self->handleDirectReceiverStatus(line);
        });
    };
    env_.whipReceiver->onFrameRendered = [weak] {
        Runtime::shared().post([weak] {
            if (auto self = weak.lock())
                self->markDirectStreamFrameReceived();
        });
    };
    // The photo receiver, too, reports from its own thread.
    env_.photoReceiver->onLog = [weak](const std::string& line) {
        Runtime::shared().post([weak, line] {
            if (auto self = weak.lock())
                self->append("HTTP", line);
        });
    };
    env_.photoReceiver->onStrangerLog = [weak](const std::string& line) {
        Runtime::shared().post([weak, line] {
            if (auto self = weak.lock()) {
                auto event = ExampleEvent::make("HTTP", line);
                event.stranger = true;
                self->events = EventLog::appended(self->events.get(), std::move(event));
            }
        });
    };
    env_.photoReceiver->onUpload = [weak](const LocalPhotoUpload& upload) {
        Runtime::shared().post([weak, upload] {
            if (auto self = weak.lock())
                self->handleDirectPhotoUpload(upload);
        });
    };
    // Left to itself the kit gives glasses its widest view as they connect; they get the card's starting choice
    // instead, so that before any Apply the card shows what the glasses have.
    sdk_->setConnectionCameraFov(CameraFov(cameraFov.get(), cameraRoiPositionFrom(cameraRoiPosition.get())));
    auto savedDevice = loadPersistedDefaultDevice(defaults_);
    auto savedUrls = loadPersistedCloudUrls(defaults_);
    pairedRingName = loadPersistedRingName(defaults_);
    lastVideoRequestId_ = loadPersistedVideoRecordingId(defaults_);
    if (savedDevice)
        sdk_->setDefaultDevice(savedDevice);
    glassesValues = sdk_->glasses();
    hotspotEnabled = enabledHotspotStatus(glassesValues.get()).has_value();
    vorlenLiveVersions = resolveVorlenLiveVersions(glassesValues.get(), latestVersionInfo_);
    refreshGalleryServerStatusForCurrentHotspot("Gallery server: enable hotspot to check");
    applySdkState(sdk_->sdkState());
    refreshRing();
    if (isVorlenLiveRuntime(glassesValues.get())) {
        refreshVorlenLiveVersionInfo();
        readBackVideoRecordingOnConnect();
        confirmGalleryModeOnConnect();
    }

    if (auto webhook = env_.environment(photoWebhookUrlVariable))
        setWebhookUrl(*webhook);
    else if (savedUrls.webhookUrl)
        setWebhookUrl(*savedUrls.webhookUrl);

    auto streamOverride = env_.environment(streamUrlVariable);
    if (!streamOverride && savedUrls.streamProtocol)
        assignStreamProtocol(*savedUrls.streamProtocol);
    if (streamOverride)
        assignStreamUrl(*streamOverride);
    else if (savedUrls.streamUrl)
        assignStreamUrl(*savedUrls.streamUrl);
    else if (savedUrls.streamProtocol)
        assignStreamUrl(defaultUrl(*savedUrls.streamProtocol));

    if (savedDevice || pairedRingName.get())
        scheduleAutoConnectDefaultOnStartup();
}

BluetoothViewModel::~BluetoothViewModel()
{
    close();
}

void BluetoothViewModel::close()
{
    if (closed_)
        return;
    closed_ = true;
    sdk_->setListener({});
    // Each task resumes on a later turn with its wait ended and ends, letting go of the view model; none starts now.
    for (auto& task : std::exchange(tasks_, {}))
        task.reset();
    for (const auto& weak : std::exchange(shieldedOperations_, {}))
        if (auto operation = weak.lock())
            asio::dispatch(Runtime::shared().executor(), [operation] {
                if (!operation->ended)
                    operation->signal.emit(asio::cancellation_type::terminal);
            });
    stopPreviewHealthPoll();
    directStreamStartTask_.reset();
    directStreamStopTask_.reset();
    // Stopped before its callbacks go: a running receiver reads them from its own threads.
    env_.whipProxy->stop();
    env_.whipReceiver->stop();
    env_.whipReceiver->onStateChanged = nullptr;
    env_.whipReceiver->onFrameRendered = nullptr;
    cameraWarmUpTask_.reset();
    directPhotoTimeoutTask_.reset();
    savedGlassesConnectBound_.reset();
    directStreamPictureWatch_.reset();
    env_.photoReceiver->stop();
    if (otaNoUpdateHideTask_)
        otaNoUpdateHideTask_->cancel();
    micElapsedTask_.reset();
    if (micPlayer_)
        micPlayer_->stop();
    videoElapsedTimer_.reset();
    scanTimeLeftTimer_.reset();
    // Stop the scan and close the kit on a later turn, after the call that let the view model go.
    auto scan = scanSession_;
    auto sdk = sdk_;
    Runtime::shared().post([scan, sdk] {
        if (scan)
            scan->stop();
        if (sdk)
            sdk->invalidate();
    });
}

void BluetoothViewModel::scheduleAutoConnectDefaultOnStartup()
{
    startupAutoConnectOwed_ = true;
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    postDelayed(std::chrono::milliseconds(500), [weak] {
        if (auto self = weak.lock())
            self->autoConnectDefaultOnStartup();
    });
}

void BluetoothViewModel::autoConnectDefaultOnStartup()
{
    if (!std::exchange(startupAutoConnectOwed_, false))
        return;
    const bool glasses = !glassesConnected() && hasSavedConnectionTarget(bluetoothValues.get());
    const bool ringToConnect = !ring.get().connected && pairedRingName.get();
    if (!glasses && !ringToConnect)
        return;
    // No glasses saved: there are none to connect, and the paired ring's row says how its own reconnection goes.
    if (!glasses) {
        try {
            connectPairedRing();
        } catch (...) {
            append("BLE", "The paired ring " + pairedRingName.get().value_or("") +
                              " could not be connected: " + errorDescription(std::current_exception()));
        }
        return;
    }
    runAction("Auto-connect default", [this] {
        leavingGlasses_ = false;
        sdk_->connectDefault(detail::defaultConnectOptions);
        boundSavedGlassesConnect();
        connectPairedRing();
    });
}

namespace {
// A ring the kit has not reached by then is not coming: the row stops saying it connects.
constexpr auto ringConnectingLimit = std::chrono::seconds(30);
} // namespace

void BluetoothViewModel::connectPairedRing()
{
    // The kit's word, not the published one: the glasses' connect just made has let any ring go, and its own connect
    // of the ring it saved may be under way, which a second connect would only start over.
    const auto ringName = pairedRingName.get();
    if (!ringName || sdk_->ring().connected)
        return;
    // After the glasses: their connection lets any ring go first. The ring driver searches for the ring by its
    // identifier, or reaches it by its saved identity where that is still whole.
    if (!sdk_->sdkState().searchingController)
        sdk_->connect(Device(DeviceModel::r1, *ringName, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt),
                      detail::defaultConnectOptions);
    // The kit's own connect, or this one: either way the ring is on its way.
    if (ringNotFound.get())
        ringNotFound = false;
    if (ringSearchCancelled.get())
        ringSearchCancelled = false;
    ringConnecting = true;
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    ringConnectingBound_ = DelayedWork::after(ringConnectingLimit, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->endRingConnecting();
        // A wait that ends in silence reads as a ring still to come: the row and the Console say it was not found.
        self->ringNotFound = true;
        self->append("BLE", "The paired ring " + self->pairedRingName.get().value_or("") +
                                " was not found. Check that it is switched on and nearby, then connect again.");
    });
}

void BluetoothViewModel::endPairing()
{
    pairingBound_.reset();
    if (pairingDevice.get())
        pairingDevice = std::nullopt;
}

void BluetoothViewModel::forgetRing()
{
    runAction("Forget ring", [this] {
        const auto& known = ring.get().name;
        const auto name = known.empty() ? pairedRingName.get() : std::optional<std::string>(known);
        ringAfterGlasses_ = false;
        endRingConnecting();
        if (const auto& pairing = pairingDevice.get();
            pairing && ControllerTypes::contains(deviceType(pairing->model())))
            endPairing();
        // The kit first: its reports as it lets the ring go must find no ring to take as the paired one.
        sdk_->forgetRing();
        // The kit lists its last scan's results again, with the ring found there before it connected: a ring paired
        // and forgotten since, which only a new scan lists again.
        if (ringConnectedSinceScan() && !scanSession_)
            unlistRingsOfTheLastScan();
        pairedRingName = std::nullopt;
        savePersistedRingName(defaults_, std::nullopt);
        refreshRing();
        append("BLE", name ? "Forgot the ring " + *name : std::string("Forgot the ring"));
    });
}

void BluetoothViewModel::unlistCutRingPairing(const std::string& cutBy)
{
    const auto& pairing = pairingDevice.get();
    if (!pairing || !ControllerTypes::contains(deviceType(pairing->model())) || ring.get().connected)
        return;
    // The kit goes on reporting the results of the scan that Pair stopped; the ring there is no longer being paired,
    // and only a new scan lists it again.
    ringUnlistedAtScan_ = scanNumber_;
    discoveredDevices = {};
    selectedDiscoveredDevice = std::nullopt;
    ringPairingStopped = cutBy;
    append("BLE", "Pairing the ring " + deviceName(*pairing) + " was stopped by the " + cutBy + ". " +
                      (cutBy == "Unpair" ? "Pair glasses and connect them" : "Connect the glasses") +
                      ", then tap Scan ring and Pair ring again.");
}

void BluetoothViewModel::unlistRingsOfTheLastScan()
{
    ringUnlistedAtScan_ = scanNumber_;
    const auto isRing = [](const Device& device) { return ControllerTypes::contains(deviceType(device.model())); };
    auto devices = discoveredDevices.get();
    if (std::erase_if(devices, isRing) > 0)
        discoveredDevices = std::move(devices);
    if (const auto& chosen = selectedDiscoveredDevice.get(); chosen && isRing(*chosen))
        selectedDiscoveredDevice = std::nullopt;
}

void BluetoothViewModel::unlistRingScan()
{
    if (!glassesConnected() || !ControllerTypes::contains(deviceType(selectedScanModel.get())))
        return;
    stopScanSession();
    // The kit lists its last scan's results again once the glasses are back, a scan stopped here or one that had
    // ended, with no scan running.
    unlistRingsOfTheLastScan();
}

void BluetoothViewModel::endRingConnecting()
{
    ringConnectingBound_.reset();
    if (ringConnecting.get())
        ringConnecting = false;
    if (ringNotFound.get())
        ringNotFound = false;
    if (ringSearchCancelled.get())
        ringSearchCancelled = false;
    if (ringReconnectingStraight.get())
        ringReconnectingStraight = false;
}

namespace {

constexpr auto savedGlassesConnectLimit = std::chrono::seconds(30);

std::string lookingForText(const Device& device)
{
    return "Looking for " + deviceModelLabel(device.model()) + " glasses nearby...";
}

std::string notFoundText(const Device& device)
{
    return "No " + deviceModelLabel(device.model()) +
           " glasses were found. Check that they are switched on and nearby, then tap Connect.";
}

// A search the user cancelled before anything was seen: the glasses may still be on their way.
std::string stoppedBeforeFoundText(const Device& device)
{
    return "No " + deviceModelLabel(device.model()) +
           " glasses were found. The search was stopped by the Cancel: tap Connect to look for them again.";
}

// A connect to glasses that were seen, ended by the user: they may well be nearby.
constexpr const char* connectCancelledText = "Connection cancelled. Tap Connect to try again.";

} // namespace

void BluetoothViewModel::boundSavedGlassesConnect()
{
    // A new search: the words of the last one's end go, and the glasses are not seen until the kit connects them.
    savedGlassesSearch = std::nullopt;
    connectTargetSeen_ = false;
    followSavedGlassesSearch();
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    savedGlassesConnectBound_ = DelayedWork::after(savedGlassesConnectLimit, [weak] {
        auto self = weak.lock();
        if (!self || self->glassesConnected())
            return;
        const auto& phone = self->bluetoothValues.get();
        if (!phone || !phone->defaultDevice || !phone->searching)
            return;
        self->endSavedGlassesSearch(*phone->defaultDevice, false);
    });
}

void BluetoothViewModel::endSavedGlassesSearch(const Device& device, bool cancelled)
{
    // Glasses the kit has linked to, ready or not, are there: a Connect, which listed none, sees them only so.
    const bool seen = connectTargetSeen_ || (cancelled && sdk_->holdsLinkToGlassesOf(device.model()));
    const auto text = seen        ? std::string(connectCancelledText)
                      : cancelled ? stoppedBeforeFoundText(device)
                                  : notFoundText(device);
    savedGlassesSearch = text;
    append("BLE", text);
    // The kit's own last word on the search is that it still looks: the app's log says it stopped, as the card does.
    if (!seen)
        Log::write(LogLevel::notice, "VorlenSdkExample", "connect",
                   "No " + deviceModelLabel(device.model()) + " glasses were found: stopped looking");
    // As a scan that found nothing: the connect asked for has ended.
    if (!seen)
        for (const std::string name : {"Connect", "Auto-connect default"})
            if (lastAction.get() == "Requested: " + name)
                lastAction = "Finished: " + name + " - nothing found";
    // The kit would look on for good: its search ends with the connect, and so does the pairing of those glasses.
    if (const auto& pairing = pairingDevice.get(); pairing && !ControllerTypes::contains(deviceType(pairing->model())))
        endPairing();
    // Only the glasses' search ends: a ring connected, or found and linked but not yet ready, keeps its link. A ring
    // still being looked for is no longer: the Cancel ended that search too, and the row says so now rather than at
    // its own bound.
    if (sdk_->ring().connected || ringLinked_) {
        sdk_->cancelGlassesConnect();
        return;
    }
    const bool ringSearchEnds = cancelled && ringConnecting.get();
    sdk_->disconnect();
    if (ringSearchEnds) {
        endRingConnecting();
        ringSearchCancelled = true;
        append("BLE", "The search for the paired ring " + pairedRingName.get().value_or("") +
                          " was stopped by the Cancel. Tap Connect to look for it again.");
    }
}

void BluetoothViewModel::noteSavedGlassesFound(const std::vector<Device>& found)
{
    const auto& phone = bluetoothValues.get();
    if (connectTargetSeen_ || !phone || !phone->defaultDevice ||
        savedGlassesSearch.get() != lookingForText(*phone->defaultDevice))
        return;
    const auto& saved = *phone->defaultDevice;
    // Found, their link on its way: a Cancel then ends a connection, not a search that found nothing.
    connectTargetSeen_ = std::any_of(found.begin(), found.end(), [&](const Device& listed) {
        return listed.model() == saved.model() && deviceName(listed) == deviceName(saved);
    });
}

bool BluetoothViewModel::lookingForSavedGlasses() const
{
    const auto& phone = bluetoothValues.get();
    return !glassesConnected() && phone && phone->defaultDevice && phone->searching &&
           savedGlassesSearch.get() == lookingForText(*phone->defaultDevice);
}

bool BluetoothViewModel::savedGlassesNotFound() const
{
    const auto& phone = bluetoothValues.get();
    if (!phone || !phone->defaultDevice)
        return false;
    // Cancelled or at its bound, the search ended with none found.
    const auto& said = savedGlassesSearch.get();
    return said == notFoundText(*phone->defaultDevice) || said == stoppedBeforeFoundText(*phone->defaultDevice);
}

namespace {
// A Cancel tapped this soon after the search gave way (the glasses found, or ready) was tapped on the search the
// screen still showed.
constexpr auto lateCancelWindow = std::chrono::milliseconds(1500);
} // namespace

void BluetoothViewModel::cancelSavedGlassesSearch()
{
    runAction("Cancel search", [this] {
        if (lookingForSavedGlasses()) {
            savedGlassesConnectBound_.reset();
            endSavedGlassesSearch(*bluetoothValues.get()->defaultDevice, true);
            return;
        }
        if (!searchGaveWay_ || Clock::now() - *searchGaveWay_ >= lateCancelWindow)
            return;
        // The connect the user cancelled ends all the same: the glasses had only just come.
        searchGaveWay_.reset();
        endPairing();
        if (glassesConnected())
            leaveGlasses("Cancel search", beginAction("Cancel search"));
        else
            sdk_->cancelGlassesConnect();
        savedGlassesSearch = std::string(connectCancelledText);
        append("BLE", connectCancelledText);
    });
}

void BluetoothViewModel::followSavedGlassesSearch()
{
    const auto& phone = bluetoothValues.get();
    const bool wasLooking =
        phone && phone->defaultDevice && savedGlassesSearch.get() == lookingForText(*phone->defaultDevice);
    applySavedGlassesSearch();
    if (wasLooking && !savedGlassesSearch.get())
        searchGaveWay_ = Clock::now();
    else if (!glassesConnected() && savedGlassesSearch.get())
        searchGaveWay_.reset();
}

void BluetoothViewModel::applySavedGlassesSearch()
{
    const auto& phone = bluetoothValues.get();
    // A later search (the kit's reconnection) looks for glasses that may have gone.
    if (glassesConnected())
        connectTargetSeen_ = false;
    if (glassesConnected() || !phone || !phone->defaultDevice) {
        savedGlassesConnectBound_.reset();
        savedGlassesSearch = std::nullopt;
        return;
    }
    const auto looking = lookingForText(*phone->defaultDevice);
    // A search the app ended stays ended: the kit may echo its search once more on its way to stopping it.
    const auto& said = savedGlassesSearch.get();
    const bool ended = said == notFoundText(*phone->defaultDevice) ||
                       said == stoppedBeforeFoundText(*phone->defaultDevice) || said == connectCancelledText;
    if (phone->searching && !ended)
        savedGlassesSearch = looking;
    else if (savedGlassesSearch.get() == looking)
        savedGlassesSearch = std::nullopt;
}

void BluetoothViewModel::refreshRing()
{
    const auto now = sdk_->ring();
    if (now != ring.get())
        ring = now;
    if (now.connected) {
        ringConnectedAtScan_ = scanNumber_;
        ringAfterGlasses_ = false;
        endRingConnecting();
        if (ringPairingStopped.get())
            ringPairingStopped = std::nullopt;
        if (const auto& pairing = pairingDevice.get();
            pairing && ControllerTypes::contains(deviceType(pairing->model())))
            endPairing();
    }
    if (now.connected && !now.name.empty() && pairedRingName.get() != now.name) {
        pairedRingName = now.name;
        savePersistedRingName(defaults_, now.name);
        dropStartStoreProblem(pairedRingProblem_);
    }
}

void BluetoothViewModel::saveCloudUrls()
{
    savePersistedCloudUrls(defaults_, streamProtocol.get(), streamUrl.get(), webhookUrl.get());
}

void BluetoothViewModel::setWebhookUrl(std::string url)
{
    if (url == webhookUrl.get())
        return;
    const bool sameRoot = sameMediaServerRoot(url, webhookUrl.get());
    webhookUrl = std::move(url);
    saveCloudUrls();
    // A check, or a wait for a video's upload record, asked the server's root: its outcome holds while that root is
    // typed, and gives way to what the destination says of another.
    if (const auto& line = cameraStatus.get(); line.starts_with("Camera: webhook test failed: ") ||
                                               line.starts_with("Camera: webhook reachable (") ||
                                               line.starts_with("Camera: media server check failed: ") ||
                                               line == "Camera: timed out waiting for local server video upload") {
        if (!sameRoot)
            setPhotoDestinationStatus(photoDestination.get());
        return;
    }
    // A line that asked for a usable address goes once one is typed.
    if (asksForUploadAddress(cameraStatus.get()) && isUsableMediaUploadUrl(webhookUrl.get()))
        setCameraStatus(CameraLine::photo, "Camera: ready to upload to the media server");
}

// ---- state and log

void BluetoothViewModel::append(const std::string& tag, const std::string& text)
{
    auto event = ExampleEvent::make(tag, text);
    event.report = EventLog::reportKind(tag, text);
    events = EventLog::appended(events.get(), std::move(event));
}

void BluetoothViewModel::applySdkState(const PhoneSdkRuntimeState& state)
{
    bluetoothValues = state;
    galleryModeEnabled = state.galleryMode.enabled;
    refreshBluetoothUnavailable();
    followSavedGlassesSearch();
}

void BluetoothViewModel::refreshBluetoothUnavailable()
{
    const auto reason = sdk_->bluetoothUnavailableReason();
    std::optional<std::string> text;
    if (reason != BluetoothUnavailableReason::none)
        text = unavailableReasonText(reason);
    if (text != bluetoothUnavailableText.get())
        bluetoothUnavailableText = text;
}

void BluetoothViewModel::rethrowExplainingBluetooth(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BluetoothSdkError& e) {
        // The kit's own words for these ("Try again", "This phone ...") cannot say what stops Bluetooth here.
        if (e.code().rfind("bluetooth_", 0) != 0)
            throw;
        refreshBluetoothUnavailable();
        if (!bluetoothUnavailableText.get())
            throw;
        throw ExampleActionError(*bluetoothUnavailableText.get());
    }
}

bool BluetoothViewModel::glassesConnected() const
{
    return isGlassesConnected(glassesValues.get());
}
bool BluetoothViewModel::glassesWifiConnected() const
{
    return connectedWifiStatus(glassesValues.get()).has_value();
}
bool BluetoothViewModel::hasMicRecording() const
{
    return micRecordingUrl_.has_value() && lastMicBytes.get() > 0;
}

// ---- action runner

std::string BluetoothViewModel::errorDescription(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ExampleActionError& e) {
        return e.message();
    } catch (const BluetoothSdkError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The operation couldn't be completed.";
    }
}

std::int64_t BluetoothViewModel::beginAction(const std::string& name)
{
    auto number = ++actionSequence_;
    activeActions_[number] = name;
    activeActionOrder_.push_back(number);
    activeAction = name;
    return number;
}

void BluetoothViewModel::endAction(std::int64_t number)
{
    activeActions_.erase(number);
    activeActionOrder_.erase(std::remove(activeActionOrder_.begin(), activeActionOrder_.end(), number),
                             activeActionOrder_.end());
    if (activeActionOrder_.empty())
        activeAction = std::nullopt;
    else
        activeAction = activeActions_[activeActionOrder_.back()];
}

void BluetoothViewModel::runAction(const std::string& name, const std::function<void()>& work)
{
    auto number = beginAction(name);
    lastAction = "Running: " + name;
    append("TX", name);
    try {
        work();
        lastAction = "Requested: " + name;
    } catch (...) {
        auto description = errorDescription(std::current_exception());
        lastAction = "Failed: " + name + " - " + description;
        append("TX", name + " failed: " + description);
    }
    endAction(number);
}

void BluetoothViewModel::runAsyncAction(const std::string& name, AsyncBody work)
{
    auto number = beginAction(name);
    lastAction = "Running: " + name;
    append("TX", name);
    spawnTask(runAsyncBody(weak_from_this(), number, name, std::move(work)), "action " + name);
}

awaitable<void> BluetoothViewModel::runAsyncBody(std::weak_ptr<BluetoothViewModel> weak, std::int64_t number,
                                                 std::string name, AsyncBody work)
{
    auto self = weak.lock();
    if (!self)
        co_return;
    std::exception_ptr failure;
    bool cutOff = false;
    try {
        co_await work();
    } catch (const ActionCutOff&) {
        cutOff = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto description = errorDescription(failure);
        self->lastAction = "Failed: " + name + " - " + description;
        self->append("TX", name + " failed: " + description);
    } else if (!cutOff) {
        self->lastAction = "Requested: " + name;
    }
    self->endAction(number);
}

namespace {
awaitable<void> runDetached(std::shared_ptr<BluetoothViewModel> self, std::function<awaitable<void>()> work)
{
    (void)self;
    try {
        co_await work();
    } catch (...) {
    }
}
} // namespace

void BluetoothViewModel::spawnDetached(AsyncBody work)
{
    spawnTask(runDetached(shared_from_this(), std::move(work)), "view model task");
}

void BluetoothViewModel::spawnTask(awaitable<void> task, std::string name)
{
    if (closed_)
        return;
    std::erase_if(tasks_, [](const ScopedTask& running) { return !running.running(); });
    tasks_.push_back(ScopedTask::spawn(std::move(task), std::move(name)));
}

awaitable<Clock::duration> BluetoothViewModel::shieldedUntilClosed(awaitable<Clock::duration> op)
{
    if (closed_)
        throw boost::system::system_error(asio::error::operation_aborted);
    auto operation = std::make_shared<ShieldedOperation>();
    std::erase_if(shieldedOperations_, [](const auto& weak) { return weak.expired(); });
    shieldedOperations_.push_back(operation);
    struct Ended {
        ShieldedOperation& operation;
        ~Ended() { operation.ended = true; }
    } ended{*operation};
    auto executor = co_await asio::this_coro::executor;
    co_return co_await asio::co_spawn(executor, std::move(op),
                                      asio::bind_cancellation_slot(operation->signal.slot(), asio::use_awaitable));
}

void BluetoothViewModel::requireConnected(const std::string& action)
{
    if (glassesConnected())
        return;
    std::string message = "Connect glasses first to " + action + ".";
    if (action.find("photo") != std::string::npos || action.find("capture") != std::string::npos ||
        action.find("video") != std::string::npos)
        setCameraStatus(CameraLine::both, message);
    if (action.find("stream") != std::string::npos)
        streamStatus = message;
    append("TX", message);
    throw ExampleActionError(message);
}

void BluetoothViewModel::requireGlassesWifi(const std::string& action)
{
    if (glassesWifiConnected())
        return;
    std::string message = "Connect the glasses to Wi-Fi from the System tab before you " + action + ".";
    if (action.find("photo") != std::string::npos || action.find("capture") != std::string::npos ||
        action.find("video") != std::string::npos)
        setCameraStatus(CameraLine::both, "Camera: " + message);
    if (action.find("stream") != std::string::npos)
        streamStatus = message;
    append("TX", message);
    throw ExampleActionError(message);
}

void BluetoothViewModel::setCameraTabForeground(bool foreground)
{
    if (cameraTabForeground_ == foreground)
        return;
    cameraTabForeground_ = foreground;
    if (foreground) {
        cameraWarmUpFailureLogged_ = false;
        startCameraWarmUpLoop();
    } else {
        stopCameraWarmUpLoop();
    }
}

} // namespace vorlen::example
