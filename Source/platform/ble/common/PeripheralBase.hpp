#pragma once

#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlen::ble_common {

class CentralBase;

// What every backend's peripheral keeps alike: the delegate and the delivery of its callbacks on the central's
// executor, the link state and its generation, the services found on this link, the checks a request meets before
// it leaves, and when a full write-without-response window is told that it has room again. Each answer is posted,
// never given inside the call that asked.
class PeripheralBase : public Peripheral {
public:
    BleUuid identifier() const override { return identifier_; }
    PeripheralState state() const override { return state_; }
    void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) override { delegate_ = std::move(delegate); }
    std::vector<std::shared_ptr<GattService>> services() const override { return services_; }

    // Ends the link or a pending connect. With `report`, the central hears of it: a pending connect as a failure,
    // a link as a disconnection with `error`.
    void dropLink(std::optional<BleError> error, bool report);

protected:
    PeripheralBase(BleUuid identifier, boost::asio::any_io_executor executor, const Logger& log);

    virtual std::weak_ptr<Peripheral> weakSelf() = 0;
    // The central this peripheral belongs to; null once it is gone.
    virtual std::shared_ptr<CentralBase> owner() const = 0;
    // Whether the characteristic was discovered on this link.
    virtual bool owns(const std::shared_ptr<GattCharacteristic>& characteristic) const = 0;
    // Whether the other side of the link is still there to talk to.
    virtual bool reachable() const = 0;
    // Lets go of what rode on the link that `dropLink` ends, once the state says disconnected; what still waits
    // for an answer is told `lost`.
    virtual void releaseLink(const BleError& lost, bool wasConnecting) = 0;

    using Call = std::function<void(PeripheralDelegate*, const PeripheralPtr&)>;
    // Posts `call`; dropped when the peripheral is gone by then. The delegate may be null.
    void deliver(Call call);

    // The link's reports, through the central.
    void reportConnected();
    void reportConnectFailed(const BleError& error);
    void reportDisconnected(const MaybeBleError& error);

    // Why a request on `characteristic` cannot go: not connected, or not one of this link's.
    MaybeBleError usable(const std::shared_ptr<GattCharacteristic>& characteristic) const;
    MaybeBleError readRefusal(const std::shared_ptr<GattCharacteristic>& characteristic) const;
    MaybeBleError notifyRefusal(const std::shared_ptr<GattCharacteristic>& characteristic) const;
    MaybeBleError writeRefusal(const Bytes& value, const std::shared_ptr<GattCharacteristic>& characteristic) const;
    // False when a write without response must not go out; the refusal is logged, as nobody can be answered.
    bool admitWriteWithoutResponse(const Bytes& value, const std::shared_ptr<GattCharacteristic>& characteristic);
    void logWriteWithoutResponseRefused(const std::string& why) const;

    // The window of writes without response: `outstanding` of `capacity` are not yet taken by the link.
    void writeWithoutResponseQueued(std::size_t outstanding, std::size_t capacity);
    void writeWithoutResponseTaken(std::size_t outstanding, std::size_t capacity);
    // The link came up or went: nothing is in flight.
    void resetWriteWithoutResponse() { wwrNeedsReady_ = false; }

    // Answers, posted to the delegate.
    void answerServices(const MaybeBleError& error);
    void answerCharacteristics(const std::shared_ptr<GattService>& service, const MaybeBleError& error);
    void answerDescriptors(const std::shared_ptr<GattCharacteristic>& characteristic, const MaybeBleError& error);
    // A read's answer or a notification: the characteristic takes `value` first when there is one.
    void answerValue(const std::shared_ptr<GattCharacteristic>& characteristic, std::optional<Bytes> value,
                     const MaybeBleError& error);
    void answerWrite(const std::shared_ptr<GattCharacteristic>& characteristic, const MaybeBleError& error);
    // The descriptor takes `written` first when the write went through.
    void answerDescriptorWrite(const std::shared_ptr<GattDescriptor>& descriptor, std::optional<Bytes> written,
                               const MaybeBleError& error);
    // The characteristic's notifying flag is set first when the switch went through.
    void answerNotificationState(const std::shared_ptr<GattCharacteristic>& characteristic,
                                 std::optional<bool> notifying, const MaybeBleError& error);
    void answerRssi(int rssi, const MaybeBleError& error);
    void answerL2capChannel(const std::shared_ptr<L2capChannel>& channel, const MaybeBleError& error);
    void announceModifiedServices(const std::vector<std::shared_ptr<GattService>>& invalidated);

    BleUuid identifier_;
    boost::asio::any_io_executor executor_;
    PeripheralState state_ = PeripheralState::disconnected;
    // Counts links and connect attempts: work of an earlier one is dropped.
    std::uint64_t generation_ = 0;
    std::vector<std::shared_ptr<GattService>> services_;

private:
    std::weak_ptr<PeripheralDelegate> delegate_;
    const Logger* log_;
    bool wwrNeedsReady_ = false;
};

} // namespace vorlen::ble_common
