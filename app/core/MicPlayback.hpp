#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {
class AudioBackend;
}

namespace vorlen::example {

enum class BluetoothOutputKind { none, a2dp, handsFree, lowEnergy };

struct AudioOutput {
    std::string name;
    BluetoothOutputKind bluetoothKind = BluetoothOutputKind::none;
};

inline bool isBluetoothAudioOutput(const AudioOutput& output)
{
    return output.bluetoothKind != BluetoothOutputKind::none;
}

// What makes real glasses an audio output of the phone or computer.
inline constexpr const char* pairGlassesInstruction =
    "Pair the glasses in the system's Bluetooth settings and select them as the audio output";

// The shared audio session as playback of the last recording needs it. Failures throw with a sentence for people.
class PlaybackAudioRoute {
public:
    virtual ~PlaybackAudioRoute() = default;
    // Playback category, default mode, ducking other audio.
    virtual void setPlaybackCategory() = 0;
    virtual void activate() = 0;
    // Notifies other audio of the deactivation; a failure is ignored.
    virtual void deactivate() noexcept = 0;
    virtual std::vector<AudioOutput> currentOutputs() const = 0;
    // False where no audio server was found: every playback would fail.
    virtual bool hasOutput() const { return true; }
    // What makes the glasses an output of this route, for a card that finds none: one sentence without its stop.
    virtual std::string glassesOutputInstruction() const { return pairGlassesInstruction; }
    // The same once the user unpaired the glasses in the app.
    virtual std::string glassesOutputAfterUnpair() const { return glassesOutputInstruction(); }
    // That the Bluetooth output `name` is in place, for a card that finds it: one sentence without its stop.
    virtual std::string glassesOutputInPlace(const std::string& name) const
    {
        return "The audio output is already " + name;
    }
};

struct WavPlayerCallbacks {
    // Both may come on any thread.
    std::function<void(bool successfully)> finished;
    std::function<void(std::optional<std::string> description)> decodeError;
};

class WavPlayer {
public:
    virtual ~WavPlayer() = default;
    virtual void prepareToPlay() = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual bool play() = 0;
    virtual void stop() = 0;
};

class WavPlayerFactory {
public:
    virtual ~WavPlayerFactory() = default;
    // Throws with a sentence for people when the file cannot be played.
    virtual std::unique_ptr<WavPlayer> makePlayer(const std::filesystem::path& file, WavPlayerCallbacks callbacks) = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when nothing was opened.
    virtual bool open(const std::string& url) = 0;
    // As open(); an opener that started and then could not open the address says why through `failed`, later and
    // from another thread. One that cannot tell never calls it.
    virtual bool openWatched(const std::string& url, std::function<void(const std::string& why)> failed)
    {
        (void)failed;
        return open(url);
    }
    virtual void openAppSettings() = 0;
    // False where openAppSettings() shows nothing, as on a desktop, which has no settings page per app.
    virtual bool hasAppSettings() const { return true; }
};

// The computer's sound server as playback reaches it. One that does not answer at start is looked for again on the
// main loop every `retryEvery`, quietly, until one answers (a server started after the app): the route and the players
// made on this connection use it from then on, and `found` is told. A server that goes away later (its backend posts
// mediaServicesLost) is let go on the main loop, `lost` is told, and one is looked for again as at start. Dropping the
// connection ends the search.
class SoundServerConnection {
public:
    // Connects to the server, throwing when none answers; quick and bounded in time.
    using Connect = std::function<std::shared_ptr<AudioBackend>()>;
    static std::shared_ptr<SoundServerConnection> open(Connect connect, std::chrono::milliseconds retryEvery,
                                                       std::function<void()> found, std::function<void()> lost = {});
    // A backend already in hand: nothing is looked for.
    static std::shared_ptr<SoundServerConnection> of(std::shared_ptr<AudioBackend> backend);
    virtual ~SoundServerConnection() = default;
    // None while no server has answered, and from the moment the one that answered is known to have gone away.
    virtual std::shared_ptr<AudioBackend> backend() const = 0;
};

// Linux forms: the session and player of the installed audio backend (PulseAudio in the app), and an opener that
// hands web addresses to the desktop's xdg-open, reaped aside and reported when it fails, and has no settings pages to
// open.
std::unique_ptr<PlaybackAudioRoute> makeBackendPlaybackRoute(std::shared_ptr<AudioBackend> backend);
std::unique_ptr<WavPlayerFactory> makeBackendWavPlayerFactory(std::shared_ptr<AudioBackend> backend);
// The same on whatever backend `server` has at the time.
std::unique_ptr<PlaybackAudioRoute> makeSoundServerPlaybackRoute(std::shared_ptr<const SoundServerConnection> server);
std::unique_ptr<WavPlayerFactory> makeSoundServerWavPlayerFactory(std::shared_ptr<const SoundServerConnection> server);
std::unique_ptr<UrlOpener> makeLinuxUrlOpener();

// The route of simulated glasses that are paired as an audio output: while `connectedGlasses` names them, they are
// the one output, a Bluetooth one, and what plays to them plays on `computer`; otherwise `computer`'s outputs. The
// words that ask for them call them `glasses` ("the glasses Even G1_45").
std::unique_ptr<PlaybackAudioRoute>
makeSimulatedGlassesRoute(std::unique_ptr<PlaybackAudioRoute> computer,
                          std::function<std::optional<std::string>()> connectedGlasses,
                          std::string glasses = "the simulated glasses");

// Samples of a 16-bit PCM WAV file; throws std::runtime_error for anything else.
struct WavContents {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::vector<std::int16_t> samples; // interleaved
};
WavContents parseWav(const std::vector<std::uint8_t>& bytes);

} // namespace vorlen::example
