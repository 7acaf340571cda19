/*
 * Creates, connects, replaces and lets go the glasses driver and the ring controller of a
 * DeviceManager, keeping settings and DeviceStore in step. A connect request makes a driver
 * through initSGC and hands it a target with connectById; handleDeviceReady later turns the
 * pending device into the saved default and starts the follow-up work. Delayed work holds manager
 * and driver weakly and checks that both are still current before acting. A disconnect asked for
 * during a Bridge callback waits until that callback has returned, unless initSGC or connectByName
 * completes it sooner.
 */
#include "vorlen/manager/connection/DeviceConnection.hpp"

#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/DomainError.hpp"
#include "vorlen/manager/StoredValues.hpp"
#include "vorlen/manager/routing/CommandRouter.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/AsyncCompletion.hpp"
#include "vorlen/platform/MainThreadCheck.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/BluetoothSdkDefaults.hpp"
#include "vorlen/utils/BoundedWait.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <utility>

namespace vorlen {

namespace {

// Holds the manager weakly across its pause: a manager replaced meanwhile makes and connects no driver.
awaitable<void> connectByNameTask(std::weak_ptr<DeviceManager> weakSelf, std::string name, bool requiresAncs,
                                  std::string wearable)
{
    ManagerSettings settings;
    // Asked again after the pause; gives null when the manager is gone or cancelPendingWork has
    // retired its connection.
    auto current = [&weakSelf]() -> std::shared_ptr<DeviceManager> {
        auto self = weakSelf.lock();
        return self && !self->connection().retired() ? self : nullptr;
    };
    // This owner ends with the if statement, so nothing here keeps the manager alive during the
    // sleep. The pending connection is not cleared, because it belongs to the request being
    // carried out.
    if (const auto self = current())
        self->connection().disconnect(false, DeviceConnection::HostDisplay::shownAgain);
    else
        co_return;
    try {
        co_await sleepFor(std::chrono::milliseconds(100));
    } catch (const boost::system::system_error&) {
        // A cancelled pause still connects.
    }
    const auto self = current();
    if (!self)
        co_return;
    // Set after the pause because the disconnect above turned searching off.
    settings.setSearching(true);
    settings.setPendingDeviceName(name);
    // Glasses that became ready during the pause have already moved the pending wearable to the default one;
    // the model asked for still decides which driver to make.
    if (!settings.pendingWearable().empty())
        wearable = settings.pendingWearable();
    // May keep a driver of the same model made during the pause, and may leave none when the
    // factory cannot make one.
    self->connection().initSGC(wearable);
    // The policy is set before connectById, so the link attempt starts with the requested value.
    if (auto policy = capabilityOf<ConnectionPolicyCapability>(self->sgc()))
        policy->setRequiresAncs(requiresAncs);
    if (self->sgc())
        self->sgc()->connectById(name);
}

// Holds the manager and the driver weakly across its pause, so that neither outlives its release because of it.
awaitable<void> connectionConfirmationTask(std::weak_ptr<DeviceManager> weakSelf, std::weak_ptr<SGCManager> weakDriver)
{
    {
        // Both owners are held while the text is being sent and let go at the end of this block,
        // before the pause. A driver that has been replaced since the task was spawned gets no
        // text.
        const auto self = weakSelf.lock();
        const auto driver = weakDriver.lock();
        if (!self || !driver || self->sgc() != driver)
            co_return;
        co_await driver->sendTextWall("// VorlenOS Connected");
    }
    try {
        co_await sleepFor(seconds(3.0));
    } catch (const boost::system::system_error&) {
    }
    // Checked afresh, since three seconds leave room for a disconnect or another driver, whose
    // display must not be touched by this notice.
    const auto self = weakSelf.lock();
    const auto driver = weakDriver.lock();
    if (self && driver && self->sgc() == driver)
        self->display().endConnectionNotice(driver);
}

} // namespace

void DeviceConnection::setDriver(std::shared_ptr<SGCManager> driver)
{
    // The field holds the new driver before the old one is released, so code reached from the
    // release sees the new one. The old driver gets no cleanup or disconnect from here.
    DriverHost::release(std::exchange(sgc_, std::move(driver)));
}

void DeviceConnection::setController(std::shared_ptr<ControllerManager> ring)
{
    DriverHost::release(std::exchange(controller_, std::move(ring)));
}

// Empties the field before releasing. A caller that still needs the driver afterwards must hold
// its own shared_ptr, as disconnectNow does.
void DeviceConnection::dropDriver()
{
    DriverHost::release(std::exchange(sgc_, nullptr));
}

void DeviceConnection::cancelPendingWork()
{
    // Read by connectByNameTask after its pause, so a task already under way makes no driver for
    // this manager.
    retired_ = true;
    pendingSystemTimeSync_.cancel();
    pendingDashboardPosition_.cancel();
    // An already posted runDeferredDisconnect finds this false and returns without doing anything.
    disconnectDeferred_ = false;
    deferredHostDisplay_ = HostDisplay::shownAgain;
    deferredRing_ = Ring::kept;
}

// Unlike disconnectNow, this writes no settings or store values and sends neither a display clear
// nor a disconnect.
void DeviceConnection::releaseDevices()
{
    // Let go of after their clean-up, as when they are replaced: a task of the old manager may still hold them, and
    // they must not reconnect or write for a manager that is gone.
    if (auto driver = sgc_)
        driver->cleanup();
    // The local pointer from the if statement has ended here, so this drops the connection's own
    // reference.
    dropDriver();
    if (auto ring = controller_)
        ring->cleanup();
    DriverHost::release(std::exchange(controller_, nullptr));
}

// ---- driver creation, scanning and connection

void DeviceConnection::initSGC(const std::string& wearable)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceConnection::initSGC");
    // A disconnect asked for earlier in the same callback comes first.
    runDeferredDisconnect();
    Bridge::log("Initializing manager for wearable: " + wearable);
    // A held driver of another model is cleaned up and replaced; one of the same model is kept and
    // the function returns below without calling didBecomeActive again. With no driver held, both
    // checks are passed and one is made.
    if (sgc_ && sgc_->type() != wearable) {
        Bridge::log("MAN: Manager already initialized, cleaning up previous sgc");
        // Keeps the old driver alive to the end of this block, although dropDriver empties the
        // field before that.
        auto previous = sgc_;
        previous->cleanup();
        dropDriver();
        // The dashboard timer, microphone flag and time sync key belonged to the old driver. Left
        // in place, the key could suppress the time sync of a later connection with the same type
        // and name.
        pendingDashboardPosition_.cancel();
        DeviceStore::shared().apply("glasses", "micEnabled", false);
        resetSystemTimeSync();
    }
    if (sgc_) {
        Bridge::log("MAN: SGC already initialized");
        return;
    }
    auto driver = DriverFactory::createDriver(wearable, manager_.driverHost());
    // Stored before deviceModel is written and before didBecomeActive, so whatever those calls
    // reach finds the driver in place.
    sgc_ = driver;
    DeviceStore::shared().apply("glasses", "deviceModel", driver ? driver->type() : std::string());
    // Skips a driver that the factory could not make, or that is no longer the held one after the
    // store write.
    if (driver && sgc_ == driver)
        driver->didBecomeActive();
}

