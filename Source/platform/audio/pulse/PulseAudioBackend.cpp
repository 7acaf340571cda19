/*
 * Implements the audio backend on PulseAudio's threaded main loop. connect() brings up the loop
 * and the context and starts a notifier thread, which turns server events into route-change and
 * loss notifications. Engines and player nodes share the connection state and wait under the
 * loop's lock for callbacks to signal them. Playback goes from a node's queue into its stream and
 * on to a list awaiting completion; capture goes from the stream through a queue to a separate tap
 * thread.
 */
#include "vorlen/platform/audio/pulse/PulseAudioBackend.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace vorlen {
namespace {

// Holds the loop's lock for a scope. Callbacks on the loop's own thread run with that lock already
// held and must not take it again.
struct PaLock {
    explicit PaLock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~PaLock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
};

// What is kept of a sink or source after its info callback returns, since the server's structures
// last just for that call. `name` is the server's identifier and becomes the port's uid; `monitor`
// marks a source that records what a sink plays.
struct Device {
    std::string name;
    std::string description;
    bool bluetooth = false;
    bool monitor = false;
    std::uint32_t rate = 48000;
    std::uint32_t channels = 1;
};

} // namespace

// The connection state shared by the backend, its engines and their nodes. Loop callbacks take
// notifyMutex while the loop is locked, so code holding notifyMutex must release it before it
// locks the loop, or the two threads could wait for each other.
struct PulseAudioBackend::Impl : std::enable_shared_from_this<PulseAudioBackend::Impl> {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    AudioNotificationCenter center;

    // Guards the category, mode, options and preferred input below. It is not held while the
    // server is being asked something.
    std::mutex sessionMutex;
    AudioCategory category = AudioCategory::soloAmbient;
    AudioMode mode = AudioMode::standard;
    std::uint32_t options = 0;
    std::optional<AudioPort> preferred;

    // Route changes are worked out on a thread of our own: the server's thread
    // must not wait for the server.
    std::thread notifier;
    // Guards the pending, told and quitting flags, which pass between the loop's thread, the
    // notifier and the destructor.
    std::mutex notifyMutex;
    std::condition_variable notifyCv;
    bool changePending = false;
    bool quitting = false;
    // Set once the context was ready, under the loop's lock; its leaving that state is the server's loss, told once.
    bool ready = false;
    bool lostPending = false;
    bool lostTold = false;
    // The state last compared against. It is filled before the notifier starts and afterwards
    // touched by that thread alone, so it needs no lock.
    AudioRoute lastRoute;
    std::size_t lastDeviceCount = 0;

    ~Impl()
    {
        {
            // The notifier has to end first because it uses the loop and the context. Stopping the
            // loop then ends the callbacks, so the context can be taken down without the lock, and
            // the loop is freed last. The null and joinable checks let a connection that failed
            // halfway be cleaned up the same way.
            std::lock_guard l(notifyMutex);
            quitting = true;
        }
        notifyCv.notify_all();
        if (notifier.joinable())
            notifier.join();
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (context) {
            // Our own disconnect is no loss of the server.
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    // Call with the loop locked, once: the wait gives the lock up so that the callback can run.
    // The signal is shared by everyone waiting on the loop, so the operation's state is checked
    // again after each wake-up. A null operation returns at once and leaves the caller's result
    // empty.
    void waitFor(pa_operation* op)
    {
        if (!op)
            return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
    }

    // Names of the default sink and source, in that order; both are empty when the server gives no
    // answer.
    std::pair<std::string, std::string> defaults()
    {
        struct Out {
            Impl* self;
            std::string sink, source;
        } out{this, {}, {}};
        PaLock lock(loop);
        // The callback writes to `out` on this stack, which holds because waitFor does not return
        // while the operation is running.
        waitFor(pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* i, void* u) {
                auto* o = static_cast<Out*>(u);
                if (i) {
                    o->sink = i->default_sink_name ? i->default_sink_name : "";
                    o->source = i->default_source_name ? i->default_source_name : "";
                }
                pa_threaded_mainloop_signal(o->self->loop, 0);
            },
            &out));
        return {out.sink, out.source};
    }

    static bool isBluetooth(pa_proplist* p)
    {
        // The property may be missing; such a device counts as not Bluetooth.
        const char* bus = pa_proplist_gets(p, PA_PROP_DEVICE_BUS);
        return bus && std::strcmp(bus, "bluetooth") == 0;
    }

