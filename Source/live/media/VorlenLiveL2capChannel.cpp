#include "vorlen/live/media/VorlenLiveL2capChannel.hpp"

#include "vorlen/live/media/VorlenLiveL2capFrameCutter.hpp"

#include <array>

namespace vorlen::live {

VorlenLiveL2capChannel::VorlenLiveL2capChannel(std::shared_ptr<L2capChannel> channel,
                                               std::function<void(Bytes)> onFileFrame, std::function<void()> onClose)
    : channel_(std::move(channel)), onFileFrame_(std::move(onFileFrame)), onClose_(std::move(onClose))
{
}

VorlenLiveL2capChannel::~VorlenLiveL2capChannel()
{
    if (channel_)
        channel_->inputStream().setEventHandler({});
}

void VorlenLiveL2capChannel::start()
{
    if (started_)
        return;
    started_ = true;
    if (!channel_) {
        notifyClosed();
        return;
    }
    std::weak_ptr<VorlenLiveL2capChannel> weak = weak_from_this();
    channel_->inputStream().setEventHandler([weak](StreamEvent event) {
        if (auto self = weak.lock())
            self->handle(event);
    });
}

void VorlenLiveL2capChannel::handle(StreamEvent event)
{
    switch (event) {
    case StreamEvent::hasBytesAvailable:
        drainInput();
        break;
    case StreamEvent::endEncountered:
    case StreamEvent::errorOccurred:
        close();
        break;
    case StreamEvent::hasSpaceAvailable:
        break;
    }
}

void VorlenLiveL2capChannel::drainInput()
{
    std::array<std::uint8_t, l2cap::readChunkSize> chunk{};
    while (!closed_ && channel_->inputStream().hasBytesAvailable()) {
        const auto n = channel_->inputStream().read(chunk);
        if (n < 0) {
            close();
            return;
        }
        if (n == 0)
            return;
        l2cap::appendAndDispatch(receiveBuffer_,
                                 std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(n)),
                                 [this](Bytes frame) {
                                     if (onFileFrame_)
                                         onFileFrame_(std::move(frame));
                                 });
    }
}

void VorlenLiveL2capChannel::close()
{
    if (closed_)
        return;
    closed_ = true;
    if (channel_) {
        channel_->inputStream().setEventHandler({});
        channel_->inputStream().close();
        channel_->outputStream().close();
    }
    notifyClosed();
}

void VorlenLiveL2capChannel::notifyClosed()
{
    if (closeNotified_)
        return;
    closeNotified_ = true;
    if (onClose_)
        onClose_();
}

} // namespace vorlen::live