void DeviceConnection::initController(const std::string& controllerModel)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceConnection::initController");
    Bridge::log("MAN: Initializing controller: " + controllerModel);
    // Follows initSGC: another model is cleaned up and replaced, the same model is kept.
    if (controller_ && controller_->type() != controllerModel) {
        Bridge::log("MAN: Controller already initialized, cleaning up previous controller");
        auto previous = controller_;
        previous->cleanup();
        controller_.reset();
    }
    if (controller_) {
        Bridge::log("MAN: Controller already initialized");
        return;
    }
    // For any other model controller_ stays null, so callers test it before use.
    if (controllerModel == ControllerTypes::R1)
        controller_ = DriverFactory::createController(controllerModel, manager_.driverHost());
}

// Reconnects the saved glasses and then the saved ring. Without a default wearable or a target it
// returns before any driver is made or replaced.
void DeviceConnection::connectDefault(bool requiresAncs)
{
    auto wearable = settings_.defaultWearable();
    if (wearable.empty()) {
        Bridge::log("MAN: No default wearable, returning");
        return;
    }
    auto address = settings_.deviceAddress();
    // Found by model name, because the driver may not exist yet. A model can build its own target
    // from the saved name and address; otherwise the saved device name is the target.
    const auto hooks = DriverFactory::hooksFor(wearable);
    auto target =
        hooks.reconnectTarget ? hooks.reconnectTarget(settings_.deviceName(), address) : settings_.deviceName();
    if (target.empty()) {
        Bridge::log("MAN: No reconnect target, returning");
        return;
    }
    initSGC(wearable);
    if (auto policy = capabilityOf<ConnectionPolicyCapability>(sgc_)) {
        policy->setRequiresAncs(requiresAncs);
        // Looked at only for a driver with a link policy. A rejected pairing ends the call without
        // a connect. A paused one still passes the target to the driver, but searching is not
        // switched on and the ring is not connected.
        const auto& pairing = hooks.pairing;
        if (pairing.isRejected && pairing.isRejected()) {
            Bridge::log("MAN: connectDefault skipped — Vorlen Live pairing_rejected (Pair Again or forget)");
            return;
        }
        if (pairing.isPaused && pairing.isPaused()) {
            Bridge::log("MAN: connectDefault deferred — Vorlen Live pairing_mode");
            sgc_->connectById(target);
            return;
        }
    }
    settings_.setSearching(true);
    if (sgc_)
        sgc_->connectById(target);
    // Reached even when no glasses driver could be made, so the ring does not depend on the
    // glasses.
    connectDefaultController();
}

