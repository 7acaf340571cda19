/*
 * Plays recorded WAV files through the sound server, describes the current audio outputs, and
 * opens web addresses on a Linux desktop. Routes and player factories hold a SoundServerConnection
 * and ask it for its backend at each use, so they follow a server that appears late or is
 * replaced. A file is read whole, checked and decoded by parseWav, then handed to a player that
 * turns its samples into one float buffer for an output engine. The searching connection retries
 * on a timer and returns to searching when its server is lost. The simulated route wraps another
 * route, replacing what it reports as output but passing the session calls on.
 */
#include "core/MicPlayback.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/audio/AudioBackend.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlen::example {

namespace {

// Port types not listed here, wired ones included, come out as none, which isBluetoothAudioOutput
// treats as not Bluetooth.
BluetoothOutputKind kindOf(const std::string& portType)
{
    if (portType == AudioPortType::bluetoothA2DP || portType == AudioPortType::bluetooth)
        return BluetoothOutputKind::a2dp;
    if (portType == AudioPortType::bluetoothHFP)
        return BluetoothOutputKind::handsFree;
    if (portType == AudioPortType::bluetoothLE)
        return BluetoothOutputKind::lowEnergy;
    return BluetoothOutputKind::none;
}

// Keeps the connection rather than a backend, so one route object goes on working when the server
// behind it is replaced.
class BackendPlaybackRoute : public PlaybackAudioRoute {
public:
    explicit BackendPlaybackRoute(std::shared_ptr<const SoundServerConnection> server) : server_(std::move(server)) {}

    void setPlaybackCategory() override
    {
        session().setCategory(AudioCategory::playback, AudioMode::standard, AudioCategoryOption::duckOthers);
    }
    void activate() override { session().setActive(true, false); }
    void deactivate() noexcept override
    {
        // session() throws when there is no backend, and an exception leaving a noexcept method
        // would end the process, so everything is swallowed here.
        try {
            session().setActive(false, true);
        } catch (...) {
        }
    }
    bool hasOutput() const override { return server_->backend() != nullptr; }
    // Throws through session() when no backend is there; callers that want an empty list instead
    // test hasOutput() first, as SimulatedGlassesRoute does.
    std::vector<AudioOutput> currentOutputs() const override
    {
        std::vector<AudioOutput> out;
        for (const auto& port : session().currentRoute().outputs)
            out.push_back({port.portName, kindOf(port.portType)});
        return out;
    }

private:
    // The local pointer ends with this call, so the returned reference relies on the connection
    // still holding the backend. Use it at once and do not store it.
    AudioSession& session() const
    {
        const auto backend = server_->backend();
        if (!backend)
            throw std::runtime_error("No audio output is available.");
        return backend->session();
    }
    std::shared_ptr<const SoundServerConnection> server_;
};

// Reads a little-endian value: bytes 10 00 00 00 (hex) give 16. The index is not checked, so the
// caller must know that at + 3 lies inside the vector. Each byte is widened before its shift, as
// shifting a promoted int by 24 could run into the sign bit.
std::uint32_t readU32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Low byte first, so 80 3E (hex) gives 0x3E80, which is 16000. The caller checks the bounds here
// too.
std::uint16_t readU16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Plays one file through one output engine of the backend; finishes once its single buffer has played.
class BackendWavPlayer : public WavPlayer {
public:
    BackendWavPlayer(std::shared_ptr<AudioBackend> backend, WavContents contents, WavPlayerCallbacks callbacks)
        : backend_(std::move(backend)), contents_(std::move(contents)), callbacks_(std::move(callbacks))
    {
    }
    // Stopping first marks the playback as done, so a buffer callback that arrives after
    // destruction does not report a finish.
    ~BackendWavPlayer() override { stop(); }

