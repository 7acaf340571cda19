#pragma once

#include "vorlen/ar99/Ar99OpusFraming.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/SerialWorker.hpp"
#include "vorlen/platform/opus/OpusDecoder.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vorlen::ar99 {

// One 16 kHz mono Opus packet in, 16-bit little-endian PCM out. Decoder state carries over between packets.
class Ar99SystemOpusDecoder {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int maxFrames = 5760;

    // Null when the codec cannot be set up.
    static std::unique_ptr<Ar99SystemOpusDecoder> create();

    // Nothing for an empty packet or a codec error, whose text goes to `log`.
    std::optional<Bytes> decode(std::span<const std::uint8_t> packet, const Ar99OpusFramer::Log& log = {});

private:
    explicit Ar99SystemOpusDecoder(std::unique_ptr<opus::OpusDecoder> converter) : converter_(std::move(converter)) {}
    std::unique_ptr<opus::OpusDecoder> converter_;
};

// Frames the microphone notifications and decodes them on the serial worker; each PCM block is posted to the
// main loop in frame order. The default worker runs what was queued before it stops, so no frame is lost to a
// decoder being let go.
class Ar99OpusPcmDecoder : public std::enable_shared_from_this<Ar99OpusPcmDecoder> {
public:
    using OnPcm = std::function<void(const Bytes& pcm)>;
    // Makes a fresh packet decoder that logs through the given function; an empty one when it cannot.
    using DecoderFactory = std::function<Ar99OpusFramer::PacketDecoder(const Ar99OpusFramer::Log& log)>;

    static Ar99OpusFramer::PacketDecoder systemPacketDecoder(const Ar99OpusFramer::Log& log);

    // Null when no packet decoder can be created. Call on the main loop.
    static std::shared_ptr<Ar99OpusPcmDecoder> create(OnPcm onPcmDecoded, std::shared_ptr<WorkQueue> worker = nullptr,
                                                      DecoderFactory makeDecoder = systemPacketDecoder);

    // Both may be called from any thread and return at once; a reset takes effect after the chunks before it.
    void submitBleNotify(std::span<const std::uint8_t> chunk);
    void resetBuffer();

private:
    Ar99OpusPcmDecoder(OnPcm onPcm, std::shared_ptr<WorkQueue> worker, DecoderFactory makeDecoder, LoopHandle main);

    OnPcm onPcmDecoded_;
    std::shared_ptr<WorkQueue> worker_;
    DecoderFactory makeDecoder_;
    LoopHandle main_;
    // Log lines are written on the main loop, like everything the bridge sends.
    Ar99OpusFramer::Log log_;
    // Touched only on the worker.
    Ar99OpusFramer framer_;
};

} // namespace vorlen::ar99
