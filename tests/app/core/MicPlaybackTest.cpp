#include "core/MicPlayback.hpp"
#include "core/MicRecordingFile.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/audio/sim/SimAudioBackend.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen::example {
namespace {

// The Linux forms of the playback layers, on the simulated audio platform and virtual time.
class MicPlaybackBackendTest : public ::testing::Test {
protected:
    TestLoop loop;
    std::shared_ptr<SimAudioBackend> backend = std::make_shared<SimAudioBackend>();
    test::TempDir dir;
};

TEST_F(MicPlaybackBackendTest, RouteReportsBluetoothKindsAndDrivesTheSession)
{
    backend->sim().setRoute(AudioRoute{{},
                                       {{std::string(AudioPortType::builtInSpeaker), "Speaker", "s"},
                                        {std::string(AudioPortType::bluetoothHFP), "Glasses HFP", "h"},
                                        {std::string(AudioPortType::bluetoothA2DP), "Glasses A2DP", "a"},
                                        {std::string(AudioPortType::bluetoothLE), "Glasses LE", "l"},
                                        {std::string(AudioPortType::bluetooth), "Glasses", "b"},
                                        {std::string(AudioPortType::headphones), "Wired", "w"}}});
    auto route = makeBackendPlaybackRoute(backend);
    std::vector<BluetoothOutputKind> kinds;
    for (const auto& output : route->currentOutputs())
        kinds.push_back(output.bluetoothKind);
    EXPECT_EQ(kinds, (std::vector<BluetoothOutputKind>{BluetoothOutputKind::none, BluetoothOutputKind::handsFree,
                                                       BluetoothOutputKind::a2dp, BluetoothOutputKind::lowEnergy,
                                                       BluetoothOutputKind::a2dp, BluetoothOutputKind::none}));

    route->setPlaybackCategory();
    route->activate();
    EXPECT_TRUE(backend->sim().isActive());
    // A failed deactivation is ignored; the session notifies other audio when it lets go.
    backend->sim().fail(SimAudioSession::Op::setActive, "busy");
    route->deactivate();
    route->deactivate();
    EXPECT_FALSE(backend->sim().isActive());
    auto calls = backend->sim().calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].rfind("setCategory Playback 0 " + std::to_string(AudioCategoryOption::duckOthers), 0), 0u)
        << calls[0];
    EXPECT_EQ(calls.back(), "setActive 0 1");

    auto none = makeBackendPlaybackRoute(nullptr);
    EXPECT_THROW(none->activate(), std::runtime_error);
}

TEST_F(MicPlaybackBackendTest, PlayerPlaysTheRecordingOnceAndRefusesBadFiles)
{
    const std::vector<std::uint8_t> pcm{0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F}; // 0.5, -0.5, almost 1
    const auto file = dir.path() / "vorlen-mic-last.wav";
    writeFileAtomically(file, wavData(pcm));

    auto players = makeBackendWavPlayerFactory(backend);
    int finished = 0;
    WavPlayerCallbacks callbacks;
    callbacks.finished = [&](bool ok) { finished += ok ? 1 : 100; };
    auto player = players->makePlayer(file, callbacks);
    player->prepareToPlay();
    ASSERT_TRUE(player->play());
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(finished, 1);
    auto nodes = backend->playerNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->format().sampleRate, 16000);
    EXPECT_EQ(nodes[0]->playedSamples(), (std::vector<float>{0.5f, -0.5f, 32767.0f / 32768.0f}));
    player->stop();
    loop.poll();
    EXPECT_EQ(finished, 1);

    dir.write("short.wav", "RIFF....WAVE");
    EXPECT_THROW(players->makePlayer(dir.path() / "short.wav", callbacks), std::runtime_error);
    EXPECT_THROW(players->makePlayer(dir.path() / "missing.wav", callbacks), std::runtime_error);
    EXPECT_THROW(makeBackendWavPlayerFactory(nullptr)->makePlayer(file, callbacks), std::runtime_error);

    // The phone's settings pages do not exist on Linux: the opener says it opened nothing.
    EXPECT_FALSE(makeLinuxUrlOpener()->open("App-Prefs:root=Bluetooth"));
    EXPECT_FALSE(makeLinuxUrlOpener()->hasAppSettings());
}