// Needs both a saved model and a saved name; if either is missing, no controller is made and the
// searching flag stays as it was.
void DeviceConnection::connectDefaultController()
{
    auto model = settings_.defaultController();
    if (model.empty()) {
        Bridge::log("MAN: No default controller, returning");
        return;
    }
    auto name = settings_.controllerDeviceName();
    if (name.empty()) {
        Bridge::log("MAN: No controller device name, returning");
        return;
    }
    initController(model);
    // Raised before connectById, because handleControllerReady lowers it; set afterwards, it would
    // overrule a readiness that arrived during the call.
    settings_.setSearchingController(true);
    if (controller_)
        controller_->connectById(name);
}

// Settles name and model, then takes one of three routes: a ring is connected through its
// controller, a reusable driver gets the new name directly, and anything else goes to
// connectByNameTask, which disconnects, pauses and makes a driver.
void DeviceConnection::connectByName(const std::string& name, bool requiresAncs)
{
    // Left waiting, the disconnect would run after this request and drop the driver it had just
    // set up.
    runDeferredDisconnect();
    auto resolved = name;
    // An empty request falls back on the saved name: "" with "Glasses 7" saved resolves to
    // "Glasses 7". If both are empty, the empty name is passed on.
    if (name.empty() && !settings_.deviceName().empty())
        resolved = settings_.deviceName();
    Bridge::log("PAIRFLOW: connect_by_name requested=" + name + " resolved=" + resolved);
    if (settings_.pendingWearable().empty() && settings_.defaultWearable().empty()) {
        Bridge::log("PAIRFLOW: connect_by_name abort reason=no_wearable");
        return;
    }
    // A pending model wins over the default one; the default fills in only when nothing is
    // pending.
    if (settings_.pendingWearable().empty()) {
        Bridge::log("PAIRFLOW: connect_by_name pending=" + settings_.defaultWearable());
        settings_.setPendingWearable(settings_.defaultWearable());
    }
    auto pending = settings_.pendingWearable();
    if (ControllerTypes::contains(pending)) {
        // The controller stays in its field after this, so initController keeps it when the model
        // is the same and replaces it otherwise.
        if (controller_)
            controller_->disconnect();
        // The host's connect has just let the previous ring go; without one the request would reach nothing.
        initController(pending);
        if (controller_)
            controller_->connectById(resolved);
        return;
    }
    // Reuse avoids the disconnect and the pause of the task below. The simulated glasses come this
    // way: they have no link policy, so a held driver of type SIMULATED is reused for a pending
    // SIMULATED.
    if (DriverFactory::hooksFor(pending).reusesDriverAcrossConnects) {
        auto driver = sgc_;
        auto policy = capabilityOf<ConnectionPolicyCapability>(driver);
        // A driver with no link policy is never shut down; it is reused when it is of the model asked for.
        const bool reusable = policy ? !policy->isManagerKilled() : driver && driver->type() == pending;
        if (reusable) {
            Bridge::log("PAIRFLOW: connect_by_name decision=reuse_manager name=" + resolved);
            settings_.setSearching(true);
            // Must be set before the handleDeviceReady below, which takes the pending name over as
            // the saved one.
            settings_.setPendingDeviceName(resolved);
            if (policy)
                policy->setRequiresAncs(requiresAncs);
            driver->connectById(resolved);
            // Glasses that already said they were ready will not say it again for this request.
            if (!policy && stored::flag("glasses", "fullyBooted", false))
                handleDeviceReady();
            return;
        }
    }
    Bridge::log("PAIRFLOW: connect_by_name decision=new_manager name=" + resolved);
    // Name and model are handed over by value, because the settings they came from can change
    // before the task resumes.
    Runtime::shared().spawn(connectByNameTask(manager_.weak_from_this(), resolved, requiresAncs, pending),
                            "connectByName");
}

