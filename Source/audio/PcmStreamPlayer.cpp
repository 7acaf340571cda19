/*
 * Plays pushed chunks of mono 16-bit PCM through an audio engine, converting them to float
 * buffers. Public coroutines, buffer completions and audio notifications all post to one strand,
 * stateQueue_, which guards the counters, flags and waiter lists without a lock. A write is held
 * until the jitter gate opens and then scheduled; didPlay() takes the played frames off the queue,
 * which releases waiting writers and at last completes a close. A stream ends by close, abort or
 * failure, and each of these stops the engine and answers the callers still waiting.
 */
#include "vorlen/audio/PcmStreamPlayer.hpp"
#include "vorlen/platform/Base64.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vorlen {
namespace {

// Completions run on the strand and cannot throw to the waiting caller, so errors travel as
// exception pointers.
std::exception_ptr err(const PcmStreamError& e)
{
    return std::make_exception_ptr(e);
}

} // namespace

std::optional<PcmStreamSink::Bytes> PcmStreamPlayer::decodeBase64(std::string_view text)
{
    return base64Decode(text);
}

std::shared_ptr<PcmStreamPlayer> PcmStreamPlayer::create(std::string streamId, std::int64_t sampleRate,
                                                         std::int64_t channels, float volume,
                                                         std::optional<std::int64_t> jitterMs)
{
    if (streamId.empty())
        throw PcmStreamError::invalidArgument("streamId is required");
    if (sampleRate != 16000 && sampleRate != 24000 && sampleRate != 48000)
        throw PcmStreamError::invalidArgument("unsupported PCM sample rate " + std::to_string(sampleRate));
    if (channels != 1)
        throw PcmStreamError::invalidArgument("only mono PCM is supported");
    auto backend = AudioBackend::sharedPtr();
    std::optional<AudioFormat> format;
    if (backend)
        format = backend->makeFormat(AudioSampleFormat::float32, static_cast<double>(sampleRate), 1, false);
    if (!format)
        throw PcmStreamError::native("failed to create PCM playback format");

    std::shared_ptr<PcmStreamPlayer> self(new PcmStreamPlayer(std::move(streamId), sampleRate, jitterMs));
    self->backend_ = backend;
    self->format_ = *format;
    self->engine_ = backend->makeOutputEngine();
    self->player_ = self->engine_->attachPlayer(*format);
    // Out-of-range volumes are pulled to the nearest limit: 1.5 becomes 1.0 and -0.2 becomes 0.
    self->player_->setVolume(std::clamp(volume, 0.0f, 1.0f));
    self->engine_->prepare();
    // Not possible in the constructor, because it calls shared_from_this(), which needs a
    // shared_ptr that already owns the object.
    self->installAudioSessionObservers();
    return self;
}

PcmStreamPlayer::PcmStreamPlayer(std::string streamId, std::int64_t sampleRate, std::optional<std::int64_t> jitterMs)
    : streamId_(std::move(streamId)), sampleRate_(sampleRate), gate_(jitterMs, sampleRate),
      stateQueue_(Runtime::shared().makeStrand())
{
}

PcmStreamPlayer::~PcmStreamPlayer()
{
    // Goes first so that no notification arrives during teardown. The null checks cover an object
    // whose creation threw halfway.
    observers_.clear();
    if (player_)
        player_->stop();
    if (engine_)
        engine_->stop();
}

// Rounds down and treats negative counts as zero: at 24000 Hz, 2400 frames are 100 ms and 100
// frames are 4 ms.
std::int64_t PcmStreamPlayer::bufferedMs(std::int64_t frames) const
{
    return std::max<std::int64_t>(0, frames) * 1000 / sampleRate_;
}

void PcmStreamPlayer::setAbandonHandler(std::function<void()> handler)
{
    // Set from the caller's thread but taken on the strand, hence a mutex of its own.
    std::lock_guard lock(handlerMutex_);
    onAbandoned_ = std::move(handler);
}

