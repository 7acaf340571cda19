// The defaults file as the kit (and the app, when built) reads it at start-up: whatever bytes the file holds,
// the store opens, a file it refuses is kept aside unchanged, every typed read answers, and what it writes
// back reads the same after a restart.
#include "support/FuzzSupport.hpp"
#include "vorlen/internal/BluetoothSdkInstallId.hpp"
#include "vorlen/platform/Defaults.hpp"

#if __has_include("core/ExampleStorage.hpp")
#include "core/ExampleStorage.hpp"
#include "core/StatusLabels.hpp"
#define VORLEN_FUZZ_APP_CORE 1
#endif

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace vorlen;
namespace fs = std::filesystem;

namespace {

// A folder of this process, on a memory file system when there is one: every run writes and syncs files.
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
        return base / ("vorlen-fuzz-defaults-" + std::to_string(::getpid()));
    }()};
    return folder.path;
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every typed read of every key, as one value to compare across a restart.
nlohmann::json everyRead(const Defaults& store)
{
    nlohmann::json out = nlohmann::json::object();
    const auto orNull = [](const auto& v) { return v ? nlohmann::json(*v) : nlohmann::json(); };
    for (const auto& key : store.keys()) {
        fuzz::check(store.contains(key), "every listed key is contained");
        auto bytes = store.bytes(key);
        out[key] = {orNull(store.string(key)),
                    orNull(store.integer(key)),
                    orNull(store.doubleValue(key)),
                    orNull(store.boolValue(key)),
                    bytes ? nlohmann::json(*bytes) : nlohmann::json(),
                    orNull(store.list(key)),
                    orNull(store.dictionary(key)),
                    orNull(store.stringMap(key))};
        if (auto d = store.doubleValue(key))
            fuzz::check(std::isfinite(*d), "a stored number reads as a finite double");
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogs();
    const auto text = fuzz::text(data, size);
    const auto& folder = workFolder();
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const auto file = folder / "defaults.json";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    nlohmann::json before;
    {
        Defaults store(file);
        const auto aside = fs::path(file.string() + ".corrupt-1");
        if (fs::exists(aside)) {
            fuzz::check(!fs::exists(file), "a refused file is moved, not copied");
            fuzz::check(contents(aside) == text, "a refused file is kept byte for byte");
            fuzz::check(store.keys().empty(), "a refused file leaves the store empty");
        } else {
            fuzz::check(contents(file) == text, "opening the store does not rewrite the file");
        }
        (void)everyRead(store);

        const auto id = BluetoothSdkInstallId::get(store);
        fuzz::check(!id.empty() && BluetoothSdkInstallId::get(store) == id, "the install id is stable");
#ifdef VORLEN_FUZZ_APP_CORE
        (void)example::loadPersistedCloudUrls(store);
        (void)example::defaultHotspotPasswordSetting(store);
        if (auto device = example::loadPersistedDefaultDevice(store)) {
            example::savePersistedDefaultDevice(store, device);
            fuzz::check(example::loadPersistedDefaultDevice(store) == device, "a saved default device reads back");
        }
#endif
        before = everyRead(store);
        fuzz::check(store.lastWriteSucceeded(), "writes to a healthy folder succeed");
    }
    // A restart reads what the last write left.
    Defaults again(file);
    fuzz::check(everyRead(again) == before, "the store reads the same after a restart");
    return 0;
}
