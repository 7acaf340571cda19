/*
 * Sets up the simulated world in which the ring driver tests run. A test adds simulated rings,
 * starts the driver and advances the loop; the bridge recorder collects log lines and events,
 * which the helpers search. The device manager and the stores are reached as shared objects, so
 * teardown has to retire the manager before the next test.
 */
#pragma once

#include "manager/FakeDriver.hpp"
#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/sim/peers/r1/R1Peer.hpp"

#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/r1/R1BLE.hpp"
#include "vorlen/r1/R1Driver.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::r1::testing {

using namespace std::chrono_literals;

// A ring driver over the simulated world, with every log line and event the bridge sends.
class R1DriverTest : public ::testing::Test {
protected:
    // This body runs while the members still exist: the driver goes first, then the manager is
    // retired, with the world and the recorder still alive.
    ~R1DriverTest() override
    {
        ring.reset();
        env.retireDeviceManager();
    }

    DeviceStore& store() { return DeviceStore::shared(); }
    std::optional<nlohmann::json> glasses(const char* key) { return store().get("glasses", key); }
    Defaults& defaults() { return Defaults::standard(); }

    peers::R1Peer& addRing(peers::R1PeerConfig config = {})
    {
        // Holding rings by pointer keeps returned references valid when the vector grows.
        rings.push_back(std::make_unique<peers::R1Peer>(env.world(), std::move(config)));
        return *rings.back();
    }

    std::size_t logCount(const std::string& line) const
    {
        // Counts whole lines that are equal; use the prefix search when a line ends in changing
        // text.
        return static_cast<std::size_t>(std::count(logs.begin(), logs.end(), line));
    }
    bool logged(const std::string& line) const { return logCount(line) > 0; }
    bool loggedStarting(const std::string& prefix) const
    {
        // rfind with position 0 can match only at the start, so this tests for a prefix without
        // scanning the line.
        return std::any_of(logs.begin(), logs.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    std::vector<nlohmann::json> touchEvents() const
    {
        std::vector<nlohmann::json> out;
        for (const auto& [name, body] : events)
            if (name == "touch_event")
                out.push_back(body);
        return out;
    }

    // A recording glasses driver held by the device manager.
    std::shared_ptr<vorlen::testing::FakeDriver> holdGlassesDriver()
    {
        auto driver = std::make_shared<vorlen::testing::FakeDriver>();
        // Test and manager share the driver, so its recorded calls can be read while the manager
        // uses it.
        DeviceManager::shared()->setSgc(driver);
        return driver;
    }

    // Searches for the ring and runs until it is marked connected (or the time is up).
    void connect(const std::string& id = "7F3A")
    {
        // Needs the fixture's own driver, so it cannot be used after ring has been reset. The wait
        // searches all lines recorded so far, and an earlier connected line would end it at once.
        ring->connectById(id);
        env.loop().advanceUntil([&] { return logged("R1: Ring connected"); }, 10s);
        // The last writes are still on the air.
        env.loop().advance(100ms);
    }

    // Declared first and so destroyed last, because the peers and the driver below are built on
    // its world and manager.
    vorlen::testing::KitTestEnvironment env;
    LogCapture quiet;
    std::vector<std::unique_ptr<peers::R1Peer>> rings;
    std::shared_ptr<R1> ring = std::make_shared<R1>(DeviceManager::shared()->driverHost());
    vorlen::testing::BridgeRecorder bridge;
    // These are references into the recorder, so bridge must stay declared above them; they show
    // new entries without being fetched again.
    std::vector<std::string>& logs = bridge.logs();
    std::vector<vorlen::testing::BridgeRecorder::Event>& events = bridge.events();
};

} // namespace vorlen::r1::testing
