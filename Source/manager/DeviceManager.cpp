/*
 * Builds, hands out and retires the process-wide manager, and forwards its public operations to
 * the connection, router, microphone and display parts. Creation has two steps: the constructor
 * makes the connection and the display, then start() adds the router, driver host and microphone
 * parts, which need a weak pointer to an already owned object. The parts look the driver up
 * through callbacks at the moment of use, so a driver can be swapped without rewiring them.
 * Teardown goes through retire(), reached from resetShared() or from the shutdown of the main
 * loop's io_context.
 */
#include "vorlen/manager/DeviceManager.hpp"

#include "vorlen/manager/BootBanner.hpp"
#include "vorlen/manager/ManagerDriverHost.hpp"
#include "vorlen/manager/microphone/MicrophonePorts.hpp"
#include "vorlen/platform/MainThreadCheck.hpp"
#include "vorlen/platform/audio/AudioBackend.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <mutex>
#include <utility>

namespace vorlen {

namespace {

// A function-local static is built on first use, so it is ready even if another source file's
// static initialiser asks for the manager before this file's own statics have run.
std::mutex& sharedMutex()
{
    static std::mutex m;
    return m;
}

// Returns the slot by reference and does no locking itself; the callers here hold sharedMutex()
// for as long as they read or change it.
std::shared_ptr<DeviceManager>& sharedSlot()
{
    // Never destroyed: the manager lives as long as the process.
    static auto* slot = new std::shared_ptr<DeviceManager>();
    return *slot;
}

// The store's side effects reach the manager through this, creating it on first use.
const bool storeProviderInstalled = [] {
    // Runs during static initialisation and only registers the lambda. No manager is built until
    // the store calls it, so no main loop or audio backend has to exist yet.
    DeviceStore::setDeviceManagerProvider(
        []() -> std::shared_ptr<StoreDeviceManager> { return DeviceManager::shared(); });
    return true;
}();

} // namespace

// ---- construction

std::shared_ptr<DeviceManager> DeviceManager::shared()
{
    // Stays null when an instance already exists, because that path returns from inside the lock.
    // Only the call that built the manager gets as far as start().
    std::shared_ptr<DeviceManager> created;
    {
        std::lock_guard lock(sharedMutex());
        if (sharedSlot())
            return sharedSlot();
        // The constructor is private, so std::make_shared could not reach it; the pointer is
        // wrapped by hand.
        created = std::shared_ptr<DeviceManager>(new DeviceManager());
        // The slot is filled before start() runs. A nested shared() call during start() therefore
        // finds this instance instead of building a second one and starting it as well.
        sharedSlot() = created;
    }
    // Started outside the lock: its log line reaches event sinks that may ask for the manager again.
    created->start();
    return created;
}

namespace {

// Ties the manager to the main loop it was created on: when that loop's
// io_context goes away (a test's loop, without resetShared()), the manager lets
// go of its timers first, while their service still exists, and is dropped.
class RuntimeBinding : public asio::execution_context::service {
public:
    // asio finds a service in an execution context by this static id, which gives each io_context
    // at most one binding.
    static inline asio::execution_context::id id;

    explicit RuntimeBinding(asio::execution_context& context) : asio::execution_context::service(context) {}

