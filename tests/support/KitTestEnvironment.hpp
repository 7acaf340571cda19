#pragma once

#include "support/TempDir.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <filesystem>
#include <memory>

namespace vorlen::sim {
class SimWorld;
}

namespace vorlen::testing {

// Everything the kit keeps process-wide, fresh for one test: a new main loop on frozen virtual time, an empty
// store whose side effects reach the shared device manager, a bridge without sinks, no device manager, no glasses
// model installed, empty defaults and every folder under a temporary root, built-in cloud settings (no outside
// address in a test build), no host or device override, no audio backend and new audio and HTTP singletons, the
// memory monitor and script experiments stopped, and a powered-on simulated Bluetooth world as the phone's
// backend. The destructor retires the device manager, lets its last work end on virtual time and puts everything
// back, so a test leaves nothing for the next. Make it a fixture's first member; the fixture's own teardown then
// runs while the kit is still whole.
class KitTestEnvironment {
public:
    KitTestEnvironment();
    ~KitTestEnvironment();
    KitTestEnvironment(const KitTestEnvironment&) = delete;
    KitTestEnvironment& operator=(const KitTestEnvironment&) = delete;

    TestLoop& loop() { return loop_; }
    // Include "vorlen/platform/ble/sim/SimWorld.hpp" to use it (kept out of here: the Bluetooth layer's names
    // clash with the kit's value types).
    sim::SimWorld& world() { return *world_; }
    const std::shared_ptr<sim::SimWorld>& worldPtr() const { return world_; }
    const std::filesystem::path& root() const { return paths_.path(); }

    // Drops the device manager and runs what still holds the old one to its end on virtual time.
    void retireDeviceManager();

private:
    static void resetProcessState();

    TestLoop loop_;
    test::TempPathsRoot paths_;
    std::shared_ptr<sim::SimWorld> world_;
};

} // namespace vorlen::testing
