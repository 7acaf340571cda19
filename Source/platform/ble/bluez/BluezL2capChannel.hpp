#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"
#include "vorlen/platform/ble/L2capChannel.hpp"
#include "vorlen/platform/ble/common/L2capStreamBuffer.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen::bluez {

// An L2CAP connection-oriented channel on an LE credit-based socket, read and
// written through Asio on the main loop. Each packet the peer sends is appended
// to the input stream; each write goes out as one packet of at most the
// channel's send size.
class BluezL2capChannel final : public L2capChannel,
                                public std::enable_shared_from_this<BluezL2capChannel>,
                                private ble_common::L2capStreamBuffer::Link {
public:
    using Opened = std::function<void(std::shared_ptr<L2capChannel>, std::optional<BleError>)>;

    // Connects to `psm` of the device; `done` runs on the main loop.
    static void open(Runtime& runtime, boost::asio::any_io_executor executor, std::uint16_t psm, BleUuid peer,
                     const std::string& adapterAddress, const std::string& deviceAddress, bool randomAddress,
                     Opened done);
    // Takes a connected packet socket (tests pass one end of a socket pair).
    static std::shared_ptr<BluezL2capChannel> adopt(Runtime& runtime, boost::asio::any_io_executor executor, int fd,
                                                    std::uint16_t psm, BleUuid peer, std::size_t sendSize = 0);

    BluezL2capChannel(Runtime& runtime, boost::asio::any_io_executor executor, int fd, std::uint16_t psm, BleUuid peer,
                      std::size_t sendSize);
    ~BluezL2capChannel() override;

    std::uint16_t psm() const override { return psm_; }
    BleUuid peerIdentifier() const override { return peer_; }
    ByteInputStream& inputStream() override { return streams_.input(); }
    ByteOutputStream& outputStream() override { return streams_.output(); }

    // The link under the channel ended.
    void fail(const BleError& error);

private:
    bool canSend() const override { return writable_; }
    std::ptrdiff_t send(std::span<const std::uint8_t> bytes) override;
    void closed() override;

    void start();
    void armRead();
    void armWrite();
    void receive();

    std::uint16_t psm_;
    BleUuid peer_;
    boost::asio::posix::stream_descriptor socket_;
    std::size_t sendSize_;
    bool writable_ = true;
    ble_common::L2capStreamBuffer streams_;
};

} // namespace vorlen::bluez
