#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vorlen {

class GattService;
class GattCharacteristic;

// GATT objects as a central sees them after discovery. A backend creates them
// and updates their state on the delegate's executor just before it reports the
// change, so a delegate always reads the value its callback is about. The
// setters are for backends only.
class GattDescriptor {
public:
    GattDescriptor(BleUuid uuid, std::uint16_t handle, std::weak_ptr<GattCharacteristic> characteristic)
        : uuid_(uuid), handle_(handle), characteristic_(std::move(characteristic))
    {
    }

    const BleUuid& uuid() const { return uuid_; }
    std::uint16_t handle() const { return handle_; }
    std::shared_ptr<GattCharacteristic> characteristic() const { return characteristic_.lock(); }
    const std::optional<Bytes>& value() const { return value_; }

    void setValue(std::optional<Bytes> v) { value_ = std::move(v); }

private:
    BleUuid uuid_;
    std::uint16_t handle_;
    std::weak_ptr<GattCharacteristic> characteristic_;
    std::optional<Bytes> value_;
};

class GattCharacteristic {
public:
    GattCharacteristic(BleUuid uuid, CharacteristicProperties properties, std::uint16_t handle,
                       std::weak_ptr<GattService> service)
        : uuid_(uuid), properties_(properties), handle_(handle), service_(std::move(service))
    {
    }

    const BleUuid& uuid() const { return uuid_; }
    CharacteristicProperties properties() const { return properties_; }
    std::uint16_t handle() const { return handle_; }
    std::shared_ptr<GattService> service() const { return service_.lock(); }
    // The last value read or notified; absent before the first.
    const std::optional<Bytes>& value() const { return value_; }
    bool isNotifying() const { return notifying_; }
    const std::vector<std::shared_ptr<GattDescriptor>>& descriptors() const { return descriptors_; }

    void setValue(std::optional<Bytes> v) { value_ = std::move(v); }
    void setNotifying(bool on) { notifying_ = on; }
    void setDescriptors(std::vector<std::shared_ptr<GattDescriptor>> d) { descriptors_ = std::move(d); }

private:
    BleUuid uuid_;
    CharacteristicProperties properties_;
    std::uint16_t handle_;
    std::weak_ptr<GattService> service_;
    std::optional<Bytes> value_;
    bool notifying_ = false;
    std::vector<std::shared_ptr<GattDescriptor>> descriptors_;
};

class GattService {
public:
    GattService(BleUuid uuid, bool primary, std::uint16_t handle) : uuid_(uuid), primary_(primary), handle_(handle) {}

    const BleUuid& uuid() const { return uuid_; }
    bool isPrimary() const { return primary_; }
    std::uint16_t handle() const { return handle_; }
    // The characteristics discovered so far, in the peripheral's table order.
    const std::vector<std::shared_ptr<GattCharacteristic>>& characteristics() const { return characteristics_; }

    void setCharacteristics(std::vector<std::shared_ptr<GattCharacteristic>> c) { characteristics_ = std::move(c); }

private:
    BleUuid uuid_;
    bool primary_;
    std::uint16_t handle_;
    std::vector<std::shared_ptr<GattCharacteristic>> characteristics_;
};

} // namespace vorlen
