/*
 * Splits outgoing messages into pieces that fit the link, either as JSON chunks or as binary
 * fragments. The JSON path tries smaller and smaller slices until each chunk, measured as it will
 * be packed, stays within the limit; the binary path cuts at a fixed size and marks the ends with
 * flags. getChunkInfo reads a received chunk in long or short keys. No state is kept between
 * calls.
 */
#include "vorlen/live/wire/MessageChunker.hpp"

#include "vorlen/live/wire/BleWireProtocol.hpp"
#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/live/wire/VorlenLiveMessageText.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/Bridge.hpp"
#include <nlohmann/json.hpp>

namespace vorlen::live::MessageChunker {

namespace {

// Bytes after the first of a multi-byte character have the form 10xxxxxx.
bool isUtf8ContinuationByte(std::uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

std::size_t findUtf8ChunkEnd(std::span<const std::uint8_t> data, std::size_t start, std::size_t size)
{
    const std::size_t limit = std::min(start + size, data.size());
    std::size_t end = limit;
    // data[end] would open the next slice. If it lies inside a character, the cut moves back to
    // that character's first byte: "aé" (61 C3 A9) with size 2 is cut after "a", and both bytes of
    // "é" go to the next slice.
    while (end > start && end < data.size() && isUtf8ContinuationByte(data[end]))
        --end;
    // When no boundary lies after start, the cut is made at the limit, so splitUtf8 still moves
    // forward. This needs a size above zero.
    return end > start ? end : limit;
}

std::vector<std::string> splitUtf8(std::span<const std::uint8_t> data, std::size_t size)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < data.size()) {
        const std::size_t end = findUtf8ChunkEnd(data, start, size);
        out.emplace_back(reinterpret_cast<const char*>(data.data() + start), end - start);
        start = end;
    }
    return out;
}

std::vector<nlohmann::json> buildChunks(std::span<const std::uint8_t> data, const std::string& chunkId,
                                        std::int64_t messageId, std::size_t size)
{
    // The split is finished first because each chunk carries the total count.
    const auto texts = splitUtf8(data, size);
    const auto n = static_cast<std::int64_t>(texts.size());
    std::vector<nlohmann::json> chunks;
    chunks.reserve(texts.size());
    for (std::int64_t i = 0; i < n; ++i) {
        const auto& text = texts[static_cast<std::size_t>(i)];
        nlohmann::json chunk = {{"t", "ck"}, {"id", chunkId}, {"c", i}, {"n", n}, {"d", text}};
        // Only the last chunk names the message. An id of -1 stands for none, which is also what
        // getChunkInfo returns when the field is absent.
        if (i == n - 1 && messageId != -1)
            chunk["mId"] = messageId;
        chunks.push_back(std::move(chunk));
        Bridge::log("MessageChunker: Created chunk " + std::to_string(i) + "/" + std::to_string(n - 1) + " with " +
                    std::to_string(text.size()) + " bytes");
    }
    return chunks;
}

bool allChunksFit(const std::vector<nlohmann::json>& chunks, bool wakeUp)
{
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // Only the first chunk carries the wake flag, so only that one is measured with it. A
        // chunk that cannot be serialised counts as not fitting.
        const auto size = packedQ417Length(chunks[i], wakeUp && i == 0);
        if (!size || *size > MAX_PACKED_CHUNK_SIZE) {
            Bridge::log("MessageChunker: Chunk " + std::to_string(i) + " packed to " +
                        std::to_string(size.value_or(0)) + " bytes, exceeding 253");
            return false;
        }
    }
    return true;
}

std::string typeOf(const nlohmann::json& json)
{
    if (auto t = MessageFields::text(json, "type"))
        return *t;
    return MessageFields::text(json, "t").value_or("");
}

// The long key wins; the short one is read only when the long one yields nothing.
template <typename Read>
auto longThenShort(const nlohmann::json& json, std::string_view longKey, std::string_view shortKey, Read read)
{
    auto value = read(json, longKey);
    return value ? value : read(json, shortKey);
}

} // namespace

bool needsChunking(std::optional<std::string_view> json)
{
    if (!json)
        return false;
    // A message exactly at the threshold is not chunked.
    if (json->size() <= MESSAGE_SIZE_THRESHOLD)
        return false;
    Bridge::log("MessageChunker: Message size " + std::to_string(json->size()) + " exceeds threshold 200, will chunk");
    return true;
}

std::optional<std::size_t> packedQ417Length(const nlohmann::json& chunk, bool wakeUp)
{
    const auto text = MessageText::dump(chunk);
    if (!text)
        return std::nullopt;
    // The chunk goes in as a string, so its JSON is escaped a second time: one quote in the data
    // ends up as four bytes. The length therefore has to be measured on the real text.
    nlohmann::json wrapper = {{"C", *text}};
    if (wakeUp)
        wrapper["W"] = 1;
    const auto wrapped = MessageText::dump(wrapper);
    if (!wrapped)
        return std::nullopt;
    return wrapped->size() + Q417_FRAME_OVERHEAD;
}