    // Lists the sinks or the sources, monitors included, by collecting one callback per device.
    std::vector<Device> devices(bool sinks)
    {
        struct Out {
            Impl* self;
            std::vector<Device> list;
        } out{this, {}};
        PaLock lock(loop);
        if (sinks) {
            waitFor(pa_context_get_sink_info_list(
                context,
                [](pa_context*, const pa_sink_info* i, int eol, void* u) {
                    auto* o = static_cast<Out*>(u);
                    // The closing call has a nonzero eol and no device, so this test must come
                    // before `i` is read. It also reports an error, in which case the list holds
                    // what had arrived by then.
                    if (eol)
                        return pa_threaded_mainloop_signal(o->self->loop, 0);
                    o->list.push_back({i->name, i->description ? i->description : i->name, isBluetooth(i->proplist),
                                       false, i->sample_spec.rate, i->sample_spec.channels});
                },
                &out));
        } else {
            waitFor(pa_context_get_source_info_list(
                context,
                [](pa_context*, const pa_source_info* i, int eol, void* u) {
                    auto* o = static_cast<Out*>(u);
                    if (eol)
                        return pa_threaded_mainloop_signal(o->self->loop, 0);
                    // A source with a valid monitor_of_sink index is that sink's monitor and not a
                    // microphone.
                    o->list.push_back({i->name, i->description ? i->description : i->name, isBluetooth(i->proplist),
                                       i->monitor_of_sink != PA_INVALID_INDEX, i->sample_spec.rate,
                                       i->sample_spec.channels});
                },
                &out));
        }
        return out.list;
    }

    static AudioPort outputPort(const Device& d)
    {
        return {std::string(d.bluetooth ? AudioPortType::bluetoothA2DP : AudioPortType::builtInSpeaker), d.description,
                d.name};
    }
    static AudioPort inputPort(const Device& d)
    {
        return {std::string(d.bluetooth ? AudioPortType::bluetoothHFP : AudioPortType::builtInMic), d.description,
                d.name};
    }

    // Reduces the route to the server's default sink and source. When the default source is a
    // monitor, the route has no input.
    AudioRoute route()
    {
        auto [sink, source] = defaults();
        AudioRoute r;
        for (auto& d : devices(true))
            if (d.name == sink)
                r.outputs.push_back(outputPort(d));
        for (auto& d : devices(false))
            if (d.name == source && !d.monitor)
                r.inputs.push_back(inputPort(d));
        return r;
    }

    std::vector<AudioPort> inputs()
    {
        std::vector<AudioPort> out;
        for (auto& d : devices(false))
            if (!d.monitor)
                out.push_back(inputPort(d));
        return out;
    }

    // Chooses the source to record from: the preferred input if one is set, otherwise the server's
    // default. If that one is gone or is a monitor, the first real source is taken, and with no
    // real source the result is empty.
    std::optional<Device> recordDevice()
    {
        std::string wanted;
        {
            // Copied out under a short lock, because the queries below wait for the server.
            std::lock_guard l(sessionMutex);
            if (preferred)
                wanted = preferred->uid;
        }
        if (wanted.empty())
            wanted = defaults().second;
        for (auto& d : devices(false))
            if (d.name == wanted && !d.monitor)
                return d;
        for (auto& d : devices(false))
            if (!d.monitor)
                return d;
        return std::nullopt;
    }

