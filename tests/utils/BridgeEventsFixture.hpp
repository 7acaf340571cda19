#pragma once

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

// The kit's test environment with one sink that records every event but "log".
class BridgeEvents : public ::testing::Test {
protected:
    BridgeEvents()
    {
        Bridge::addEventSink([this](const std::string& name, const nlohmann::json& body) {
            if (name == "log") {
                logMessages.push_back(body["message"].get<std::string>());
                return;
            }
            names.push_back(name);
            bodies.push_back(body);
        });
    }
    // The one event sent since the last call.
    nlohmann::json only()
    {
        EXPECT_EQ(bodies.size(), 1u);
        auto out = bodies.empty() ? nlohmann::json() : bodies.front();
        names.clear();
        bodies.clear();
        return out;
    }

    KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    std::vector<std::string> names;
    std::vector<nlohmann::json> bodies;
    std::vector<std::string> logMessages;
};

} // namespace vorlen::testing
