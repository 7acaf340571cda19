#pragma once

#include "vorlen/ar99/Ar99OpusFraming.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/SerialWorker.hpp"
#include "vorlen/platform/opus/OpusDecoder.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// Frames the microphone notifications and decodes them; the PCM blocks reach the owner in frame order. Without a
// worker it decodes on the main loop inside the notification's own turn, as the NIMO microphone does: a 20 ms packet
// decodes in far less time than a hop to another thread and back costs. With a worker, notifications are handed over
// in batches: those that arrive while the worker is still to run join the batch it will take, and the blocks one
// batch makes go back to the main loop in one post.
class Ar99OpusPcmDecoder : public std::enable_shared_from_this<Ar99OpusPcmDecoder> {
public:
    using OnPcm = std::function<void(const Bytes& pcm)>;
    // Makes a fresh packet decoder that logs through the given function; an empty one when it cannot.
    using DecoderFactory = std::function<Ar99OpusFramer::PacketDecoder(const Ar99OpusFramer::Log& log)>;

    static Ar99OpusFramer::PacketDecoder systemPacketDecoder(const Ar99OpusFramer::Log& log);

    // Null when no packet decoder can be created. Call on `main`, the loop the blocks and log lines go back to.
    static std::shared_ptr<Ar99OpusPcmDecoder> create(Runtime& main, OnPcm onPcmDecoded,
                                                      std::shared_ptr<WorkQueue> worker = nullptr,
                                                      DecoderFactory makeDecoder = systemPacketDecoder);

    // On the main loop; a reset takes effect after the chunks before it.
    void submitBleNotify(std::span<const std::uint8_t> chunk);
    void resetBuffer();

private:
    Ar99OpusPcmDecoder(OnPcm onPcm, std::shared_ptr<WorkQueue> worker, DecoderFactory makeDecoder, LoopHandle main);

    // A notification's bytes, or a reset (empty), in the order they were submitted.
    using Inbox = std::vector<Bytes>;
    void submit(Bytes item);
    // Frames and decodes, in order; touches the framer, so it runs where the decoding does.
    std::vector<Bytes> take(const Inbox& items);
    void drain();

    OnPcm onPcmDecoded_;
    std::shared_ptr<WorkQueue> worker_;
    std::mutex inboxMutex_;
    Inbox inbox_;
    // A drain is posted to the worker and has not taken the inbox yet.
    bool drainPosted_ = false;
    DecoderFactory makeDecoder_;
    LoopHandle main_;
    // Log lines are written on the main loop, like everything the bridge sends.
    Ar99OpusFramer::Log log_;
    // Touched only where the decoding runs: on the worker when there is one, else on the main loop.
    Ar99OpusFramer framer_;
};

} // namespace vorlen::ar99