awaitable<std::int64_t> PcmStreamPlayer::writeBase64(std::string base64)
{
    // Decoded before the strand is involved, so bad input fails without reaching the player's
    // state.
    auto bytes = decodeBase64(base64);
    if (!bytes || bytes->empty())
        throw PcmStreamError::invalidArgument("PCM chunk is empty or invalid base64");
    auto op = write(std::move(*bytes));
    co_return co_await std::move(op);
}

awaitable<std::int64_t> PcmStreamPlayer::write(Bytes data)
{
    if (data.empty())
        throw PcmStreamError::invalidArgument("PCM chunk is empty");
    // A sample is two bytes; an odd length would leave half a sample at the end of the chunk.
    if (data.size() % 2 != 0)
        throw PcmStreamError::invalidArgument("PCM chunk length " + std::to_string(data.size()) +
                                              " is not aligned to a 2-byte frame");
    // The strong self keeps the player alive until the posted write has run.
    auto op = asyncCompletion<std::int64_t>([self = shared_from_this(), data = std::move(data)](Waiter done) mutable {
        asio::post(self->stateQueue_, [self, data = std::move(data), done = std::move(done)]() mutable {
            self->writeOnQueue(std::move(data), std::move(done));
        });
    });
    co_return co_await std::move(op);
}

// Runs on the strand. The caller gets the queued milliseconds at once while they are within the
// ceiling; above it, done is parked until didPlay() brings the queue down, which slows a producer
// that awaits its writes.
void PcmStreamPlayer::writeOnQueue(Bytes data, Waiter done)
{
    // Tested first because abandoning also sets aborted_, and the caller would otherwise hear
    // "closed" instead of "not open".
    if (abandoned_)
        return done(err(PcmStreamError::notOpen(streamId_)), 0);
    if (terminalError_)
        return done(err(*terminalError_), 0);
    if (closing_ || aborted_)
        return done(err(PcmStreamError::closed()), 0);
    auto frames = static_cast<std::int64_t>(data.size() / 2);
    // Counts the new chunk as well and refuses it before any counter changes, so a rejected write
    // leaves the stream as it was.
    if (bufferedMs(queuedFrames_ + frames) > maximumBacklogMs)
        return done(err(PcmStreamError::invalidArgument("PCM backlog exceeds " + std::to_string(maximumBacklogMs) +
                                                        "ms; producer is not throttling")),
                    0);
    auto buffer = makeBuffer(data, frames);
    if (!buffer)
        return done(err(PcmStreamError::native("failed to allocate PCM audio buffer")), 0);
    if (writtenFrames_ == 0)
        logger_.info("PCM_PLAYBACK first_write frames=" + std::to_string(frames) +
                     " sampleRate=" + std::to_string(sampleRate_) + " jitterMs=" + std::to_string(gate_.jitterMs));
    // Counted before the start attempt, as the jitter gate judges by queuedFrames_.
    writtenFrames_ += frames;
    queuedFrames_ += frames;
    if (playbackStarted_) {
        schedule(buffer, frames);
        resumePlaybackIfNeeded();
    } else {
        heldBuffers_.emplace_back(buffer, frames);
        startPlaybackIfReady();
    }
    // Starting or resuming may have called fail(), which answered the parked waiters; done is not
    // among them yet and has to be answered here.
    if (terminalError_)
        return done(err(*terminalError_), 0);
    auto ms = bufferedMs(queuedFrames_);
    if (ms <= backpressureCeilingMs)
        return done(nullptr, ms);
    writeWaiters_.push_back(std::move(done));
}

std::shared_ptr<AudioPcmBuffer> PcmStreamPlayer::makeBuffer(const Bytes& data, std::int64_t frames)
{
    // The buffer's capacity is a 32-bit count, so a larger value would be cut off by the cast
    // below.
    if (frames > static_cast<std::int64_t>(UINT32_MAX))
        return nullptr;
    auto buffer = AudioPcmBuffer::create(format_, static_cast<std::uint32_t>(frames));
    float* out = buffer ? buffer->floatChannel(0) : nullptr;
    if (!out)
        return nullptr;
    for (std::int64_t i = 0; i < frames; ++i) {
        auto lo = data[static_cast<std::size_t>(2 * i)];
        auto hi = data[static_cast<std::size_t>(2 * i + 1)];
        // Little-endian: bytes 00 80 form 0x8000, which is -32768 as a signed value and becomes
        // -1.0. The largest sample, 32767, ends just below 1.0.
        auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        out[i] = static_cast<float>(sample) / 32768.0f;
    }
    buffer->setFrameLength(static_cast<std::uint32_t>(frames));
    return buffer;
}

