#pragma once

#include "vorlen/platform/ble/BleError.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"
#include "vorlen/platform/ble/Gatt.hpp"
#include "vorlen/platform/ble/L2capChannel.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

class Peripheral;

using PeripheralPtr = std::shared_ptr<Peripheral>;
// Absent on success.
using MaybeBleError = std::optional<BleError>;

// Callbacks of one peripheral, delivered on the executor of the central manager
// it belongs to. Every operation that can fail answers here with an error
// rather than throwing. All have empty defaults.
class PeripheralDelegate {
public:
    virtual ~PeripheralDelegate() = default;
    virtual void didDiscoverServices(const PeripheralPtr&, const MaybeBleError&) {}
    virtual void didDiscoverCharacteristics(const PeripheralPtr&, const std::shared_ptr<GattService>&,
                                            const MaybeBleError&)
    {
    }
    virtual void didDiscoverDescriptors(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                                        const MaybeBleError&)
    {
    }
    // A notification or the answer to a read; `value` is the characteristic's new value.
    virtual void didUpdateValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                                const Bytes& /*value*/, const MaybeBleError&)
    {
    }
    // Completion of a write with response.
    virtual void didWriteValue(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&, const MaybeBleError&)
    {
    }
    virtual void didWriteDescriptorValue(const PeripheralPtr&, const std::shared_ptr<GattDescriptor>&,
                                         const MaybeBleError&)
    {
    }
    virtual void didUpdateNotificationState(const PeripheralPtr&, const std::shared_ptr<GattCharacteristic>&,
                                            const MaybeBleError&)
    {
    }
    // Space freed after canSendWriteWithoutResponse() had answered false.
    virtual void isReadyToSendWriteWithoutResponse(const PeripheralPtr&) {}
    virtual void didReadRssi(const PeripheralPtr&, int /*rssi*/, const MaybeBleError&) {}
    virtual void didOpenL2capChannel(const PeripheralPtr&, const std::shared_ptr<L2capChannel>&, const MaybeBleError&)
    {
    }
    // The peripheral's table changed while connected (services added, or `invalidated` ones gone): discover again.
    virtual void didModifyServices(const PeripheralPtr&,
                                   const std::vector<std::shared_ptr<GattService>>& /*invalidated*/)
    {
    }
};

// A remote peripheral as one central manager knows it; held by shared_ptr. The
// same identifier gives the same object within one central manager.
class Peripheral {
public:
    virtual ~Peripheral() = default;

    virtual BleUuid identifier() const = 0;
    virtual std::optional<std::string> name() const = 0;
    virtual PeripheralState state() const = 0;

    // Held weakly; callbacks for a delegate that is gone are dropped.
    virtual void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) = 0;

    // Services discovered so far on this connection; empty after a disconnection.
    virtual std::vector<std::shared_ptr<GattService>> services() const = 0;
    // An empty filter discovers everything.
    virtual void discoverServices(const std::vector<BleUuid>& filter = {}) = 0;
    virtual void discoverCharacteristics(const std::vector<BleUuid>& filter,
                                         const std::shared_ptr<GattService>& service) = 0;
    virtual void discoverDescriptors(const std::shared_ptr<GattCharacteristic>& characteristic) = 0;

    virtual void readValue(const std::shared_ptr<GattCharacteristic>& characteristic) = 0;
    // A write without response has no completion: bad input is logged and the
    // bytes are not sent (never truncated).
    virtual void writeValue(const Bytes& value, const std::shared_ptr<GattCharacteristic>& characteristic,
                            WriteType type) = 0;
    virtual void writeValue(const Bytes& value, const std::shared_ptr<GattDescriptor>& descriptor) = 0;
    virtual void setNotifyValue(bool enabled, const std::shared_ptr<GattCharacteristic>& characteristic) = 0;

    virtual bool canSendWriteWithoutResponse() const = 0;
    virtual std::size_t maximumWriteValueLength(WriteType type) const = 0;

    virtual void readRssi() = 0;
    virtual void openL2capChannel(std::uint16_t psm) = 0;

    // Whether the peripheral may use the phone's notification service (ANCS).
    virtual bool ancsAuthorized() const = 0;
};

} // namespace vorlen
