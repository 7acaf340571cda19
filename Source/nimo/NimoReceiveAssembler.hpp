#pragma once

#include "vorlen/nimo/NimoFrameCodec.hpp"
#include "vorlen/platform/Clock.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace vorlen::nimo {

// Rebuilds the glasses' split answers into single frames. Every piece is a whole frame that repeats the received
// header [cmd, key, size, status], so (cmd << 8) | key names the message; pieces 1, 2, ... come first and 0 last.
// One per driver; called on the main thread only.
class NimoReceiveAssembler {
public:
    struct Pending {
        // Body of piece 1, header included; absent until it arrives.
        std::optional<Bytes> firstAppPayload;
        // Data section of each piece by index; the last piece sits under LAST_INDEX.
        std::map<int, Bytes> dataByIndex;
        Clock::time_point startTime;
        std::size_t dataBytes = 0;
    };

    static constexpr int LAST_INDEX = 0x7FFFFFFF;
    // What one rebuilt frame can carry: its 16-bit length covers the 5-byte header and the joined data.
    static constexpr std::size_t MAX_MESSAGE_DATA = 0xFFFF - 5;
    // Bounds on what garbled or hostile input can make the assembler hold until the records expire.
    static constexpr std::size_t MAX_PIECES = 4096;
    static constexpr std::size_t MAX_PENDING = 16;

    // The frames ready for decoding: empty while a message is incomplete or the notification is dropped.
    std::vector<Bytes> ingest(std::span<const std::uint8_t> notification);
    // Drops every record whose age has reached the limit.
    void cleanup(Clock::duration timeout = std::chrono::seconds(10));
    void reset();

    static Bytes dataSection(std::span<const std::uint8_t> body);
    static Bytes reframe(const Pending& pending);

    const std::map<int, Pending>& pending() const { return pending_; }

private:
    std::map<int, Pending> pending_;
};

} // namespace vorlen::nimo