void PcmStreamPlayer::schedule(std::shared_ptr<AudioPcmBuffer> buffer, std::int64_t frames)
{
    std::weak_ptr<PcmStreamPlayer> weak = shared_from_this();
    auto queue = stateQueue_;
    // The callback does no more than post to a copy of the strand. It holds the player weakly, so
    // buffers still queued do not keep an unused stream alive.
    player_->schedule(std::move(buffer), [weak, queue, frames] {
        if (weak.expired())
            return;
        asio::post(queue, [weak, frames] {
            if (auto self = weak.lock())
                self->didPlay(frames);
        });
    });
}

void PcmStreamPlayer::startPlaybackIfReady()
{
    if (playbackStarted_ || finished_ || terminalError_)
        return;
    // closing_ is passed along because no more audio will come, so a short stream need not wait
    // for a full jitter buffer.
    if (!gate_.shouldStart(queuedFrames_, closing_))
        return;
    if (!engine_->isRunning()) {
        try {
            engine_->start();
        } catch (const AudioError& e) {
            // playbackStarted_ is still false here, and fail() drops the held buffers.
            fail(PcmStreamError::native("PCM playback start failed: " + e.description()));
            return;
        }
    }
    playbackStarted_ = true;
    logger_.info("PCM_PLAYBACK start queuedMs=" + std::to_string(bufferedMs(queuedFrames_)) +
                 " closing=" + (closing_ ? "true" : "false"));
    // Held buffers are scheduled in arrival order before any later write can run, since writes
    // share this strand.
    auto held = std::move(heldBuffers_);
    heldBuffers_.clear();
    for (auto& [buffer, frames] : held)
        schedule(buffer, frames);
    player_->play();
}

// Brings the engine and the player back after a pause or stop, and does nothing when both are
// running. Writes, the end of an interruption and route changes all come through here.
void PcmStreamPlayer::resumePlaybackIfNeeded()
{
    if (!playbackStarted_ || finished_ || terminalError_)
        return;
    if (!engine_->isRunning()) {
        try {
            engine_->start();
        } catch (const AudioError& e) {
            fail(PcmStreamError::native("PCM playback restart failed: " + e.description()));
            return;
        }
    }
    if (!player_->isPlaying())
        player_->play();
}

void PcmStreamPlayer::didPlay(std::int64_t frames)
{
    // Completions can still arrive after the stream was stopped, when queuedFrames_ has already
    // been reset to zero.
    if (aborted_ || terminalError_)
        return;
    if (playedFrames_ == 0)
        logger_.info("PCM_PLAYBACK first_played frames=" + std::to_string(frames) +
                     " sampleRate=" + std::to_string(sampleRate_));
    // At 16000 Hz with 8000 frames queued, a played chunk of 1600 leaves 6400, so ms falls from
    // 500 to 400.
    queuedFrames_ = std::max<std::int64_t>(0, queuedFrames_ - frames);
    playedFrames_ += frames;
    auto ms = bufferedMs(queuedFrames_);
    if (ms <= backpressureCeilingMs) {
        // Takes the list over before calling anyone, so each waiter is answered once; all of them
        // get the same figure.
        auto waiters = std::move(writeWaiters_);
        writeWaiters_.clear();
        for (auto& w : waiters)
            w(nullptr, ms);
    }
    // The last frame of a closing stream has played. The callers of close() wait in closeWaiters_,
    // so there is no extra one to pass.
    if (closing_ && queuedFrames_ == 0)
        finishClose(std::nullopt);
}

awaitable<std::int64_t> PcmStreamPlayer::close()
{
    auto op = asyncCompletion<std::int64_t>([self = shared_from_this()](Waiter done) mutable {
        asio::post(self->stateQueue_,
                   [self, done = std::move(done)]() mutable { self->closeOnQueue(std::move(done)); });
    });
    co_return co_await std::move(op);
}