    // True when another client has a stream that is not corked. Our own streams are told apart by
    // the context's index, and a paused stream does not count.
    bool otherAudioPlaying()
    {
        struct Out {
            Impl* self;
            std::uint32_t own;
            bool playing = false;
        } out{this, 0};
        PaLock lock(loop);
        out.own = pa_context_get_index(context);
        waitFor(pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* i, int eol, void* u) {
                auto* o = static_cast<Out*>(u);
                if (eol)
                    return pa_threaded_mainloop_signal(o->self->loop, 0);
                if (i->client != o->own && !i->corked)
                    o->playing = true;
            },
            &out));
        return out.playing;
    }

    // Records the current route and starts the notifier, then subscribes to server events. The
    // context must be ready and the loop unlocked, since route() and devices() lock the loop and
    // wait.
    void watchRoutes()
    {
        lastRoute = route();
        lastDeviceCount = devices(true).size() + devices(false).size();
        notifier = std::thread([self = this] {
            while (true) {
                {
                    std::unique_lock l(self->notifyMutex);
                    // lostPending stays set for good, so it is paired with lostTold here; alone it
                    // would keep the predicate true and the thread spinning.
                    self->notifyCv.wait(l, [&] {
                        return self->changePending || (self->lostPending && !self->lostTold) || self->quitting;
                    });
                    if (self->quitting)
                        return;
                    // Cleared before the server is asked, so a change that arrives during the
                    // queries sets it again and brings another round. Several events before a
                    // round merge into one.
                    self->changePending = false;
                    if (self->lostPending) {
                        // Nothing more to learn from a server that went away.
                        if (self->lostTold)
                            continue;
                        self->lostTold = true;
                        // Released before posting, as a subscriber may call mediaServicesLost(),
                        // which takes the same mutex.
                        l.unlock();
                        AudioNotification lost;
                        lost.kind = AudioNotification::Kind::mediaServicesLost;
                        self->center.post(lost);
                        continue;
                    }
                }
                auto now = self->route();
                // Monitors count too, so a new sink that brings a monitor source raises the count
                // by two. That does not matter below, where just the direction of the change is
                // used.
                auto count = self->devices(true).size() + self->devices(false).size();
                // The server also sends events for things such as volume changes; these leave both
                // values equal and are not passed on.
                if (now == self->lastRoute && count == self->lastDeviceCount)
                    continue;
                AudioNotification n;
                n.kind = AudioNotification::Kind::routeChange;
                // From 3 devices to 5 the reason is 1, from 5 to 3 it is 2, and a different route
                // with an unchanged count gives 8.
                n.routeChangeReason = count > self->lastDeviceCount ? 1 : count < self->lastDeviceCount ? 2 : 8;
                n.previousRoute = self->lastRoute;
                self->lastRoute = now;
                self->lastDeviceCount = count;
                self->center.post(n);
            }
        });
        PaLock lock(loop);
        // The callback just sets a flag and wakes the notifier. It runs on the loop's thread,
        // where waiting for a query would block the very thread that delivers the answer.
        pa_context_set_subscribe_callback(
            context,
            [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* u) {
                auto* self = static_cast<Impl*>(u);
                {
                    std::lock_guard l(self->notifyMutex);
                    self->changePending = true;
                }
                self->notifyCv.notify_one();
            },
            this);
        pa_operation* op = pa_context_subscribe(context,
                                                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                                    PA_SUBSCRIPTION_MASK_SINK |
                                                                                    PA_SUBSCRIPTION_MASK_SOURCE),
                                                nullptr, nullptr);
        // Drops our reference without waiting for the result; the subscription request goes on by
        // itself.
        if (op)
            pa_operation_unref(op);
    }
};

namespace {

// The session as seen through the server. Category, mode and options are stored and handed back,
// with the category also deciding which inputs are listed. Activation and the speaker override do
// nothing, and permission and application state are fixed answers.
class PulseSession : public AudioSession {
public:
    explicit PulseSession(PulseAudioBackend::Impl& impl) : impl_(impl) {}

