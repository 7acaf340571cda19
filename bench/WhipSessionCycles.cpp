// The WHIP receiver's own memory over many publish-and-stop sessions, as glasses whose link reconnects often give it.
// The publisher runs in a child process made before the receiver starts any thread, so that only the receiver's
// memory is counted. Run by hand on a build without sanitizers (their allocator is not glibc's):
//   bench_WhipSessionCycles [SESSIONS]
#include "whip/GStreamerWhipReceiver.hpp"
#include "whip/WhipTestPublisher.hpp"

#include <gst/gst.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

bool readLine(int fd, std::string& line)
{
    line.clear();
    char c = 0;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

void writeLine(int fd, const std::string& line)
{
    const std::string out = line + "\n";
    std::size_t done = 0;
    while (done < out.size()) {
        const auto n = ::write(fd, out.data() + done, out.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// The process's own resident memory (anonymous mappings and the heap) in kB, the steadier figure beside VmRSS,
// which counts shared libraries' pages as well.
long ownKilobytes()
{
    std::ifstream maps("/proc/self/smaps");
    long sum = 0;
    bool own = false;
    for (std::string line; std::getline(maps, line);) {
        if (line.empty())
            continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find(' ') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, name;
            fields >> range >> perms >> offset >> device >> inode >> name;
            own = name.empty() || name == "[heap]";
        } else if (line.rfind("Rss:", 0) == 0 && own) {
            sum += std::stol(line.substr(4));
        }
    }
    return sum;
}

// The glasses: for each "publish <port> <target>" a publisher that streams until "stop", then deletes its session.
int runPublisher(int commands, int replies)
{
    gst_init(nullptr, nullptr);
    std::string line;
    while (readLine(commands, line)) {
        std::istringstream words(line);
        std::string verb, target;
        int port = 0;
        words >> verb >> port >> target;
        if (verb != "publish")
            break;
        vorlen::example::WhipTestPublisher publisher;
        const auto reply = publisher.publish(static_cast<std::uint16_t>(port), target);
        writeLine(replies, reply.status == 201 ? "published" : "refused " + std::to_string(reply.status));
        if (!readLine(commands, line))
            return 1;
        const auto ended = publisher.endSession();
        writeLine(replies, ended.status == 200 ? "ended" : "not ended " + std::to_string(ended.status));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int sessions = argc > 1 ? std::stoi(argv[1]) : 100;
    constexpr int warmUp = 5;
    int toChild[2], toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
        return 2;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(toChild[1]);
        ::close(toParent[0]);
        std::_Exit(runPublisher(toChild[0], toParent[1]));
    }
    ::close(toChild[0]);
    ::close(toParent[1]);

    std::atomic<unsigned long> frames{0};
    vorlen::example::GStreamerWhipReceiver receiver;
    receiver.onFrameRendered = [&] { ++frames; };
    const auto access = vorlen::example::StreamAccess::fresh();
    receiver.setAccess(access);
    const auto port = receiver.start("127.0.0.1", 0);
    const std::string target = "/whip/endpoint?token=" + access.credential;

    long afterWarmUp = 0;
    std::string reply;
    for (int i = 0; i < sessions; ++i) {
        writeLine(toChild[1], "publish " + std::to_string(port) + " " + target);
        if (!readLine(toParent[0], reply) || reply != "published") {
            std::fprintf(stderr, "session %d: %s\n", i, reply.c_str());
            return 1;
        }
        // A stream's worth of pictures, or its end after ten seconds without them.
        const auto shown = frames.load();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frames.load() < shown + 30 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        writeLine(toChild[1], "stop");
        if (!readLine(toParent[0], reply) || reply != "ended") {
            std::fprintf(stderr, "session %d: %s\n", i, reply.c_str());
            return 1;
        }
        if (i + 1 == warmUp)
            afterWarmUp = ownKilobytes();
    }
    const long afterAll = ownKilobytes();
    ::close(toChild[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::printf("receiver's own memory: %ld kB after %d sessions, %ld kB after %d\n", afterWarmUp, warmUp, afterAll,
                sessions);
    std::printf("WHIP receiver memory after %d sessions over %d: ratio %.2f (target at most 1.25)\n", sessions, warmUp,
                afterWarmUp > 0 ? static_cast<double>(afterAll) / static_cast<double>(afterWarmUp) : 0.0);
    receiver.stop();
    return 0;
}
