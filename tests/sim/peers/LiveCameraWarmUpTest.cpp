#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKDelegate.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/PhotoResponse.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::peers {
namespace {

using namespace std::chrono_literals;

// The camera statuses the kit hands its host.
class CameraStatuses : public VorlenBluetoothSDKDelegate {
public:
    void didReceive(VorlenBluetoothSDK&, const BluetoothEvent& event) override
    {
        if (const auto* status = std::get_if<CameraStatusEvent>(&event.payload()))
            statuses.push_back(status->values());
    }
    std::vector<MessageDictionary> statuses;
};

struct WarmUpOutcome {
    bool done = false;
    std::optional<std::string> requestId;
    std::optional<std::string> state;
    std::optional<std::string> code;
};

// The kit connected to the simulated camera glasses.
class LiveCameraWarmUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        glasses = std::make_unique<LiveCameraGlasses>(env.world());
        sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        sdk->setDelegate(statuses);
        loop.advance(100ms);
        sdk->connect(Device(DeviceModel::vorlenLive, glasses->name(), std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        ASSERT_TRUE(loop.advanceUntil([&] { return sdk->glasses().connected(); }, 60s));
        loop.advance(5s);
    }
    void TearDown() override
    {
        sdk->invalidate();
        loop.advance(1min);
        sdk.reset();
        glasses.reset();
        loop.advance(1s);
    }
    // The kit's warm-up under `id`, for `durationMs`; given a second to be answered.
    std::shared_ptr<WarmUpOutcome> warmUp(std::string id, std::int64_t durationMs)
    {
        auto out = std::make_shared<WarmUpOutcome>();
        boost::asio::co_spawn(
            loop.io(),
            [sdk = sdk, out, id, durationMs]() -> awaitable<void> {
                try {
                    const auto event =
                        co_await sdk->warmUpCamera(id, PhotoSize::max, PhotoMode::photo, std::nullopt, durationMs,
                                                   std::nullopt, std::nullopt, boost::asio::use_awaitable);
                    out->requestId = event.requestId();
                    out->state = event.state();
                } catch (const BluetoothSdkError& e) {
                    out->code = e.code();
                }
                out->done = true;
            },
            boost::asio::detached);
        loop.advance(1s);
        return out;
    }
    std::vector<nlohmann::json> received(const std::string& type) const
    {
        std::vector<nlohmann::json> out;
        for (const auto& message : glasses->peer().received())
            if (message.body.value("type", "") == type)
                out.push_back(message.body);
        return out;
    }

    testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    std::unique_ptr<LiveCameraGlasses> glasses;
    std::shared_ptr<VorlenBluetoothSDK> sdk;
    std::shared_ptr<CameraStatuses> statuses = std::make_shared<CameraStatuses>();
};

// Real glasses answer a warm-up with their camera's status under its request id, "ready", and the kit's wait ends
// with it; the camera stays warm for the time asked, or until the stop of that warm-up.
TEST_F(LiveCameraWarmUp, AWarmUpIsAnsweredReadyAndEndsAtItsStopOrItsTime)
{
    auto first = warmUp("warm-1", 30000);
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->code, std::nullopt);
    EXPECT_EQ(first->requestId, "warm-1");
    EXPECT_EQ(first->state, "ready");
    ASSERT_EQ(statuses->statuses.size(), 1u);
    EXPECT_EQ(statuses->statuses[0],
              (nlohmann::json{{"type", "camera_status"}, {"requestId", "warm-1"}, {"state", "ready"}}));
    const auto asked = received("camera_warm_up");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].value("size", ""), "max");
    EXPECT_EQ(asked[0].value("durationMs", 0), 30000);
    EXPECT_EQ(glasses->cameraWarmUp(), "warm-1");

    // A stop naming another warm-up leaves the camera warm; its own stop lets it cool.
    sdk->stopCameraWarmUp("warm-0");
    loop.advance(1s);
    EXPECT_EQ(glasses->cameraWarmUp(), "warm-1");
    sdk->stopCameraWarmUp("warm-1");
    loop.advance(1s);
    const auto stops = received("camera_warm_up_stop");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[1].value("requestId", ""), "warm-1");
    EXPECT_EQ(glasses->cameraWarmUp(), std::nullopt);
    EXPECT_EQ(statuses->statuses.size(), 1u) << "a stop is answered by its acknowledgement only";

    // Unstopped, the warm-up lasts its time; a later one keeps the camera warm past the earlier one's end.
    ASSERT_TRUE(warmUp("warm-2", 10000)->done);
    loop.advance(5s);
    ASSERT_TRUE(warmUp("warm-3", 10000)->done);
    loop.advance(6s);
    EXPECT_EQ(glasses->cameraWarmUp(), "warm-3");
    loop.advance(4s);
    EXPECT_EQ(glasses->cameraWarmUp(), std::nullopt);
}

// The kit's warm-ups every twenty seconds, as an app with its Camera tab in front asks, all end ready: none times out.
TEST_F(LiveCameraWarmUp, WarmUpsAskedOneAfterAnotherAllEndReady)
{
    for (int i = 0; i < 6; ++i) {
        auto out = warmUp("warm-" + std::to_string(i), 30000);
        ASSERT_TRUE(out->done) << i;
        EXPECT_EQ(out->state, "ready") << i;
        EXPECT_EQ(out->code, std::nullopt) << i;
        loop.advance(19s);
    }
}

} // namespace
} // namespace vorlen::peers
