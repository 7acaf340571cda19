#pragma once

#include "support/HttpFixture.hpp"
#include "support/KitTestEnvironment.hpp"

#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <vector>

namespace vorlen::peers {

// A port of 127.0.0.1 that nobody listens on: held bound, not listening, for the rest of the run, so that a connect
// to it is refused and no other test's server, run beside this one, can take it meanwhile.
inline unsigned short closedPort()
{
    static boost::asio::io_context io;
    static std::vector<boost::asio::ip::tcp::socket> held;
    boost::asio::ip::tcp::socket socket(io);
    socket.open(boost::asio::ip::tcp::v4());
    socket.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = socket.local_endpoint().port();
    held.push_back(std::move(socket));
    return port;
}

// The kit connected to the simulated camera glasses, which reach the test's loopback server over the kit's own HTTP
// client (an upload, an update, a stream's offer). The end leaves the glasses' last requests time to finish.
class CameraGlassesLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        server.start();
        glasses = std::make_unique<LiveCameraGlasses>(env.world());
        // On Wi-Fi, as their uploads and streams need them.
        glasses->joinedNetwork().ssid = "Home";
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
