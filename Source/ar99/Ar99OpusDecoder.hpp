#pragma once

#include "vorlen/ar99/Ar99OpusFraming.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

struct OpusDecoder;

namespace vorlen::ar99 {

// One 16 kHz mono Opus packet in, 16-bit little-endian PCM out. Decoder state carries over between packets.
class Ar99SystemOpusDecoder {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int maxFrames = 5760;

    // Null when the codec cannot be set up.
    static std::unique_ptr<Ar99SystemOpusDecoder> create();
    ~Ar99SystemOpusDecoder();

    // Nothing for an empty packet or a codec error, whose text goes to `log`.
    std::optional<Bytes> decode(std::span<const std::uint8_t> packet, const Ar99OpusFramer::Log& log = {});

private:
    explicit Ar99SystemOpusDecoder(OpusDecoder* decoder) : decoder_(decoder), samples_(maxFrames) {}
    OpusDecoder* decoder_;
    // Reused for every packet: a fresh 5760-sample buffer per 20 ms frame would cost more than the framing.
    std::vector<std::int16_t> samples_;
};

// A serial queue: work runs in the order it was posted, one item at a time, off the main loop.
class Ar99SerialWorker {
public:
    virtual ~Ar99SerialWorker() = default;
    virtual void post(std::function<void()> work) = 0;
};

// A worker on a thread of its own, joined when the worker goes.
std::shared_ptr<Ar99SerialWorker> makeThreadWorker(std::string name);

// Frames the microphone notifications and decodes them on the serial worker; each PCM block is posted to the
// main loop in frame order.
class Ar99OpusPcmDecoder : public std::enable_shared_from_this<Ar99OpusPcmDecoder> {
public:
    using OnPcm = std::function<void(const Bytes& pcm)>;
    // Makes a fresh packet decoder that logs through the given function; an empty one when it cannot.
    using DecoderFactory = std::function<Ar99OpusFramer::PacketDecoder(const Ar99OpusFramer::Log& log)>;

    static Ar99OpusFramer::PacketDecoder systemPacketDecoder(const Ar99OpusFramer::Log& log);

    // Null when no packet decoder can be created. Call on the main loop.
    static std::shared_ptr<Ar99OpusPcmDecoder> create(OnPcm onPcmDecoded,
                                                      std::shared_ptr<Ar99SerialWorker> worker = nullptr,
                                                      DecoderFactory makeDecoder = systemPacketDecoder);

    // Both may be called from any thread and return at once; a reset takes effect after the chunks before it.
    void submitBleNotify(std::span<const std::uint8_t> chunk);
    void resetBuffer();

private:
    Ar99OpusPcmDecoder(OnPcm onPcm, std::shared_ptr<Ar99SerialWorker> worker, DecoderFactory makeDecoder,
                       LoopHandle main);

    OnPcm onPcmDecoded_;
    std::shared_ptr<Ar99SerialWorker> worker_;
    DecoderFactory makeDecoder_;
    LoopHandle main_;
    // Log lines are written on the main loop, like everything the bridge sends.
    Ar99OpusFramer::Log log_;
    // Touched only on the worker.
    Ar99OpusFramer framer_;
};

} // namespace vorlen::ar99
