#pragma once

#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/platform/ble/bluez/DbusConnection.hpp"
#include "vorlen/platform/ble/common/PeripheralBase.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vorlen::bluez {

class BluezCentralManager;
class BluezL2capChannel;

// A device as one BlueZ central knows it, and the link to it.
class BluezPeripheral final : public ble_common::PeripheralBase, public std::enable_shared_from_this<BluezPeripheral> {
public:
    BluezPeripheral(std::weak_ptr<BluezCentralManager> central, std::string path, BleUuid identifier,
                    boost::asio::any_io_executor executor);
    ~BluezPeripheral() override;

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
    bool ancsAuthorized() const override { return false; }

    // Writes without response BlueZ has not yet taken; at this count the caller waits for the ready callback.
    static constexpr std::size_t writeWithoutResponseWindow = 4;
    // Requests waiting per characteristic or descriptor behind the one BlueZ is answering; more are refused.
    static constexpr std::size_t requestQueueLimit = 64;

    // Used by the central, on the main loop.
    const std::string& path() const { return path_; }
    bool belongsTo(const BluezCentralManager& central) const { return central_.lock().get() == &central; }
    // BlueZ made a new object for these glasses (the daemon restarted, the adapter came back): this one follows it.
    void moveTo(const std::string& path);
    void startConnect();
    void cancelConnect();
    // The device's Connected (`connectedChanged`) or ServicesResolved changed.
    void linkChanged(bool connectedChanged);
    // GATT objects appeared under the connected device after its services had resolved.
    void servicesChanged();
    // A GATT object under the connected device left the bus (a service change that removed it).
    void attributeRemoved(const std::string& path);
    // The central is going away: a link or connect of this side's own is ended at BlueZ, or left to another central of
    // the kit that uses it.
    void centralGone(BluezCentralManager& central);
    // The link another central of the kit made or gave up on is this side's now: a cancel here ends it.
    void adoptLink() { ownsLink_ = true; }
    void valueChanged(const std::string& characteristicPath, const Bytes& value);
    // BlueZ's next message after the value changes held came: a signal (call 0) or the reply to `call`.
    void nextMessage(std::uint64_t call);

private:
    std::weak_ptr<Peripheral> weakSelf() override { return weak_from_this(); }
    std::shared_ptr<ble_common::CentralBase> owner() const override;
    bool owns(const std::shared_ptr<GattCharacteristic>& c) const override { return !pathOf(c.get()).empty(); }
    bool reachable() const override { return !central_.expired(); }
    void releaseLink(const BleError& lost, bool wasConnecting) override;
    std::string pathOf(const GattCharacteristic* c) const;
    BleError errorOf(const DbusError& error) const;
    // Calls a method on one of this link's objects; the answer is dropped when the link ended meanwhile. Returns the
    // bus's id of the call, 0 when there is no bus.
    // With `late`, an answer after the time-out still comes there within `lateFor`.
    std::uint64_t call(const std::string& path, const std::string& interface, const std::string& member,
                       std::function<void(sdbus::MethodCall&)> arguments, Clock::duration timeout,
                       std::function<void(sdbus::MethodReply*, const DbusError*)> done,
                       Clock::duration lateFor = Clock::duration::zero(),
                       std::function<void(sdbus::MethodReply*, const DbusError*)> late = nullptr);
    void sendConnect();
    // The link is up and resolved: reads its MTU, which BlueZ may not signal, then reports the link.
    void linkResolved();
    void completeConnect();
    // The connect's link went before its services resolved: the attempt fails.
    void failLinkLost();
    // This side gave up on a connect of its own whose link was not up: one BlueZ still brings up is ended.
    void abandonConnect();
    void wroteWithoutResponse();
    void sendDisconnect();
    // Sends now, or once the requests queued before on `key` are answered; false when the queue is full.
    // `send` is given what to call when its answer came; only requests that `hold` the queue are waited for.
    bool enqueue(const std::string& key, bool hold, std::function<void(std::function<void()>)> send);
    void drain(const std::string& key);
    // Sends StartNotify (`on`) or StopNotify for `request` once the notification requests queued before on the
    // characteristic are answered; `answered` is given BlueZ's answer while the request is still owed one.
    bool switchNotifications(const std::string& path, bool on, std::uint64_t request,
                             std::function<void(const DbusError*)> answered);