    AudioCategory category() const override
    {
        std::lock_guard l(impl_.sessionMutex);
        return impl_.category;
    }
    AudioMode mode() const override
    {
        std::lock_guard l(impl_.sessionMutex);
        return impl_.mode;
    }
    std::uint32_t categoryOptions() const override
    {
        std::lock_guard l(impl_.sessionMutex);
        return impl_.options;
    }
    void setCategory(AudioCategory c, AudioMode m, std::uint32_t o) override
    {
        std::lock_guard l(impl_.sessionMutex);
        impl_.category = c;
        impl_.mode = m;
        impl_.options = o;
    }
    void setActive(bool, bool) override {}
    AudioRoute currentRoute() const override { return impl_.route(); }
    std::optional<std::vector<AudioPort>> availableInputs() const override
    {
        // Asked for before category() takes sessionMutex, so the mutex is not held while the
        // server answers.
        auto all = impl_.inputs();
        std::vector<AudioPort> out;
        for (auto& p : all)
            if (p.portType != AudioPortType::bluetoothHFP || categoryCanRecord(category()))
                out.push_back(p);
        return out;
    }
    std::optional<AudioPort> preferredInput() const override
    {
        std::lock_guard l(impl_.sessionMutex);
        return impl_.preferred;
    }
    void setPreferredInput(const std::optional<AudioPort>& port) override
    {
        std::lock_guard l(impl_.sessionMutex);
        // Stored without checking that the device exists. It takes effect when the next input
        // engine is made, as an engine picks its device in its constructor.
        impl_.preferred = port;
    }
    void overrideOutputAudioPort(AudioPortOverride) override {}
    bool recordPermissionGranted() const override { return true; }
    bool isOtherAudioPlaying() const override { return impl_.otherAudioPlaying(); }
    ApplicationState applicationState() const override { return ApplicationState::active; }
    bool isPhoneAppOnMac() const override { return false; }

private:
    PulseAudioBackend::Impl& impl_;
};

std::string paError(pa_context* c)
{
    return pa_strerror(pa_context_errno(c));
}

// Waits, with the loop locked, until the stream is ready; throws when it fails.
void waitReady(PulseAudioBackend::Impl& impl, pa_stream* s)
{
    while (true) {
        auto st = pa_stream_get_state(s);
        if (st == PA_STREAM_READY)
            return;
        if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
            throw AudioError("PulseAudio stream failed: " + paError(impl.context));
        // Relies on the stream's state callback to signal the loop, so that callback has to be set
        // before the stream is connected.
        pa_threaded_mainloop_wait(impl.loop);
    }
}

// Plays scheduled buffers through one mono stream. A buffer waits in queue_ until its samples are
// written, then in written_ until the server has played them. The stream and both queues are
// shared with callbacks on the loop's thread and are used with the loop locked.
class PulsePlayerNode : public AudioPlayerNode {
public:
    PulsePlayerNode(std::shared_ptr<PulseAudioBackend::Impl> impl, AudioFormat format)
        : impl_(std::move(impl)), format_(format)
    {
    }
    ~PulsePlayerNode() override { close(); }

    void open()
    {
        PaLock lock(impl_->loop);
        // The engine opens its nodes on every start, so a node that already has a stream keeps it.
        if (stream_)
            return;
        // One channel whatever the node's format says: fill() reads just channel 0.
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format_.sampleRate), 1};
        stream_ = pa_stream_new(impl_->context, "vorlen-pcm", &spec, nullptr);
        if (!stream_)
            throw AudioError("PulseAudio stream failed: " + paError(impl_->context));
        pa_stream_set_state_callback(
            stream_,
            [](pa_stream*, void* u) { pa_threaded_mainloop_signal(static_cast<PulsePlayerNode*>(u)->impl_->loop, 0); },
            this);
        pa_stream_set_write_callback(
            stream_, [](pa_stream*, std::size_t n, void* u) { static_cast<PulsePlayerNode*>(u)->fill(n); }, this);
        pa_stream_set_latency_update_callback(
            stream_, [](pa_stream*, void* u) { static_cast<PulsePlayerNode*>(u)->reportPlayed(); }, this);
        // The stream starts corked, so nothing sounds until applyCork() releases it. The timing
        // flags keep the playback clock current and interpolated, which reportPlayed() reads.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // Asks for 50 ms of buffered audio: at 48000 Hz that is 2400 samples or 9600 bytes. The
        // fields set to -1 leave the choice to the server.
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(50000, &spec));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
            throw AudioError("PulseAudio playback failed: " + paError(impl_->context));
        waitReady(*impl_, stream_);
    }

    void engineRunning(bool running)
    {
        PaLock lock(impl_->loop);
        engineRunning_ = running;
        applyCork();
    }

    void schedule(std::shared_ptr<const AudioPcmBuffer> buffer, std::function<void()> onPlayed) override
    {
        // A null buffer is ignored and its completion is dropped with it.
        if (!buffer)
            return;
        PaLock lock(impl_->loop);
        queue_.push_back({std::move(buffer), std::move(onPlayed), 0, 0});
        // Writes at once when the stream has room. A write request that found the queue empty is
        // not repeated for the same space, so waiting for the next callback could leave the new
        // buffer unplayed.
        if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
            auto writable = pa_stream_writable_size(stream_);
            // -1 is the library's error value here, not a size.
            if (writable > 0 && writable != static_cast<std::size_t>(-1))
                fill(writable);
        }
    }
    void play() override
    {
        PaLock lock(impl_->loop);
        playing_ = true;
        applyCork();
    }
    void pause() override
    {
        PaLock lock(impl_->loop);
        playing_ = false;
        applyCork();
    }
    void stop() override
    {
        PaLock lock(impl_->loop);
        playing_ = false;
        // Clearing both lists drops the completions as well, for buffers still queued and for
        // those written but not yet played out.
        queue_.clear();
        written_.clear();
        applyCork();
        if (stream_)
            if (auto* op = pa_stream_flush(stream_, nullptr, nullptr))
                pa_operation_unref(op);
    }
    bool isPlaying() const override { return playing_; }
    void setVolume(float v) override { volume_ = v; }
    float volume() const override { return volume_; }