    void prepareToPlay() override
    {
        // play() calls this again, so a player that was prepared beforehand must not build a
        // second engine.
        if (engine_)
            return;
        AudioFormat format{AudioSampleFormat::float32, static_cast<double>(contents_.sampleRate), contents_.channels,
                           false};
        // A frame is one sample per channel: 32000 samples in 2 channels are 16000 frames. The
        // division relies on parseWav refusing a channel count of zero.
        const auto frames = static_cast<std::uint32_t>(contents_.samples.size() / contents_.channels);
        // An empty recording still gets a buffer with room for one frame; its length is then set
        // to 0, so no samples are copied or counted.
        buffer_ = AudioPcmBuffer::create(format, frames == 0 ? 1 : frames);
        if (!buffer_)
            throw std::runtime_error("The recording could not be prepared for playback.");
        buffer_->setFrameLength(frames);
        // Splits the interleaved samples into one plane per channel: with 2 channels, frame 3 of
        // channel 1 comes from index 3 * 2 + 1 = 7. Dividing by 32768 maps -32768 to -1.0 and
        // 16384 to 0.5, and keeps 32767 just below 1.0.
        for (std::uint32_t c = 0; c < contents_.channels; ++c) {
            float* plane = buffer_->floatChannel(c);
            for (std::uint32_t f = 0; f < frames; ++f)
                plane[f] = static_cast<float>(contents_.samples[f * contents_.channels + c]) / 32768.0f;
        }
        engine_ = backend_->makeOutputEngine();
        node_ = engine_->attachPlayer(format);
        engine_->prepare();
    }
    void setCurrentTime(double) override {} // one buffer from the start: only 0 is ever asked for
    // Failures in preparing, starting or scheduling become a false result here, whereas
    // prepareToPlay() called directly lets them through as exceptions.
    bool play() override
    {
        try {
            prepareToPlay();
            engine_->start();
            // The callback captures copies of the flag and the function instead of this, so it can
            // run on another thread after the player is gone without touching freed members.
            auto done = done_;
            auto finished = callbacks_.finished;
            node_->schedule(buffer_, [done, finished] {
                // The exchange lets one side win: if stop() set the flag first, the finish is not
                // reported, and a second call of this callback does nothing.
                if (!done->exchange(true) && finished)
                    finished(true);
            });
            node_->play();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    void stop() override
    {
        // Set before the node is stopped, so a callback that stopping itself sets off already
        // finds the playback done and stays quiet.
        done_->store(true);
        if (node_)
            node_->stop();
        if (engine_)
            engine_->stop();
    }

private:
    std::shared_ptr<AudioBackend> backend_;
    WavContents contents_;
    // This player uses just `finished`; a file that cannot be decoded has already made the factory
    // throw before a player exists.
    WavPlayerCallbacks callbacks_;
    std::unique_ptr<AudioOutputEngine> engine_;
    std::shared_ptr<AudioPlayerNode> node_;
    std::shared_ptr<AudioPcmBuffer> buffer_;
    // Shared with the scheduled callback, which may outlive the player.
    std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
};

class BackendWavPlayerFactory : public WavPlayerFactory {
public:
    explicit BackendWavPlayerFactory(std::shared_ptr<const SoundServerConnection> server) : server_(std::move(server))
    {
    }
    // The player is tied to the backend found now and keeps it alive; a server found later serves
    // players made after that. Errors from parseWav pass straight to the caller.
    std::unique_ptr<WavPlayer> makePlayer(const std::filesystem::path& file, WavPlayerCallbacks callbacks) override
    {
        const auto backend = server_->backend();
        if (!backend)
            throw std::runtime_error("No audio output is available.");
        std::ifstream in(file, std::ios::binary);
        if (!in)
            throw std::runtime_error("The recording file could not be opened.");
        // The whole file is read into memory, so the player does not depend on the file once it is
        // made.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::make_unique<BackendWavPlayer>(backend, parseWav(bytes), std::move(callbacks));
    }

private:
    std::shared_ptr<const SoundServerConnection> server_;
};

// A server known to be gone is none, though the main loop has yet to hear of its loss.
std::shared_ptr<AudioBackend> answering(const std::shared_ptr<AudioBackend>& backend)
{
    return backend && !backend->mediaServicesLost() ? backend : nullptr;
}

// Holds one given backend and does not search for another: once that one reports its loss,
// backend() gives null.
class HeldSoundServer : public SoundServerConnection {
public:
    explicit HeldSoundServer(std::shared_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}
    std::shared_ptr<AudioBackend> backend() const override { return answering(backend_); }

private:
    std::shared_ptr<AudioBackend> backend_;
};

// Must be owned by a shared_ptr, since its timer and loss callbacks reach it through
// weak_from_this(). They hold no ownership, so dropping the last outside pointer ends the search.
class SearchedSoundServer : public SoundServerConnection, public std::enable_shared_from_this<SearchedSoundServer> {
public:
    SearchedSoundServer(Connect connect, std::chrono::milliseconds retryEvery, std::function<void()> found,
                        std::function<void()> lost)
        : connect_(std::move(connect)), retryEvery_(retryEvery), found_(std::move(found)), lost_(std::move(lost)),
          retry_(Runtime::shared().io())
    {
    }
    std::shared_ptr<AudioBackend> backend() const override { return answering(backend_); }
    // One try; while it fails, the next after `retryEvery_`.
    void tryConnect()
    {
        try {
            // A throw leaves backend_ empty, as it was before the try, and a null result counts as
            // a failure as well; both lead to the timer below.
            backend_ = connect_();
        } catch (const std::exception&) {
        }
        if (backend_) {
            // The subscription is in place before `found` runs, so a loss during that callback is
            // not missed.
            watchForLoss();
            if (found_)
                found_();
            return;
        }
        retry_.expires_after(retryEvery_);
        // The weak pointer covers a connection dropped while the wait is pending, and the error
        // code covers a cancelled wait; in both cases no new try is made.
        retry_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
            if (auto self = weak.lock(); self && !ec)
                self->tryConnect();
        });
    }

private:
    // The loss comes on the backend's thread: the main loop lets go of that backend, unless it already has.
    void watchForLoss()
    {
        // Numbers each backend so that a late notice cannot drop its successor: a loss posted for
        // number 1 that runs after number 2 was adopted finds generation_ at 2 and is ignored.
        const auto generation = ++generation_;
        lossSubscription_ = backend_->notifications().subscribe(
            AudioNotification::Kind::mediaServicesLost,
            [weak = weak_from_this(), generation](const AudioNotification&) {
                // The notice only posts; backend_ is changed later in the posted task, not inside
                // the backend's own notification call.
                Runtime::shared().post([weak, generation] {
                    if (auto self = weak.lock(); self && self->backend_ && self->generation_ == generation)
                        self->serverLost();
                });
            });
    }
    void serverLost()
    {
        // The subscription goes before the backend it came from. Clearing backend_ also makes a
        // second posted notice for the same loss fail its test.
        lossSubscription_.reset();
        backend_.reset();
        if (lost_)
            lost_();
        // Runs after `lost`, so a listener hears of the loss before a possible `found`, even when
        // the first new try succeeds at once.
        tryConnect();
    }

