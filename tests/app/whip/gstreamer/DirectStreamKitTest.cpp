#include "WhipTestPublisher.hpp"

#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "whip/WhipFrameSink.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

namespace vorlen::example {
namespace {

const std::string cameraGlassesOnly = "This command requires Vorlen Live glasses.";

using test::CountingSink;

// The app on the simulated glasses with its real receiver and proxy on any free ports of 127.0.0.1; the glasses'
// side of the stream is the test publisher.
class DirectStreamKitTest : public SimulatedGlassesAppTest {
protected:
    void createConnected()
    {
        receiver->setFrameSink(sink);
        ExampleAppOptions options = quietOptions();
        options.whipReceiver = receiver;
        options.directStreamPortPairs = {{0, 0}};
        ASSERT_NO_FATAL_FAILURE(createAndConnect(std::move(options)));
        reportGlassesWifi();
    }

    std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
    std::shared_ptr<DirectWhipReceiver> receiver = makeDefaultWhipReceiver();
};

// Only the glasses, which are given the credential with the address, can publish; the simulated glasses refuse
// the start at once and the receiver goes with it. (The camera glasses' own stream is CameraGlassesStreamTest.)
TEST_F(DirectStreamKitTest, OnlyTheGivenAddressPublishesAndARefusedStartStopsTheReceiver)
{
    createConnected();
    vm().toggleStream();
    loop.poll();
    ASSERT_TRUE(vm().directStreamReceiverRunning.get()) << vm().streamStatus.get();
    auto whipUrl = vm().directStreamWhipUrl.get();
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(whipUrl.rfind(prefix, 0), 0u) << whipUrl;
    auto port = static_cast<std::uint16_t>(std::stoi(whipUrl.substr(prefix.size())));

    // The glasses use the address as given: its query carries the stream's credential.
    auto target = whipUrl.substr(whipUrl.find('/', prefix.size()));
    EXPECT_EQ(target.rfind("/whip/endpoint?token=", 0), 0u) << whipUrl;
    EXPECT_EQ(test::httpRequest(port, "POST", "/whip/endpoint", "application/sdp", "v=0\r\n").status, 401);
    EXPECT_EQ(test::httpRequest(port, "POST", "/whip/endpoint?token=0123", "application/sdp", "v=0\r\n").status, 401);

    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(loop.runUntil([&] { return vm().streamStatus.get().rfind("WebRTC stream failed: ", 0) == 0; }));
    EXPECT_EQ(vm().streamStatus.get(), "WebRTC stream failed: " + cameraGlassesOnly);
    EXPECT_FALSE(vm().directStreamReceiverRunning.get());
    EXPECT_EQ(sink->frames, 0);
}

} // namespace
} // namespace vorlen::example
