// The glasses' file channel on L2CAP: opened after each glasses-ready, read without a thread of its own, its frames
// fed into the same receive path as notifications. When it cannot be opened or ends, the glasses stay on GATT.
#include "vorlen/live/media/LiveMedia.hpp"

#include "vorlen/utils/Bridge.hpp"

namespace vorlen::live {

void LiveMedia::openL2capFileChannel()
{
    const auto peripheral = link_.connectedPeripheral();
    if (l2capFileChannelOpening_ || l2capFileChannel_ || !peripheral)
        return;
    l2capFileChannelOpening_ = true;
    Bridge::log("LIVE: L2CAP: opening file channel (PSM 0xC9)");
    peripheral->openL2capChannel(L2CAP_FILE_PSM);
}

void LiveMedia::onL2capChannelOpened(const PeripheralPtr& peripheral, const std::shared_ptr<L2capChannel>& channel,
                                     const MaybeBleError& error)
{
    l2capFileChannelOpening_ = false;
    if (error) {
        Bridge::log("LIVE: L2CAP: unavailable, staying on GATT (" + error->description + ")");
        return;
    }
    if (peripheral && peripheral == link_.connectedPeripheral() && channel) {
        attachL2capFileChannel(channel);
        return;
    }
    Bridge::log("LIVE: L2CAP: open completed for a stale connection");
}

void LiveMedia::attachL2capFileChannel(const std::shared_ptr<L2capChannel>& channel)
{
    closeL2capFileChannel();
    if (!link_.connectedPeripheral())
        return;
    const auto token = link_.ingress()->capture(link_.connectedPeripheral());
    if (!token)
        return;
    const auto id = ++l2capFileChannelGeneration_;
    l2capFileChannelId_ = id;
    std::weak_ptr<LiveMedia> weak = owner_.partHandle(*this);
    // Both callbacks are posted, so the reader is never re-entered from the driver's handling; a frame of a replaced
    // channel or of an older notification session is dropped.
    auto reader = std::make_shared<VorlenLiveL2capChannel>(
        channel,
        [loop = host_->runtime().handle(), weak, id, token = *token](Bytes frame) {
            loop.post([weak, id, token, frame = std::move(frame)] {
                auto self = weak.lock();
                if (!self || self->l2capFileChannelId_ != id || !self->link_.ingress()->current(token))
                    return;
                self->receiver_.receiveBleNotification(frame, token);
            });
        },
        [loop = host_->runtime().handle(), weak, id] {
            loop.post([weak, id] {
                auto self = weak.lock();
                if (!self || self->l2capFileChannelId_ != id)
                    return;
                self->l2capFileChannel_.reset();
                self->l2capFileChannelId_.reset();
                Bridge::log("LIVE: L2CAP: channel closed; using GATT fallback");
            });
        });
    l2capFileChannel_ = reader;
    reader->start();
    Bridge::log("LIVE: L2CAP: channel open (PSM 0xC9)");
}

void LiveMedia::closeL2capFileChannel()
{
    l2capFileChannelOpening_ = false;
    l2capFileChannelId_.reset();
    if (auto reader = std::move(l2capFileChannel_))
        reader->close();
}

void LiveMedia::linkCleared()
{
    closeL2capFileChannel();
    discardPartialFileTransfers();
}

} // namespace vorlen::live
