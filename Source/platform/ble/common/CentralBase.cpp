/*
 * Turns a central's state changes and connection results into delegate calls. Each report goes
 * through deliver(), which posts it to the executor, so the delegate is not called from inside the
 * function that reports. A change to any state but powered on also stops scanning and calls
 * adapterLost(). The last logged reason and the count of live centrals are shared by the whole
 * process, so several centrals log one problem once.
 */
#include "vorlen/platform/ble/common/CentralBase.hpp"

#include <boost/asio/post.hpp>

#include <atomic>

namespace vorlen::ble_common {

namespace {

// The reason last logged; forgotten when it clears or the last central goes.
std::atomic<BluetoothUnavailableReason> lastLoggedReason{BluetoothUnavailableReason::none};
std::atomic<int> liveCentrals{0};

} // namespace

CentralBase::CentralBase(std::weak_ptr<CentralManagerDelegate> delegate, boost::asio::any_io_executor executor,
                         const Logger& log)
    : executor_(std::move(executor)), delegate_(std::move(delegate)), log_(&log)
{
    ++liveCentrals;
}

CentralBase::~CentralBase()
{
    // Only the last central brings the count to 0; one created afterwards logs its reason afresh.
    if (--liveCentrals == 0)
        lastLoggedReason = BluetoothUnavailableReason::none;
}

void CentralBase::deliver(Call call)
{
    // The central and its delegate are locked when the call runs, not when it is queued: if the
    // central is gone the call is dropped, and a delegate that is gone arrives as null.
    boost::asio::post(executor_, [weak = weakSelf(), call = std::move(call)] {
        auto self = weak.lock();
        if (!self)
            return;
        auto central = std::static_pointer_cast<CentralBase>(self);
        auto d = central->delegate_.lock();
        call(d.get(), *self);
    });
}

void CentralBase::reportConnected(const PeripheralPtr& peripheral)
{
    deliver([peripheral](CentralManagerDelegate* d, CentralManager& c) {
        if (d)
            d->didConnect(c, peripheral);
    });
}

void CentralBase::reportConnectFailed(const PeripheralPtr& peripheral, const BleError& error)
{
    deliver([peripheral, error](CentralManagerDelegate* d, CentralManager& c) {
        if (d)
            d->didFailToConnect(c, peripheral, error);
    });
}

void CentralBase::reportDisconnected(const PeripheralPtr& peripheral, const MaybeBleError& error)
{
    deliver([peripheral, error](CentralManagerDelegate* d, CentralManager& c) {
        if (d)
            d->didDisconnect(c, peripheral, error);
    });
}

void CentralBase::setState(ManagerState state)
{
    if (state == state_)
        return;
    state_ = state;
    // Queued before adapterLost() runs, so the state change is posted ahead of whatever that call
    // reports through deliver().
    deliver([](CentralManagerDelegate* d, CentralManager& c) {
        if (d)
            d->didUpdateState(c);
    });
    if (state == ManagerState::poweredOn)
        return;
    // Without a working adapter nothing stays connected or scanning.
    scanning_ = false;
    adapterLost();
}

void CentralBase::setReason(BluetoothUnavailableReason reason)
{
    reason_ = reason;
    // When two centrals set the same reason, the first exchange() returns the old value and logs;
    // the second returns that same reason and stays silent. Storing none lets the reason be logged
    // again if it comes back.
    if (lastLoggedReason.exchange(reason) != reason && reason != BluetoothUnavailableReason::none)
        log_->error("Bluetooth cannot be used: " + unavailableReasonText(reason));
}

bool CentralBase::admitConnect(const PeripheralPtr& peripheral, bool own)
{
    // Ownership is tested first, so a foreign peripheral gets invalidParameters even while
    // Bluetooth is off. Both refusals are already reported here, so on false the caller only has
    // to stop.
    if (!own) {
        log_->error("connect refused: peripheral " + peripheral->identifier().canonical() +
                    " belongs to another central manager");
        reportConnectFailed(peripheral, BleError::platform(BleErrorCode::invalidParameters));
        return false;
    }
    if (state_ != ManagerState::poweredOn) {
        reportConnectFailed(peripheral, BleError::platform(BleErrorCode::connectionFailed));
        return false;
    }
    return true;
}

bool CentralBase::wantsConnectionEvent(const std::function<bool(const std::vector<BleUuid>&)>& offersAny) const
{
    // offersAny is not called when no services are registered or the adapter is not powered on.
    return !connectionEventServices_.empty() && state_ == ManagerState::poweredOn && offersAny(connectionEventServices_);
}

void CentralBase::reportConnectionEvent(const PeripheralPtr& peripheral, bool connected)
{
    auto event = connected ? ConnectionEvent::peerConnected : ConnectionEvent::peerDisconnected;
    deliver([peripheral, event](CentralManagerDelegate* d, CentralManager& c) {
        if (d)
            d->connectionEventDidOccur(c, event, peripheral);
    });
}

} // namespace vorlen::ble_common