// Connects at once, with no disconnect or pause beforehand; initSGC or initController replaces a
// device of another model. An unknown model changes no setting.
void DeviceConnection::connectDevice(const std::string& model, const std::string& name)
{
    Bridge::log("MAN: Connecting to device: " + model + " " + name);
    // A model that registered itself is known as well as the kit's own.
    if (DeviceTypes::contains(model) || DriverFactory::isInstalled(model)) {
        // Glasses are tested first, so a model known both as glasses and as a controller is
        // treated as glasses.
        settings_.setPendingWearable(model);
        initSGC(settings_.pendingWearable());
        if (sgc_)
            sgc_->connectById(name);
    } else if (ControllerTypes::contains(model)) {
        settings_.setPendingWearable(model);
        initController(model);
        if (controller_)
            controller_->connectById(name);
    } else {
        Bridge::log("MAN: No compatible device model, returning");
    }
}

void DeviceConnection::connectSimulated()
{
    settings_.setDefaultWearable(std::string(DeviceTypes::SIMULATED));
    // The type name doubles as the device name here, which gives connectDefault a target for later
    // reconnects.
    settings_.setDeviceName(std::string(DeviceTypes::SIMULATED));
    initSGC(settings_.defaultWearable());
    // The simulated glasses report readiness themselves once held; only when the
    // store already says fully booted will that report change nothing, so the
    // readiness runs here instead.
    if (sgc_ && stored::flag("glasses", "fullyBooted", false))
        handleDeviceReady();
}

void DeviceConnection::disconnect(bool clearPending, HostDisplay hostDisplay, Ring ring)
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceConnection::disconnect");
    // Asked from inside a callback, which may run inside the driver's or this
    // manager's own call: dropping the driver there would pull it out from under
    // that call, so the disconnect completes once the call has returned. The
    // pending connection is cleared at once, so that a connection asked for later
    // in the same callback keeps its own.
    if (Bridge::isDelivering()) {
        if (clearPending)
            clearPendingConnection();
        // Requests made in one callback add up: a first one with shownAgain and letGo, then a
        // second with cleared and kept, end as one disconnect with cleared and letGo. A weaker
        // request does not undo a stronger one.
        if (hostDisplay == HostDisplay::cleared)
            deferredHostDisplay_ = HostDisplay::cleared;
        if (ring == Ring::letGo)
            deferredRing_ = Ring::letGo;
        // One task is posted however many requests arrive before it runs.
        if (!disconnectDeferred_) {
            disconnectDeferred_ = true;
            Runtime::shared().post([weak = manager_.weak_from_this()] {
                if (auto self = weak.lock())
                    self->connection().runDeferredDisconnect();
            });
        }
        return;
    }
    // A direct disconnect takes over the waiting one together with its options; the posted task
    // then finds the flag false and returns.
    if (std::exchange(disconnectDeferred_, false)) {
        if (std::exchange(deferredHostDisplay_, HostDisplay::shownAgain) == HostDisplay::cleared)
            hostDisplay = HostDisplay::cleared;
        if (std::exchange(deferredRing_, Ring::kept) == Ring::letGo)
            ring = Ring::letGo;
    }
    disconnectNow(clearPending, hostDisplay, ring);
}

void DeviceConnection::runDeferredDisconnect()
{
    if (!disconnectDeferred_)
        return;
    // Lowered before the work starts, so a call that comes back here from within disconnectNow
    // does not run it twice.
    disconnectDeferred_ = false;
    // Passes false because the pending connection was dealt with when the disconnect was asked
    // for; what is pending now may belong to a newer request.
    disconnectNow(false, std::exchange(deferredHostDisplay_, HostDisplay::shownAgain),
                  std::exchange(deferredRing_, Ring::kept));
}