    // A request whose delegate is owed one answer: BlueZ's, or an error when the link or the attribute goes first.
    struct Request {
        std::string path;
        std::function<void(const BleError&)> fail;
        std::uint64_t call = 0;
    };
    std::uint64_t track(std::string path, std::function<void(const BleError&)> fail);
    void bindCall(std::uint64_t request, std::uint64_t call);
    // True once per request: it was still owed its answer, which the caller now gives.
    bool settle(std::uint64_t request);
    void failRequests(const std::function<bool(const std::string&)>& which, const BleError& error);

    struct RequestQueue {
        std::deque<std::function<void()>> waiting;
        std::size_t commands = 0; // writes without response among `waiting`
        bool busy = false;
    };

    std::weak_ptr<BluezCentralManager> central_;
    std::string path_;
    bool connectReplied_ = false;
    bool linkSeen_ = false;
    // Disconnect() was sent and BlueZ has not yet shown the link down nor answered.
    bool disconnectRequested_ = false;
    // Connect() met another client's connect under way: the link it brings is this one's too.
    bool joinedConnect_ = false;
    // Connect() was answered for the link this side asked BlueZ to end: asked again once that link is down.
    bool connectAfterLinkEnds_ = false;
    // The link (or the pending connect) is the one this side's Connect() brought up, not another client's that this
    // side shares: only such a link is ended by Disconnect().
    bool ownsLink_ = false;
    // This side's Connect() is out and unanswered: its answer, not a link lost meanwhile, ends the attempt.
    bool connectPending_ = false;
    // The link went while that answer was awaited.
    bool lostBeforeAnswer_ = false;
    // When this side last gave up on a connect of its own before its link was up (see abandonConnect).
    std::optional<Clock::time_point> abandoned_;
    bool mtuReading_ = false;
    DelayedWork connectTimer_;
    DelayedWork connectRetry_;
    DelayedWork changeTimer_;
    std::map<std::uint64_t, Request> requests_;
    std::uint64_t nextRequest_ = 0;
    // Services of this link that left the bus and are not yet told to the delegate.
    std::vector<std::shared_ptr<GattService>> removedServices_;
    std::map<std::string, RequestQueue> queues_;
    std::vector<std::uint64_t> calls_;

    std::map<std::string, std::shared_ptr<GattService>> servicesByPath_;
    std::map<std::string, std::shared_ptr<GattCharacteristic>> characteristicsByPath_;
    std::map<std::string, std::shared_ptr<GattDescriptor>> descriptorsByPath_;
    std::size_t wwrInFlight_ = 0;
    std::vector<std::weak_ptr<BluezL2capChannel>> channels_;
    // Characteristics whose value changes are notifications (subscribed either way).
    std::set<std::string> subscribed_;
    // Characteristics whose StartNotify is under way: BlueZ may send their notifications before the answer.
    std::set<std::string> subscribing_;
    // The ReadValue calls at BlueZ by characteristic, also those given up on whose answer may still come. BlueZ
    // stores a read's result and signals it as the new Value just before it replies (`chrc_read_cb`), as it signals a
    // notification (`notify_cb`).
    std::map<std::string, std::set<std::uint64_t>> readCalls_;
    // The last Value change of a characteristic with a read at BlueZ, held until BlueZ's next message: the read's
    // reply with the same bytes shows it was the read's result; anything else, a notification.
    std::map<std::string, Bytes> held_;
    // The read `call` on `path` was answered (`answer` when it read bytes), or will not be.
    void readEnded(const std::string& path, std::uint64_t call, const std::optional<Bytes>& answer);
    void deliverHeld(const std::string& path);
};

} // namespace vorlen::bluez
