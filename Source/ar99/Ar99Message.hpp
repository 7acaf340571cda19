#pragma once

#include "vorlen/ar99/Ar99Protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorlen::ar99 {

// A received control message after parsing.
struct Ar99MessageHeader {
    std::int64_t function = 0;
    std::int64_t cmd = 0;
    std::int64_t ctrl = 0;
    std::int64_t sequence = 0;
    Bytes payload;
    // Fields 4 and 7 as received, when present: what the sender says the payload's length and checksum16 are.
    std::optional<std::int64_t> declaredLength;
    std::optional<std::int64_t> declaredChecksum;
    // Bytes of the input the message occupies: up to its payload field, or all of it without one.
    std::int64_t totalBytes = 0;

    bool isResponse() const { return (ctrl & Ar99Protocol::ctrlActionResponse) != 0; }
};

// Sequence numbers 1 to 127 and round again; 0 is never sent. Lives as long as the driver.
class Ar99SequenceCounter {
public:
    std::int64_t next();

    std::int64_t sequence = 1;
};

// The 16-bit sum of the payload bytes, not complemented.
std::int64_t checksum16(std::span<const std::uint8_t> bytes);

// One complete outgoing message with the given sequence number.
Bytes buildMessage(std::int64_t function, std::int64_t cmd, std::span<const std::uint8_t> payload, std::int64_t sender,
                   std::int64_t receiver, bool isResponse, std::int64_t sequence);

// Index of the first start marker at or after `from`.
std::optional<std::size_t> findMessageStart(std::span<const std::uint8_t> buffer, std::int64_t from);

// Nothing when a field is truncated or cannot be skipped, the magic is wrong, or a header integer does not fit
// its signed field.
std::optional<Ar99MessageHeader> parseHeader(std::span<const std::uint8_t> bytes);

// False when the message declares a payload length or checksum that its payload does not have: the payload was
// damaged on the way. Either field may be absent.
bool payloadIntact(const Ar99MessageHeader& header);

// Finds the messages in the notification stream. Messages carry no length, so a message ends at its payload
// field or, without one, at the next start marker or the end of what has arrived.
class Ar99ControlReassembler {
public:
    static constexpr std::size_t maxBufferBytes = 2048;

    // Appends one notification and answers every message it completes, in order.
    std::vector<Bytes> handleChunk(std::span<const std::uint8_t> chunk);
    void clear() { buffer.clear(); }

    Bytes buffer;

private:
    void trim();
};

} // namespace vorlen::ar99
