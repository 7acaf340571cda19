/*
 * Puts messages that arrive in pieces back together and returns the whole text or bytes on the
 * call that brings the last missing piece. Text chunks and binary fragments take the same path
 * through separate session maps: expired sessions are swept, the metadata is checked, the session
 * is found or opened, the piece is stored, and a complete session is joined and erased. Pieces may
 * arrive in any order and may repeat. No timer runs here, so a stalled session keeps its bytes
 * until a later piece triggers the sweep, it is evicted, or clear() is called.
 */
#include "vorlen/live/channel/MessageChunkReassembler.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>

namespace vorlen::live {

namespace {

// The maps are sorted by key, not by age, so the oldest session needs a scan. Age means the time
// of the first piece; a session that is still receiving can be the one evicted.
template <typename Map> void removeOldest(Map& sessions)
{
    const auto oldest = std::min_element(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
        return a.second.createdAt < b.second.createdAt;
    });
    // With an empty map min_element returns end(), which must not be erased.
    if (oldest != sessions.end())
        sessions.erase(oldest);
}

// The age runs from the first piece and later pieces do not extend it. A session exactly at the
// limit stays; one past it goes.
template <typename Map> void dropExpired(Map& sessions, Clock::time_point now)
{
    std::erase_if(sessions, [now](const auto& entry) {
        return now - entry.second.createdAt > MessageChunkReassembler::chunkTimeoutMs;
    });
}

// Stores the piece unless the message would grow past its byte bound.
template <typename Session, typename Piece> bool store(Session& session, std::int64_t index, const Piece& piece)
{
    const auto existing = session.pieces.find(index);
    // A repeated index replaces its piece, so the old size is taken off first: 500 bytes held, a
    // 100-byte piece sent again with 120, gives 520. The session is unchanged when the bound is
    // exceeded.
    const std::size_t replaced = existing == session.pieces.end() ? 0 : existing->second.size();
    const std::size_t bytes = session.bytes - replaced + piece.size();
    if (bytes > MessageChunkReassembler::maxMessageBytes)
        return false;
    session.bytes = bytes;
    session.pieces[index] = piece;
    return true;
}

template <typename Map> std::size_t bytesOf(const Map& sessions)
{
    std::size_t bytes = 0;
    for (const auto& [key, session] : sessions)
        bytes += session.bytes;
    return bytes;
}

} // namespace

std::size_t MessageChunkReassembler::pendingBytes() const
{
    return bytesOf(activeSessions_) + bytesOf(activeBinarySessions_);
}

void MessageChunkReassembler::cleanupTimedOutSessions()
{
    const auto now = Clock::now();
    dropExpired(activeSessions_, now);
    dropExpired(activeBinarySessions_, now);
}

std::optional<std::string> MessageChunkReassembler::addChunk(const ChunkInfo& chunk)
{
    cleanupTimedOutSessions();
    // Indexes must lie in 0 to total - 1. isComplete() relies on this: it compares just the number
    // of distinct indexes with the total.
    if (chunk.chunkId.empty() || chunk.totalChunks <= 0 || chunk.chunkIndex < 0 ||
        chunk.chunkIndex >= chunk.totalChunks) {
        Bridge::log("MessageChunkReassembler: Dropping invalid chunk metadata for " + chunk.chunkId);
        return std::nullopt;
    }
    if (chunk.totalChunks > maxPiecesPerMessage) {
        Bridge::log("MessageChunkReassembler: Dropping chunk of " + chunk.chunkId + ": " +
                    std::to_string(chunk.totalChunks) + " chunks exceed the limit of " +
                    std::to_string(maxPiecesPerMessage));
        return std::nullopt;
    }
    auto it = activeSessions_.find(chunk.chunkId);
    // A different total means the held pieces belong to another split of the message, so they are
    // discarded and this piece opens a new session.
    if (it != activeSessions_.end() && it->second.total != chunk.totalChunks) {
        Bridge::log("MessageChunkReassembler: totalChunks mismatch for " + chunk.chunkId + " (expected " +
                    std::to_string(it->second.total) + ", got " + std::to_string(chunk.totalChunks) +
                    "); resetting session");
        activeSessions_.erase(it);
        it = activeSessions_.end();
    }
    if (it == activeSessions_.end()) {
        // Room is made before the insert, so the map does not exceed the limit even briefly.
        if (activeSessions_.size() >= maxConcurrentSessions)
            removeOldest(activeSessions_);
        Session<std::string> fresh;
        fresh.total = chunk.totalChunks;
        fresh.createdAt = Clock::now();
        it = activeSessions_.emplace(chunk.chunkId, std::move(fresh)).first;
    }
    auto& session = it->second;
    // An oversized message loses its whole session, not just this piece, which frees its bytes at
    // once.
    if (!store(session, chunk.chunkIndex, chunk.data)) {
        Bridge::log("MessageChunkReassembler: Dropping " + chunk.chunkId + ": message exceeds " +
                    std::to_string(maxMessageBytes) + " bytes");
        activeSessions_.erase(it);
        return std::nullopt;
    }
    if (!session.isComplete())
        return std::nullopt;
    // The map iterates by ascending index, which restores the message order whatever the order of
    // arrival.
    std::string joined;
    for (const auto& [index, text] : session.pieces)
        joined += text;
    // `session` refers into the map, so the total is copied before the erase ends its lifetime.
    const auto total = session.total;
    activeSessions_.erase(it);
    Bridge::log("MessageChunkReassembler: Reassembled " + std::to_string(joined.size()) + " bytes from " +
                std::to_string(total) + " chunks");
    return joined;
}

std::optional<Bytes> MessageChunkReassembler::addBinaryFragment(std::uint16_t msgId, std::int64_t fragIdx,
                                                                std::int64_t fragCount, const Bytes& data)
{
    cleanupTimedOutSessions();
    if (fragCount <= 0 || fragIdx < 0 || fragIdx >= fragCount) {
        Bridge::log("MessageChunkReassembler: Dropping invalid binary fragment for msgId " + std::to_string(msgId));
        return std::nullopt;
    }
    auto it = activeBinarySessions_.find(msgId);
    // Message ids have 16 bits and come round again; a changed fragment count shows that the held
    // pieces are from a different message.
    if (it != activeBinarySessions_.end() && it->second.total != fragCount) {
        activeBinarySessions_.erase(it);
        it = activeBinarySessions_.end();
    }
    if (it == activeBinarySessions_.end()) {
        if (activeBinarySessions_.size() >= maxConcurrentSessions)
            removeOldest(activeBinarySessions_);
        Session<Bytes> fresh;
        fresh.total = fragCount;
        fresh.createdAt = Clock::now();
        it = activeBinarySessions_.emplace(msgId, std::move(fresh)).first;
    }
    auto& session = it->second;
    if (!store(session, fragIdx, data)) {
        Bridge::log("MessageChunkReassembler: Dropping binary message " + std::to_string(msgId) + ": message exceeds " +
                    std::to_string(maxMessageBytes) + " bytes");
        activeBinarySessions_.erase(it);
        return std::nullopt;
    }
    if (!session.isComplete())
        return std::nullopt;
    Bytes joined;
    for (const auto& [index, bytes] : session.pieces)
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    const auto total = session.total;
    activeBinarySessions_.erase(it);
    Bridge::log("MessageChunkReassembler: Reassembled " + std::to_string(joined.size()) + " bytes from " +
                std::to_string(total) + " binary fragments");
    return joined;
}

void MessageChunkReassembler::clear()
{
    activeSessions_.clear();
    activeBinarySessions_.clear();
}

} // namespace vorlen::live