private:
    struct Item {
        std::shared_ptr<const AudioPcmBuffer> buffer;
        std::function<void()> onPlayed;
        // Frames of the buffer already copied into the stream.
        std::uint32_t offset;
        // Stream position, in bytes, just after the buffer's last sample. It is set once the whole
        // buffer has been written.
        std::uint64_t endByte;
    };

    void close()
    {
        PaLock lock(impl_->loop);
        if (!stream_)
            return;
        // The callbacks hold a bare pointer to this node, so they are removed before the
        // disconnect, which itself changes the stream's state.
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // Lets the stream run when both the node is playing and its engine is running. A play() before
    // the engine starts is just remembered, and the engine's start applies it.
    void applyCork()
    {
        if (!stream_)
            return;
        if (auto* op = pa_stream_cork(stream_, (playing_ && engineRunning_) ? 0 : 1, nullptr, nullptr))
            pa_operation_unref(op);
    }

    // On the server's thread, with the loop locked.
    void fill(std::size_t bytes)
    {
        std::vector<float> out;
        while (!queue_.empty() && out.size() * sizeof(float) < bytes) {
            auto& item = queue_.front();
            const float* f = item.buffer->floatChannel(0);
            auto left = item.buffer->frameLength() - item.offset;
            // Rounds down to whole samples: 10 bytes leave room for two.
            auto room = (bytes - out.size() * sizeof(float)) / sizeof(float);
            auto n = std::min<std::size_t>(left, room);
            // The volume is applied while copying, so a change is heard from the next samples
            // written, not in those the server already has.
            for (std::size_t i = 0; i < n; ++i)
                out.push_back(f[item.offset + i] * volume_);
            item.offset += static_cast<std::uint32_t>(n);
            if (item.offset == item.buffer->frameLength()) {
                // For a request of 9600 bytes, with buffers of 1000 and 2000 frames queued on a
                // fresh stream, the first ends at byte 4000 and moves to written_. The second
                // gives 1400 frames and stays in front with that offset.
                item.endByte = writtenBytes_ + out.size() * sizeof(float);
                written_.push_back(std::move(item));
                queue_.pop_front();
            } else {
                // A buffer that was not finished means the room is used up.
                break;
            }
        }
        if (!out.empty()) {
            pa_stream_write(stream_, out.data(), out.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
            writtenBytes_ += out.size() * sizeof(float);
        }
        reportPlayed();
    }

    // Completions for buffers whose last sample the server has played.
    void reportPlayed()
    {
        if (!stream_)
            return;
        pa_usec_t usec = 0;
        // Fails while the stream has no timing information yet; the completions then wait for a
        // later call.
        if (pa_stream_get_time(stream_, &usec) < 0)
            return;
        // The clock is turned into whole samples before bytes: 500000 microseconds at 48000 Hz are
        // 24000 samples, so 96000 bytes.
        auto played = static_cast<std::uint64_t>(static_cast<double>(usec) * format_.sampleRate / 1e6) * sizeof(float);
        // A drained stream's clock stops short of its end by the sink's latency: once the server has read all that
        // was written, the rest is only that latency away, and a buffer's end would otherwise never be reached.
        const auto* timing = pa_stream_get_timing_info(stream_);
        if (timing && !timing->read_index_corrupt && timing->read_index >= static_cast<std::int64_t>(writtenBytes_))
            played = std::max<std::uint64_t>(played, writtenBytes_);
        // Buffers are written in order, so their end positions rise and the first one not yet
        // reached ends the loop. Each item leaves the list before its completion runs, so no
        // reference into written_ is held during the call.
        while (!written_.empty() && written_.front().endByte <= played) {
            auto done = std::move(written_.front());
            written_.pop_front();
            if (done.onPlayed)
                done.onPlayed();
        }
    }

    std::shared_ptr<PulseAudioBackend::Impl> impl_;
    AudioFormat format_;
    pa_stream* stream_ = nullptr;
    std::deque<Item> queue_;
    std::deque<Item> written_;
    // Counts from the node's creation and is not set back by stop().
    std::uint64_t writtenBytes_ = 0;
    bool playing_ = false;
    bool engineRunning_ = false;
    float volume_ = 1.0f;
};

// Starts and stops its player nodes together. It shares their ownership with the callers of
// attachPlayer(), so a node stays attached even if the caller lets go of it.
class PulseOutputEngine : public AudioOutputEngine {
public:
    explicit PulseOutputEngine(std::shared_ptr<PulseAudioBackend::Impl> impl) : impl_(std::move(impl)) {}
    ~PulseOutputEngine() override { nodes_.clear(); }

    std::shared_ptr<AudioPlayerNode> attachPlayer(const AudioFormat& format) override
    {
        // The node has no stream yet; start() opens it. Buffers scheduled before that wait in its
        // queue.
        auto node = std::make_shared<PulsePlayerNode>(impl_, format);
        nodes_.push_back(node);
        return node;
    }
    void prepare() override {}
    void start() override
    {
        // Opens the streams before uncorking one, so a failure throws before the engine counts as
        // running.
        for (auto& n : nodes_)
            n->open();
        running_ = true;
        for (auto& n : nodes_)
            n->engineRunning(true);
    }
    // Just corks the streams. They stay open with their queues, and the next start() goes on from
    // there.
    void stop() override
    {
        running_ = false;
        for (auto& n : nodes_)
            n->engineRunning(false);
    }
    bool isRunning() const override { return running_; }

private:
    std::shared_ptr<PulseAudioBackend::Impl> impl_;
    std::vector<std::shared_ptr<PulsePlayerNode>> nodes_;
    bool running_ = false;
};

// Blocks recorded on the server's thread wait here for the tap thread.
struct TapQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<AudioPcmBuffer>> blocks;
    // Shared so that the tap thread can hold on to the function during a call while removeTap()
    // lets go of it here.
    std::shared_ptr<AudioInputEngine::Tap> tap;
    bool quit = false;
};

