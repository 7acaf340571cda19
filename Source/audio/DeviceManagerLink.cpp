#include "vorlen/audio/DeviceManagerLink.hpp"

#include <mutex>
#include <utility>

namespace vorlen {
namespace {
std::mutex linkMutex;
std::shared_ptr<DeviceManagerLink>& slot()
{
    // Never destroyed: the main loop's shutdown, which may come after static destruction, still clears it.
    static auto* link = new std::shared_ptr<DeviceManagerLink>();
    return *link;
}
} // namespace

void DeviceManagerLink::install(std::shared_ptr<DeviceManagerLink> link)
{
    std::shared_ptr<DeviceManagerLink> old;
    {
        std::lock_guard lock(linkMutex);
        old = std::exchange(slot(), std::move(link));
    }
}

std::shared_ptr<DeviceManagerLink> DeviceManagerLink::current()
{
    std::lock_guard lock(linkMutex);
    return slot();
}

} // namespace vorlen