// Lets queued audio play out before it completes, and finishes at once when nothing is queued.
// After an abort it reports the duration without an error, after a failure the stored error.
void PcmStreamPlayer::closeOnQueue(Waiter done)
{
    if (terminalError_)
        return done(err(*terminalError_), 0);
    if (aborted_)
        return done(nullptr, durationMs());
    closing_ = true;
    if (queuedFrames_ != 0) {
        // Parked before the start attempt, so that a failing engine start answers this caller
        // through fail().
        closeWaiters_.push_back(std::move(done));
        // With closing_ now set, the gate is asked again for a stream that was still collecting
        // audio.
        startPlaybackIfReady();
        return;
    }
    finishClose(std::move(done));
}

// May be reached again by a second close(); finished_ then skips the teardown and only the extra
// waiter gets the duration. extra is a caller who never had to wait.
void PcmStreamPlayer::finishClose(std::optional<Waiter> extra)
{
    if (finished_) {
        if (extra)
            (*extra)(nullptr, durationMs());
        return;
    }
    finished_ = true;
    player_->stop();
    engine_->stop();
    removeAudioSessionObservers();
    auto d = durationMs();
    auto writers = std::move(writeWaiters_);
    writeWaiters_.clear();
    for (auto& w : writers)
        w(err(PcmStreamError::closed()), 0);
    auto closers = std::move(closeWaiters_);
    closeWaiters_.clear();
    for (auto& c : closers)
        c(nullptr, d);
    if (extra)
        (*extra)(nullptr, d);
}

awaitable<void> PcmStreamPlayer::abort()
{
    auto op = asyncCompletion([self = shared_from_this()](Resume<> done) mutable {
        // done runs after abortOnQueue(), so a caller who awaited the abort finds the engine
        // stopped, also when an earlier abort did the work.
        asio::post(self->stateQueue_, [self, done = std::move(done)] {
            self->abortOnQueue();
            done(nullptr);
        });
    });
    co_await std::move(op);
}

void PcmStreamPlayer::abortOnQueue()
{
    // Tests aborted_ and not finished_, so a stream that was closed or failed can still be marked
    // as aborted.
    if (aborted_)
        return;
    logger_.info("PCM_PLAYBACK abort writtenFrames=" + std::to_string(writtenFrames_) +
                 " playedFrames=" + std::to_string(playedFrames_) + " queuedFrames=" + std::to_string(queuedFrames_));
    aborted_ = true;
    finished_ = true;
    player_->stop();
    engine_->stop();
    heldBuffers_.clear();
    queuedFrames_ = 0;
    auto error = abandoned_ ? PcmStreamError::notOpen(streamId_) : PcmStreamError::closed();
    auto writers = std::move(writeWaiters_);
    writeWaiters_.clear();
    for (auto& w : writers)
        w(err(error), 0);
    auto closers = std::move(closeWaiters_);
    closeWaiters_.clear();
    // An abort is no error for someone waiting on close(), who gets the duration, while waiting
    // writers get an error.
    for (auto& c : closers)
        c(nullptr, durationMs());
    removeAudioSessionObservers();
}

// Ends the stream for good. The first error is kept and returned by later writes and closes;
// unlike in an abort, callers waiting on close() receive it too.
void PcmStreamPlayer::fail(const PcmStreamError& error)
{
    if (terminalError_ || aborted_)
        return;
    terminalError_ = error;
    finished_ = true;
    player_->stop();
    engine_->stop();
    heldBuffers_.clear();
    queuedFrames_ = 0;
    auto writers = std::move(writeWaiters_);
    writeWaiters_.clear();
    for (auto& w : writers)
        w(err(error), 0);
    auto closers = std::move(closeWaiters_);
    closeWaiters_.clear();
    for (auto& c : closers)
        c(err(error), 0);
    removeAudioSessionObservers();
}