    Connect connect_;
    std::chrono::milliseconds retryEvery_;
    std::function<void()> found_;
    std::function<void()> lost_;
    std::shared_ptr<AudioBackend> backend_;
    AudioNotificationCenter::Subscription lossSubscription_;
    std::uint64_t generation_ = 0;
    Timer retry_;
};

bool isWebAddress(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos || scheme + 3 == url.size())
        return false;
    std::string name = url.substr(0, scheme);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 0x7F can have.
    for (auto& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "http" && name != "https")
        return false;
    // Control characters such as line breaks are refused anywhere in the address.
    return std::none_of(url.begin(), url.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); });
}

// Web addresses go to the desktop's opener, run without a shell with the address as its one argument; there are no
// settings pages to open.
class LinuxUrlOpener : public UrlOpener {
public:
    bool open(const std::string& url) override { return openWatched(url, {}); }
    // True means that the opener was started, not that a page was shown. What goes wrong after
    // that comes through `failed` from the waiting thread, so the function must not rely on the
    // caller's thread or on objects that may be gone.
    bool openWatched(const std::string& url, std::function<void(const std::string& why)> failed) override
    {
        if (!isWebAddress(url))
            return false;
        std::string program = "xdg-open";
        // posix_spawnp takes pointers to writable characters, hence local copies; they need to
        // live just until the call returns.
        std::string address = url;
        char* argv[] = {program.data(), address.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            return false;
        // Reaped aside: a browser the opener runs in front may keep it for as long as it is open.
        std::thread([pid, failed = std::move(failed)] {
            int status = 0;
            pid_t reaped = -1;
            // A signal can interrupt the wait without the child having ended, so EINTR means
            // waiting again.
            while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            // Without a reaped child `status` holds nothing meaningful, and without a listener
            // there is nobody to tell.
            if (reaped != pid || !failed)
                return;
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                failed("xdg-open exited with status " + std::to_string(WEXITSTATUS(status)));
            else if (WIFSIGNALED(status))
                failed("xdg-open was ended by signal " + std::to_string(WTERMSIG(status)));
        }).detach();
        return true;
    }
    void openAppSettings() override {}
    bool hasAppSettings() const override { return false; }
};

// While glasses are connected, one A2DP output with their name hides the computer's real outputs,
// so callers treat it as Bluetooth; session calls still go to the computer's route.
class SimulatedGlassesRoute : public PlaybackAudioRoute {
public:
    SimulatedGlassesRoute(std::unique_ptr<PlaybackAudioRoute> computer,
                          std::function<std::optional<std::string>()> connectedGlasses, std::string glasses)
        : computer_(std::move(computer)), connectedGlasses_(std::move(connectedGlasses)), glasses_(std::move(glasses))
    {
    }

