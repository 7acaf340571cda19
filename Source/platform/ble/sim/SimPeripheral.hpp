#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/common/PeripheralBase.hpp"
#include "vorlen/platform/ble/sim/SimPeripheralPeer.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace vorlen::sim {

class SimCentralManager;
class SimPeripheralPeer;
class SimL2capChannel;

// A peripheral as one simulated central knows it, and the link to its peer.
class SimPeripheral final : public ble_common::PeripheralBase, public std::enable_shared_from_this<SimPeripheral> {
public:
    SimPeripheral(std::weak_ptr<SimCentralManager> central, const std::shared_ptr<SimPeripheralPeer>& peer,
                  boost::asio::any_io_executor executor, Runtime& runtime);
    ~SimPeripheral() override;

    std::optional<std::string> name() const override;
    void discoverServices(const std::vector<BleUuid>& filter) override;
    void discoverCharacteristics(const std::vector<BleUuid>& filter,
                                 const std::shared_ptr<GattService>& service) override;
    void discoverDescriptors(const std::shared_ptr<GattCharacteristic>& characteristic) override;
    void readValue(const std::shared_ptr<GattCharacteristic>& characteristic) override;
    void writeValue(const Bytes& value, const std::shared_ptr<GattCharacteristic>& characteristic,
                    WriteType type) override;
    void writeValue(const Bytes& value, const std::shared_ptr<GattDescriptor>& descriptor) override;
    void setNotifyValue(bool enabled, const std::shared_ptr<GattCharacteristic>& characteristic) override;
    bool canSendWriteWithoutResponse() const override;
    std::size_t maximumWriteValueLength(WriteType type) const override;
    void readRssi() override;
    void openL2capChannel(std::uint16_t psm) override;
    bool ancsAuthorized() const override { return state_ == PeripheralState::connected && ancsAuthorized_; }

    // Used by the simulated central and peer, on the main loop.
    void startConnect();
    void resumeConnect();
    void cancelConnect();
    bool subscribedTo(std::uint16_t handle) const { return subscribed_.count(handle) != 0; }
    void peerNotify(std::uint16_t handle, const Bytes& value);
    void ancsChanged(bool authorized);
    // The peer's table changed under this link.
    void servicesChanged();
    void resumeWriteWithoutResponse() { armDrain(); }
    void air(Clock::duration delay, std::function<void()> work);
    std::shared_ptr<SimPeripheralPeer> peer() const { return peer_.lock(); }

private:
    std::weak_ptr<Peripheral> weakSelf() override { return weak_from_this(); }
    std::shared_ptr<ble_common::CentralBase> owner() const override;
    bool owns(const std::shared_ptr<GattCharacteristic>& c) const override;
    bool owns(const std::shared_ptr<GattDescriptor>& d) const;
    bool reachable() const override { return !peer_.expired(); }
    void releaseLink(const BleError& lost, bool wasConnecting) override;
    std::optional<BleError> encrypt();
    // Encrypts the link for an access that needs it; on failure answers through `refuse`.
    bool secured(const SimPeripheralPeer::CharacteristicEntry& entry,
                 const std::function<void(const BleError&)>& refuse);
    void completeConnect(std::uint64_t generation);
    void failConnect(const BleError& error);
    void runAir();
    void armAir();
    void armDrain();
    void drainOne();
    // A request on the air is owed one answer: the peer's, or `fail` with the loss when the link ends first.
    std::uint64_t owe(std::function<void(const BleError&)> fail);
    // True once per request: it was still owed its answer, which the caller now gives.
    bool settle(std::uint64_t request);
    // Hands the oldest queued write without response to the peer; false when there is none.
    bool takeWriteWithoutResponse();

    std::weak_ptr<SimCentralManager> central_;
    std::weak_ptr<SimPeripheralPeer> peer_;
    Runtime* runtime_;
    DelayedWork connectWork_;
    bool encrypted_ = false;
    bool ancsAuthorized_ = false;

    std::map<std::uint16_t, std::shared_ptr<GattCharacteristic>> characteristics_;
    std::map<std::uint16_t, std::shared_ptr<GattDescriptor>> descriptors_;
    std::set<std::uint16_t> subscribed_;

    struct AirItem {
        Clock::time_point due;
        std::function<void()> work;
    };
    std::deque<AirItem> air_;
    Clock::time_point airTail_{};
    DelayedWork airTimer_;

    std::map<std::uint64_t, std::function<void(const BleError&)>> owed_;
    std::uint64_t nextOwed_ = 0;

    std::deque<std::pair<std::uint16_t, Bytes>> wwrQueue_;
    DelayedWork wwrTimer_;
    // Writes without response taken off the queue (received or dropped), so that a write with response can let
    // every earlier one arrive first.
    std::uint64_t wwrPassed_ = 0;

    std::vector<std::weak_ptr<SimL2capChannel>> channels_;
};

} // namespace vorlen::sim