void DeviceConnection::disconnectNow(bool clearPending, HostDisplay hostDisplay, Ring ring)
{
    // Set when an unpair or forget has already cleared the glasses. Reading it also resets it, so
    // the next disconnect clears again.
    const bool cleared = std::exchange(displayCleared_, false);
    if (auto driver = sgc_) {
        // Has to come before the driver's disconnect, while the glasses can still receive the
        // clear.
        if (!cleared)
            clearDisplayFor(hostDisplay);
        driver->disconnect();
        // Some drivers keep the link open until the clear is out. Remembering the hold lets
        // handleDeviceDisconnected delay its log line until then.
        if (auto hold = capabilityOf<ClearHoldCapability>(driver); hold && hold->holdsLinkForClear())
            disconnectedLineAfter_ = hold;
    }
    // Dropped before the store writes below, so whoever reacts to them finds no driver to talk to.
    dropDriver();
    pendingDashboardPosition_.cancel();
    DeviceStore::shared().apply("glasses", "micEnabled", false);
    resetSystemTimeSync();
    manager_.micAudio().resetMicHealth();
    settings_.setSearching(false);
    settings_.setMicEnabled(false);
    if (auto* mic = manager_.micSelector())
        mic->updateMicState();
    // Lets the next handleDeviceReady show the connection confirmation again.
    settings_.setShouldSendBootingMessage(true);
    // These keys describe the particular glasses, and would otherwise be shown for the next pair
    // until it reported its own.
    for (const char* key : {"deviceModel", "serialNumber", "bluetoothMacAddress", "wifiMacAddress", "leftMacAddress",
                            "rightMacAddress", "macAddress"})
        DeviceStore::shared().apply("glasses", key, "");
    DeviceStore::shared().apply("glasses", "fullyBooted", false);
    // If no handler took the hold during the writes above, it ends here, so it cannot delay the
    // line of a later disconnect.
    disconnectedLineAfter_.reset();
    DeviceStore::shared().apply("glasses", "connected", false);
    DeviceStore::shared().apply("glasses", "connectionState", std::string(ConnTypes::DISCONNECTED));
    DeviceStore::shared().apply("glasses", "voiceActivityDetectionEnabled",
                                BluetoothSdkDefaults::voiceActivityDetectionEnabled);
    // With Ring::kept the controller and its flags are untouched, so replacing the glasses leaves
    // the ring connected.
    if (ring == Ring::letGo) {
        settings_.setSearchingController(false);
        DeviceStore::shared().apply("glasses", "controllerConnected", false);
        if (auto controller = controller_) {
            controller->disconnect();
            DriverHost::release(std::exchange(controller_, nullptr));
        }
    }
    if (clearPending)
        clearPendingConnection();
}

// The three go together: an address left behind on its own would make handleDeviceReady overwrite
// the saved address of the next glasses.
void DeviceConnection::clearPendingConnection()
{
    settings_.setPendingDeviceName("");
    settings_.setPendingDeviceAddress("");
    settings_.setPendingWearable("");
}

// The ring can be linked through the glasses or through its own controller, so both are told. The
// controller's field is empty before its release runs.
void DeviceConnection::disconnectController()
{
    settings_.setSearchingController(false);
    if (auto relay = capabilityOf<ControllerRelayCapability>(sgc_))
        relay->disconnectController();
    if (controller_)
        controller_->disconnect();
    DriverHost::release(std::exchange(controller_, nullptr));
}

awaitable<void> DeviceConnection::unpair()
{
    // Keeps the manager, and with it this connection, alive while the coroutine is suspended.
    auto self = manager_.shared_from_this();
    // Thrown before the guard below exists, so a refused second call does not reset the state of
    // the one still running. The error carries the domain that the running unpair has set.
    if (unpairInProgress_)
        throw DomainError(unpairErrorDomain_, 1, "Unpair already in progress");
    unpairInProgress_ = true;
    // Restores the state however the coroutine ends, by return, exception or destruction. It is
    // declared after self, so it is destroyed first and its reference is still valid.
    struct InProgress {
        DeviceConnection& connection;
        ~InProgress()
        {
            connection.unpairInProgress_ = false;
            connection.unpairErrorDomain_ = genericUnpairErrorDomain;
            connection.displayCleared_ = false;
        }
    } inProgress{self->connection()};

    auto driver = self->sgc();
    if (auto unpairReset = capabilityOf<UnpairResetCapability>(driver)) {
        // The reset ends the link; what the glasses show is cleared while they still hear it.
        self->connection().clearDisplayWhileLinked();
        // The model names the domain of the refusals while its reset runs and after it.
        const auto domain = unpairReset->unpairErrorDomain();
        unpairErrorDomain_ = domain;
        // Named first: g++ 12 mishandles temporaries that live across a suspension.
        auto reset = asyncCompletion<bool>([unpairReset](Resume<bool> done) {
            unpairReset->resetForUnpair([done](bool acknowledged) { done(nullptr, acknowledged); });
        });
        // Waits until the driver calls back. The acknowledged value is not examined, so true and
        // false both go on to the check below.
        co_await std::move(reset);
        // Without this check, forget would erase glasses that were connected during the wait.
        if (self->sgc() != driver)
            throw DomainError(domain, 2, "Glasses changed during Unpair");
    }
    // A driver without a reset capability, or no driver at all, comes straight here.
    self->connection().forget();
}

