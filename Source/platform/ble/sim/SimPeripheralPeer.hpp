#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/ble/BleError.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlen {
class Runtime;
}

namespace vorlen::sim {

class SimWorld;
class SimPeripheral;
class SimCentralManager;
class SimL2capChannel;
class SimL2capPeerChannel;

struct SimDescriptor {
    BleUuid uuid;
    Bytes value;
};

struct SimCharacteristic {
    BleUuid uuid;
    CharacteristicProperties properties;
    Bytes value;
    // Reads, writes with response and subscriptions need an encrypted link.
    bool requiresEncryption = false;
    // A Client Characteristic Configuration descriptor (2902) is added for
    // notify and indicate characteristics unless listed here.
    std::vector<SimDescriptor> descriptors{};
};

struct SimService {
    BleUuid uuid;
    std::vector<SimCharacteristic> characteristics;
    bool primary = true;
};

// How long each operation takes on virtual time. Everything on one link goes
// through one serial "air" queue: an item is due its delay after the later of
// now and the previous item, so traffic keeps its order.
struct SimDelays {
    Clock::duration connect = std::chrono::milliseconds(30);
    Clock::duration discovery = std::chrono::milliseconds(10);
    Clock::duration read = std::chrono::milliseconds(10);
    Clock::duration write = std::chrono::milliseconds(10);
    Clock::duration subscribe = std::chrono::milliseconds(10);
    Clock::duration notification = std::chrono::milliseconds(5);
    Clock::duration rssi = std::chrono::milliseconds(10);
    Clock::duration l2capOpen = std::chrono::milliseconds(20);
    Clock::duration l2capSegment = std::chrono::milliseconds(5);
    // Time the peer takes to take one packet off its write-without-response queue.
    Clock::duration writeWithoutResponse = std::chrono::milliseconds(10);
};

struct SimPeripheralConfig {
    BleUuid identifier; // nil: a random one
    std::optional<std::string> name;
    AdvertisementData advertisement;
    int rssi = -55;
    std::vector<SimService> services;
};

struct SimWrite {
    BleUuid characteristic;
    Bytes value;
    WriteType type = WriteType::withResponse;
};

using SimReadResult = std::variant<Bytes, AttErrorCode>;

// The peripheral's side of the simulated world: what tests and the simulated
// glasses peers script. Lives on the main loop.
class SimPeripheralPeer : public std::enable_shared_from_this<SimPeripheralPeer> {
public:
    using WriteHandler = std::function<std::optional<AttErrorCode>(const SimWrite&)>;
    using ReadHandler = std::function<SimReadResult()>;
    using L2capListener = std::function<void(const std::shared_ptr<SimL2capPeerChannel>&)>;

    SimPeripheralPeer(std::weak_ptr<SimWorld> world, Runtime& runtime, SimPeripheralConfig config);
    ~SimPeripheralPeer();
    SimPeripheralPeer(const SimPeripheralPeer&) = delete;
    SimPeripheralPeer& operator=(const SimPeripheralPeer&) = delete;

    BleUuid identifier() const { return identifier_; }
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }

    // Advertising.
    const AdvertisementData& advertisement() const { return advertisement_; }
    void setAdvertisement(AdvertisementData data) { advertisement_ = std::move(data); }
    bool advertising() const { return advertising_; }
    void setAdvertising(bool on) { advertising_ = on; }
    int rssi() const { return rssi_; }
    void setRssi(int rssi) { rssi_ = rssi; }

