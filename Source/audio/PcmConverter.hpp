#pragma once

#include <lc3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorlen {

// LC3 encoder and decoder for 10 ms frames of 16 kHz mono signed 16-bit PCM,
// on liblc3. Decoding and encoding use separate state, so one thread may decode
// while another encodes; two calls in the same direction must not overlap.
class PcmConverter {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr int frameDurationUs = 10000;
    static constexpr int sampleRate = 16000;

    PcmConverter();
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // 320 bytes of PCM for every piece of `frameSize` bytes that liblc3 accepts
    // (the last piece may be shorter). A piece it refuses adds no PCM and counts
    // in decodeFailures(); absent input gives an empty result.
    Bytes decode(std::optional<std::span<const std::uint8_t>> data, std::int64_t frameSize);
    // LC3 frames back to back of `frameSize` bytes (20, 40 or 60; anything else
    // falls back to 20). PCM short of a whole frame waits for the next call.
    Bytes encode(std::optional<std::span<const std::uint8_t>> pcm, std::int64_t frameSize);

    void setOutputFrameSize(std::int64_t frameSize);
    void setupDecoder();
    void setupEncoder();
    void resetDecoder();
    void resetEncoder();

    bool decoderInitialized() const { return decoderInitialized_; }
    bool encoderInitialized() const { return encoderInitialized_; }
    std::uint16_t outputFrameSize() const { return outputFrameSize_; }
    std::size_t pendingPcmBytes() const { return encAccumulation_.size(); }
    // Pieces refused by liblc3 since creation, and whether the last decode had one.
    std::uint64_t decodeFailures() const { return decodeFailures_; }
    bool lastDecodeFailed() const { return lastDecodeFailed_; }

private:
    lc3_decoder_t decoder_ = nullptr;
    void* decMem_ = nullptr;
    std::uint8_t* outBuf_ = nullptr;
    bool decoderInitialized_ = false;
    unsigned decodeSize_ = 0;
    std::uint16_t samplesPerFrame_ = 0;
    std::uint16_t bytesPerFrame_ = 0;

    lc3_encoder_t encoder_ = nullptr;
    void* encMem_ = nullptr;
    std::uint8_t* encOutBuf_ = nullptr;
    bool encoderInitialized_ = false;
    unsigned encodeSize_ = 0;
    Bytes encAccumulation_;
    std::uint16_t outputFrameSize_ = 20;

    std::uint64_t decodeFailures_ = 0;
    bool lastDecodeFailed_ = false;
};

} // namespace vorlen