void DeviceConnection::forget()
{
    Bridge::log("MAN: Forgetting smart glasses");
    // The hooks take a reference, so a detached host stands in when the manager has none.
    const DriverHostPtr host = manager_.driverHost() ? manager_.driverHost() : DriverHost::detached();
    // Runs for all models known to the factory, not just the current one, so pairings kept by
    // other models go as well.
    for (const auto& hooks : DriverFactory::allHooks())
        if (hooks.pairing.forgetPairing)
            hooks.pairing.forgetPairing(*host);
    settings_.setSearchResults(nlohmann::json::array());
    // With no driver there is no forget to call, so the model's hook clears the saved peripheral.
    // The default model is asked first, then the pending one.
    if (!sgc_) {
        auto clearSaved = DriverFactory::hooksFor(settings_.defaultWearable()).pairing.clearSavedPeripheral;
        if (!clearSaved)
            clearSaved = DriverFactory::hooksFor(settings_.pendingWearable()).pairing.clearSavedPeripheral;
        if (clearSaved)
            clearSaved(*host);
    }
    if (sgc_) {
        // The driver's forget ends the link, so the glasses are cleared before it, as a disconnect clears them.
        clearDisplayWhileLinked();
        sgc_->forget();
    }
    // Inside a Bridge callback this merely queues the disconnect; the settings below are cleared
    // right away in either case.
    disconnect(true);
    settings_.setDefaultWearable("");
    settings_.setDeviceName("");
    settings_.setDeviceAddress("");
    clearPendingConnection();
    // Blanks the saved copies as well.
    for (const char* key : {"default_wearable", "device_name", "device_address", "project_name"})
        Bridge::saveSetting(key, "");
}

void DeviceConnection::clearDisplayWhileLinked()
{
    // Only an unpair or a forget comes here: the glasses it clears are not the host's to show again.
    if (sgc_ && !std::exchange(displayCleared_, true))
        clearDisplayFor(HostDisplay::cleared);
}

void DeviceConnection::clearDisplayFor(HostDisplay hostDisplay)
{
    // Cleared goes through the display manager. The other choice blanks the glasses through the
    // driver alone and leaves the display manager out, whose showAgainOn brings the content back
    // at the next readiness.
    if (hostDisplay == HostDisplay::cleared)
        manager_.display().clearDisplay();
    else if (sgc_)
        sgc_->clearDisplay();
}

void DeviceConnection::forgetController()
{
    Bridge::log("MAN: Forgetting controller");
    // Comes first because disconnectController lets the controller go.
    if (controller_)
        controller_->forget();
    disconnectController();
    settings_.setDefaultController("");
    settings_.setControllerDeviceName("");
    Bridge::saveSetting("controller_device_name", "");
    Bridge::saveSetting("default_controller", "");
    DeviceStore::shared().apply("glasses", "controllerConnected", false);
}

void DeviceConnection::findCompatibleDevices(const std::string& model)
{
    Bridge::log("MAN: Searching for compatible device names for: " + model);
    // Emptied before the scan starts, so finds from an earlier search are not mixed with the new
    // ones.
    settings_.setSearchResults(nlohmann::json::array());
    if (DeviceTypes::contains(model) || ControllerTypes::contains(model) || DriverFactory::isInstalled(model))
        settings_.setPendingWearable(model);
    if (ControllerTypes::contains(model)) {
        initController(model);
        if (controller_)
            controller_->findCompatibleDevices();
        return;
    }
    initSGC(settings_.pendingWearable());
    if (sgc_)
        sgc_->findCompatibleDevices();
}

void DeviceConnection::stopScan()
{
    if (controller_)
        controller_->stopScan();
    if (sgc_)
        sgc_->stopScan();
    // Lowered even when neither device exists, so no search stays marked as running.
    DeviceStore::shared().apply("bluetooth", "searching", false);
    DeviceStore::shared().apply("bluetooth", "searchingController", false);
}

// ---- readiness, clock synchronisation and disconnection

