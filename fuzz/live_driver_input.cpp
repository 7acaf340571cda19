// What the camera glasses may send, fed to a driver's receive path: each input is a run of values, each prefixed
// by a two-byte big-endian length. Values reach processReceivedData as notifications do: frames in either length
// order, file packets, binary fragments, plain JSON, chunk messages, BES replies and every dispatch row. Nothing
// may crash or hang, and the driver still winds down cleanly afterwards.
#include "support/FuzzSupport.hpp"
#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/live/wire/BleJsonCompact.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <unistd.h>

#include <filesystem>

using namespace vorlen;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The driver restores its pairing record from the defaults; keep them out of the user's folders.
void useWorkFolder()
{
    static const struct Folder {
        fs::path path;
        ~Folder()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder{[] {
        auto path = fs::temp_directory_path() / ("vorlen-fuzz-live-" + std::to_string(::getpid()));
        fs::create_directories(path);
        Paths::setRoot(path);
        return path;
    }()};
    (void)folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogs();
    useWorkFolder();
    {
        TestLoop loop;
        auto driver = std::make_shared<live::VorlenLive>();
        std::size_t at = 0;
        while (at + 2 <= size) {
            const std::size_t length = std::min<std::size_t>((data[at] << 8) | data[at + 1], size - at - 2);
            driver->processReceivedData(std::span<const std::uint8_t>(data + at + 2, length));
            at += 2 + length;
            loop.poll();
        }
        // Acknowledgement waits, handshake retries and the writer all end on virtual time.
        loop.advance(30s);
        driver->cleanup();
        driver.reset();
        loop.advance(1s);
        live::BleJsonCompact::resetSession();
    }
    return 0;
}
