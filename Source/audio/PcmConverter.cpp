/*
 * Turns LC3 frames into 16-bit PCM and back, each direction with its own liblc3 state and one
 * output block, both in malloc'd memory that the object owns. A direction is set up by its first
 * use, and a failed setup leaves its flag false so that a later call tries again. Decoding cuts
 * its input afresh on each call, while encoding carries PCM short of a whole frame over to the
 * next one. No method throws an error of its own: messages go to stdout and the result comes back
 * shorter or empty.
 */
#include "vorlen/audio/PcmConverter.hpp"

#include <cstdio>
#include <cstdlib>

namespace vorlen {
namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Bytes per 10 ms frame, so the size fixes the bit rate: 20 bytes * 8 bits * 100 frames a second
// is 16 kbit/s, and 40 and 60 give 32 and 48.
bool validFrameSize(std::int64_t size)
{
    return size == 20 || size == 40 || size == 60;
}

} // namespace

PcmConverter::PcmConverter() = default;

PcmConverter::~PcmConverter()
{
    // free() accepts null, so this also holds for a direction that was never set up.
    std::free(decMem_);
    std::free(outBuf_);
    decMem_ = nullptr;
    outBuf_ = nullptr;
    decoderInitialized_ = false;
    std::free(encMem_);
    std::free(encOutBuf_);
    encMem_ = nullptr;
    encOutBuf_ = nullptr;
    encAccumulation_.clear();
    encAccumulation_.shrink_to_fit();
    encoderInitialized_ = false;
}

void PcmConverter::setupDecoder()
{
    if (decoderInitialized_)
        return;
    decodeSize_ = lc3_decoder_size(frameDurationUs, sampleRate);
    // 10 ms at 16 kHz is 160 samples, which makes bytesPerFrame_ 320.
    samplesPerFrame_ = static_cast<std::uint16_t>(lc3_frame_samples(frameDurationUs, sampleRate));
    bytesPerFrame_ = static_cast<std::uint16_t>(samplesPerFrame_ * 2);
    decMem_ = std::malloc(decodeSize_);
    if (!decMem_) {
        say("Failed to allocate memory for decoder");
        return;
    }
    // decoder_ points into decMem_, so it is valid only until that block is freed.
    decoder_ = lc3_setup_decoder(frameDurationUs, sampleRate, 0, decMem_);
    outBuf_ = static_cast<std::uint8_t*>(std::malloc(bytesPerFrame_));
    if (!outBuf_) {
        say("Failed to allocate memory for outBuf");
        // Gives the state back so that the next attempt can allocate from the start without a
        // leak.
        std::free(decMem_);
        decMem_ = nullptr;
        return;
    }
    decoderInitialized_ = true;
}

void PcmConverter::setupEncoder()
{
    if (encoderInitialized_)
        return;
    encodeSize_ = lc3_encoder_size(frameDurationUs, sampleRate);
    encMem_ = std::malloc(encodeSize_);
    if (!encMem_) {
        say("Failed to allocate memory for encoder");
        return;
    }
    encoder_ = lc3_setup_encoder(frameDurationUs, sampleRate, 0, encMem_);
    // Sized for the frame size in force now; a later change to another valid size swaps the block
    // in setOutputFrameSize().
    encOutBuf_ = static_cast<std::uint8_t*>(std::malloc(outputFrameSize_));
    if (!encOutBuf_) {
        say("Failed to allocate memory for encoder output buffer");
        std::free(encMem_);
        encMem_ = nullptr;
        return;
    }
    encoderInitialized_ = true;
}

