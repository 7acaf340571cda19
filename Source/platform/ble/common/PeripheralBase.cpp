/*
 * Keeps a peripheral's link state, checks requests before they leave and posts the answers.
 * Answers pass through deliver, which runs them on the executor with the delegate of that moment,
 * while link reports go to the owning central. The refusal checks start from usable, which looks
 * at the link before the characteristic. Links and pending connects both end in dropLink, which
 * also clears the flag that marks a ready event as owed to the delegate.
 */
#include "vorlen/platform/ble/common/PeripheralBase.hpp"

#include "vorlen/platform/ble/common/CentralBase.hpp"
#include "vorlen/platform/ble/common/WriteChecks.hpp"

#include <boost/asio/post.hpp>

namespace vorlen::ble_common {

// Only the address of `log` is kept, so the logger must outlive the peripheral.
PeripheralBase::PeripheralBase(BleUuid identifier, boost::asio::any_io_executor executor, const Logger& log)
    : identifier_(identifier), executor_(std::move(executor)), log_(&log)
{
}

void PeripheralBase::deliver(Call call)
{
    // The delegate is looked up when the call runs, not when it is posted: one set in between gets
    // the answer, and one that has died is passed as null. `self` keeps the peripheral alive for
    // the length of the call.
    boost::asio::post(executor_, [weak = weakSelf(), call = std::move(call)] {
        auto self = weak.lock();
        if (!self)
            return;
        auto d = std::static_pointer_cast<PeripheralBase>(self)->delegate_.lock();
        call(d.get(), self);
    });
}

void PeripheralBase::dropLink(std::optional<BleError> error, bool report)
{
    // A second call for the same link ends here, so it is neither released nor reported twice.
    if (state_ == PeripheralState::disconnected)
        return;
    // Remembered now because the next line overwrites the state, and both the release and the kind
    // of report depend on it.
    const bool wasConnecting = state_ == PeripheralState::connecting;
    state_ = PeripheralState::disconnected;
    // State and generation change before releaseLink runs, so whatever it calls already sees the
    // link as gone, and a nested dropLink returns at once.
    ++generation_;
    // Waiting requests need an error even when the disconnection was asked for, so a missing one
    // becomes peripheralDisconnected here, while reportDisconnected below still gets none.
    releaseLink(error.value_or(BleError::platform(BleErrorCode::peripheralDisconnected)), wasConnecting);
    resetWriteWithoutResponse();
    if (!report)
        return;
    // With no error given, a pending connect is reported as connectionFailed and an established
    // link as a disconnection without an error.
    if (wasConnecting)
        reportConnectFailed(error.value_or(BleError::platform(BleErrorCode::connectionFailed)));
    else
        reportDisconnected(error);
}

void PeripheralBase::reportConnected()
{
    // Once the central is gone the report is dropped silently; the same holds for the two reports
    // below.
    if (auto central = owner())
        central->reportConnected(weakSelf().lock());
}

void PeripheralBase::reportConnectFailed(const BleError& error)
{
    if (auto central = owner())
        central->reportConnectFailed(weakSelf().lock(), error);
}

void PeripheralBase::reportDisconnected(const MaybeBleError& error)
{
    if (auto central = owner())
        central->reportDisconnected(weakSelf().lock(), error);
}

MaybeBleError PeripheralBase::usable(const std::shared_ptr<GattCharacteristic>& characteristic) const
{
    // The link is tested first, so after a disconnection even a null characteristic is answered
    // with notConnected rather than invalidHandle.
    if (state_ != PeripheralState::connected || !reachable())
        return BleError::platform(BleErrorCode::notConnected);
    if (!characteristic || !owns(characteristic))
        return BleError::platform(BleErrorCode::invalidHandle);
    return std::nullopt;
}

MaybeBleError PeripheralBase::readRefusal(const std::shared_ptr<GattCharacteristic>& characteristic) const
{
    // This must come first: a null characteristic ends here, and the line below dereferences it.
    if (auto error = usable(characteristic))
        return error;
    if (!characteristic->properties().has(CharacteristicProperties::read))
        return BleError::att(AttErrorCode::readNotPermitted);
    return std::nullopt;
}

MaybeBleError PeripheralBase::notifyRefusal(const std::shared_ptr<GattCharacteristic>& characteristic) const
{
    if (auto error = usable(characteristic))
        return error;
    // Either property is enough, since one switch serves both notifications and indications.
    if (!characteristic->properties().has(CharacteristicProperties::notify) &&
        !characteristic->properties().has(CharacteristicProperties::indicate))
        return BleError::att(AttErrorCode::requestNotSupported);
    return std::nullopt;
}

MaybeBleError PeripheralBase::writeRefusal(const Bytes& value,
                                           const std::shared_ptr<GattCharacteristic>& characteristic) const
{
    // The pointer may be null here; usable then gives an error, which the check returns before it
    // touches the characteristic.
    return writeWithResponseRefusal(usable(characteristic), characteristic.get(), value.size());
}

bool PeripheralBase::admitWriteWithoutResponse(const Bytes& value,
                                               const std::shared_ptr<GattCharacteristic>& characteristic)
{
    // The maximum is worked out before the check runs, even when the link is unusable, so
    // maximumWriteValueLength must cope with a disconnected peripheral.
    auto refusal = writeWithoutResponseRefusal(usable(characteristic), characteristic.get(), value.size(),
                                               maximumWriteValueLength(WriteType::withoutResponse));
    if (refusal.empty())
        return true;
    logWriteWithoutResponseRefused(refusal);
    return false;
}

void PeripheralBase::logWriteWithoutResponseRefused(const std::string& why) const
{
    log_->error("write without response to " + identifier_.canonical() + " not sent: " + why);
}

void PeripheralBase::writeWithoutResponseQueued(std::size_t outstanding, std::size_t capacity)
{
    // Only a full window owes the delegate a ready event. With a capacity of 4, the flag is set
    // when 4 writes are outstanding; at 3 nothing is noted.
    if (outstanding >= capacity)
        wwrNeedsReady_ = true;
}

void PeripheralBase::writeWithoutResponseTaken(std::size_t outstanding, std::size_t capacity)
{
    // Going on with a capacity of 4: the drop from 4 to 3 posts the event and clears the flag, and
    // the drop to 2 posts nothing until the window has been full again.
    if (!wwrNeedsReady_ || outstanding >= capacity)
        return;
    wwrNeedsReady_ = false;
    deliver([](PeripheralDelegate* d, const PeripheralPtr& p) {
        if (d)
            d->isReadyToSendWriteWithoutResponse(p);
    });
}

void PeripheralBase::answerServices(const MaybeBleError& error)
{
    deliver([error](PeripheralDelegate* d, const PeripheralPtr& p) {
        if (d)
            d->didDiscoverServices(p, error);
    });
}

void PeripheralBase::answerCharacteristics(const std::shared_ptr<GattService>& service, const MaybeBleError& error)
{
    // The captured pointer keeps the service alive until the delegate has been told, even if a new
    // discovery replaces it meanwhile.
    deliver([service, error](PeripheralDelegate* d, const PeripheralPtr& p) {
        if (d)
            d->didDiscoverCharacteristics(p, service, error);
    });
}

void PeripheralBase::answerDescriptors(const std::shared_ptr<GattCharacteristic>& characteristic,
                                       const MaybeBleError& error)
{
    deliver([characteristic, error](PeripheralDelegate* d, const PeripheralPtr& p) {
        if (d)
            d->didDiscoverDescriptors(p, characteristic, error);
    });
}

void PeripheralBase::answerValue(const std::shared_ptr<GattCharacteristic>& characteristic,
                                 std::optional<Bytes> value, const MaybeBleError& error)
{
    deliver([characteristic, value = std::move(value), error](PeripheralDelegate* d, const PeripheralPtr& p) {
        // The value is set in the posted call, not on arrival. If 1 and then 2 arrive before
        // either call runs, the delegate still finds 1 in the characteristic during the first call
        // and 2 during the second. It is set even when there is no delegate.
        if (value)
            characteristic->setValue(*value);
        // A missing value and a zero-length one both reach the delegate as empty bytes, so `error`
        // has to tell a failed read from an empty value.
        if (d)
            d->didUpdateValue(p, characteristic, value.value_or(Bytes{}), error);
    });
}

void PeripheralBase::answerWrite(const std::shared_ptr<GattCharacteristic>& characteristic,
                                 const MaybeBleError& error)
{
    deliver([characteristic, error](PeripheralDelegate* d, const PeripheralPtr& p) {
        if (d)
            d->didWriteValue(p, characteristic, error);
    });
}

void PeripheralBase::answerDescriptorWrite(const std::shared_ptr<GattDescriptor>& descriptor,
                                           std::optional<Bytes> written, const MaybeBleError& error)
{
    deliver([descriptor, written = std::move(written), error](PeripheralDelegate* d, const PeripheralPtr& p) {
        // A failed write passes no bytes, and the descriptor keeps the value it had.
        if (written)
            descriptor->setValue(*written);
        if (d)
            d->didWriteDescriptorValue(p, descriptor, error);
    });
}

void PeripheralBase::answerNotificationState(const std::shared_ptr<GattCharacteristic>& characteristic,
                                             std::optional<bool> notifying, const MaybeBleError& error)
{
    deliver([characteristic, notifying, error](PeripheralDelegate* d, const PeripheralPtr& p) {
        // This tests whether a value is present, not whether it is true: false is stored as well,
        // and only nullopt leaves the flag as it was.
        if (notifying)
            characteristic->setNotifying(*notifying);
        if (d)
            d->didUpdateNotificationState(p, characteristic, error);
    });
}

void PeripheralBase::answerRssi(int rssi, const MaybeBleError& error)
{
    deliver([rssi, error](PeripheralDelegate* d, const PeripheralPtr& p) {
        if (d)
            d->didReadRssi(p, rssi, error);
    });
}

void PeripheralBase::answerL2capChannel(const std::shared_ptr<L2capChannel>& channel, const MaybeBleError& error)
{
    // The queued call shares ownership of the channel, so it stays open to the delegate even if
    // the backend lets go of it first.
    deliver([channel, error](PeripheralDelegate* d, const PeripheralPtr& p) {
        if (d)
            d->didOpenL2capChannel(p, channel, error);
    });
}

void PeripheralBase::announceModifiedServices(const std::vector<std::shared_ptr<GattService>>& invalidated)
{
    // The list is copied, which keeps the invalidated services alive for the delegate after the
    // peripheral has dropped them from its own.
    deliver([invalidated](PeripheralDelegate* d, const PeripheralPtr& p) {
        if (d)
            d->didModifyServices(p, invalidated);
    });
}

} // namespace vorlen::ble_common
