#pragma once

#include <functional>
#include <optional>
#include <string>

#include "vorlen/live/link/VorlenLiveNotificationIngress.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"

#include <memory>
#include <string>

namespace vorlen::live {

// What the link's siblings read of it, and the one write on it they make.
class LiveLinkState {
public:
    virtual const std::string& connectionState() const = 0;
    virtual int currentMtu() const = 0;
    // True once the driver is torn down.
    virtual bool isKilled() const = 0;
    virtual const PeripheralPtr& connectedPeripheral() const = 0;
    virtual const std::shared_ptr<GattCharacteristic>& txCharacteristic() const = 0;
    virtual const std::shared_ptr<GattCharacteristic>& rxCharacteristic() const = 0;
    virtual const std::shared_ptr<VorlenLiveNotificationIngress>& ingress() const = 0;
    // A write with response on the TX characteristic; false when there is no link to write to.
    virtual bool writeWithResponse(const Bytes& data) = 0;
    // The same write, whose platform confirmation (an error or none) reaches `completed`; a link that reports no
    // confirmations never calls it.
    using WriteCompleted = std::function<void(const std::optional<std::string>& error)>;
    virtual bool writeWithResponse(const Bytes& data, WriteCompleted completed)
    {
        (void)completed;
        return writeWithResponse(data);
    }

protected:
    ~LiveLinkState() = default;
};

// A part that keeps something of the link's characteristics.
class LiveLinkClient {
public:
    // The characteristics are gone: what used them lets go (the file channel, partial files).
    virtual void linkCleared() = 0;
    // The driver is torn down.
    virtual void linkDestroyed() = 0;

protected:
    ~LiveLinkClient() = default;
};

} // namespace vorlen::live
