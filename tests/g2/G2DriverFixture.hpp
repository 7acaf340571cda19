/*
 * Sets up a simulated pair of glasses, a driver and a loop whose time the test advances itself.
 * connectPair starts the connection and runs that loop until the store reports the boot. The free
 * helpers read the store and shorten received messages to comparable text.
 */
#pragma once

#include "vorlen/g2/G2Driver.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::g2 {

using namespace std::chrono_literals;
using peers::g2::G2PeerMessage;

inline std::optional<nlohmann::json> stored(std::string_view category, std::string_view key)
{
    return DeviceStore::shared().get(category, key);
}

inline bool fullyBooted()
{
    // A missing or non-boolean value counts as not booted.
    const auto v = stored("glasses", "fullyBooted");
    return v && v->is_boolean() && v->get<bool>();
}

// "service/command" of each message an arm received, in order.
inline std::vector<std::string> summary(const std::vector<G2PeerMessage>& messages, std::size_t limit = SIZE_MAX)
{
    std::vector<std::string> list;
    for (const auto& m : messages) {
        if (list.size() == limit)
            break;
        char text[16];
        // Service 0xE0 with 12 in field 1 gives "E0/12"; without that field it gives "E0/-1".
        std::snprintf(text, sizeof text, "%02X/%d", m.service, m.varint(1).value_or(-1));
        list.push_back(text);
    }
    return list;
}

class G2DriverTest : public ::testing::Test {
protected:
    G2DriverTest() { pair.advertise(); }

    bool connectPair(Clock::duration limit = 5s)
    {
        driver->connectById(pair.serial());
        // False once the limit passes without a boot, hence the tests' ASSERT_TRUE.
        const bool booted = env.loop().advanceUntil([] { return fullyBooted(); }, limit);
        env.loop().advance(300ms); // the completion's own messages drain
        return booted;
    }

    // Declaration order matters: pair needs env's world and events binds to bridge. Destruction
    // runs in reverse, so env outlives the others.
    testing::KitTestEnvironment env;
    LogCapture log;
    peers::g2::G2PairPeer pair{env.world()};
    std::shared_ptr<G2> driver = std::make_shared<G2>(DeviceManager::shared()->driverHost());
    testing::BridgeRecorder bridge;
    std::vector<testing::BridgeRecorder::Event>& events = bridge.events();
};

} // namespace vorlen::g2