    // Overwritten by each start() on the same io_context: after a reset the existing binding is
    // reused and its callback then refers to the newest manager. Empty until the first start() has
    // set it, in which case shutdown does nothing.
    std::function<void()> onShutdown;

private:
    void shutdown() override
    {
        // Moving the callback into a local releases whatever it captured as soon as this returns,
        // rather than when the service object is finally destroyed.
        if (auto f = std::move(onShutdown))
            f();
    }
};

} // namespace

// Takes a manager out of service without destroying it: others may still hold a shared pointer,
// and destruction follows when the last one goes. The caller must hold such a pointer for the
// whole call and must not hold sharedMutex().
void DeviceManager::retire(const std::shared_ptr<DeviceManager>& old)
{
    // A retire posted by resetShared() can run after a new manager has started. If A is reset, B
    // is built and installs itself, and then retire(A) runs, the link points to B and has to stay.
    // The cast makes both sides point to the DeviceManagerLink base, whose address can differ from
    // that of the whole object.
    if (DeviceManagerLink::current().get() == static_cast<DeviceManagerLink*>(old.get()))
        DeviceManagerLink::install(nullptr);
    // The connection exists from the constructor on and needs no check, whereas micAudio_ is only
    // made in start().
    old->connection_->cancelPendingWork();
    if (old->micAudio_)
        old->micAudio_->stopReinitTimer();
    // From here on micSelector() returns null, so code that may still hold a retired manager has
    // to test it.
    old->micSelector_.reset();
    // Comes last, when the connection's pending work has been cancelled and the microphone
    // selector is gone.
    old->connection_->releaseDevices();
}

void DeviceManager::resetShared()
{
    std::shared_ptr<DeviceManager> old;
    {
        std::lock_guard lock(sharedMutex());
        // Only the pointer leaves the slot under the lock. The teardown runs after it is released,
        // because code reached from there may call shared(), and std::mutex must not be locked
        // twice by one thread.
        old = std::move(sharedSlot());
        sharedSlot().reset();
    }
    if (!old)
        return;
    // Reset from inside a callback, the old manager may be in the middle of its
    // own call: it lets go of its parts once that call has returned.
    if (DriverHost::isReporting()) {
        // The lambda's copy of the pointer keeps the old manager alive until the posted task has
        // run. The slot is already empty, so a shared() call in between builds a new manager.
        Runtime::shared().post([old] { retire(old); });
        return;
    }
    retire(old);
}

// weak_from_this() is still empty inside a constructor, so only parts that can do with a plain
// reference or this are made here; the rest waits for start().
DeviceManager::DeviceManager() : connection_(std::make_unique<DeviceConnection>(*this))
{
    // These callbacks capture a raw this, while display_ is shared and may outlive the manager
    // through queued tasks. The detach() call in the destructor is what ends their use, so it must
    // stay if this set of callbacks changes.
    display_ = DisplayViews::create(DisplayEnvironment{.driver = [this] { return sgc(); },
                                                       .headUp = [this] { return headUp(); },
                                                       .contextualDashboard = [this] { return contextualDashboard(); },
                                                       .screenDisabled = [this] { return screenDisabled(); },
                                                       .time = {}});
}

DeviceManager::~DeviceManager()
{
    // Display tasks still queued then find no driver instead of a dead manager.
    if (display_)
        display_->detach();
}

// Called exactly once per instance, by shared(), after a shared_ptr owns the object. The order of
// the steps matters: each part is in place before something that can call into it is connected.
void DeviceManager::start()
{
    std::weak_ptr<DeviceManager> weak = weak_from_this();
    // Gives null both when the manager is gone and when no glasses driver is active, so its users
    // handle one case. The strong reference lasts only for the call, which avoids a cycle between
    // the manager and its parts.
    auto currentDriver = [weak]() -> std::shared_ptr<SGCManager> {
        auto self = weak.lock();
        return self ? self->sgc() : nullptr;
    };
    // In place before the first log line: a host may answer that line with a command.
    router_ = std::make_unique<CommandRouter>(currentDriver, [weak]() -> DriverHostPtr {
        // Looked up at call time on purpose: host_ is still null while the router is being built
        // and is set a few lines below.
        auto self = weak.lock();
        return self ? self->driverHost() : nullptr;
    });
    Bridge::log("MAN: init()");
    host_ = std::make_shared<ManagerDriverHost>(weak);
    {
        auto& io = Runtime::shared().io();
        // The timer service is made first, so that it shuts down after the binding.
        Timer makesTimerService(io);
        // Services shut down in reverse order of creation. Timer service first and binding second
        // means the binding's callback runs while timers can still be cancelled; swapped, it would
        // touch timers whose service had already shut down. The weak capture keeps the io_context
        // from prolonging the manager's life.
        asio::use_service<RuntimeBinding>(io).onShutdown = [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard lock(sharedMutex());
                // Compared first, so that the end of this loop does not drop a different manager
                // that has taken the slot since.
                if (sharedSlot() == self)
                    sharedSlot().reset();
            }
            // Runs after the lock's scope has closed. If the slot held the last other reference,
            // the manager is destroyed when self leaves this lambda, still ahead of the timer
            // service's shutdown.
            retire(self);
        };
    }
    // May be null. Then the app never counts as being in the background and no audio routes are
    // observed, but the microphone parts are still made.
    auto backend = AudioBackend::sharedPtr();
    // Has to exist before the selector, whose onSelectionStored callback uses micAudio_ without a
    // check.
    micAudio_ = std::make_unique<GlassesMicAudio>(currentDriver, [] { return ownAppAudioPlaying(); });
    micSelector_ = std::make_unique<MicrophoneSourceSelector>(MicrophoneSourceSelector::Ports{
        .driver = currentDriver,
        .phoneMic = makePhoneMicrophone(),
        .audioDevices = makeGlassesAudioDeviceMonitor(),
        .isAppInBackground =
            [backend] { return backend && backend->session().applicationState() == ApplicationState::background; },
        .onSelectionStored =
            [weak] {
                if (auto self = weak.lock())
                    self->micAudio_->updateGlassesMicExpectation();
            },
    });
    if (backend)
        micSelector_->observeAudioRoutes(backend->notifications());
    Bridge::log("LC3 converter initialized for unified audio encoding");
    // Installed only now, so that whoever reaches the manager through the link finds both
    // microphone parts set; handlePcm() and onInterruption() use them unchecked.
    DeviceManagerLink::install(shared_from_this());
    // The counterpart is stopReinitTimer() in retire().
    micAudio_->startReinitTimer();
}