    // GATT table; handles are assigned in table order.
    void setServices(std::vector<SimService> services);
    // The table as it was set.
    std::vector<SimService> services() const;
    // The table changes while connected, as after a firmware update: each link forgets what it found of the
    // services that moved or went (their subscriptions end) and hears of it by a service-changed indication.
    void changeServices(std::vector<SimService> services);
    bool offersService(const BleUuid& service) const;
    void onWrite(const BleUuid& characteristic, WriteHandler handler);
    void onRead(const BleUuid& characteristic, ReadHandler handler);
    Bytes value(const BleUuid& characteristic) const;
    void setValue(const BleUuid& characteristic, Bytes value);
    std::optional<Bytes> descriptorValue(const BleUuid& characteristic, const BleUuid& descriptor) const;
    // Sends to every connected central subscribed to the characteristic; false
    // when none is, or when the value does not fit the link's MTU.
    bool notify(const BleUuid& characteristic, Bytes value);
    bool isSubscribed(const BleUuid& characteristic) const;
    void onSubscriptionChanged(std::function<void(const BleUuid&, bool)> observer);
    // Every write that reached the peer, in arrival order.
    const std::vector<SimWrite>& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }

    // Link.
    bool isConnected() const;
    void onConnectionChanged(std::function<void(bool connected)> observer);
    // Drops every link; centrals see didDisconnect with this error.
    void disconnect(BleError error = BleError::platform(BleErrorCode::peripheralDisconnected));
    int mtu() const { return mtu_; }
    void setMtu(int mtu);
    SimDelays& delays() { return delays_; }
    // Packets the peer buffers for writes without response before the central must wait.
    void setWriteWithoutResponseCapacity(std::size_t packets);
    // A stalled peer takes nothing off that queue until resumed.
    void setWriteWithoutResponseStalled(bool stalled);
    // Held connected by the system or another app, outside this kit.
    void setConnectedToSystem(bool connected);
    bool ancsAuthorized() const { return ancsAuthorized_; }
    void setAncsAuthorized(bool authorized);

    // Security. A bond is held on both sides; when only the phone keeps it, it is stale.
    void setRequiresEncryptionOnConnect(bool on) { encryptOnConnect_ = on; }
    void setPairingAccepted(bool accepted, AttErrorCode refusal = AttErrorCode::insufficientAuthentication);
    void bond();
    void forgetBond() { peerBond_ = false; }
    void removeBond() { peerBond_ = phoneBond_ = false; }
    bool bonded() const { return peerBond_ && phoneBond_; }
    bool bondStale() const { return phoneBond_ && !peerBond_; }

    // Injected faults.
    void setWriteNeverAnswered(const BleUuid& characteristic, bool never = true);
    void refuseSubscription(const BleUuid& characteristic, std::optional<AttErrorCode> error);
    // Characteristic discovery of the service fails with `error`, its list left as it was; none lifts the fault.
    void refuseCharacteristicDiscovery(const BleUuid& service, std::optional<AttErrorCode> error);
    // Service discovery fails with `error`, the list left as it was; none lifts the fault.
    void refuseServiceDiscovery(std::optional<AttErrorCode> error) { refusedServiceDiscovery_ = error; }
    void setConnectionNeverCompletes(bool never);
    void setConnectFailure(std::optional<BleError> error) { connectFailure_ = std::move(error); }

    // L2CAP server side.
    void listenL2cap(std::uint16_t psm, L2capListener listener);
    void stopListening(std::uint16_t psm) { l2capListeners_.erase(psm); }
    void setL2capSegmentSize(std::size_t bytes) { l2capSegmentSize_ = bytes == 0 ? 1 : bytes; }

private:
    friend class SimWorld;
    friend class SimPeripheral;
    friend class SimCentralManager;

    struct DescriptorEntry {
        SimDescriptor def;
        std::uint16_t handle = 0;
    };
    struct CharacteristicEntry {
        SimCharacteristic def;
        std::uint16_t handle = 0;
        std::vector<DescriptorEntry> descriptors;
    };
    struct ServiceEntry {
        SimService def;
        std::uint16_t handle = 0;
        std::vector<CharacteristicEntry> characteristics;
    };

    CharacteristicEntry* findCharacteristic(const BleUuid& uuid);
    const CharacteristicEntry* findCharacteristic(const BleUuid& uuid) const;
    CharacteristicEntry* characteristicByHandle(std::uint16_t handle);
    DescriptorEntry* descriptorByHandle(std::uint16_t handle, CharacteristicEntry** owner);
    std::vector<std::shared_ptr<SimPeripheral>> liveLinks() const;

    // Called by the links.
    std::optional<BleError> authenticate();
    std::optional<AttErrorCode> receiveWrite(CharacteristicEntry& entry, const Bytes& value, WriteType type);
    SimReadResult readValue(CharacteristicEntry& entry);
    void subscriptionChanged(std::uint16_t handle, bool subscribed);
    void linkUp(const std::shared_ptr<SimPeripheral>& link);
    void linkDown(const SimPeripheral* link);
    bool systemConnected() const { return connectedToSystem_ || !links_.empty(); }

    std::weak_ptr<SimWorld> world_;
    Runtime* runtime_;
    BleUuid identifier_;
    std::optional<std::string> name_;
    AdvertisementData advertisement_;
    int rssi_;
    bool advertising_ = true;
    bool removed_ = false;

    std::vector<ServiceEntry> services_;
    std::map<BleUuid, WriteHandler> writeHandlers_;
    std::map<BleUuid, ReadHandler> readHandlers_;
    std::map<BleUuid, AttErrorCode> refusedSubscriptions_;
    std::map<BleUuid, AttErrorCode> refusedDiscoveries_;
    std::optional<AttErrorCode> refusedServiceDiscovery_;
    std::vector<BleUuid> unansweredWrites_;
    std::function<void(const BleUuid&, bool)> subscriptionObserver_;
    std::function<void(bool)> connectionObserver_;
    std::vector<SimWrite> writes_;

    int mtu_ = 185;
    SimDelays delays_;
    std::size_t wwrCapacity_ = 4;
    bool wwrStalled_ = false;
    bool connectedToSystem_ = false;
    bool ancsAuthorized_ = false;

    bool encryptOnConnect_ = false;
    bool pairingAccepted_ = true;
    AttErrorCode pairingRefusal_ = AttErrorCode::insufficientAuthentication;
    bool phoneBond_ = false;
    bool peerBond_ = false;

    bool connectionNeverCompletes_ = false;
    std::optional<BleError> connectFailure_;

    std::map<std::uint16_t, L2capListener> l2capListeners_;
    std::size_t l2capSegmentSize_ = 247;

    std::vector<std::weak_ptr<SimPeripheral>> links_;
    std::vector<std::weak_ptr<SimPeripheral>> pendingConnects_;
};

} // namespace vorlen::sim
