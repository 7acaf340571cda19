/*
 * Tracks the adapter state through a central manager and passes changes on to registered
 * listeners. The system reports to didUpdateState(), which stores the state and calls the
 * listeners, while unavailableError() turns the effective state into an error for callers about to
 * use Bluetooth. An override, when set, takes the place of the system state in both the checks and
 * the errors. One shared instance is made lazily under a mutex.
 */
#include "vorlen/utils/BluetoothAvailability.hpp"

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <mutex>

namespace vorlen {
namespace {

std::mutex& sharedMutex()
{
    static std::mutex m;
    return m;
}

// Read or changed only while sharedMutex() is held.
std::shared_ptr<BluetoothAvailability>& sharedSlot()
{
    static std::shared_ptr<BluetoothAvailability> slot;
    return slot;
}

} // namespace

BluetoothAvailability& BluetoothAvailability::shared()
{
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_shared<BluetoothAvailability>();
        // start() is a separate step because weak_from_this() is still empty inside a constructor;
        // it works once make_shared has returned.
        slot->start();
    }
    return *slot;
}

void BluetoothAvailability::resetShared()
{
    // Declared outside the locked block so that the old instance is destroyed after the mutex is
    // released. References from an earlier shared() do not keep it alive.
    std::shared_ptr<BluetoothAvailability> old;
    {
        std::lock_guard lock(sharedMutex());
        old = std::move(sharedSlot());
    }
}

void BluetoothAvailability::start()
{
    // The system is asked not to show its alert about switching Bluetooth on.
    CentralManagerOptions options;
    options.showPowerAlert = false;
    centralManager_ = makeCentralManager(weak_from_this(), Runtime::shared().executor(), options);
    if (centralManager_)
        systemState_ = centralManager_->state();
}

BleUuid BluetoothAvailability::addStateListener(StateListener listener)
{
    return Runtime::shared().runSync([this, &listener] {
        auto id = BleUuid::random();
        auto registration = std::make_shared<Registration>();
        registration->callback = std::move(listener);
        listeners_[id] = registration;
        // The local pointer keeps the registration alive through the call, even if the listener
        // changes the map.
        registration->callback(effectiveState());
        return id;
    });
}

void BluetoothAvailability::removeStateListener(const BleUuid& id)
{
    Runtime::shared().runSync([this, &id] {
        auto it = listeners_.find(id);
        if (it == listeners_.end())
            return;
        // Erasing alone is not enough: a didUpdateState() in progress may still hold this
        // registration in its snapshot, and the flag makes it skip the call.
        it->second->active = false;
        listeners_.erase(it);
    });
}

// Asks the central directly rather than trusting the stored state, and leaves that state
// untouched. Other unusable states, such as unauthorized, give false.
bool BluetoothAvailability::isPoweredOff() const
{
    ManagerState state = systemState_;
    if (stateOverride_)
        state = *stateOverride_;
    else if (centralManager_)
        state = centralManager_->state();
    return state == ManagerState::poweredOff;
}

std::vector<std::shared_ptr<Peripheral>>
BluetoothAvailability::connectedPeripherals(const std::vector<BleUuid>& services)
{
    return Runtime::shared().runSync([this, &services] {
        // Checks the central's own state, so an override has no effect here.
        if (!centralManager_ || centralManager_->state() != ManagerState::poweredOn || services.empty())
            return std::vector<std::shared_ptr<Peripheral>>{};
        return centralManager_->retrieveConnectedPeripherals(services);
    });
}

void BluetoothAvailability::requirePoweredOn(std::string_view operation)
{
    if (auto error = unavailableError(operation))
        throw *error;
}

std::optional<BluetoothSdkError> BluetoothAvailability::unavailableError(std::string_view operation)
{
    // Refreshed first, since the state may have changed before didUpdateState() reports it.
    if (centralManager_)
        systemState_ = centralManager_->state();
    const std::string what(operation);
    std::string code = "bluetooth_unavailable";
    std::string message = "Bluetooth is unavailable. Try again.";
    switch (effectiveState()) {
    case ManagerState::poweredOn:
        return std::nullopt;
    case ManagerState::unknown:
    case ManagerState::resetting:
        code = "bluetooth_not_ready";
        message = "Bluetooth is not ready yet. Try again.";
        break;
    case ManagerState::unsupported:
        code = "bluetooth_unsupported";
        message = "This phone does not support Bluetooth.";
        break;
    case ManagerState::unauthorized:
        code = "bluetooth_unauthorized";
        message = "Allow Bluetooth access to " + what + ".";
        break;
    case ManagerState::poweredOff:
        code = "bluetooth_powered_off";
        // With the operation "find glasses" this reads "Turn on phone Bluetooth to find glasses."
        message = "Turn on phone Bluetooth to " + what + ".";
        break;
    }
    if (auto reason = unavailableReason(); reason != BluetoothUnavailableReason::none)
        message = unavailableReasonText(reason);
    return BluetoothSdkError(code, message, std::nullopt);
}

void BluetoothAvailability::didUpdateState(CentralManager& central)
{
    // Stored even under an override, so the state is current once the override is lifted.
    systemState_ = central.state();
    if (stateOverride_)
        return;
    // Callbacks may add or remove listeners, which would upset a loop over the map itself. One
    // added meanwhile is not in this round, but got the state on registering.
    std::vector<std::shared_ptr<Registration>> snapshot;
    for (const auto& [id, registration] : listeners_)
        snapshot.push_back(registration);
    const auto state = effectiveState();
    for (const auto& registration : snapshot)
        if (registration->active)
            registration->callback(state);
}

} // namespace vorlen
