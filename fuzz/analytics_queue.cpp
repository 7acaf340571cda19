// The analytics queue file as the transport reads it at start-up and on every delivery: any bytes give the
// entries of its good lines, those lines survive a rewrite unchanged, a drain sends only well-formed entries and
// the queue never holds more than its bound.
#include "support/FuzzSupport.hpp"
#include "vorlen/internal/BluetoothSdkAnalyticsQueue.hpp"
#include "vorlen/internal/JsonBody.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using namespace vorlen;
namespace fs = std::filesystem;

namespace {

const fs::path& workFolder()
{
    // Removed again when the process ends, so that replays in every test run leave nothing behind.
    static const struct Folder {
        fs::path path;
        ~Folder()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } folder{[] {
        std::error_code ec;
        fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        return base / ("vorlen-fuzz-queue-" + std::to_string(::getpid()));
    }()};
    return folder.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogs();
    const auto text = fuzz::text(data, size);
    const auto entries = BluetoothSdkAnalyticsQueue::parseEntries(text);
    std::string rewritten;
    for (const auto& entry : entries) {
        fuzz::check(entry.is_object(), "only objects are queue entries");
        if (auto line = compactJsonObject(entry))
            rewritten += *line + "\n";
    }
    const auto again = BluetoothSdkAnalyticsQueue::parseEntries(rewritten);
    std::size_t faithful = 0;
    for (const auto& entry : entries)
        faithful += compactJsonObject(entry).has_value();
    fuzz::check(again.size() == faithful, "every written line reads back as one entry");

    // A fresh queue on the bytes: drain it with an answer per entry taken from the input, then top it up.
    const auto& folder = workFolder();
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const auto file = folder / "queue.jsonl";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    constexpr int bound = 8;
    BluetoothSdkAnalyticsQueue queue(file, bound, BluetoothSdkAnalyticsQueue::defaultMaxAge);
    fuzz::check(queue.count() == static_cast<int>(entries.size()), "the queue counts the good lines");
    const std::int64_t nowMs = 1'760'000'000'000;
    std::size_t answer = 0;
    queue.drain(nowMs, [&](const nlohmann::json& payload) {
        fuzz::check(payload.is_object(), "only object payloads are sent");
        const auto pick = size > 0 ? data[answer++ % size] % 3 : 0;
        return pick == 0 ? SendOutcome::delivered : pick == 1 ? SendOutcome::discard : SendOutcome::retry;
    });
    fuzz::check(queue.count() <= static_cast<int>(entries.size()), "a drain never adds entries");
    queue.enqueue(nlohmann::json{{"event", "fuzz"}}, nowMs);
    fuzz::check(queue.count() >= 1 && queue.count() <= bound, "the queue keeps within its bound");
    queue.drain(nowMs, [](const nlohmann::json&) { return SendOutcome::delivered; });
    fuzz::check(queue.count() == 0, "a drain that delivers everything empties the queue");
    return 0;
}