// Records from one source, chosen when the engine is made. read() runs on the loop's thread and
// cuts the samples into blocks, and a tap thread of its own hands them to the tap, so a slow tap
// does not hold up the loop.
class PulseInputEngine : public AudioInputEngine {
public:
    explicit PulseInputEngine(std::shared_ptr<PulseAudioBackend::Impl> impl)
        : impl_(std::move(impl)), queue_(std::make_shared<TapQueue>())
    {
        // Without a source the default format stays in place, inputNodeInputCount() gives 0 and
        // start() throws.
        device_ = impl_->recordDevice();
        if (device_)
            format_ = {AudioSampleFormat::float32, static_cast<double>(device_->rate), device_->channels, false};
    }
    ~PulseInputEngine() override
    {
        // Removes the stream and its callbacks first, so no further block is queued and no
        // callback reaches this object after it is gone.
        stop();
        {
            std::lock_guard l(queue_->mutex);
            queue_->quit = true;
            queue_->tap.reset();
        }
        queue_->cv.notify_all();
        // Never joined: the tap thread may be waiting for the thread destroying us.
        if (tapThread_.joinable())
            tapThread_.detach();
    }

    bool inputNodeAttached() const override { return pa_context_get_state(impl_->context) == PA_CONTEXT_READY; }
    std::uint32_t inputNodeInputCount() const override { return device_ ? 1 : 0; }
    AudioFormat inputFormat() const override { return format_; }

    void installTap(std::uint32_t blockFrames, Tap tap) override
    {
        std::lock_guard l(queue_->mutex);
        // 0 means the default of 1024 frames.
        blockFrames_ = blockFrames ? blockFrames : 1024;
        queue_->tap = std::make_shared<Tap>(std::move(tap));
    }
    void removeTap() override
    {
        std::lock_guard l(queue_->mutex);
        // Recording goes on without a tap: blocks are still queued, and the tap thread discards
        // them.
        queue_->tap.reset();
    }
    bool hasTap() const override
    {
        std::lock_guard l(queue_->mutex);
        return queue_->tap != nullptr;
    }

