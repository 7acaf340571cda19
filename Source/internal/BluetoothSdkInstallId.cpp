#include "vorlen/internal/BluetoothSdkInstallId.hpp"

#include "vorlen/platform/Defaults.hpp"
#include "vorlen/utils/RandomUuid.hpp"

#include <mutex>

namespace vorlen {

std::string BluetoothSdkInstallId::get(Defaults& defaults)
{
    // Two first callers (analytics and the update check) must end with one identifier.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::string key(defaultsKey);
    if (auto stored = defaults.string(key); stored && !stored->empty())
        return *stored;
    auto made = "vorlen-bt-sdk-" + randomUuidString();
    defaults.setString(key, made);
    return made;
}

std::string BluetoothSdkInstallId::get()
{
    return get(Defaults::standard());
}

} // namespace vorlen
