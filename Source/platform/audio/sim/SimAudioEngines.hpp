/*
 * Declares the simulated player node, the two engines and the cores they share with the backend.
 * An engine owns its core, while a node only observes the output core, so a node that outlives its
 * engine no longer renders. Both engines keep a plain reference to the backend, which must outlive
 * them.
 */
#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/audio/AudioEngine.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {

class SimAudioBackend;
struct SimOutputCore;

// Plays its buffers on virtual time at the format's rate on the main loop and
// records every sample it played.
class SimPlayerNode : public AudioPlayerNode, public std::enable_shared_from_this<SimPlayerNode> {
public:
    // The node must be owned by a shared_ptr: kick() hands its callback a weak_from_this(), and
    // without an owner that callback would do nothing.
    SimPlayerNode(AudioFormat format, std::weak_ptr<SimOutputCore> core);
    ~SimPlayerNode() override;

    void schedule(std::shared_ptr<const AudioPcmBuffer> buffer, std::function<void()> onPlayed) override;
    void play() override;
    void pause() override;
    void stop() override;
    // Tells whether play() is in effect, not whether time advances; it stays true while the engine
    // is stopped.
    bool isPlaying() const override { return playing_; }
    void setVolume(float volume) override { volume_ = volume; }
    float volume() const override { return volume_; }

    const AudioFormat& format() const { return format_; }
    // Grows over the node's whole life; stop() does not clear it.
    const std::vector<float>& playedSamples() const { return played_; }
    // Includes the buffer in play, which is removed only once it has finished.
    std::size_t scheduledBuffers() const { return queue_.size(); }
    std::size_t playCalls() const { return playCalls_; }

    // Called by the engine when it starts or stops rendering.
    void engineChanged();

private:
    struct Scheduled {
        std::shared_ptr<const AudioPcmBuffer> buffer;
        std::function<void()> onPlayed;
    };
    bool rendering() const;
    void kick();
    void halt();
    void headPlayed();

    AudioFormat format_;
    std::weak_ptr<SimOutputCore> core_;
    std::deque<Scheduled> queue_;
    bool playing_ = false;
    float volume_ = 1.0f;
    std::size_t playCalls_ = 0;
    DelayedWork head_;
    // Set by halt() and cleared when the head finishes or stop() runs. Empty means the head plays
    // at its full length.
    std::optional<Clock::duration> headRemaining_;
    Clock::time_point headStarted_{};
    // Length of the latest arming, not of the whole buffer. A 100 ms head halted at 30 ms is armed
    // again with 70 ms; a halt 20 ms later leaves 50 ms.
    Clock::duration headDuration_{};
    std::vector<float> played_;
};

struct SimOutputCore {
    bool running = false;
    bool prepared = false;
    std::size_t starts = 0;
    std::vector<std::weak_ptr<SimPlayerNode>> nodes;
};

class SimOutputEngine : public AudioOutputEngine {
public:
    explicit SimOutputEngine(SimAudioBackend& backend);
    ~SimOutputEngine() override;

    std::shared_ptr<AudioPlayerNode> attachPlayer(const AudioFormat& format) override;
    void prepare() override;
    void start() override;
    void stop() override;
    bool isRunning() const override;

    const std::shared_ptr<SimOutputCore>& core() const { return core_; }

private:
    SimAudioBackend& backend_;
    std::shared_ptr<SimOutputCore> core_;
    // Strong references keep attached nodes alive as long as the engine, while the core holds weak
    // ones.
    std::vector<std::shared_ptr<SimPlayerNode>> nodes_;
};

// Shared between an input engine and the backend that feeds it.
struct SimInputCore {
    // Guards the running flag, the block size and the tap.
    mutable std::mutex mutex;
    bool running = false;
    std::uint32_t blockFrames = 0;
    std::shared_ptr<AudioInputEngine::Tap> tap;
    std::size_t tapCalls = 0;
};

class SimInputEngine : public AudioInputEngine {
public:
    explicit SimInputEngine(SimAudioBackend& backend);
    ~SimInputEngine() override;

    bool inputNodeAttached() const override;
    std::uint32_t inputNodeInputCount() const override;
    AudioFormat inputFormat() const override;
    void installTap(std::uint32_t blockFrames, Tap tap) override;
    void removeTap() override;
    bool hasTap() const override;
    void start() override;
    void stop() override;
    bool isRunning() const override;

    const std::shared_ptr<SimInputCore>& core() const { return core_; }

private:
    SimAudioBackend& backend_;
    std::shared_ptr<SimInputCore> core_;
};

} // namespace vorlen