    void start() override
    {
        if (!device_)
            throw AudioError("no PulseAudio source to record from");
        {
            PaLock lock(impl_->loop);
            if (!stream_) {
                // Uses the source's own rate and channel count, so that the samples match the
                // format reported by inputFormat().
                pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, device_->rate, static_cast<std::uint8_t>(device_->channels)};
                stream_ = pa_stream_new(impl_->context, "vorlen-mic", &spec, nullptr);
                if (!stream_)
                    throw AudioError("PulseAudio stream failed: " + paError(impl_->context));
                pa_stream_set_state_callback(
                    stream_,
                    [](pa_stream*, void* u) {
                        pa_threaded_mainloop_signal(static_cast<PulseInputEngine*>(u)->impl_->loop, 0);
                    },
                    this);
                pa_stream_set_read_callback(
                    stream_, [](pa_stream*, std::size_t, void* u) { static_cast<PulseInputEngine*>(u)->read(); }, this);
                if (pa_stream_connect_record(stream_, device_->name.c_str(), nullptr, PA_STREAM_ADJUST_LATENCY) < 0)
                    throw AudioError("PulseAudio record failed: " + paError(impl_->context));
                waitReady(*impl_, stream_);
            }
        }
        // The thread outlives stop() and is used again by a later start(). It captures the queue
        // and not `this`, because the destructor detaches it and it may run on after the engine is
        // gone.
        if (!tapThread_.joinable())
            tapThread_ = std::thread([q = queue_] {
                while (true) {
                    std::shared_ptr<AudioPcmBuffer> block;
                    std::shared_ptr<Tap> tap;
                    {
                        std::unique_lock l(q->mutex);
                        q->cv.wait(l, [&] { return q->quit || !q->blocks.empty(); });
                        // Tested before a block is taken, so blocks still queued at the end are
                        // not delivered.
                        if (q->quit)
                            return;
                        block = std::move(q->blocks.front());
                        q->blocks.pop_front();
                        tap = q->tap;
                    }
                    // Called with the mutex released, so the tap itself may call removeTap() or
                    // installTap().
                    if (tap)
                        (*tap)(*block);
                }
            });
        running_ = true;
    }

    void stop() override
    {
        running_ = false;
        PaLock lock(impl_->loop);
        if (!stream_)
            return;
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        // Drops the unfinished block, which would otherwise be joined to the start of the next
        // recording.
        pending_.clear();
    }
    bool isRunning() const override { return running_; }

private:
    // On the server's thread, with the loop locked: cut whole blocks and queue them.
    void read()
    {
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (pa_stream_readable_size(stream_) > 0) {
            if (pa_stream_peek(stream_, &data, &bytes) < 0)
                return;
            // Zero bytes means the buffer is empty, and then there is no fragment to drop.
            if (bytes == 0)
                break;
            // Null data with a nonzero size is a gap in the recording. It is dropped below and
            // adds no samples.
            if (data) {
                auto* f = static_cast<const float*>(data);
                pending_.insert(pending_.end(), f, f + bytes / sizeof(float));
            }
            pa_stream_drop(stream_);
        }
        auto channels = format_.channels;
        // Counts samples over all channels: 1024 stereo frames make 2048. With 5000 samples
        // pending, two blocks are cut and 904 stay for the next call.
        std::size_t blockSamples = static_cast<std::size_t>(blockFrames_) * channels;
        while (pending_.size() >= blockSamples) {
            auto block = AudioPcmBuffer::create(format_, blockFrames_);
            for (std::uint32_t i = 0; i < blockFrames_; ++i)
                for (std::uint32_t c = 0; c < channels; ++c)
                    block->floatChannel(c)[i] = pending_[i * channels + c];
            block->setFrameLength(blockFrames_);
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(blockSamples));
            {
                std::lock_guard l(queue_->mutex);
                queue_->blocks.push_back(std::move(block));
            }
            queue_->cv.notify_one();
        }
    }

    std::shared_ptr<PulseAudioBackend::Impl> impl_;
    std::shared_ptr<TapQueue> queue_;
    std::optional<Device> device_;
    AudioFormat format_{AudioSampleFormat::float32, 48000, 1, false};
    pa_stream* stream_ = nullptr;
    std::uint32_t blockFrames_ = 1024;
    std::vector<float> pending_;
    std::thread tapThread_;
    bool running_ = false;
};

} // namespace

namespace {
// In microseconds, so 2000000. The message in connect() states the same 2 s and has to change with
// it.
constexpr pa_usec_t connectBoundUsec = 2 * PA_USEC_PER_SEC;
} // namespace