void DeviceConnection::handleDeviceReady()
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceConnection::handleDeviceReady");
    // Holds the driver for the whole function, even if a call below leads to sgc_ being dropped.
    auto driver = sgc_;
    if (!driver) {
        Bridge::log("MAN: SGC is nil, returning");
        return;
    }
    Bridge::log("MAN: handleDeviceReady(): " + driver->type());
    manager_.micAudio().resetMicHealth();

    auto pendingName = settings_.pendingDeviceName();
    auto pendingAddress = settings_.pendingDeviceAddress();
    // Tells whether the ready glasses are other than the saved ones. With "A" saved and "B"
    // pending, the address is replaced even by an empty one, since the old address belonged to
    // "A". For the same name and model with no pending address, the saved address is kept.
    bool differs = !pendingName.empty() &&
                   (pendingName != settings_.deviceName() || driver->type() != settings_.defaultWearable());
    if (differs || !pendingAddress.empty())
        settings_.setDeviceAddress(pendingAddress);
    if (!pendingName.empty())
        settings_.setDeviceName(pendingName);
    clearPendingConnection();

    // Set after the comparison above, which needs the previous default.
    settings_.setDefaultWearable(driver->type());
    settings_.setSearching(false);

    // Placed after setDeviceName, so the key, type and name joined by a colon, carries the name of
    // the glasses now connected.
    syncSystemTimeOnceForConnection(driver, driver->type() + ":" + settings_.deviceName());

    // Owned by the manager and dropped with the driver, so it never reaches the next one.
    std::weak_ptr<DeviceManager> weak = manager_.weak_from_this();
    // Assigning replaces the work of an earlier readiness. After two seconds it still compares
    // drivers, so a position meant for one pair is not sent to another.
    pendingDashboardPosition_ = DelayedWork::after(seconds(2.0), [weak, readyDriver = std::weak_ptr(driver)] {
        auto self = weak.lock();
        if (!self || !self->sgc() || self->sgc() != readyDriver.lock())
            return;
        auto height = stored::integer("bluetooth", "dashboard_height").value_or(4);
        auto depth = stored::integer("bluetooth", "dashboard_depth").value_or(2);
        const auto range = DriverFactory::hooksFor(self->sgc()->type())
                               .dashboardDepthRange.value_or(std::pair<std::int64_t, std::int64_t>{1, 4});
        // Without a range from the model, depth is held to 1 to 4: a stored 9 becomes 4 and a
        // missing value stays at 2. Height is passed on as stored, or as 4.
        depth = std::clamp(depth, range.first, range.second);
        self->sgc()->setDashboardPosition(height, depth);
    });

    bool confirming = false;
    // Lowered on first use, so a repeated readiness on the same connection shows no second
    // confirmation.
    if (settings_.shouldSendBootingMessage()) {
        settings_.setShouldSendBootingMessage(false);
        confirming = driver->showConnectionConfirmation();
        if (confirming)
            Runtime::shared().spawn(connectionConfirmationTask(manager_.weak_from_this(), driver),
                                    "connectionConfirmation");
    }
    // What the host showed comes back on glasses that came up under a new driver; after the confirmation, if any.
    if (!confirming)
        manager_.display().showAgainOn(driver);

    // The hook gets a function that looks the driver up on each call, not the driver itself, so
    // later work sees the current one, or null once the manager is gone.
    if (auto onReady = DriverFactory::hooksFor(settings_.defaultWearable()).onReady)
        onReady(
            [weak] {
                auto self = weak.lock();
                return self ? self->sgc() : nullptr;
            },
            manager_.driverHost());

    if (auto* mic = manager_.micSelector())
        mic->checkCurrentAudioDevice();
    if (auto* mic = manager_.micSelector())
        mic->setMicState();

    // Saved at readiness and not when a connect is asked for, so an attempt that fails does not
    // replace the saved glasses.
    Bridge::saveSetting("default_wearable", settings_.defaultWearable());
    Bridge::saveSetting("device_name", settings_.deviceName());
    Bridge::saveSetting("device_address", settings_.deviceAddress());

    // Comes last, when the settings are complete, because a model may act on being the default at
    // once.
    if (auto onSaved = DriverFactory::hooksFor(settings_.defaultWearable()).onSavedAsDefault)
        onSaved(manager_.driverHost() ? *manager_.driverHost() : *DriverHost::detached());
}

