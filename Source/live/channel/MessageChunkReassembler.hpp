#pragma once

#include "vorlen/live/wire/MessageChunker.hpp"
#include "vorlen/platform/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vorlen::live {

// Collects the pieces of messages sent in parts: chunk messages by chunk id, binary fragments by message id.
// Sessions older than 30 s are dropped when the next piece arrives; at most ten of each kind are open, each of at
// most maxPiecesPerMessage pieces and maxMessageBytes bytes, so a flood of pieces cannot grow without bound.
class MessageChunkReassembler {
public:
    static constexpr std::chrono::milliseconds chunkTimeoutMs{30000};
    static constexpr std::size_t maxConcurrentSessions = 10;
    // Far above anything the glasses send: their longest reports are a few kilobytes.
    static constexpr std::int64_t maxPiecesPerMessage = 4096;
    static constexpr std::size_t maxMessageBytes = 256 * 1024;

    // The whole message text once this piece completes it.
    std::optional<std::string> addChunk(const ChunkInfo& chunk);
    // The whole payload once this fragment completes it.
    std::optional<Bytes> addBinaryFragment(std::uint16_t msgId, std::int64_t fragIdx, std::int64_t fragCount,
                                           const Bytes& data);
    void clear();

    std::size_t textSessionCount() const { return activeSessions_.size(); }
    std::size_t binarySessionCount() const { return activeBinarySessions_.size(); }
    // Bytes held by the open sessions of both kinds.
    std::size_t pendingBytes() const;

private:
    template <typename Piece> struct Session {
        std::int64_t total = 0;
        // On the steady clock, so that the expiry holds whatever the phone's clock does.
        Clock::time_point createdAt{};
        std::map<std::int64_t, Piece> pieces;
        std::size_t bytes = 0;
        bool isComplete() const { return static_cast<std::int64_t>(pieces.size()) == total; }
    };

    void cleanupTimedOutSessions();

    std::map<std::string, Session<std::string>> activeSessions_;
    std::map<std::uint16_t, Session<Bytes>> activeBinarySessions_;
};

} // namespace vorlen::live