// ---- connection and pairing: carried out by its part

void DeviceManager::initSGC(const std::string& wearable)
{
    // sgc() and controller() hand out references to the connection's own pointers without a lock,
    // so replacing a driver on another thread would race with every reader.
    VORLEN_ASSERT_MAIN_THREAD("DeviceManager::initSGC");
    connection_->initSGC(wearable);
}

void DeviceManager::initController(const std::string& controllerModel)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceManager::initController");
    connection_->initController(controllerModel);
}

void DeviceManager::connectDefault(bool requiresAncs)
{
    connection_->connectDefault(requiresAncs);
}

void DeviceManager::connectDefaultController()
{
    connection_->connectDefaultController();
}

void DeviceManager::connectByName(const std::string& name, bool requiresAncs)
{
    connection_->connectByName(name, requiresAncs);
}

// Model first, then device name: both are plain strings, so a call with the two swapped still
// compiles.
void DeviceManager::connectDevice(const std::string& model, const std::string& deviceName)
{
    connection_->connectDevice(model, deviceName);
}

void DeviceManager::connectSimulated()
{
    connection_->connectSimulated();
}

void DeviceManager::disconnect(bool clearPendingConnection)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceManager::disconnect");
    connection_->disconnect(clearPendingConnection);
}

void DeviceManager::disconnectController()
{
    connection_->disconnectController();
}

awaitable<void> DeviceManager::unpair()
{
    // Returns the connection's awaitable as it is, without a coroutine of its own, so connection_
    // is read at the call and not when the result is awaited.
    return connection_->unpair();
}

void DeviceManager::forget()
{
    connection_->forget();
}

void DeviceManager::forgetController()
{
    connection_->forgetController();
}

void DeviceManager::findCompatibleDevices(const std::string& model)
{
    connection_->findCompatibleDevices(model);
}

void DeviceManager::stopScan()
{
    connection_->stopScan();
}

void DeviceManager::handleDeviceReady()
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceManager::handleDeviceReady");
    connection_->handleDeviceReady();
}

void DeviceManager::handleDeviceDisconnected()
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceManager::handleDeviceDisconnected");
    connection_->handleDeviceDisconnected();
}

void DeviceManager::handleControllerReady()
{
    connection_->handleControllerReady();
}

void DeviceManager::handleControllerDisconnected()
{
    connection_->handleControllerDisconnected();
}

// Drops the codec and nothing else; the driver, the timers and the selection stay. The check
// covers a call that arrives before start() has made micAudio_, for example in answer to its first
// log line.
void DeviceManager::cleanup()
{
    if (micAudio_)
        micAudio_->dropCodec();
}

// ---- command routing: carried out by its part

void DeviceManager::showDashboard()
{
    // The router is used unchecked here and in the commands below, because start() creates it
    // before anything else. It asks for the driver through its callback, so no command is tied to
    // the glasses active when the router was made.
    router_->showDashboard();
}

