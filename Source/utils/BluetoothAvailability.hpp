#pragma once

#include "vorlen/platform/ble/BleUuid.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlen {

// The kit's one watcher of the phone's Bluetooth power and permission, with a
// central manager of its own used only for the adapter state and for the
// peripherals the phone already holds connected. Main-loop state; the
// registration calls hop to the main loop when made elsewhere.
class BluetoothAvailability : public CentralManagerDelegate,
                              public std::enable_shared_from_this<BluetoothAvailability> {
public:
    using StateListener = std::function<void(ManagerState)>;

    // Created on first use, with the Bluetooth backend installed at that time.
    static BluetoothAvailability& shared();
    // Drops the instance (between tests); the next shared() makes a new one.
    static void resetShared();

    // Stores the listener and calls it at once with the effective state, before returning.
    BleUuid addStateListener(StateListener listener);
    // Once this returns the listener is never called again.
    void removeStateListener(const BleUuid& id);

    bool isPoweredOff() const;
    // Empty without asking the system unless the own central is powered on and services are given.
    std::vector<std::shared_ptr<Peripheral>> connectedPeripherals(const std::vector<BleUuid>& services);
    // Throws BluetoothSdkError unless Bluetooth is powered on; `operation` completes the sentence.
    void requirePoweredOn(std::string_view operation);
    // What requirePoweredOn throws, absent while powered on. When the backend knows why Bluetooth cannot be used,
    // its words are the message (the code stays that of the state).
    std::optional<BluetoothSdkError> unavailableError(std::string_view operation);

    // Used instead of the system state while present; listeners hear nothing then.
    std::optional<ManagerState> stateOverride() const { return stateOverride_; }
    void setStateOverride(std::optional<ManagerState> state) { stateOverride_ = state; }

    ManagerState systemState() const { return systemState_; }
    // The backend's reason while Bluetooth cannot be used (none with a state override).
    BluetoothUnavailableReason unavailableReason() const
    {
        if (stateOverride_ || !centralManager_)
            return BluetoothUnavailableReason::none;
        return centralManager_->unavailableReason();
    }
    ManagerState effectiveState() const { return stateOverride_.value_or(systemState_); }

    void didUpdateState(CentralManager& central) override;

    BluetoothAvailability() = default;

private:
    struct Registration {
        StateListener callback;
        bool active = true;
    };
    void start();

    std::shared_ptr<CentralManager> centralManager_;
    ManagerState systemState_ = ManagerState::unknown;
    std::map<BleUuid, std::shared_ptr<Registration>> listeners_;
    std::optional<ManagerState> stateOverride_;
};

} // namespace vorlen
