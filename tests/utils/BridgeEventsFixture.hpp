#pragma once

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vorlen::testing {

// The kit's test environment with every event the bridge sends recorded, log lines apart.
class BridgeEvents : public ::testing::Test {
protected:
    // The one event sent since the last call.
    nlohmann::json only()
    {
        EXPECT_EQ(bodies().size(), 1u);
        auto out = bodies().empty() ? nlohmann::json() : bodies().front();
        bridge.events().clear();
        return out;
    }

    std::vector<std::string> names() const { return bridge.names(); }
    std::vector<nlohmann::json> bodies() const { return bridge.bodies(); }

    KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    BridgeRecorder bridge;
    std::vector<std::string>& logMessages = bridge.logs();
};

} // namespace vorlen::testing
