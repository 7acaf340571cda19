#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"
#include "vorlen/platform/ble/L2capChannel.hpp"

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
class BluezL2capChannel final : public L2capChannel, public std::enable_shared_from_this<BluezL2capChannel> {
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
    ByteInputStream& inputStream() override { return input_; }
    ByteOutputStream& outputStream() override { return output_; }

    // The link under the channel ended.
    void fail(const BleError& error);

private:
    class Input final : public ByteInputStream {
    public:
        explicit Input(BluezL2capChannel& c) : c_(c) {}
        void setEventHandler(std::function<void(StreamEvent)> handler) override;
        bool hasBytesAvailable() const override { return !c_.buffer_.empty(); }
        std::ptrdiff_t read(std::span<std::uint8_t> buffer) override;
        L2capStreamStatus status() const override { return c_.inStatus_; }
        std::optional<BleError> error() const override { return c_.error_; }
        void close() override { c_.closeChannel(); }

    private:
        BluezL2capChannel& c_;
    };
    class Output final : public ByteOutputStream {
    public:
        explicit Output(BluezL2capChannel& c) : c_(c) {}
        void setEventHandler(std::function<void(StreamEvent)> handler) override;
        bool hasSpaceAvailable() const override { return c_.outStatus_ == L2capStreamStatus::open && c_.writable_; }
        std::ptrdiff_t write(std::span<const std::uint8_t> bytes) override;
        L2capStreamStatus status() const override { return c_.outStatus_; }
        std::optional<BleError> error() const override { return c_.error_; }
        void close() override { c_.closeChannel(); }

    private:
        BluezL2capChannel& c_;
    };

    void start();
    void armRead();
    void armWrite();
    void receive();
    void post(bool input, StreamEvent event);
    void closeChannel();

    std::uint16_t psm_;
    BleUuid peer_;
    boost::asio::any_io_executor executor_;
    boost::asio::posix::stream_descriptor socket_;
    std::size_t sendSize_;
    Input input_{*this};
    Output output_{*this};
    std::function<void(StreamEvent)> inHandler_;
    std::function<void(StreamEvent)> outHandler_;
    Bytes buffer_;
    bool peerEnded_ = false;
    bool writable_ = true;
    L2capStreamStatus inStatus_ = L2capStreamStatus::open;
    L2capStreamStatus outStatus_ = L2capStreamStatus::open;
    std::optional<BleError> error_;
};

} // namespace vorlen::bluez
