#pragma once

#include "vorlen/audio/PcmStreamTypes.hpp"
#include "vorlen/platform/AsyncCompletion.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/audio/AudioBackend.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlen {

// Plays one stream of raw 16-bit little-endian mono PCM on the current output:
// a jitter gate before the start, back-pressure above 2 s buffered, a 10 s
// backlog limit, and the played duration on close. Its state lives on its own
// serial queue; it also follows the shared audio session (interruptions, route
// changes, a reset of the media services).
class PcmStreamPlayer : public PcmStreamSink, public std::enable_shared_from_this<PcmStreamPlayer> {
public:
    static constexpr std::int64_t backpressureCeilingMs = 2000;
    static constexpr std::int64_t maximumBacklogMs = 10000;

    // Throws PcmStreamError; the engine is built but not started.
    static std::shared_ptr<PcmStreamPlayer> create(std::string streamId, std::int64_t sampleRate, std::int64_t channels,
                                                   float volume, std::optional<std::int64_t> jitterMs);
    ~PcmStreamPlayer() override;

    awaitable<std::int64_t> writeBase64(std::string base64);
    awaitable<std::int64_t> write(Bytes data) override;
    awaitable<std::int64_t> close() override;
    awaitable<void> abort() override;
    // Replaces any earlier handler. Stored under a lock of its own, so the call
    // never waits for the stream's queue (and so never for the main loop).
    void setAbandonHandler(std::function<void()> handler);

    const std::string& streamId() const { return streamId_; }
    std::int64_t sampleRate() const { return sampleRate_; }
    const PcmJitterGate& gate() const { return gate_; }

    // Strict standard base64 (padded, no white space); absent when invalid.
    static std::optional<Bytes> decodeBase64(std::string_view text);

private:
    using Waiter = Resume<std::int64_t>;

    PcmStreamPlayer(std::string streamId, std::int64_t sampleRate, std::optional<std::int64_t> jitterMs);

    std::int64_t bufferedMs(std::int64_t frames) const;
    std::int64_t durationMs() const { return bufferedMs(playedFrames_); }

    void writeOnQueue(Bytes data, Waiter done);
    void closeOnQueue(Waiter done);
    std::shared_ptr<AudioPcmBuffer> makeBuffer(const Bytes& data, std::int64_t frames);
    void schedule(std::shared_ptr<AudioPcmBuffer> buffer, std::int64_t frames);
    void startPlaybackIfReady();
    void resumePlaybackIfNeeded();
    void didPlay(std::int64_t frames);
    void finishClose(std::optional<Waiter> extra);
    void abortOnQueue();
    void fail(const PcmStreamError& error);
    bool abandonIfUnwritten(std::string_view reason);

    void installAudioSessionObservers();
    void removeAudioSessionObservers() { observers_.clear(); }
    void handleInterruption(const AudioNotification& n);
    void routeChanged(bool outputsChanged);
    static bool outputsChanged(const AudioNotification& n, const AudioRoute& current);

    Logger logger_{"playback", "com.vorlen.pcm-stream"};
    std::string streamId_;
    std::int64_t sampleRate_;
    PcmJitterGate gate_;
    Runtime::Strand stateQueue_;
    std::shared_ptr<AudioBackend> backend_;
    std::unique_ptr<AudioOutputEngine> engine_;
    std::shared_ptr<AudioPlayerNode> player_;
    AudioFormat format_;

    std::mutex handlerMutex_;
    std::function<void()> onAbandoned_;

    std::int64_t queuedFrames_ = 0;
    std::int64_t playedFrames_ = 0;
    std::int64_t writtenFrames_ = 0;
    bool playbackStarted_ = false;
    std::vector<std::pair<std::shared_ptr<AudioPcmBuffer>, std::int64_t>> heldBuffers_;
    bool closing_ = false;
    bool aborted_ = false;
    bool abandoned_ = false;
    bool finished_ = false;
    std::optional<PcmStreamError> terminalError_;
    std::vector<Waiter> writeWaiters_;
    std::vector<Waiter> closeWaiters_;
    std::vector<AudioNotificationCenter::Subscription> observers_;
};

} // namespace vorlen