    void setPlaybackCategory() override { computer_->setPlaybackCategory(); }
    void activate() override { computer_->activate(); }
    void deactivate() noexcept override { computer_->deactivate(); }
    bool hasOutput() const override { return computer_->hasOutput(); }
    std::vector<AudioOutput> currentOutputs() const override
    {
        // Without an audio server nothing would play, so the glasses offer no output either.
        if (!computer_->hasOutput())
            return {};
        // An empty function counts as no connected glasses, since calling it would throw.
        if (auto name = connectedGlasses_ ? connectedGlasses_() : std::nullopt)
            return {{*name, BluetoothOutputKind::a2dp}};
        return computer_->currentOutputs();
    }
    std::string glassesOutputInstruction() const override
    {
        return "Connect " + glasses_ + " to make them the audio output";
    }
    // As the Device tab asks once nothing is saved.
    std::string glassesOutputAfterUnpair() const override
    {
        return "Pair " + glasses_ +
               " again on the Device tab (Scan, choose them, then Pair) to make them the audio output";
    }
    // No output of the computer's audio server is theirs, as its own list of outputs shows: they stand for one.
    std::string glassesOutputInPlace(const std::string& name) const override
    {
        return "The simulated glasses " + name + " stand for the audio output and play on this computer's own";
    }

private:
    std::unique_ptr<PlaybackAudioRoute> computer_;
    std::function<std::optional<std::string>()> connectedGlasses_;
    std::string glasses_;
};

} // namespace

