#include "ui/KitThread.hpp"

#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <exception>

namespace vorlen::example {

KitThread::KitThread(Runtime& runtime) : runtime_(runtime), loop_(runtime) {}

KitThread::~KitThread()
{
    try {
        runtime_.runSync([] { DeviceManager::resetShared(); });
    } catch (const std::exception&) {
        // The loop has already ended: nothing of the kit runs any more.
    }
}

} // namespace vorlen::example
