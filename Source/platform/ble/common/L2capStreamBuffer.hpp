#pragma once

#include "vorlen/platform/ble/BleError.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"
#include "vorlen/platform/ble/L2capChannel.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace vorlen::ble_common {

// The two streams of an L2CAP channel as every backend keeps them: the peer's bytes buffered until read, the
// status of each direction, and their events posted to the channel's executor. The backend's link under it sends.
class L2capStreamBuffer {
public:
    class Link {
    public:
        // Whether the link takes bytes now (it may be out of credits).
        virtual bool canSend() const = 0;
        // The number of bytes taken, or -1 when the link failed.
        virtual std::ptrdiff_t send(std::span<const std::uint8_t> bytes) = 0;
        // The user closed the channel while it was still working.
        virtual void closed() = 0;

    protected:
        ~Link() = default;
    };

    L2capStreamBuffer(boost::asio::any_io_executor executor, Link& link);
    L2capStreamBuffer(const L2capStreamBuffer&) = delete;
    L2capStreamBuffer& operator=(const L2capStreamBuffer&) = delete;

    ByteInputStream& input() { return input_; }
    ByteOutputStream& output() { return output_; }

    // The peer's traffic, as the link carries it. Nothing is taken once the input is no longer open.
    void receive(std::span<const std::uint8_t> bytes);
    // The peer sends no more: the input ends once what was buffered has been read.
    void receiveEnd();
    // The link failed: both streams report `error`, the buffer is dropped. False when closed or failed already.
    bool fail(const BleError& error);
    // The link takes bytes again.
    void spaceAvailable();

    L2capStreamStatus inputStatus() const { return state_->inStatus; }
    L2capStreamStatus outputStatus() const { return state_->outStatus; }
    bool peerEnded() const { return state_->peerEnded; }

private:
    struct State {
        std::function<void(StreamEvent)> inHandler;
        std::function<void(StreamEvent)> outHandler;
        Bytes buffer;
        bool peerEnded = false;
        L2capStreamStatus inStatus = L2capStreamStatus::open;
        L2capStreamStatus outStatus = L2capStreamStatus::open;
        std::optional<BleError> error;
    };

    class Input final : public ByteInputStream {
    public:
        explicit Input(L2capStreamBuffer& b) : b_(b) {}
        void setEventHandler(std::function<void(StreamEvent)> handler) override;
        bool hasBytesAvailable() const override { return !b_.state_->buffer.empty(); }
        std::ptrdiff_t read(std::span<std::uint8_t> buffer) override;
        L2capStreamStatus status() const override { return b_.state_->inStatus; }
        std::optional<BleError> error() const override { return b_.state_->error; }
        void close() override { b_.close(); }

    private:
        L2capStreamBuffer& b_;
    };
    class Output final : public ByteOutputStream {
    public:
        explicit Output(L2capStreamBuffer& b) : b_(b) {}
        void setEventHandler(std::function<void(StreamEvent)> handler) override;
        bool hasSpaceAvailable() const override
        {
            return b_.state_->outStatus == L2capStreamStatus::open && b_.link_.canSend();
        }
        std::ptrdiff_t write(std::span<const std::uint8_t> bytes) override;
        L2capStreamStatus status() const override { return b_.state_->outStatus; }
        std::optional<BleError> error() const override { return b_.state_->error; }
        void close() override { b_.close(); }

    private:
        L2capStreamBuffer& b_;
    };

    // Events are never delivered inside the call that caused them, and not once the channel is gone.
    void post(bool input, StreamEvent event);
    void close();

    boost::asio::any_io_executor executor_;
    Link& link_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    Input input_{*this};
    Output output_{*this};
};

} // namespace vorlen::ble_common