PcmConverter::Bytes PcmConverter::decode(std::optional<std::span<const std::uint8_t>> data, std::int64_t frameSize)
{
    lastDecodeFailed_ = false;
    if (!data) {
        say("Failed to decode Base64 data");
        return {};
    }
    setupDecoder();
    if (!decoderInitialized_) {
        say("Decoder not initialized");
        return {};
    }
    Bytes result;
    if (data->empty())
        return result;
    if (frameSize <= 0) {
        // Nothing can be cut at that size; the whole input is lost, and said so.
        ++decodeFailures_;
        lastDecodeFailed_ = true;
        return result;
    }
    auto size = static_cast<std::size_t>(frameSize);
    // Rounds the piece count up: 50 bytes at size 20 give (50 + 19) / 20 = 3 pieces of 20, 20 and
    // 10 bytes, so 960 bytes are reserved.
    result.reserve((data->size() + size - 1) / size * bytesPerFrame_);
    for (std::size_t offset = 0; offset < data->size(); offset += size) {
        auto n = std::min(size, data->size() - offset);
        // A refused piece leaves the output block untouched; appending it would
        // repeat the previous frame (or garbage before the first one).
        if (lc3_decode(decoder_, data->data() + offset, static_cast<int>(n), LC3_PCM_FORMAT_S16, outBuf_, 1) < 0) {
            ++decodeFailures_;
            lastDecodeFailed_ = true;
            continue;
        }
        result.insert(result.end(), outBuf_, outBuf_ + bytesPerFrame_);
    }
    return result;
}

PcmConverter::Bytes PcmConverter::encode(std::optional<std::span<const std::uint8_t>> pcm, std::int64_t frameSize)
{
    if (!pcm || pcm->empty())
        return {};
    setupEncoder();
    if (!encoderInitialized_) {
        say("Encoder not initialized");
        return {};
    }
    // An unsupported size such as 30 never equals the stored 20, so it takes this branch, and
    // prints its message, on every call.
    if (frameSize != outputFrameSize_) {
        setOutputFrameSize(frameSize);
        if (!encoderInitialized_)
            return {};
    }
    encAccumulation_.insert(encAccumulation_.end(), pcm->begin(), pcm->end());
    const std::size_t pcmPerFrame = static_cast<std::size_t>(lc3_frame_samples(frameDurationUs, sampleRate)) * 2;
    Bytes result;
    result.reserve(encAccumulation_.size() / pcmPerFrame * outputFrameSize_);
    std::size_t offset = 0;
    // With 1000 bytes pending, three frames of 320 are encoded and 40 bytes stay behind; at frame
    // size 40 the result is 120 bytes.
    while (encAccumulation_.size() - offset >= pcmPerFrame) {
        if (lc3_encode(encoder_, LC3_PCM_FORMAT_S16, encAccumulation_.data() + offset, 1, outputFrameSize_,
                       encOutBuf_) == 0)
            result.insert(result.end(), encOutBuf_, encOutBuf_ + outputFrameSize_);
        // Moves on after a refused frame too, otherwise the loop would try the same PCM forever.
        offset += pcmPerFrame;
    }
    if (offset > 0)
        encAccumulation_.erase(encAccumulation_.begin(),
                               encAccumulation_.begin() + static_cast<std::ptrdiff_t>(offset));
    return result;
}

void PcmConverter::setOutputFrameSize(std::int64_t frameSize)
{
    if (!validFrameSize(frameSize)) {
        std::printf("Invalid frame size %ld, must be 20, 40, or 60. Using default.\n", static_cast<long>(frameSize));
        std::fflush(stdout);
        // Needs no new block: 20 is the smallest size, so an existing one is large enough.
        outputFrameSize_ = 20;
        return;
    }
    auto size = static_cast<std::uint16_t>(frameSize);
    if (encoderInitialized_ && size != outputFrameSize_) {
        std::free(encOutBuf_);
        encOutBuf_ = static_cast<std::uint8_t*>(std::malloc(size));
        if (!encOutBuf_) {
            say("Failed to reallocate encoder output buffer for new frame size");
            // Without an output block the encoder is unusable, so its state goes as well and the
            // next encode() sets up both again. Pending PCM and the old frame size are kept.
            encoderInitialized_ = false;
            std::free(encMem_);
            encMem_ = nullptr;
            return;
        }
    }
    outputFrameSize_ = size;
}

void PcmConverter::resetDecoder()
{
    // Setting up again in the same memory drops the history of earlier frames without a new
    // allocation.
    if (decoderInitialized_ && decMem_)
        decoder_ = lc3_setup_decoder(frameDurationUs, sampleRate, 0, decMem_);
}

void PcmConverter::resetEncoder()
{
    encAccumulation_.clear();
    if (encoderInitialized_ && encMem_)
        encoder_ = lc3_setup_encoder(frameDurationUs, sampleRate, 0, encMem_);
}

} // namespace vorlen
