/*
 * Answers whether a name is a known glasses or controller type, and keeps the process-wide
 * microphone table. Readers get copies, so no reference to the shared table leaves the lock.
 */
#include "vorlen/types/DeviceTypes.hpp"

#include <algorithm>
#include <mutex>

namespace vorlen {

bool DeviceTypes::contains(std::string_view deviceType)
{
    return std::find(ALL.begin(), ALL.end(), deviceType) != ALL.end();
}

bool ControllerTypes::contains(std::string_view deviceType)
{
    return std::find(ALL.begin(), ALL.end(), deviceType) != ALL.end();
}

namespace {

// A function-local static is created on first use, which also makes it usable while other statics
// are being initialised.
std::mutex& micMapMutex()
{
    static std::mutex mutex;
    return mutex;
}

MicMap::Table& micMapTable()
{
    static MicMap::Table table = MicMap::defaultMap();
    return table;
}

} // namespace

MicMap::Table MicMap::defaultMap()
{
    return {
        {"auto", {"glasses", "phone", "bluetooth", "bluetoothClassic"}},
        {"glasses", {"glasses"}},
        {"phone", {"phone", "glasses"}},
        {"bluetooth", {"bluetooth", "bluetoothClassic", "phone", "glasses"}},
    };
}

MicMap::Table MicMap::map()
{
    std::lock_guard lock(micMapMutex());
    return micMapTable();
}

void MicMap::setMap(Table table)
{
    // Done before locking, since the table is still the caller's own copy.
    if (table.find("auto") == table.end()) {
        table.emplace("auto", defaultMap().at("auto"));
    }
    std::lock_guard lock(micMapMutex());
    micMapTable() = std::move(table);
}

std::vector<std::string> MicMap::sources(std::string_view mode)
{
    // Held until the result is copied, because the iterator points into the shared table. An
    // unlisted mode such as "bluetoothClassic" gets the sources of "auto" under the default table.
    std::lock_guard lock(micMapMutex());
    const auto& table = micMapTable();
    auto it = table.find(mode);
    if (it == table.end()) {
        it = table.find("auto");
    }
    return it == table.end() ? std::vector<std::string>{} : it->second;
}

} // namespace vorlen