void DeviceManager::showNotificationsPanel()
{
    router_->showNotificationsPanel();
}

void DeviceManager::ping()
{
    router_->ping();
}

// Both are callable but do nothing and reach neither router nor driver.
void DeviceManager::dbg1() {}
void DeviceManager::dbg2() {}

void DeviceManager::queryWearState()
{
    router_->queryWearState();
}

void DeviceManager::setWearReporting(bool enabled)
{
    router_->setWearReporting(enabled);
}

// Three integers of one type in a fixed order: interval, count, majority. The compiler cannot
// notice a mix-up, and the values are passed on without a range check.
void DeviceManager::setWearTuning(std::int64_t intervalMs, std::int64_t count, std::int64_t majority)
{
    router_->setWearTuning(intervalMs, count, majority);
}

void DeviceManager::requestWearTuning()
{
    router_->requestWearTuning();
}

void DeviceManager::resetWearTuning()
{
    router_->resetWearTuning();
}

void DeviceManager::startStream(const Dictionary& message)
{
    router_->startStream(message);
}

void DeviceManager::stopStream()
{
    router_->stopStream();
}

void DeviceManager::keepStreamAlive(const Dictionary& message)
{
    router_->keepStreamAlive(message);
}

void DeviceManager::requestWifiScan(const std::optional<std::string>& scanId)
{
    router_->requestWifiScan(scanId);
}

bool DeviceManager::requestSavedWifiNetworks(const std::string& requestId, const std::string& sid)
{
    return router_->requestSavedWifiNetworks(requestId, sid);
}

void DeviceManager::sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl)
{
    router_->sendIncidentId(incidentId, apiBaseUrl);
}

void DeviceManager::sendBesCrashReported(const std::string& incidentKey, const std::string& reportId)
{
    router_->sendBesCrashReported(incidentKey, reportId);
}

void DeviceManager::sendWifiCredentials(const std::string& ssid, const std::string& password)
{
    router_->sendWifiCredentials(ssid, password);
}

bool DeviceManager::forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                                      const std::optional<std::string>& sid)
{
    return router_->forgetWifiNetwork(ssid, requestId, sid);
}

void DeviceManager::setHotspotState(bool enabled)
{
    router_->setHotspotState(enabled);
}

void DeviceManager::setWifiAdbState(bool enabled, const std::optional<std::string>& expectedBluetoothMac)
{
    router_->setWifiAdbState(enabled, expectedBluetoothMac);
}

// Calls the router's own one-argument overload instead of passing nullopt to the other one, so a
// change to the two-argument path does not reach this one.
void DeviceManager::setWifiAdbState(bool enabled)
{
    router_->setWifiAdbState(enabled);
}

void DeviceManager::setSystemTime(std::int64_t millisSince1970)
{
    router_->setSystemTime(millisSince1970);
}

void DeviceManager::queryGalleryStatus()
{
    router_->queryGalleryStatus();
}

void DeviceManager::sendOtaStart(const std::optional<std::string>& otaVersionUrl)
{
    router_->sendOtaStart(otaVersionUrl);
}

void DeviceManager::sendOtaQueryStatus()
{
    router_->sendOtaQueryStatus();
}

// The model name exists only in this method's name: nothing here checks which glasses are active,
// and the router's operation is the general one. The same goes for the cancel and factory reset
// calls below.
bool DeviceManager::startAr99OtaFromFile(const std::string& path)
{
    return router_->startOtaFromFile(path);
}

void DeviceManager::cancelAr99Ota()
{
    router_->cancelOtaFromFile();
}

void DeviceManager::sendAr99FactoryReset()
{
    router_->sendFactoryReset();
}

void DeviceManager::sendGalleryServerEnabled(const std::string& requestId, bool enabled)
{
    router_->sendGalleryServerEnabled(requestId, enabled);
}

void DeviceManager::sendTouchGestureDefaultBehaviorEnabled(const std::string& requestId, TouchGesture gesture,
                                                           bool enabled)
{
    router_->sendTouchGestureDefaultBehaviorEnabled(requestId, gesture, enabled);
}

void DeviceManager::sendGalleryMode(const std::string& requestId, bool enabled)
{
    router_->sendGalleryMode(requestId, enabled);
}

