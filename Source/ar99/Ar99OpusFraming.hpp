#pragma once

#include "vorlen/ar99/Ar99Protocol.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vorlen::ar99 {

// Upper-case hex pairs separated by blanks, "..." when more bytes were left out.
std::string opusHex(std::span<const std::uint8_t> bytes, std::int64_t maxBytes);

// Cuts the microphone notify stream into 48-byte frames (a 00 00 00 28 prefix, 4 more header bytes and one
// 40-byte Opus packet) and decodes each packet. Lost or garbled bytes are skipped up to the next prefix.
class Ar99OpusFramer {
public:
    static constexpr std::size_t frameBytes = 48;
    static constexpr std::size_t headerBytes = 8;
    static constexpr std::size_t maxBufferBytes = 10000;
    static constexpr std::int64_t maxDiagFrames = 8;
    static constexpr std::array<std::uint8_t, 4> expectedPrefix{0x00, 0x00, 0x00, 0x28};

    // One Opus packet in, PCM bytes out; nothing (or no bytes) when it cannot be decoded.
    using PacketDecoder = std::function<std::optional<Bytes>(std::span<const std::uint8_t>)>;
    using Log = std::function<void(const std::string&)>;

    // An empty decoder drops every chunk uncounted, as when the platform has no Opus decoder.
    Ar99OpusFramer(PacketDecoder decoder, Log log) : decoder_(std::move(decoder)), log_(std::move(log)) {}

    // Frames one notification and answers its PCM blocks in frame order.
    std::vector<Bytes> handleChunk(std::span<const std::uint8_t> chunk);
    // Forgets the stream: buffer, counters and the decoder, which is replaced by a fresh one.
    void reset(PacketDecoder fresh);

    static std::optional<std::size_t> findFrameStart(std::span<const std::uint8_t> buffer, std::size_t from);

    const Bytes& buffer() const { return buffer_; }

    std::int64_t totalNotifyCount = 0;
    std::int64_t totalFrameCount = 0;
    std::int64_t totalDecodeFailCount = 0;
    std::int64_t totalHeaderMismatchCount = 0;
    std::int64_t totalShortChunkCount = 0;
    std::int64_t totalResyncDropBytes = 0;
    bool headerLooksStable = true;

private:
    PacketDecoder decoder_;
    Log log_;
    Bytes buffer_;
};

} // namespace vorlen::ar99
