#pragma once

#include "support/HttpFixture.hpp"
#include "support/KitTestEnvironment.hpp"

#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace vorlen::peers {

// The kit connected to the simulated camera glasses, which reach the test's loopback server over the kit's own HTTP
// client (an upload, an update, a stream's offer). The end leaves the glasses' last requests time to finish.
class CameraGlassesLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        server.start();
        glasses = std::make_unique<LiveCameraGlasses>(env.world());
        sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        loop.advance(100ms);
        sdk->connect(Device(DeviceModel::vorlenLive, glasses->name(), std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        ASSERT_TRUE(loop.advanceUntil([&] { return sdk->glasses().connected(); }, 60s));
        // The settings the kit writes once the glasses are ready go out one after another before a command does.
        loop.advance(5s);
    }
    void TearDown() override
    {
        using namespace std::chrono_literals;
        sdk->invalidate();
        loop.advance(20min);
        sdk.reset();
        glasses.reset();
        loop.advance(1s);
    }

    testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    test::HttpFixture server;
    std::unique_ptr<LiveCameraGlasses> glasses;
    std::shared_ptr<VorlenBluetoothSDK> sdk;
};

} // namespace vorlen::peers