void DeviceManager::sendButtonPhotoSettings(const std::string& requestId, const std::string& size)
{
    router_->sendButtonPhotoSettings(requestId, size);
}

void DeviceManager::sendButtonPhotoSettings(const std::string& requestId, const PhotoCaptureDefaults& settings)
{
    router_->sendButtonPhotoSettings(requestId, settings);
}

void DeviceManager::sendButtonVideoRecordingSettings(const std::string& requestId, std::int64_t width,
                                                     std::int64_t height, std::int64_t fps)
{
    router_->sendButtonVideoRecordingSettings(requestId, width, height, fps);
}

void DeviceManager::sendButtonMaxRecordingTime(const std::string& requestId, std::int64_t minutes)
{
    router_->sendButtonMaxRecordingTime(requestId, minutes);
}

void DeviceManager::sendCameraFovSetting(const std::string& requestId, std::int64_t fov, std::int64_t roiPosition)
{
    router_->sendCameraFovSetting(requestId, fov, roiPosition);
}

// Takes no request id, unlike sendCameraFovSetting(), so a caller has none to match a reply with.
void DeviceManager::sendLegacyCameraFovSetting(std::int64_t fov, std::int64_t roiPosition)
{
    router_->sendLegacyCameraFovSetting(fov, roiPosition);
}

void DeviceManager::restoreLegacyCameraFovSetting()
{
    router_->restoreLegacyCameraFovSetting();
}

void DeviceManager::sendCameraFovOverride(const std::string& requestId, const std::string& leaseId, std::int64_t fov,
                                          std::int64_t roiPosition, std::int64_t ttlMs)
{
    router_->sendCameraFovOverride(requestId, leaseId, fov, roiPosition, ttlMs);
}

void DeviceManager::releaseCameraFovOverride(const std::string& requestId, const std::string& leaseId)
{
    router_->releaseCameraFovOverride(requestId, leaseId);
}

void DeviceManager::sendCameraTuningConfig(const std::string& requestId, bool anrOn, bool gainOn)
{
    router_->sendCameraTuningConfig(requestId, anrOn, gainOn);
}

// The optionals travel on untouched, so "not given" stays distinct from false or zero all the way
// to the router.
void DeviceManager::warmUpCamera(const std::string& requestId, PhotoSize size, PhotoMode mode,
                                 std::optional<double> exposureTimeNs, std::int64_t durationMs, std::optional<bool> zsl,
                                 std::optional<bool> mfnr)
{
    router_->warmUpCamera(requestId, size, mode, exposureTimeNs, durationMs, zsl, mfnr);
}

void DeviceManager::stopCameraWarmUp(const std::string& requestId)
{
    router_->stopCameraWarmUp(requestId);
}

void DeviceManager::requestVersionInfo(const std::optional<std::string>& requestId)
{
    router_->requestVersionInfo(requestId);
}

void DeviceManager::sendShutdown()
{
    router_->sendShutdown();
}

void DeviceManager::sendReboot()
{
    router_->sendReboot();
}

// The header defaults the last four numbers to 0, and they are forwarded as they are: a call with
// only an id, save and sound reaches the router with 0, 0, 0, 0.
void DeviceManager::startVideoRecording(const std::string& requestId, bool save, bool sound, std::int64_t width,
                                        std::int64_t height, std::int64_t fps, std::int64_t maxRecordingTimeMinutes)
{
    router_->startVideoRecording(requestId, save, sound, width, height, fps, maxRecordingTimeMinutes);
}

void DeviceManager::queryVideoRecordingStatus(const std::string& requestId)
{
    router_->queryVideoRecordingStatus(requestId);
}

void DeviceManager::stopVideoRecording(const std::string& requestId, const std::optional<std::string>& webhookUrl,
                                       const std::optional<std::string>& authToken)
{
    router_->stopVideoRecording(requestId, webhookUrl, authToken);
}

void DeviceManager::rgbLedControl(const std::string& requestId, const std::optional<std::string>& packageName,
                                  const std::string& action, const std::optional<std::string>& color,
                                  std::int64_t onDurationMs, std::int64_t offDurationMs, std::int64_t count)
{
    router_->rgbLedControl(requestId, packageName, action, color, onDurationMs, offDurationMs, count);
}

