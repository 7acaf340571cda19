#pragma once

#include "vorlen/platform/ble/BleError.hpp"
#include "vorlen/platform/ble/BleUuid.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace vorlen {

enum class StreamEvent { hasBytesAvailable, hasSpaceAvailable, errorOccurred, endEncountered };
enum class L2capStreamStatus { open, atEnd, closed, error };

// One direction of an L2CAP channel. Events are delivered on the executor of
// the central manager that opened the channel, never inside the call that
// caused them.
class ByteInputStream {
public:
    virtual ~ByteInputStream() = default;
    // Setting a handler while bytes are buffered reports them at once (posted).
    virtual void setEventHandler(std::function<void(StreamEvent)> handler) = 0;
    virtual bool hasBytesAvailable() const = 0;
    // Copies at most buffer.size() buffered bytes: the count, 0 when nothing is
    // buffered (or at the end), -1 after an error or on a closed stream.
    virtual std::ptrdiff_t read(std::span<std::uint8_t> buffer) = 0;
    virtual L2capStreamStatus status() const = 0;
    virtual std::optional<BleError> error() const = 0;
    virtual void close() = 0;
};

class ByteOutputStream {
public:
    virtual ~ByteOutputStream() = default;
    virtual void setEventHandler(std::function<void(StreamEvent)> handler) = 0;
    virtual bool hasSpaceAvailable() const = 0;
    // The number of bytes accepted, or -1 after an error or on a closed stream.
    virtual std::ptrdiff_t write(std::span<const std::uint8_t> bytes) = 0;
    virtual L2capStreamStatus status() const = 0;
    virtual std::optional<BleError> error() const = 0;
    virtual void close() = 0;
};

// A connection-oriented L2CAP channel: a pair of byte streams. Closing either
// stream closes the channel.
class L2capChannel {
public:
    virtual ~L2capChannel() = default;
    virtual std::uint16_t psm() const = 0;
    virtual BleUuid peerIdentifier() const = 0;
    virtual ByteInputStream& inputStream() = 0;
    virtual ByteOutputStream& outputStream() = 0;
};

} // namespace vorlen