// Walks the chunks after the 12-byte RIFF header, skips those it does not know and returns at the
// first data chunk. Every reason for refusal throws the same sentence.
WavContents parseWav(const std::vector<std::uint8_t>& bytes)
{
    auto bad = [] { return std::runtime_error("The recording is not a 16-bit PCM WAV file."); };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw bad();
    WavContents out;
    bool haveFormat = false;
    std::size_t at = 12;
    // Each chunk begins with a 4-byte tag and a 4-byte size, so fewer than 8 bytes left end the
    // walk.
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = readU32(bytes, at + 4);
        const std::size_t body = at + 8;
        // The loop condition keeps body within the vector, so the subtraction cannot wrap.
        // Comparing this way round also avoids adding an untested size to an offset.
        if (size > bytes.size() - body)
            throw bad();
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
            // The size is tested first, because the reads up to body + 15 are covered by the chunk
            // only when it has at least 16 bytes. Format tag 1 is plain PCM.
            if (size < 16 || readU16(bytes, body) != 1 || readU16(bytes, body + 14) != 16)
                throw bad();
            out.channels = readU16(bytes, body + 2);
            out.sampleRate = readU32(bytes, body + 4);
            if (out.channels == 0 || out.sampleRate == 0)
                throw bad();
            haveFormat = true;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // The channel count is needed to cut the samples into whole frames, so a format chunk
            // has to come before the data.
            if (!haveFormat)
                throw bad();
            // The halving drops an odd last byte.
            out.samples.resize(size / 2);
            for (std::size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = static_cast<std::int16_t>(readU16(bytes, body + 2 * i));
            // Drops an incomplete last frame: 5 samples in 2 channels become 4, which keeps the
            // player's frame count exact.
            out.samples.resize(out.samples.size() - out.samples.size() % out.channels);
            return out;
        }
        // RIFF chunks are padded to an even length and the size leaves the pad byte out: a chunk
        // of size 5 puts the next tag 8 + 5 + 1 = 14 bytes on.
        at = body + size + (size & 1);
    }
    // Reached when the chunks run out without any data chunk.
    throw bad();
}

// The first try runs inside this call, so `found` may be called before the caller has received the
// connection.
std::shared_ptr<SoundServerConnection> SoundServerConnection::open(Connect connect,
                                                                   std::chrono::milliseconds retryEvery,
                                                                   std::function<void()> found,
                                                                   std::function<void()> lost)
{
    auto server =
        std::make_shared<SearchedSoundServer>(std::move(connect), retryEvery, std::move(found), std::move(lost));
    // Kept out of the constructor because weak_from_this() yields nothing until a shared_ptr owns
    // the object.
    server->tryConnect();
    return server;
}

std::shared_ptr<SoundServerConnection> SoundServerConnection::of(std::shared_ptr<AudioBackend> backend)
{
    return std::make_shared<HeldSoundServer>(std::move(backend));
}

std::unique_ptr<PlaybackAudioRoute> makeSoundServerPlaybackRoute(std::shared_ptr<const SoundServerConnection> server)
{
    return std::make_unique<BackendPlaybackRoute>(std::move(server));
}

std::unique_ptr<WavPlayerFactory> makeSoundServerWavPlayerFactory(std::shared_ptr<const SoundServerConnection> server)
{
    return std::make_unique<BackendWavPlayerFactory>(std::move(server));
}

std::unique_ptr<PlaybackAudioRoute> makeBackendPlaybackRoute(std::shared_ptr<AudioBackend> backend)
{
    // Wraps the backend in a fixed connection, so both ways of making a route share one
    // implementation.
    return makeSoundServerPlaybackRoute(SoundServerConnection::of(std::move(backend)));
}

std::unique_ptr<WavPlayerFactory> makeBackendWavPlayerFactory(std::shared_ptr<AudioBackend> backend)
{
    return makeSoundServerWavPlayerFactory(SoundServerConnection::of(std::move(backend)));
}

std::unique_ptr<UrlOpener> makeLinuxUrlOpener()
{
    return std::make_unique<LinuxUrlOpener>();
}

std::unique_ptr<PlaybackAudioRoute>
makeSimulatedGlassesRoute(std::unique_ptr<PlaybackAudioRoute> computer,
                          std::function<std::optional<std::string>()> connectedGlasses, std::string glasses)
{
    return std::make_unique<SimulatedGlassesRoute>(std::move(computer), std::move(connectedGlasses),
                                                   std::move(glasses));
}

} // namespace vorlen::example