awaitable<DeviceManager::Dictionary> DeviceManager::getGlassesMediaVolume()
{
    return router_->getGlassesMediaVolume();
}

awaitable<DeviceManager::Dictionary> DeviceManager::setGlassesMediaVolume(std::int64_t level)
{
    return router_->setGlassesMediaVolume(level);
}

void DeviceManager::requestPhoto(const PhotoRequest& request)
{
    router_->requestPhoto(request);
}

// ---- boot banner

void DeviceManager::playStartupSequence()
{
    // Weakly: the banner's frames go on for a while and must not keep a released manager and its driver.
    BootBanner::play([weak = weak_from_this()] {
        // Asked anew on each call, so a driver replaced during the banner is picked up, and null
        // is the answer once the manager or the driver is gone.
        const auto self = weak.lock();
        return self ? self->sgc() : nullptr;
    });
}

// ---- microphone: carried out by its components

void DeviceManager::setMicState()
{
    // Like the other forwards to micSelector_, valid only between start() and retire(), since the
    // pointer is null outside that span.
    micSelector_->setMicState();
}
void DeviceManager::updateMicState()
{
    micSelector_->updateMicState();
}
void DeviceManager::setOnboardMicEnabled(bool enabled)
{
    micSelector_->setOnboardMicEnabled(enabled);
}
void DeviceManager::checkCurrentAudioDevice()
{
    micSelector_->checkCurrentAudioDevice();
}

bool DeviceManager::isSttModelLoaded(const std::string& modelName) const
{
    return micSelector_->isSttModelLoaded(modelName);
}

awaitable<bool> DeviceManager::restartTranscriber()
{
    // The coroutine frame holds just a raw this and reads micSelector_ when it is first awaited,
    // so the caller must keep the manager alive until the await completes. finishTranscription()
    // works the same way.
    co_return co_await micSelector_->restartTranscriber();
}

awaitable<std::optional<std::string>> DeviceManager::finishTranscription()
{
    co_return co_await micSelector_->finishTranscription();
}

void DeviceManager::onInterruption(bool began)
{
    micSelector_->onInterruption(began);
}

void DeviceManager::handleGlassesMicData(std::span<const std::uint8_t> lc3, std::int64_t frameSize,
                                         std::optional<std::int64_t> sequenceNumber)
{
    // The span is handed on without a copy here, so the caller's buffer must stay valid for the
    // duration of the call.
    micAudio_->handleGlassesMicData(lc3, frameSize, sequenceNumber);
}

void DeviceManager::handlePcm(std::span<const std::uint8_t> pcm)
{
    // Copied into an owned buffer because the work continues later on the main loop, when the
    // caller's span may no longer be valid.
    micAudio_->handlePcm(GlassesMicAudio::Bytes(pcm.begin(), pcm.end()));
}

void DeviceManager::reportGlassesAudioActivity()
{
    micAudio_->reportGlassesAudioActivity();
}
MicHealth DeviceManager::micHealth() const
{
    return micAudio_->micHealth();
}
void DeviceManager::checkAndReinitGlassesMic()
{
    micAudio_->checkAndReinitGlassesMic();
}

// ---- display: carried out by its component

std::vector<ViewState>& DeviceManager::viewStates()
{
    // A reference to the display's own vector: edits take effect directly, and references to
    // elements do not survive a resize. display_ exists from the constructor on and retire()
    // leaves it in place, so these calls do not depend on start().
    return display_->viewStates();
}
std::vector<std::optional<SceneFrame>>& DeviceManager::sceneStates()
{
    return display_->sceneStates();
}
std::string DeviceManager::parsePlaceholders(std::string_view text) const
{
    return display_->parsePlaceholders(text);
}
void DeviceManager::sendCurrentState()
{
    display_->sendCurrentState();
}
void DeviceManager::displayText(const Dictionary& request)
{
    display_->displayText(request);
}

awaitable<void> DeviceManager::setDashboardContent(std::string content)
{
    // The text is taken by value so that the coroutine frame owns it; a reference could dangle if
    // the caller's string ended before the first resume.
    co_await display_->setDashboardContent(std::move(content));
}

void DeviceManager::displayEvent(const Dictionary& event)
{
    display_->displayEvent(event);
}

} // namespace vorlen
