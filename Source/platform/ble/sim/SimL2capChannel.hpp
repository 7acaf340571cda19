#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"
#include "vorlen/platform/ble/L2capChannel.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vorlen::sim {

class SimPeripheral;
class SimL2capPeerChannel;

// The central's end of a simulated L2CAP channel.
class SimL2capChannel final : public L2capChannel, public std::enable_shared_from_this<SimL2capChannel> {
public:
    SimL2capChannel(std::uint16_t psm, BleUuid peer, boost::asio::any_io_executor executor,
                    std::weak_ptr<SimPeripheral> link);

    std::uint16_t psm() const override { return psm_; }
    BleUuid peerIdentifier() const override { return peer_; }
    ByteInputStream& inputStream() override { return input_; }
    ByteOutputStream& outputStream() override { return output_; }

    // Called on the main loop as the link carries the peer's traffic.
    void attachPeer(std::weak_ptr<SimL2capPeerChannel> peer) { peerEnd_ = std::move(peer); }
    void receive(const Bytes& segment);
    void receiveEnd();
    void fail(const BleError& error);

private:
    class Input final : public ByteInputStream {
    public:
        explicit Input(SimL2capChannel& c) : c_(c) {}
        void setEventHandler(std::function<void(StreamEvent)> handler) override;
        bool hasBytesAvailable() const override { return !c_.buffer_.empty(); }
        std::ptrdiff_t read(std::span<std::uint8_t> buffer) override;
        L2capStreamStatus status() const override { return c_.inStatus_; }
        std::optional<BleError> error() const override { return c_.error_; }
        void close() override { c_.closeChannel(); }

    private:
        SimL2capChannel& c_;
    };
    class Output final : public ByteOutputStream {
    public:
        explicit Output(SimL2capChannel& c) : c_(c) {}
        void setEventHandler(std::function<void(StreamEvent)> handler) override;
        bool hasSpaceAvailable() const override { return c_.outStatus_ == L2capStreamStatus::open; }
        std::ptrdiff_t write(std::span<const std::uint8_t> bytes) override;
        L2capStreamStatus status() const override { return c_.outStatus_; }
        std::optional<BleError> error() const override { return c_.error_; }
        void close() override { c_.closeChannel(); }

    private:
        SimL2capChannel& c_;
    };

    void post(bool input, StreamEvent event);
    void closeChannel();

    std::uint16_t psm_;
    BleUuid peer_;
    boost::asio::any_io_executor executor_;
    std::weak_ptr<SimPeripheral> link_;
    std::weak_ptr<SimL2capPeerChannel> peerEnd_;
    Input input_{*this};
    Output output_{*this};
    std::function<void(StreamEvent)> inHandler_;
    std::function<void(StreamEvent)> outHandler_;
    Bytes buffer_;
    bool peerEnded_ = false;
    L2capStreamStatus inStatus_ = L2capStreamStatus::open;
    L2capStreamStatus outStatus_ = L2capStreamStatus::open;
    std::optional<BleError> error_;
};

// The peer's end: what an L2CAP server in a test or simulated glasses uses.
class SimL2capPeerChannel : public std::enable_shared_from_this<SimL2capPeerChannel> {
public:
    SimL2capPeerChannel(std::uint16_t psm, std::weak_ptr<SimL2capChannel> central, std::weak_ptr<SimPeripheral> link,
                        std::size_t segmentSize);

    std::uint16_t psm() const { return psm_; }
    // Cut into link segments that reach the central one after another; false when closed.
    bool send(const Bytes& bytes);
    // No more bytes; the central reads what was sent, then sees the end.
    void end();
    void fail(const BleError& error);
    bool closed() const { return closed_; }
    void onReceive(std::function<void(const Bytes&)> handler) { onReceive_ = std::move(handler); }
    void onClosed(std::function<void()> handler) { onClosed_ = std::move(handler); }
    const Bytes& received() const { return received_; }

    // Called on the main loop by the link.
    void deliver(const Bytes& bytes);
    void closedByCentral();

private:
    std::uint16_t psm_;
    std::weak_ptr<SimL2capChannel> central_;
    std::weak_ptr<SimPeripheral> link_;
    std::size_t segmentSize_;
    bool closed_ = false;
    bool ended_ = false;
    Bytes received_;
    std::function<void(const Bytes&)> onReceive_;
    std::function<void()> onClosed_;
};

} // namespace vorlen::sim