// Ends a stream that was opened but has not accepted a chunk, and tells the registry through the
// handler. True means the stream is gone and the caller should do nothing more with it.
bool PcmStreamPlayer::abandonIfUnwritten(std::string_view reason)
{
    if (writtenFrames_ != 0 || aborted_ || finished_)
        return false;
    logger_.info("PCM_PLAYBACK abandon_unwritten reason=" + std::string(reason));
    // Set before abortOnQueue(), which picks its error by this flag.
    abandoned_ = true;
    abortOnQueue();
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerMutex_);
        // Swapped for null so that it runs at most once, and called after the mutex is released
        // because it takes the registry's lock.
        handler = std::exchange(onAbandoned_, nullptr);
    }
    if (handler)
        handler();
    return true;
}

// Each callback holds the player weakly and moves its work to the strand, so a notification
// neither extends the player's life nor touches its state from another thread.
void PcmStreamPlayer::installAudioSessionObservers()
{
    auto& center = backend_->notifications();
    std::weak_ptr<PcmStreamPlayer> weak = shared_from_this();
    auto queue = stateQueue_;
    observers_.push_back(
        center.subscribe(AudioNotification::Kind::interruption, [weak, queue](const AudioNotification& n) {
            if (weak.expired())
                return;
            asio::post(queue, [weak, n] {
                if (auto self = weak.lock())
                    self->handleInterruption(n);
            });
        }));
    std::weak_ptr<AudioBackend> backend = backend_;
    observers_.push_back(
        center.subscribe(AudioNotification::Kind::routeChange, [weak, queue, backend](const AudioNotification& n) {
            auto b = backend.lock();
            // The route is read here, when the notification arrives, and not later on the strand,
            // where it might have changed again. Without a backend the outputs count as changed.
            bool changed = b ? outputsChanged(n, b->session().currentRoute()) : true;
            if (weak.expired())
                return;
            asio::post(queue, [weak, changed] {
                if (auto self = weak.lock())
                    self->routeChanged(changed);
            });
        }));
    observers_.push_back(
        center.subscribe(AudioNotification::Kind::mediaServicesReset, [weak, queue](const AudioNotification&) {
            if (weak.expired())
                return;
            asio::post(queue, [weak] {
                // Nothing is rebuilt here: the stream fails, and the caller has to open a new one.
                if (auto self = weak.lock())
                    self->fail(PcmStreamError::native("iOS audio services reset; reopen the PCM stream"));
            });
        }));
}

void PcmStreamPlayer::handleInterruption(const AudioNotification& n)
{
    if (!n.interruptionType)
        return;
    // An unwritten stream has nothing to resume, so it is given up on either kind of interruption.
    if (abandonIfUnwritten("interruption"))
        return;
    // Pausing keeps the scheduled buffers and the counters, so playback can go on from the same
    // place.
    if (*n.interruptionType == AudioNotification::interruptionBegan)
        player_->pause();
    else if (*n.interruptionType == AudioNotification::interruptionEnded && !aborted_ && !finished_)
        resumePlaybackIfNeeded();
}

void PcmStreamPlayer::routeChanged(bool changed)
{
    // A notification with unchanged outputs does not end an unwritten stream, but still leads to
    // the delayed resume below.
    if (changed && abandonIfUnwritten("route_change"))
        return;
    // Held strongly for the 100 ms, as a route settles before the engine can restart.
    auto timer = std::make_shared<Timer>(stateQueue_);
    timer->expires_after(std::chrono::milliseconds(100));
    // The handler owns the timer as well, since destroying a timer cancels its wait. If the stream
    // ends within the 100 ms, resumePlaybackIfNeeded() sees finished_ and returns.
    timer->async_wait([self = shared_from_this(), timer](const boost::system::error_code& ec) {
        if (!ec)
            self->resumePlaybackIfNeeded();
    });
}

bool PcmStreamPlayer::outputsChanged(const AudioNotification& n, const AudioRoute& current)
{
    // With no earlier route to compare, a change is assumed.
    if (!n.previousRoute)
        return true;
    auto signature = [](const AudioRoute& r) {
        std::vector<std::string> s;
        for (auto& p : r.outputs)
            s.push_back(p.portType + "#" + p.uid);
        return s;
    };
    // Compares the type and uid of the ports in order, so the same ports listed in another order
    // count as a change.
    return signature(*n.previousRoute) != signature(current);
}

} // namespace vorlen
