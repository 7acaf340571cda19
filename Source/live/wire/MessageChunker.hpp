#pragma once

#include "vorlen/live/wire/Q417ProtocolUtils.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::live {

// One received chunk message.
struct ChunkInfo {
    std::string chunkId;
    std::int64_t chunkIndex = 0;
    std::int64_t totalChunks = 0;
    std::string data;
    std::int64_t messageId = -1;
    bool isFinalChunk() const { return totalChunks == chunkIndex + 1; }
    bool operator==(const ChunkInfo&) const = default;
};

struct BinaryFragment {
    std::uint8_t flags = 0;
    std::uint16_t msgId = 0;
    std::uint8_t fragIdx = 0;
    std::uint8_t fragCount = 0;
    Bytes payload;
    bool operator==(const BinaryFragment&) const = default;
};

// Cuts messages too long for one frame into chunk messages (C-wrapped text) or binary fragments, and reads
// received chunk messages. Stateless; its lines go to the bridge log.
namespace MessageChunker {

inline constexpr std::size_t MESSAGE_SIZE_THRESHOLD = 200;
inline constexpr std::size_t INITIAL_CHUNK_DATA_SIZE = 80;
inline constexpr std::size_t MIN_CHUNK_DATA_SIZE = 4;
inline constexpr std::size_t MAX_PACKED_CHUNK_SIZE = 253;
inline constexpr std::size_t Q417_FRAME_OVERHEAD = 7;
inline constexpr std::size_t MAX_BINARY_FRAGMENT_PAYLOAD = 480;
inline constexpr std::size_t MAX_BINARY_FRAME_SIZE = 509;
inline constexpr std::size_t MAX_BINARY_FRAGMENTS = 255;

bool needsChunking(std::optional<std::string_view> json);
// Chunk messages whose wrapped frames each stay within 253 bytes; empty when none can be made.
std::vector<nlohmann::json> createChunks(std::string_view originalJson, std::int64_t messageId = -1,
                                         bool wakeUp = false);
bool isChunkedMessage(const nlohmann::json* json);
std::optional<ChunkInfo> getChunkInfo(const nlohmann::json& json);
// Empty when more than 255 fragments would be needed.
std::vector<BinaryFragment> createBinaryFragments(std::span<const std::uint8_t> payload, std::uint16_t msgId = 0,
                                                  bool wakeUp = false, bool ackRequested = false);
bool allBinaryFragmentsFit(const std::vector<BinaryFragment>& fragments);
bool needsBinaryFragmenting(std::span<const std::uint8_t> payload);
bool needsBinaryFragmenting(std::string_view text);

// The framed size of one chunk as the sender writes it ({"C": chunk text}, with "W": 1 when waking).
std::optional<std::size_t> packedQ417Length(const nlohmann::json& chunk, bool wakeUp);

} // namespace MessageChunker
} // namespace vorlen::live
