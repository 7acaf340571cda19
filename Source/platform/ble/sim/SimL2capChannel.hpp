#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"
#include "vorlen/platform/ble/L2capChannel.hpp"
#include "vorlen/platform/ble/common/L2capStreamBuffer.hpp"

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
class SimL2capChannel final : public L2capChannel,
                              public std::enable_shared_from_this<SimL2capChannel>,
                              private ble_common::L2capStreamBuffer::Link {
public:
    SimL2capChannel(std::uint16_t psm, BleUuid peer, boost::asio::any_io_executor executor,
                    std::weak_ptr<SimPeripheral> link);

    std::uint16_t psm() const override { return psm_; }
    BleUuid peerIdentifier() const override { return peer_; }
    ByteInputStream& inputStream() override { return streams_.input(); }
    ByteOutputStream& outputStream() override { return streams_.output(); }

    // Called on the main loop as the link carries the peer's traffic.
    void attachPeer(std::weak_ptr<SimL2capPeerChannel> peer) { peerEnd_ = std::move(peer); }
    void receive(const Bytes& segment) { streams_.receive(segment); }
    void receiveEnd() { streams_.receiveEnd(); }
    void fail(const BleError& error);

private:
    bool canSend() const override { return true; }
    std::ptrdiff_t send(std::span<const std::uint8_t> bytes) override;
    void closed() override;

    std::uint16_t psm_;
    BleUuid peer_;
    std::weak_ptr<SimPeripheral> link_;
    std::weak_ptr<SimL2capPeerChannel> peerEnd_;
    ble_common::L2capStreamBuffer streams_;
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