// Simulated glasses stand for glasses paired as the computer's audio output: the one output, a Bluetooth one named
// after them, while they are connected; the computer's own outputs otherwise; none without an audio server.
TEST_F(MicPlaybackBackendTest, TheSimulatedGlassesAreTheOutputWhileConnected)
{
    std::optional<std::string> connected;
    const auto glasses = [&] { return connected; };
    auto route = makeSimulatedGlassesRoute(makeBackendPlaybackRoute(backend), glasses);
    const auto outputs = [&] {
        std::vector<std::pair<std::string, BluetoothOutputKind>> out;
        for (const auto& output : route->currentOutputs())
            out.emplace_back(output.name, output.bluetoothKind);
        return out;
    };
    using Outputs = std::vector<std::pair<std::string, BluetoothOutputKind>>;
    EXPECT_EQ(outputs(), (Outputs{{"Speaker", BluetoothOutputKind::none}}));
    connected = "Even G2_R";
    EXPECT_EQ(outputs(), (Outputs{{"Even G2_R", BluetoothOutputKind::a2dp}}));
    // What plays to them plays on the computer's session.
    route->setPlaybackCategory();
    route->activate();
    EXPECT_TRUE(backend->sim().isActive());
    route->deactivate();
    EXPECT_FALSE(backend->sim().isActive());
    EXPECT_EQ(route->glassesOutputInstruction(), "Connect the simulated glasses to make them the audio output");

    auto silent = makeSimulatedGlassesRoute(makeBackendPlaybackRoute(nullptr), glasses);
    EXPECT_FALSE(silent->hasOutput());
    EXPECT_TRUE(silent->currentOutputs().empty());
    EXPECT_THROW(silent->activate(), std::runtime_error);
}

// The desktop's opener, a stand-in xdg-open on PATH here, gets each web address as its one argument, untouched by
// any shell; other schemes never reach it, and a desktop without one opens nothing.
TEST_F(MicPlaybackBackendTest, WebAddressesGoToTheDesktopsOpenerAsOneArgument)
{
    const auto bin = dir.path() / "bin";
    const auto said = dir.path() / "said";
    std::filesystem::create_directories(bin);
    // The stand-in says what it was given into a pipe the test reads: its word is an event, not a file to poll for.
    ASSERT_EQ(mkfifo(said.c_str(), 0600), 0);
    dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + said.string() + "\"\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const auto opened = [&](const std::string& url) -> std::optional<std::string> {
        // Open before the stand-in runs, so that its write finds a reader; closed by the end of each case.
        const int fd = ::open(said.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return "cannot read the pipe";
        std::string heard;
        if (makeLinuxUrlOpener()->open(url)) {
            // A real process: its word, up to the pipe's end when it exits, within a generous bound.
            pollfd ready{fd, POLLIN, 0};
            char buffer[256];
            bool ended = false;
            while (!ended && ::poll(&ready, 1, 10000) > 0) {
                const auto n = ::read(fd, buffer, sizeof buffer);
                if (n > 0)
                    heard.append(buffer, static_cast<std::size_t>(n));
                else
                    ended = n == 0;
            }
            ::close(fd);
            return heard;
        }
        ::close(fd);
        return std::nullopt;
    };
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    const struct {
        std::string url;
        std::optional<std::string> heard;
    } cases[] = {
        {"http://192.168.43.1:8089", "1|http://192.168.43.1:8089"},
        {"HTTPS://gallery.example/a b;$(touch x)'\"", "1|HTTPS://gallery.example/a b;$(touch x)'\""},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"App-Prefs:root=Bluetooth", std::nullopt},
        {"https://", std::nullopt},
        {"https://a\nb", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opened(c.url), c.heard) << c.url;
    setenv("PATH", (dir.path() / "empty").string().c_str(), 1);
    EXPECT_FALSE(makeLinuxUrlOpener()->open("https://gallery.example"));
    setenv("PATH", oldPath.c_str(), 1);
}

// An opener that starts and then fails (xdg-open's documented status 4: the action failed; or a signal) is reaped
// aside and says so, with its status, to the one that asked.
TEST_F(MicPlaybackBackendTest, AnOpenerThatFailsAfterItStartedSaysSoWithItsStatus)
{
    const auto bin = dir.path() / "bin";
    std::filesystem::create_directories(bin);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    const struct {
        const char* body;
        const char* why;
    } cases[] = {
        {"exit 4", "xdg-open exited with status 4"},
        {"kill -9 $$", "xdg-open was ended by signal 9"},
    };
    for (const auto& c : cases) {
        dir.write("bin/xdg-open", std::string("#!/bin/sh\n") + c.body + "\n");
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        auto told = std::make_shared<std::promise<std::string>>();
        auto heard = told->get_future();
        ASSERT_TRUE(makeLinuxUrlOpener()->openWatched("http://192.168.43.1:8089", [told](const std::string& why) {
            told->set_value(why);
        })) << c.body;
        // A real process: its end, within a generous bound.
        ASSERT_EQ(heard.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.body;
        EXPECT_EQ(heard.get(), c.why);
    }
    setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(MicPlaybackBackendTest, AStartTheOutputRefusesIsAPlayFailure)
{
    const auto file = dir.path() / "vorlen-mic-last.wav";
    writeFileAtomically(file, wavData({1, 2}));
    backend->failNextOutputStart("no output device");
    auto player = makeBackendWavPlayerFactory(backend)->makePlayer(file, {});
    EXPECT_FALSE(player->play());
}

} // namespace
} // namespace vorlen::example
