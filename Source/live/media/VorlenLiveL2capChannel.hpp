#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"
#include "vorlen/platform/ble/L2capChannel.hpp"

#include <functional>
#include <memory>

namespace vorlen::live {

// Reads the glasses' file channel: each complete file packet found in the stream goes to `onFileFrame`, and
// `onClose` follows once when reading has ended. Events arrive on the central's executor; the reader has no
// thread of its own.
class VorlenLiveL2capChannel : public std::enable_shared_from_this<VorlenLiveL2capChannel> {
public:
    VorlenLiveL2capChannel(std::shared_ptr<L2capChannel> channel, std::function<void(Bytes frame)> onFileFrame,
                           std::function<void()> onClose);
    ~VorlenLiveL2capChannel();

    void start();
    void close();
    bool isClosed() const { return closed_; }

private:
    void handle(StreamEvent event);
    void drainInput();
    void notifyClosed();

    std::shared_ptr<L2capChannel> channel_;
    std::function<void(Bytes)> onFileFrame_;
    std::function<void()> onClose_;
    Bytes receiveBuffer_;
    bool started_ = false;
    bool closed_ = false;
    bool closeNotified_ = false;
};

} // namespace vorlen::live