void DeviceConnection::syncSystemTimeOnceForConnection(const std::shared_ptr<SGCManager>& driver,
                                                       const std::string& connectionKey)
{
    if (!DriverFactory::hooksFor(driver->type()).syncsSystemTime)
        return;
    // Readiness can be reported more than once on a connection; the remembered key limits the sync
    // to one until resetSystemTimeSync clears it.
    if (connectionKey == lastSystemTimeSyncConnectionKey_)
        return;
    lastSystemTimeSyncConnectionKey_ = connectionKey;
    pendingSystemTimeSync_.cancel();
    // Tells apart two schedules with the same key. If the first gets 1, a reset makes it 2 and the
    // next schedule 3, so work still holding 1 finds a mismatch and returns.
    auto generation = ++systemTimeSyncGeneration_;
    std::weak_ptr<DeviceManager> weak = manager_.weak_from_this();
    // Held weakly: a driver the manager let go in the meantime is neither kept alive nor sent the time.
    pendingSystemTimeSync_ =
        DelayedWork::after(seconds(3.0), [weak, connectionKey, generation, weakDriver = std::weak_ptr(driver)] {
            auto self = weak.lock();
            auto driver = weakDriver.lock();
            if (!self || !driver || self->sgc() != driver)
                return;
            if (self->connection().lastSystemTimeSyncConnectionKey_ != connectionKey ||
                self->connection().systemTimeSyncGeneration_ != generation)
                return;
            self->connection().pendingSystemTimeSync_ = DelayedWork();
            // Read at the moment of sending, so the three seconds of delay do not make the time
            // late.
            auto now = Clock::wallMillis();
            Bridge::log("MAN: Syncing glasses system time once for connection: " + std::to_string(now));
            CommandRouter::sendSystemTime(*driver, now);
        });
}

// Raising the generation disables work that the cancel did not stop, and the empty key lets the
// same glasses be synced again on their next connection.
void DeviceConnection::resetSystemTimeSync()
{
    pendingSystemTimeSync_.cancel();
    pendingSystemTimeSync_ = DelayedWork();
    ++systemTimeSyncGeneration_;
    lastSystemTimeSyncConnectionKey_.clear();
}

namespace {

// The line of a disconnect whose driver still holds the glasses' link for its clear: said as the hold lets the link
// go, or shortly after the hold's own bound whatever the driver does.
awaitable<void> sayDisconnectedOnceTheClearIsOut(std::weak_ptr<ClearHoldCapability> hold)
{
    // A little longer than the hold's own limit, so the hold normally ends first and this bound is
    // the fallback.
    constexpr auto bound = clearHoldLimit + std::chrono::milliseconds(50);
    std::function<void(std::shared_ptr<BoundedWaitResolver<bool>>)> whenEnded = [hold](auto ended) {
        // A driver already gone holds no link, so the wait is resolved at once.
        if (const auto driver = hold.lock())
            driver->whenClearHoldEnds([ended] { ended->resolve(true); });
        else
            ended->resolve(true);
    };
    // Named first: g++ 12 mishandles temporaries that live across a suspension.
    auto holdEnded = withBoundedWait<bool>(std::chrono::duration<double>(bound).count(), false, std::move(whenEnded));
    // The result is ignored: whether the hold ended or the bound ran out, the line is logged.
    co_await std::move(holdEnded);
    Bridge::log("MAN: Device disconnected");
}

} // namespace

void DeviceConnection::handleDeviceDisconnected()
{
    VORLEN_ASSERT_MAIN_THREAD("DeviceConnection::handleDeviceDisconnected");
    // Takes the hold out so that it serves one disconnect. An unset weak pointer counts as
    // expired, which covers the ordinary case where no clear is pending.
    if (auto hold = std::exchange(disconnectedLineAfter_, {}); !hold.expired())
        Runtime::shared().spawn(sayDisconnectedOnceTheClearIsOut(std::move(hold)), "disconnected line");
    else
        Bridge::log("MAN: Device disconnected");
    // Does not drop the driver, so the same one may become ready again; with the key cleared it
    // then gets the time once more.
    resetSystemTimeSync();
    manager_.micAudio().resetMicHealth();
    DeviceStore::shared().apply("glasses", "headUp", false);
    DeviceStore::shared().apply("glasses", "voiceActivityDetectionEnabled",
                                BluetoothSdkDefaults::voiceActivityDetectionEnabled);
}

void DeviceConnection::handleControllerReady()
{
    // Held locally, so the ring outlives any change of controller_ during the calls below.
    auto ring = controller_;
    if (!ring) {
        Bridge::log("MAN: Controller is nil, returning");
        return;
    }
    Bridge::log("MAN: handleControllerReady(): " + ring->type());
    settings_.setPendingController("");
    settings_.setDefaultController(ring->type());
    // The ring's search is over; the glasses' own search is not the ring's to end.
    settings_.setSearchingController(false);
    // The model was taken from the ring just above, while the name is saved as the settings
    // already have it.
    Bridge::saveSetting("default_controller", settings_.defaultController());
    Bridge::saveSetting("controller_device_name", settings_.controllerDeviceName());
}

// Leaves controller_ and the settings in place, so a later connectDefaultController can use the
// same controller again.
void DeviceConnection::handleControllerDisconnected()
{
    Bridge::log("MAN: Controller disconnected");
}

} // namespace vorlen
