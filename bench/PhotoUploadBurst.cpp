// A burst of photo uploads against the receiver, for its memory: forty uploads of 12 MB, eight at a time, over
// loopback. The clients run in a child process, so that the receiver's process holds only what the receiver
// does; its resident memory (VmHWM, the peak, and VmRSS) is read from /proc/self/status before and after.
// Not a test and not run by CI: run it by hand on a Release build.

#include "servers/LocalPhotoUploadServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// In all 480 MB pass through the receiver, with at most 8 * 12 = 96 MB of photos under way at
// once; the peak is to be read against these two figures.
constexpr int uploads = 40;
constexpr int atOnce = 8;
constexpr std::size_t photoBytes = 12'000'000;
const std::string boundary = "vorlenBurstBoundary";

// The field is given with its colon. For "VmRSS:" and a line with 5120 kB, atol starts one
// character past the colon, skips the blanks and stops at the unit, giving 5120. Returns -1 when
// no line matches.
long statusKilobytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field))
            return std::atol(line.c_str() + std::string(field).size() + 1);
    return -1;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    // A write to a socket or pipe may take only part of the data, so the loop goes on from where
    // the last one stopped.
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one byte at a time so that nothing after the newline is taken from the pipe; a following
// line stays there for the next call. Returns false at end of input or on an error, with the
// unfinished text left in the line.
bool readLine(int fd, std::string& line)
{
    line.clear();
    char c;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

// The clients: each of `atOnce` threads takes the next upload, asks the parent for its credential and sends it.
int runClients(std::uint16_t port, int toParent, int fromParent)
{
    // One photo that all threads only read, so the clients need 12 MB for it and not 12 MB per
    // upload.
    std::string photo(photoBytes, '\0');
    for (std::size_t i = 0; i < photo.size(); ++i)
        photo[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::atomic<int> next{0};
    std::atomic<int> ok{0};
    std::mutex askMutex;
    auto worker = [&] {
        // The atomic increment gives each number from 0 to 39 to exactly one thread; a thread that
        // draws 40 or more ends.
        for (int n; (n = next++) < uploads;) {
            const std::string id = "burst-" + std::to_string(n);
            std::string credential;
            {
                // All threads share the two pipes, and an answer does not say which id it is for.
                // Holding the lock from the question to the answer keeps another thread from
                // taking this credential.
                std::lock_guard lock(askMutex);
                const std::string ask = id + "\n";
                writeAll(toParent, ask.data(), ask.size());
                readLine(fromParent, credential);
            }
            const std::string head = "--" + boundary +
                                     "\r\nContent-Disposition: form-data; name=\"requestId\"\r\n\r\n" + id + "\r\n--" +
                                     boundary +
                                     "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"p.jpg\"\r\n"
                                     "Content-Type: image/jpeg\r\n\r\n";
            const std::string tail = "\r\n--" + boundary + "--\r\n";
            // Ends with the multipart head but not the photo, which is sent from the shared buffer
            // without a copy. Content-Length still counts head, photo and tail, as all three form
            // the body.
            const std::string request =
                "POST /upload?token=" + credential +
                " HTTP/1.1\r\nHost: phone\r\nContent-Type: multipart/form-data; "
                "boundary=" +
                boundary + "\r\nContent-Length: " + std::to_string(head.size() + photo.size() + tail.size()) +
                "\r\n\r\n" + head;
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // The first step that fails ends the chain; the upload is then not counted in ok, and
            // the child exits with 1.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                writeAll(fd, request.data(), request.size()) && writeAll(fd, photo.data(), photo.size()) &&
                writeAll(fd, tail.data(), tail.size())) {
                std::string answer;
                char buffer[4096];
                // Reads until the receiver closes the connection, so the answer is complete
                // however it was split.
                for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                    answer.append(buffer, static_cast<std::size_t>(got));
                if (answer.starts_with("HTTP/1.1 200"))
                    ++ok;
                else
                    std::fprintf(stderr, "upload %d: %s\n", n, answer.c_str());
            }
            ::close(fd);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < atOnce; ++i)
        threads.emplace_back(worker);
    for (auto& t : threads)
        t.join();
    return ok == uploads ? 0 : 1;
}

} // namespace

int main()
{
    // In each pair, index 0 is the read end and index 1 the write end. They are made before the
    // fork so that both processes inherit them: ids go up, credentials and the port come down.
    int toParent[2], toChild[2], portPipe[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0 || ::pipe(portPipe) != 0)
        return 2;
    // The child is made before the receiver starts any thread.
    pid_t child = ::fork();
    // The child blocks in readLine until the parent has started the server and sends the port.
    // _Exit ends it without running static destructors or flushing stdio buffers copied from the
    // parent.
    if (child == 0) {
        std::string port;
        readLine(portPipe[0], port);
        std::_Exit(runClients(static_cast<std::uint16_t>(std::stoi(port)), toParent[1], toChild[0]));
    }

    // The process id in the name keeps two runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("vorlen-upload-burst-" + std::to_string(::getpid()));
    vorlen::example::LocalPhotoUploadServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.uploadDirectory = folder;
    // Eight at a time from the one loopback address, with room for connections still closing.
    options.maxConnections = 2 * atOnce;
    options.maxConnectionsPerAddress = 2 * atOnce;
    vorlen::example::LocalPhotoUploadServer server(nullptr, nullptr, options);
    // Port 0 lets the system choose a free port, which is why the child has to be told the number.
    const std::uint16_t port = server.start(0);
    // Read with the server already started but before the child knows the port, so no upload is in
    // these figures.
    const long rssBefore = statusKilobytes("VmRSS:");
    const long hwmBefore = statusKilobytes("VmHWM:");

    const auto started = std::chrono::steady_clock::now();
    const std::string portLine = std::to_string(port) + "\n";
    writeAll(portPipe[1], portLine.data(), portLine.size());
    std::string id;
    while (readLine(toParent[0], id)) {
        // The newline ends the answer for the child's readLine.
        const std::string credential = server.issueUploadCredential(id) + "\n";
        writeAll(toChild[1], credential.data(), credential.size());
        if (id == "burst-" + std::to_string(uploads - 1))
            break;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Taken before the wait below, so the time for closing the last connections, at most about 2
    // s, is not counted.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Let the receiver's thread finish closing the last connections.
    for (int i = 0; i < 200 && server.connectionCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::printf("Photo upload burst: %d uploads of %zu bytes, %d at a time, %s in %.2f s\n", uploads, photoBytes,
                atOnce, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "all stored" : "SOME FAILED", seconds);
    std::printf("receiver process: VmRSS before %ld kB, VmHWM before %ld kB\n", rssBefore, hwmBefore);
    // VmHWM never falls while the process runs, so one reading at the end still shows a peak
    // reached in the middle of the burst.
    std::printf("receiver process: VmHWM (peak) %ld kB, VmRSS after %ld kB\n", statusKilobytes("VmHWM:"),
                statusKilobytes("VmRSS:"));
    server.stop();
    // With an error_code, a folder that cannot be removed neither throws nor changes the exit
    // code.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; a child
    // killed by a signal counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