// Connects and waits until the context is ready, throwing AudioError on failure or after the time
// limit. No server name means the library's default server. When it throws, the destructor of Impl
// takes down whatever was made so far.
std::shared_ptr<PulseAudioBackend> PulseAudioBackend::connect(std::optional<std::string> server,
                                                              std::string applicationName)
{
    auto impl = std::make_shared<Impl>();
    impl->loop = pa_threaded_mainloop_new();
    if (!impl->loop)
        throw AudioError("cannot create the PulseAudio main loop");
    impl->context = pa_context_new(pa_threaded_mainloop_get_api(impl->loop), applicationName.c_str());
    // On the server's thread, with the loop locked: the loss is told from the notifier thread, where a subscriber may
    // ask the server's state.
    pa_context_set_state_callback(
        impl->context,
        [](pa_context* c, void* u) {
            auto* self = static_cast<Impl*>(u);
            // A failure before `ready` is set belongs to connect(), which throws for it, and is
            // not told as a loss.
            if (self->ready && !PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) {
                {
                    std::lock_guard l(self->notifyMutex);
                    self->lostPending = true;
                }
                self->notifyCv.notify_one();
            }
            // Wakes connect() during start-up, and later those waiting in waitFor() or waitReady()
            // when the context changes state.
            pa_threaded_mainloop_signal(self->loop, 0);
        },
        impl.get());
    if (pa_context_connect(impl->context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        throw AudioError("cannot connect to PulseAudio: " + paError(impl->context));
    if (pa_threaded_mainloop_start(impl->loop) < 0)
        throw AudioError("cannot start the PulseAudio main loop");
    {
        PaLock lock(impl->loop);
        // A server that takes the connection and never answers ends the wait too.
        struct Bound {
            pa_threaded_mainloop* loop;
            bool passed = false;
        } bound{impl->loop};
        auto* api = pa_threaded_mainloop_get_api(impl->loop);
        timeval at{};
        pa_timeval_add(pa_gettimeofday(&at), connectBoundUsec);
        // The timer points at `bound` on this stack, so both ways out of the loop below free it
        // while the loop is still locked.
        auto* timer = api->time_new(
            api, &at,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* u) {
                auto* b = static_cast<Bound*>(u);
                b->passed = true;
                pa_threaded_mainloop_signal(b->loop, 0);
            },
            &bound);
        while (true) {
            auto st = pa_context_get_state(impl->context);
            if (st == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(st) || bound.passed) {
                api->time_free(timer);
                // The throw leaves this block and so unlocks the loop before Impl's destructor
                // stops it, which must not be done with the lock held.
                throw AudioError(bound.passed ? "PulseAudio did not answer within 2 s"
                                              : "cannot connect to PulseAudio: " + paError(impl->context));
            }
            pa_threaded_mainloop_wait(impl->loop);
        }
        api->time_free(timer);
        // Set while the loop is still locked, so the state callback cannot run between seeing the
        // context ready and this line.
        impl->ready = true;
    }
    // Called with the loop unlocked, as it locks and waits itself. A loss that comes before the
    // notifier runs is still told, since the thread checks lostPending before it first sleeps.
    impl->watchRoutes();
    return std::shared_ptr<PulseAudioBackend>(new PulseAudioBackend(std::move(impl)));
}

PulseAudioBackend::PulseAudioBackend(std::shared_ptr<Impl> impl)
    : impl_(std::move(impl)), session_(std::make_unique<PulseSession>(*impl_))
{
}
PulseAudioBackend::~PulseAudioBackend() = default;

AudioSession& PulseAudioBackend::session()
{
    return *session_;
}

AudioNotificationCenter& PulseAudioBackend::notifications()
{
    return impl_->center;
}

// Set by the context's state callback, which the client library runs before it fails the context's streams.
bool PulseAudioBackend::mediaServicesLost() const
{
    // Needs just notifyMutex and asks the server nothing, so it answers after the connection is
    // gone too.
    std::lock_guard l(impl_->notifyMutex);
    return impl_->lostPending;
}

std::unique_ptr<AudioOutputEngine> PulseAudioBackend::makeOutputEngine()
{
    // The engine shares Impl, so the loop and the context stay up while an engine or one of its
    // nodes exists, even after the backend is released.
    return std::make_unique<PulseOutputEngine>(impl_);
}

std::unique_ptr<AudioInputEngine> PulseAudioBackend::makeInputEngine()
{
    return std::make_unique<PulseInputEngine>(impl_);
}

} // namespace vorlen
