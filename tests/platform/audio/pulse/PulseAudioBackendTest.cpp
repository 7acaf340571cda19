/*
 * Runs the PulseAudio backend against a real, private server process and checks routes, playback,
 * capture, notifications and the loss of the server. The fixture starts the server, retries the
 * connect until it succeeds and skips the test when the server cannot be had. Tests then drive
 * engines made by the backend while the test loop runs in real time, so a wait ends on a condition
 * with a 10 s limit. State that backend threads may touch is atomic or under a mutex, and shared
 * with the handler where a call may outlast the test body. A last test needs no server: it gives
 * the connect a socket that stays silent.
 */
#include "vorlen/platform/audio/pulse/PulseAudioBackend.hpp"
#include "vorlen/audio/PcmStreamPlayer.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

using namespace vorlen;
using namespace std::chrono_literals;

namespace {

// A private PulseAudio server with a null sink and a null source, on a socket
// in a temporary folder. Not started when pulseaudio cannot run here. It also
// leaves by itself 20 s after its last client, should a test die before it ends it.
class PulseServer {
public:
    // If the folder cannot be made, dir_ stays empty and pid_ stays -1, so spawned() is false and
    // the destructor has nothing to do.
    PulseServer()
    {
        char tmpl[] = "/tmp/vorlen-pulse-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir_ = tmpl;
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete on disk before the server starts and reads it.
        std::ofstream(dir_ + "/server.pa")
            << "load-module module-null-sink sink_name=vorlen_null\n"
            << "load-module module-null-source source_name=vorlen_mic\n"
            << "load-module module-native-protocol-unix socket=" << socket() << " auth-anonymous=1\n"
            << "set-default-sink vorlen_null\n"
            << "set-default-source vorlen_mic\n";
        // Without daemonizing, the server stays the direct child, so pid_ is the process that the
        // destructor signals and waits for. The -n option leaves out the default script, so the
        // modules come from server.pa.
        pid_ = spawn({"pulseaudio", "--daemonize=no", "-n", "-F", dir_ + "/server.pa", "--exit-idle-time=20",
                      "--disable-shm=yes", "--log-target=stderr"});
    }
    ~PulseServer()
    {
        // The wait reaps the child and makes sure it has ended before its folder, with socket and
        // log, is removed.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    // Tells that the process was launched, not that its socket is open yet; SetUp retries the
    // connect for that.
    bool spawned() const { return pid_ > 0; }
    std::string socket() const { return dir_ + "/native"; }
    std::string server() const { return "unix:" + socket(); }
    std::string log() const
    {
        // A log that cannot be opened reads as an empty string.
        std::ifstream in(dir_ + "/server.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Runs pactl against this server and waits for it.
    bool pactl(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"pactl", "--server=" + server()});
        auto pid = spawn(args);
        int status = 0;
        // The pid is tested first because waitpid(-1) would wait for any child, the server
        // included. A child ended by a signal counts as a failure, as does an exit status other
        // than 0.
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t spawn(const std::vector<std::string>& args)
    {
        // The pointers refer to the strings in args, which must stay unchanged until the spawn
        // call returns. The cast is there because the call takes char* entries.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // The spawn call finds the end of the list by this null entry; envp needs the same.
        argv.push_back(nullptr);
        // This list replaces the test's whole environment, so the user's own PulseAudio settings
        // and runtime folder do not reach the child.
        std::vector<std::string> env{"PULSE_RUNTIME_PATH=" + dir_, "HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_,
                                     "PATH=/usr/bin:/bin:/usr/local/bin"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        auto logPath = dir_ + "/server.log";
        // Output and errors are opened separately on one log. O_APPEND makes each write land at
        // the end, so the server and later pactl runs do not overwrite each other's lines.
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        // The pid's value is unspecified after a failed spawn, so it is set back to -1, the mark
        // the callers test for.
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    std::string dir_;
    pid_t pid_ = -1;
};

// Holds the loop, the server and the connected backend for one test. Each test gets a fresh
// server, so a changed default sink or an ended server does not carry over.
struct PulseTest : ::testing::Test {
    TestLoop loop;
    std::unique_ptr<PulseServer> server = std::make_unique<PulseServer>();
    std::shared_ptr<PulseAudioBackend> backend;

    void SetUp() override
    {
        if (!server->spawned())
            GTEST_SKIP() << "PulseAudio server could not be started (pulseaudio missing?)";
        std::string lastError;
        // The server needs a moment to open its socket; real time, as it is a real server.
        loop.runUntil(
            [&] {
                // An AudioError means "not up yet" here: the predicate returns false and is tried
                // again for up to 10 s. The latest reason is kept for the skip message.
                try {
                    backend = PulseAudioBackend::connect(server->server());
                    return true;
                } catch (const AudioError& e) {
                    lastError = e.description();
                    return false;
                }
            },
            10000ms);
        if (!backend)
            GTEST_SKIP() << "PulseAudio server did not come up: " << lastError << "\n" << server->log();
    }
    // Runs after a skipped SetUp too, when backend is still null. It clears the installed backend
    // as well as the fixture's own reference, since the installed one could keep the backend in
    // use beyond this test.
    void TearDown() override
    {
        AudioBackend::install(nullptr);
        backend.reset();
    }
};

} // namespace

TEST_F(PulseTest, RouteIsTheDefaultSinkAndSourceAndMonitorsAreNoInputs)
{
    auto route = backend->session().currentRoute();
    ASSERT_EQ(route.outputs.size(), 1u);
    EXPECT_EQ(route.outputs[0].uid, "vorlen_null");
    EXPECT_EQ(route.outputs[0].portType, AudioPortType::builtInSpeaker);
    ASSERT_EQ(route.inputs.size(), 1u);
    EXPECT_EQ(route.inputs[0].uid, "vorlen_mic");
    auto inputs = backend->session().availableInputs();
    ASSERT_TRUE(inputs.has_value());
    // PulseAudio gives each sink a monitor source, so the null sink adds a second source beside
    // vorlen_mic. A count of 1 shows that it was filtered out.
    ASSERT_EQ(inputs->size(), 1u);
    EXPECT_EQ(inputs->at(0).uid, "vorlen_mic");
    EXPECT_FALSE(backend->session().isOtherAudioPlaying());
}

TEST_F(PulseTest, PlayedBufferCompletesAfterItsAudioWasPlayed)
{
    auto engine = backend->makeOutputEngine();
    auto node = engine->attachPlayer({AudioSampleFormat::float32, 16000, 1, false});
    // 1600 frames at 16 kHz are 100 ms. The same buffer is scheduled twice, and each scheduling
    // must report its own completion.
    auto buffer = AudioPcmBuffer::create({AudioSampleFormat::float32, 16000, 1, false}, 1600);
    buffer->setFrameLength(1600);
    std::atomic<int> played{0};
    node->schedule(buffer, [&] { ++played; });
    node->schedule(buffer, [&] { ++played; });
    engine->start();
    node->play();
    EXPECT_TRUE(loop.runUntil([&] { return played == 2; }, 10000ms));
    engine->stop();
}

// A buffer longer than the stream's target latency drains it; its end is still reported, once its audio has played.
TEST_F(PulseTest, ABufferThatDrainsTheStreamCompletesAfterItsAudio)
{
    auto engine = backend->makeOutputEngine();
    auto node = engine->attachPlayer({AudioSampleFormat::float32, 16000, 1, false});
    engine->prepare();
    auto buffer = AudioPcmBuffer::create({AudioSampleFormat::float32, 16000, 1, false}, 40000);
    buffer->setFrameLength(40000);
    std::atomic<int> played{0};
    engine->start();
    // Taken before the buffer is scheduled, so the measured time cannot be shorter than the
    // playback. A completion told when the data was merely handed over would come too early for
    // the 2400 ms check, which leaves 100 ms for inexact timing.
    const auto started = std::chrono::steady_clock::now();
    node->schedule(buffer, [&] { ++played; });
    node->play();
    EXPECT_TRUE(loop.runUntil([&] { return played == 1; }, 10000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2400ms); // 40000 frames at 16 kHz: 2.5 s
    engine->stop();
}

TEST_F(PulseTest, PcmStreamPlaysToTheEndOnTheRealServer)
{
    AudioBackend::install(backend);
    auto player = PcmStreamPlayer::create("pulse", 16000, 1, 0.5f, 80);
    std::optional<std::int64_t> played;
    // A named lambda, not a temporary: the coroutine reaches player and played through the closure
    // object, which must therefore outlive its suspensions.
    auto body = [&]() -> awaitable<void> {
        auto w = player->write(PcmStreamSink::Bytes(6400, 0));
        co_await std::move(w);
        auto c = player->close();
        played = co_await std::move(c);
    };
    loop.runtime().spawn(body());
    ASSERT_TRUE(loop.runUntil([&] { return played.has_value(); }, 10000ms));
    // The result is in milliseconds: 6400 bytes are 3200 mono samples of two bytes, and 3200 /
    // 16000 s is 200 ms.
    EXPECT_EQ(*played, 200);
}

TEST_F(PulseTest, CaptureDeliversWholeBlocksOnATapThreadThatStopNeverWaitsFor)
{
    auto engine = backend->makeInputEngine();
    ASSERT_TRUE(engine->inputNodeAttached());
    ASSERT_EQ(engine->inputNodeInputCount(), 1u);
    auto format = engine->inputFormat();
    EXPECT_GT(format.sampleRate, 0);
    // The counters are shared with the tap and not captured by reference, because a tap call may
    // still be running when the test's locals are gone.
    auto blocks = std::make_shared<std::atomic<int>>(0);
    auto onMain = std::make_shared<std::atomic<int>>(0);
    auto badSize = std::make_shared<std::atomic<bool>>(false);
    engine->installTap(1024, [blocks, onMain, badSize](const AudioPcmBuffer& b) {
        if (b.frameLength() != 1024)
            *badSize = true;
        ++*blocks;
        // A tap that waits for the main loop, as the device manager's may.
        try {
            // Blocks the tap thread until the main loop runs the job. The runUntil below keeps the
            // loop turning, so onMain can grow.
            Runtime::shared().runSync([onMain] { ++*onMain; });
        } catch (...) {
            // The loop stopped or went away after the test: the block is dropped.
        }
    });
    engine->start();
    ASSERT_TRUE(loop.runUntil([&] { return *onMain >= 3; }, 10000ms));
    EXPECT_FALSE(*badSize);
    // Stopping from the main loop returns although the tap thread may be waiting for it.
    engine->removeTap();
    engine->stop();
    EXPECT_FALSE(engine->isRunning());
    // Runs a job the tap may have left queued, so that its thread is let go before the engine is
    // destroyed.
    loop.poll();
    engine.reset();
}

TEST_F(PulseTest, ANewDefaultSinkIsReportedAsARouteChange)
{
    // Shared with the handler: a post under way on the backend's thread may outlive the subscription.
    struct Seen {
        std::mutex m;
        std::optional<AudioNotification> last;
    };
    auto seen = std::make_shared<Seen>();
    auto sub =
        backend->notifications().subscribe(AudioNotification::Kind::routeChange, [seen](const AudioNotification& n) {
            std::lock_guard l(seen->m);
            seen->last = n;
        });
    // pactl is waited for, so the new sink exists before the next command makes it the default.
    ASSERT_TRUE(server->pactl({"load-module", "module-null-sink", "sink_name=vorlen_second"}));
    ASSERT_TRUE(server->pactl({"set-default-sink", "vorlen_second"}));
    // Gives the uid of the first output of the last reported previous route, or an empty string
    // while no such route has been reported. The lock is needed because the handler may write on
    // another thread.
    auto previousOutput = [&]() -> std::string {
        std::lock_guard l(seen->m);
        if (!seen->last || !seen->last->previousRoute || seen->last->previousRoute->outputs.empty())
            return {};
        return seen->last->previousRoute->outputs.at(0).uid;
    };
    // The session's route and the notification may change at different moments, so the wait asks
    // for both.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            return backend->session().currentRoute().outputs.at(0).uid == "vorlen_second" && !previousOutput().empty();
        },
        10000ms));
    EXPECT_EQ(previousOutput(), "vorlen_null");
    sub.reset();
}

// The server's process ends while the backend is connected: its loss is told, and the backend plays nothing more;
// the backend knows it lost the server by the time its subscribers hear so.
TEST_F(PulseTest, AServerThatGoesAwayIsToldAsLost)
{
    // The handler stores knewWhenTold before it raises lost, so once the test sees lost above 0
    // the other value is in place. The plain backend pointer stays valid because sub ends with the
    // test body, before TearDown releases the backend.
    auto lost = std::make_shared<std::atomic<int>>(0);
    auto knewWhenTold = std::make_shared<std::atomic<bool>>(false);
    auto sub = backend->notifications().subscribe(AudioNotification::Kind::mediaServicesLost,
                                                  [lost, knewWhenTold, b = backend.get()](const AudioNotification&) {
                                                      *knewWhenTold = b->mediaServicesLost();
                                                      ++*lost;
                                                  });
    EXPECT_EQ(*lost, 0);
    EXPECT_FALSE(backend->mediaServicesLost());
    // The destructor ends the process and waits for it, so the server is already gone when the
    // loop starts waiting for the notification.
    server.reset();
    ASSERT_TRUE(loop.runUntil([&] { return *lost > 0; }, 10000ms));
    EXPECT_EQ(*lost, 1);
    EXPECT_TRUE(*knewWhenTold);
    EXPECT_TRUE(backend->mediaServicesLost());
    // Making an engine and attaching a player still work after the loss; it is start() that
    // reports it.
    auto engine = backend->makeOutputEngine();
    engine->attachPlayer({AudioSampleFormat::float32, 16000, 1, false});
    EXPECT_THROW(engine->start(), AudioError);
    sub.reset();
}

// A socket that takes the connection and never answers, as a stuck server does: the connect ends with a reason
// within its bound instead of waiting for good.
TEST(PulseConnect, AServerThatNeverAnswersEndsTheConnectWithinItsBound)
{
    char tmpl[] = "/tmp/vorlen-pulse-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string path = std::string(tmpl) + "/native";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes into the zeroed structure keeps the path null-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Nothing calls accept: the kernel completes the connection from the backlog, so the client
    // connects and then waits for an answer that does not come.
    ASSERT_EQ(::listen(listener, 4), 0);
    const auto started = std::chrono::steady_clock::now();
    std::string reason;
    try {
        PulseAudioBackend::connect("unix:" + path);
    } catch (const AudioError& e) {
        reason = e.description();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(listener);
    std::filesystem::remove_all(tmpl);
    // The reason stays empty if connect returns without throwing, so this comparison also checks
    // that it threw.
    EXPECT_EQ(reason, "PulseAudio did not answer within 2 s");
    // The limit lies far above the 2 s bound so that a slow machine does not fail the test.
    EXPECT_LT(took, 10s);
}
