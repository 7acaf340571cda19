#pragma once

#include "vorlen/platform/audio/AudioTypes.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace vorlen {

// A source node of an output engine that plays scheduled float buffers in order.
class AudioPlayerNode {
public:
    virtual ~AudioPlayerNode() = default;
    // Queues the buffer behind those already scheduled. `onPlayed` comes, on a
    // platform thread, once the buffer's audio has been played back.
    virtual void schedule(std::shared_ptr<const AudioPcmBuffer> buffer, std::function<void()> onPlayed) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Drops every scheduled buffer; their completions never come.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual float volume() const = 0;
};

// One engine per output stream; its player nodes are mixed to the current output.
class AudioOutputEngine {
public:
    virtual ~AudioOutputEngine() = default;
    // Attaches a new player node and connects it to the main mixer with `format`.
    virtual std::shared_ptr<AudioPlayerNode> attachPlayer(const AudioFormat& format) = 0;
    virtual void prepare() = 0;
    // Throws AudioError when the engine cannot start.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// Capture from the current input. The tap receives blocks in the input format
// on the engine's own tap thread.
class AudioInputEngine {
public:
    using Tap = std::function<void(const AudioPcmBuffer& block)>;

    virtual ~AudioInputEngine() = default;
    virtual bool inputNodeAttached() const = 0;
    virtual std::uint32_t inputNodeInputCount() const = 0;
    virtual AudioFormat inputFormat() const = 0;
    virtual void installTap(std::uint32_t blockFrames, Tap tap) = 0;
    // Never waits for a tap call that is under way: that call may itself be
    // waiting for the thread that removes the tap.
    virtual void removeTap() = 0;
    virtual bool hasTap() const = 0;
    virtual void start() = 0; // throws AudioError
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

} // namespace vorlen