std::vector<nlohmann::json> createChunks(std::string_view originalJson, std::int64_t messageId, bool wakeUp)
{
    if (!MessageText::isValidUtf8(originalJson)) {
        Bridge::log("MessageChunker: Failed to convert message to data");
        return {};
    }
    const auto data = MessageText::bytesOf(originalJson);
    // The time separates the chunks of a message from those of a later one sent under the same id.
    const std::string chunkId = std::to_string(messageId) + "_" + std::to_string(Clock::wallMillis());
    // Escaping makes the packed size depend on the content, so no fixed slice size is sure to fit.
    // Each step shifts the boundaries and can change the count, so all chunks are rebuilt, and
    // rejected attempts leave their lines in the log too.
    for (std::size_t size = INITIAL_CHUNK_DATA_SIZE; size >= MIN_CHUNK_DATA_SIZE; --size) {
        auto chunks = buildChunks(data, chunkId, messageId, size);
        if (allChunksFit(chunks, wakeUp)) {
            Bridge::log("MessageChunker: Creating " + std::to_string(chunks.size()) + " chunks for message of size " +
                        std::to_string(data.size()) + " bytes using " + std::to_string(size) + "-byte UTF-8 slices");
            return chunks;
        }
    }
    Bridge::log("MessageChunker: Unable to create Q417 chunks within 253 bytes");
    // An empty result means failure here, but empty input also gives no chunks.
    return {};
}

bool isChunkedMessage(const nlohmann::json* json)
{
    if (!json || !json->is_object())
        return false;
    const auto type = typeOf(*json);
    return type == "chunked_msg" || type == "ck";
}

std::optional<ChunkInfo> getChunkInfo(const nlohmann::json& json)
{
    if (!isChunkedMessage(&json))
        return std::nullopt;
    const auto chunkId = longThenShort(json, "chunkId", "id", MessageFields::text);
    const auto index = longThenShort(json, "chunk", "c", MessageFields::int64);
    const auto total = longThenShort(json, "total", "n", MessageFields::int64);
    const auto data = longThenShort(json, "data", "d", MessageFields::text);
    // All four fields are required; only mId may be absent.
    if (!chunkId || !index || !total || !data) {
        Bridge::log("MessageChunker: Failed to extract chunk info from JSON");
        return std::nullopt;
    }
    return ChunkInfo{*chunkId, *index, *total, *data, MessageFields::int64(json, "mId").value_or(-1)};
}

std::vector<BinaryFragment> createBinaryFragments(std::span<const std::uint8_t> payload, std::uint16_t msgId,
                                                  bool wakeUp, bool ackRequested)
{
    // Rounds up, so one byte over the limit makes two fragments. An empty payload still gives one
    // fragment, so that the message can be sent at all.
    const std::size_t n =
        std::max<std::size_t>(1, (payload.size() + MAX_BINARY_FRAGMENT_PAYLOAD - 1) / MAX_BINARY_FRAGMENT_PAYLOAD);
    // Too large a payload gives an empty list. Index and count are written as single bytes, so
    // this limit must not exceed 255.
    if (n > MAX_BINARY_FRAGMENTS)
        return {};
    std::vector<BinaryFragment> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t begin = MAX_BINARY_FRAGMENT_PAYLOAD * i;
        const std::size_t end = std::min(begin + MAX_BINARY_FRAGMENT_PAYLOAD, payload.size());
        std::uint8_t flags = 0;
        // A lone fragment is first and last at once and gets both flags.
        if (i == 0)
            flags |= BleWireProtocol::flagFirstFrag;
        if (i == n - 1)
            flags |= BleWireProtocol::flagLastFrag;
        if (wakeUp && i == 0)
            flags |= BleWireProtocol::flagWake;
        // Requested on the last fragment only, so a message asks for one acknowledgement, not one
        // for each fragment.
        if (ackRequested && i == n - 1)
            flags |= BleWireProtocol::flagAckRequested;
        out.push_back(BinaryFragment{flags, msgId, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(n),
                                     Bytes(payload.begin() + static_cast<std::ptrdiff_t>(std::min(begin, end)),
                                           payload.begin() + static_cast<std::ptrdiff_t>(end))});
    }
    Bridge::log("MessageChunker: Created " + std::to_string(n) + " binary fragments for " +
                std::to_string(payload.size()) + " bytes");
    return out;
}

// Packs each fragment to measure its real frame size. An empty list passes, so a failed
// createBinaryFragments has to be noticed by its empty result.
bool allBinaryFragmentsFit(const std::vector<BinaryFragment>& fragments)
{
    for (const auto& f : fragments) {
        const auto frame = BleWireProtocol::packBinaryFragment(f.flags, f.msgId, f.fragIdx, f.fragCount, f.payload);
        if (!frame || frame->size() > MAX_BINARY_FRAME_SIZE)
            return false;
    }
    return true;
}

bool needsBinaryFragmenting(std::span<const std::uint8_t> payload)
{
    // A payload exactly at the limit needs no split, in line with the single fragment
    // createBinaryFragments makes of it.
    return payload.size() > MAX_BINARY_FRAGMENT_PAYLOAD;
}

bool needsBinaryFragmenting(std::string_view text)
{
    return text.size() > MAX_BINARY_FRAGMENT_PAYLOAD;
}

} // namespace vorlen::live::MessageChunker
