/*
 * Puts the kit's process-wide state back to its starting point around each test and gives it a
 * simulated Bluetooth world. Construction resets first and installs the world afterwards;
 * destruction silences the bridge, retires the device manager, resets again and only then lets the
 * world go. The loop is the first member and so is destroyed last, after everything that may still
 * use it.
 */
#include "support/KitTestEnvironment.hpp"

#include "vorlen/audio/AudioSessionMonitor.hpp"
#include "vorlen/audio/DeviceManagerLink.hpp"
#include "vorlen/audio/PcmStreamManager.hpp"
#include "vorlen/audio/PcmUrlLoader.hpp"
#include "vorlen/audio/PhoneMic.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/audio/AudioBackend.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/utils/BluetoothAvailability.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/JSCExperiment.hpp"
#include "vorlen/utils/MemoryMonitor.hpp"

#include <chrono>

namespace vorlen::testing {

KitTestEnvironment::KitTestEnvironment()
{
    // Must precede the install: the reset clears the central manager factory and would otherwise
    // work against the new world.
    resetProcessState();
    world_ = sim::SimWorld::create(loop_.runtime());
    world_->install();
}

KitTestEnvironment::~KitTestEnvironment()
{
    // The sinks belong to a fixture that is already gone; nothing said from here on may reach them.
    Bridge::resetForTesting();
    // Comes while the loop and the simulated world still exist, because the old manager's last
    // work may need both.
    retireDeviceManager();
    resetProcessState();
    world_.reset();
    // Runs what the resets above have queued, while there is still a loop to run it.
    loop_.poll();
}

void KitTestEnvironment::retireDeviceManager()
{
    DeviceManager::resetShared();
    // Virtual time, so the 30 seconds cost no real waiting; work scheduled later than that is not
    // run by this call.
    loop_.advance(std::chrono::seconds(30));
}

// Runs before and after a test, so each step has to cope with state that is already clean.
void KitTestEnvironment::resetProcessState()
{
    DeviceManager::resetShared();
    DeviceManagerLink::install(nullptr);
    DriverFactory::resetForTesting();
    Bridge::resetForTesting();
    DeviceStore::resetShared();
    // The store's side effects reach the shared manager, as at start-up.
    DeviceStore::setDeviceManagerProvider(
        []() -> std::shared_ptr<StoreDeviceManager> { return DeviceManager::shared(); });
    BluetoothAvailability::resetShared();
    setCentralManagerFactory(nullptr);
    PcmStreamManager::resetForTesting();
    PcmUrlLoader::resetShared();
    PhoneMic::resetShared();
    AudioSessionMonitor::resetForTesting();
    AudioBackend::install(nullptr);
    http::HttpClient::resetShared();
    // Only when there is something to stop: each of them logs that it stopped.
    if (MemoryMonitor::isRunning())
        MemoryMonitor::stop();
    MemoryMonitor::setMemoryReaderForTesting(nullptr);
    if (JSCExperiment::aliveCount() > 0)
        JSCExperiment::killAll();
    CloudSettings::reset();
    HostInfo::clearOverride();
    HostInfo::clearDeviceOverride();
}

} // namespace vorlen::testing
