/*
 * Holds one process-wide factory and builds central managers through it. When no factory is set,
 * or it returns null, the caller gets a built-in manager instead, so makeCentralManager() never
 * returns null. That manager reports itself unsupported and answers connects with a failure, both
 * through posted handlers that reach the manager and its delegate by weak pointers; its scans do
 * nothing and its lookups come back empty. The reason texts at the end are independent of all this
 * and keep no state.
 */
#include "vorlen/platform/ble/CentralManager.hpp"

#include <boost/asio/post.hpp>

namespace vorlen {

namespace {

// A function-local static is built on first use, so a factory can be set even while other statics
// are still being initialised. It starts empty.
CentralManagerFactory& factorySlot()
{
    static CentralManagerFactory factory;
    return factory;
}

// What the kit gets on a host without a Bluetooth backend.
class UnsupportedCentralManager final : public CentralManager,
                                        public std::enable_shared_from_this<UnsupportedCentralManager> {
public:
    UnsupportedCentralManager(std::weak_ptr<CentralManagerDelegate> delegate, boost::asio::any_io_executor executor)
        : delegate_(std::move(delegate)), executor_(std::move(executor))
    {
    }

    // Kept out of the constructor: weak_from_this() is empty until a shared_ptr owns the object,
    // and the handler would then give up at its first check.
    void reportState()
    {
        boost::asio::post(executor_, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self)
                return;
            // Stored before the callback, so a delegate that reads central.state() sees
            // unsupported rather than unknown.
            self->state_ = ManagerState::unsupported;
            if (auto d = self->delegate_.lock())
                d->didUpdateState(*self);
        });
    }

    ManagerState state() const override { return state_; }
    ManagerAuthorization authorization() const override { return ManagerAuthorization::allowedAlways; }
    bool isScanning() const override { return false; }
    void setDelegate(std::weak_ptr<CentralManagerDelegate> d) override { delegate_ = std::move(d); }
    void scanForPeripherals(const std::vector<BleUuid>&, ScanOptions) override {}
    void stopScan() override {}
    void connect(const std::shared_ptr<Peripheral>& p, PeripheralConnectOptions) override
    {
        // The handler owns the peripheral, which thus lives until the failure is delivered, but
        // not the manager. The delegate is looked up when the handler runs, so one set after
        // connect() still gets the answer.
        boost::asio::post(executor_, [weak = weak_from_this(), p] {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto d = self->delegate_.lock())
                d->didFailToConnect(*self, p, BleError::platform(BleErrorCode::operationNotSupported));
        });
    }
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral>&) override {}
    std::vector<std::shared_ptr<Peripheral>> retrievePeripherals(const std::vector<BleUuid>&) override { return {}; }
    std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripherals(const std::vector<BleUuid>&) override
    {
        return {};
    }
    void registerForConnectionEvents(const std::vector<BleUuid>&) override {}

private:
    std::weak_ptr<CentralManagerDelegate> delegate_;
    boost::asio::any_io_executor executor_;
    ManagerState state_ = ManagerState::unknown;
};

} // namespace

void setCentralManagerFactory(CentralManagerFactory factory)
{
    factorySlot() = std::move(factory);
}

bool hasCentralManagerFactory()
{
    return static_cast<bool>(factorySlot());
}

std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                                   boost::asio::any_io_executor executor, CentralManagerOptions options)
{
    if (auto& factory = factorySlot()) {
        // Passed as copies, because a null result falls through to the code below, which still
        // needs both.
        if (auto central = factory(delegate, executor, options))
            return central;
    }
    auto central = std::make_shared<UnsupportedCentralManager>(std::move(delegate), std::move(executor));
    central->reportState();
    return central;
}

std::string unavailableReasonText(BluetoothUnavailableReason reason)
{
    // There is no default label, so a compiler that checks enum switches can point out a reason
    // without a text. A value outside the listed ones reaches the final return and gives an empty
    // string.
    switch (reason) {
    case BluetoothUnavailableReason::none:
        return {};
    case BluetoothUnavailableReason::noSystemBus:
        return "No D-Bus system bus is running, so BlueZ cannot be reached. Start the system bus (dbus) and the "
               "BlueZ daemon (bluetoothd).";
    case BluetoothUnavailableReason::noDaemon:
        return "The BlueZ daemon is not running. Start it with: sudo systemctl start bluetooth";
    case BluetoothUnavailableReason::noAdapter:
        return "No Bluetooth adapter was found. Plug in or enable an adapter (bluetoothctl list shows them).";
    case BluetoothUnavailableReason::poweredOff:
        return "The Bluetooth adapter is powered off. Turn it on with: bluetoothctl power on";
    case BluetoothUnavailableReason::notAuthorized:
        return "The system bus does not let this user talk to BlueZ. Join the bluetooth group (sudo usermod -aG "
               "bluetooth $USER, then log in again) or allow it with a polkit rule.";
    case BluetoothUnavailableReason::radioBlocked:
        return "The Bluetooth radio is blocked (rfkill), so it cannot be powered on. Unblock it with: rfkill unblock "
               "bluetooth";
    }
    return {};
}

} // namespace vorlen
