#pragma once

#include "vorlen/manager/ManagerSettings.hpp"
#include "vorlen/manager/seam/Capabilities.hpp"
#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/manager/seam/ControllerManager.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace vorlen {

class DeviceManager;

// The device manager's connection and pairing: the one active glasses driver and the ring controller, their
// creation by model, scanning, connecting, disconnecting (deferred when asked from inside a callback), unpairing
// and forgetting, the reactions to readiness and disconnection with the once-per-connection clock sync and the
// dashboard position. Owned by its manager; it reads and writes the store-backed properties itself and reaches the
// driver host and the microphone parts through the manager's accessors. Tasks hold the manager weakly and reach
// this part through it. Main loop only.
class DeviceConnection {
public:
    explicit DeviceConnection(DeviceManager& manager) : manager_(manager) {}
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    const std::shared_ptr<SGCManager>& driver() const { return sgc_; }
    const std::shared_ptr<ControllerManager>& controller() const { return controller_; }
    // Put a driver or ring in place as it is, with no surrounding work; the one replaced is let go as the lifetime
    // rule of DriverHost says.
    void setDriver(std::shared_ptr<SGCManager> driver);
    void setController(std::shared_ptr<ControllerManager> ring);

    void initSGC(const std::string& wearable);
    void initController(const std::string& controllerModel);
    void connectDefault(bool requiresAncs);
    void connectDefaultController();
    void connectByName(const std::string& name, bool requiresAncs);
    void connectDevice(const std::string& model, const std::string& deviceName);
    void connectSimulated();
    // What the clear before a disconnect does to what the host showed: a disconnect of its own (Disconnect, Unpair)
    // clears it as the host's Clear Display does; one that a connection follows at once brings it back on the
    // glasses that come up.
    enum class HostDisplay { cleared, shownAgain };
    // What a disconnect does to the ring beside the glasses: a Disconnect lets it go with them; the end of the
    // glasses' own connect (its search cancelled) leaves the ring's link and search alone.
    enum class Ring { letGo, kept };
    void disconnect(bool clearPendingConnection, HostDisplay hostDisplay = HostDisplay::cleared,
                    Ring ring = Ring::letGo);
    void disconnectController();
    awaitable<void> unpair();
    void forget();
    void forgetController();
    void findCompatibleDevices(const std::string& model);
    void stopScan();

    void handleDeviceReady();
    void handleDeviceDisconnected();
    void handleControllerReady();
    void handleControllerDisconnected();

    // True while unpair() runs; a second call meanwhile is refused.
    bool unpairInProgress() const { return unpairInProgress_; }
    // The connection the glasses' clock was last set for ("model:device name"), empty after a disconnection.
    const std::string& lastSystemTimeSyncConnectionKey() const { return lastSystemTimeSyncConnectionKey_; }

    // For a manager that was replaced: the pending work goes first, then the driver and ring after their clean-up.
    void cancelPendingWork();
    void releaseDevices();
    // Once replaced, a task of this manager that still waits starts nothing.
    bool retired() const { return retired_; }

private:
    DeviceManager& manager_;
    ManagerSettings settings_;
    std::shared_ptr<SGCManager> sgc_;
    std::shared_ptr<ControllerManager> controller_;
    std::string lastSystemTimeSyncConnectionKey_;
    DelayedWork pendingSystemTimeSync_;
    // The dashboard position pushed two seconds after the glasses became ready.
    DelayedWork pendingDashboardPosition_;
    std::int64_t systemTimeSyncGeneration_ = 0;
    bool unpairInProgress_ = false;
    // Only a model's reset makes an unpair wait, so a second call is refused in that model's domain; a call made
    // from inside the first one's own forgetting, with glasses that have no reset or none, gets the documented one.
    static constexpr const char* genericUnpairErrorDomain = UnpairResetCapability::defaultErrorDomain;
    std::string unpairErrorDomain_ = genericUnpairErrorDomain;
    bool disconnectDeferred_ = false;
    // A deferred disconnect clears what the host showed when any request folded into it would.
    HostDisplay deferredHostDisplay_ = HostDisplay::shownAgain;
    // A deferred disconnect lets the ring go when any request folded into it would.
    Ring deferredRing_ = Ring::kept;
    // An unpair cleared the glasses while their link was still up; the disconnect that follows does not again.
    bool displayCleared_ = false;
    // The driver let go of by the disconnect under way, holding the glasses' link while its clear goes out: the line
    // that the glasses are disconnected waits for the link's end.
    std::weak_ptr<ClearHoldCapability> disconnectedLineAfter_;
    bool retired_ = false;

    // Lets go of the active driver as the lifetime rule of DriverHost says.
    void dropDriver();
    void disconnectNow(bool clearPendingConnection, HostDisplay hostDisplay, Ring ring);
    void clearDisplayWhileLinked();
    void clearDisplayFor(HostDisplay hostDisplay);
    void runDeferredDisconnect();
    void clearPendingConnection();
    void syncSystemTimeOnceForConnection(const std::shared_ptr<SGCManager>& driver, const std::string& connectionKey);
    void resetSystemTimeSync();
};

} // namespace vorlen
