/*
 * Turns microphone notifications into PCM blocks for the owner's callback, either within the
 * caller's turn or through a worker queue. Chunks and resets travel as items through submit, and
 * take runs them in order through the framer. With a worker, submit fills the inbox and drain
 * empties it, then posts the blocks back to the main loop. The mutex guards only the inbox and the
 * posted flag; the framer has no lock and relies on being used from one place at a time.
 */
#include "vorlen/ar99/Ar99OpusDecoder.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <utility>

namespace vorlen::ar99 {

std::unique_ptr<Ar99SystemOpusDecoder> Ar99SystemOpusDecoder::create()
{
    auto converter = opus::OpusDecoder::create(sampleRate, 1, maxFrames);
    if (!converter)
        return nullptr;
    return std::unique_ptr<Ar99SystemOpusDecoder>(new Ar99SystemOpusDecoder(std::move(converter)));
}

std::optional<Bytes> Ar99SystemOpusDecoder::decode(std::span<const std::uint8_t> packet, const Ar99OpusFramer::Log& log)
{
    if (packet.empty())
        return std::nullopt;
    const auto result = converter_->decode(packet);
    if (!result.error.empty()) {
        if (log)
            log("AR99: Opus decode error: " + result.error);
        return std::nullopt;
    }
    if (result.samples.empty())
        return std::nullopt;
    Bytes pcm(result.samples.size() * 2);
    for (std::size_t i = 0; i < result.samples.size(); ++i) {
        // The cast to unsigned keeps the shift below from spreading the sign: -2 becomes 0xFFFE
        // and is stored as FE, FF.
        const auto sample = static_cast<std::uint16_t>(result.samples[i]);
        pcm[i * 2] = static_cast<std::uint8_t>(sample & 0xFF);
        pcm[i * 2 + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    return pcm;
}

Ar99OpusFramer::PacketDecoder Ar99OpusPcmDecoder::systemPacketDecoder(const Ar99OpusFramer::Log& log)
{
    // Shared because std::function needs a copyable callable; each copy then continues the same
    // codec state.
    std::shared_ptr<Ar99SystemOpusDecoder> decoder = Ar99SystemOpusDecoder::create();
    if (!decoder)
        return {};
    return [decoder, log](std::span<const std::uint8_t> packet) { return decoder->decode(packet, log); };
}

std::shared_ptr<Ar99OpusPcmDecoder> Ar99OpusPcmDecoder::create(Runtime& runtime, OnPcm onPcmDecoded,
                                                               std::shared_ptr<WorkQueue> worker,
                                                               DecoderFactory makeDecoder)
{
    if (!makeDecoder)
        return nullptr;
    const auto main = runtime.handle();
    std::shared_ptr<Ar99OpusPcmDecoder> self(
        new Ar99OpusPcmDecoder(std::move(onPcmDecoded), std::move(worker), std::move(makeDecoder), main));
    // The framer starts with an empty decoder, so the first one is made here, where a failing
    // factory can still turn creation into null.
    auto first = self->makeDecoder_(self->log_);
    if (!first)
        return nullptr;
    self->framer_.reset(std::move(first));
    return self;
}

Ar99OpusPcmDecoder::Ar99OpusPcmDecoder(OnPcm onPcm, std::shared_ptr<WorkQueue> worker, DecoderFactory makeDecoder,
                                       LoopHandle main)
    : onPcmDecoded_(std::move(onPcm)), worker_(std::move(worker)), makeDecoder_(std::move(makeDecoder)), main_(main),
      log_([main](const std::string& line) { main.post([line] { Bridge::log(line); }); }), framer_({}, log_)
{
}

void Ar99OpusPcmDecoder::submitBleNotify(std::span<const std::uint8_t> chunk)
{
    // An empty item means a reset in the queue, so an empty notification must not get that far.
    if (chunk.empty())
        return;
    submit(Bytes(chunk.begin(), chunk.end()));
}

void Ar99OpusPcmDecoder::resetBuffer()
{
    submit(Bytes());
}

void Ar99OpusPcmDecoder::submit(Bytes item)
{
    if (!worker_) {
        for (auto& pcm : take({std::move(item)}))
            onPcmDecoded_(pcm);
        return;
    }
    {
        const std::lock_guard lock(inboxMutex_);
        inbox_.push_back(std::move(item));
        // Only the item that finds the flag clear posts a drain. Three chunks arriving before the
        // worker runs lead to one post and one batch of three.
        if (std::exchange(drainPosted_, true))
            return;
    }
    // The weak pointer lets a queued drain lapse once the owner has released the decoder.
    worker_->post([weak = weak_from_this()] {
        if (const auto self = weak.lock())
            self->drain();
    });
}

std::vector<Bytes> Ar99OpusPcmDecoder::take(const Inbox& items)
{
    std::vector<Bytes> blocks;
    for (const auto& item : items) {
        if (item.empty()) {
            // If the factory returns an empty decoder, the framer ignores later chunks until
            // another reset supplies a working one.
            framer_.reset(makeDecoder_(log_));
            continue;
        }
        for (auto& pcm : framer_.handleChunk(item))
            blocks.push_back(std::move(pcm));
    }
    return blocks;
}

// On the worker.
void Ar99OpusPcmDecoder::drain()
{
    Inbox items;
    {
        const std::lock_guard lock(inboxMutex_);
        // Taking the items and clearing the flag under one lock means a later item posts its own
        // drain and is not stranded. Decoding happens after the lock is released, so submit does
        // not wait for it.
        items.swap(inbox_);
        drainPosted_ = false;
    }
    auto blocks = take(items);
    if (blocks.empty())
        return;
    main_.post([weak = weak_from_this(), blocks = std::move(blocks)] {
        for (const auto& pcm : blocks) {
            // The owner may let go of the decoder from inside a delivery.
            const auto owner = weak.lock();
            if (!owner)
                return;
            owner->onPcmDecoded_(pcm);
        }
    });
}

} // namespace vorlen::ar99
