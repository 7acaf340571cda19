#include "WhipTestPublisher.hpp"

#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "whip/WhipFrameSink.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

namespace vorlen::example {
namespace {

const std::string updateGlasses = "Update the glasses software before starting a stream.";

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

TEST_F(DirectStreamKitTest, KitRefusesTheRequestButThePublishersFramesMakeTheStreamLive)
{
    createConnected();
    vm().toggleStream();
    loop.poll();
    ASSERT_TRUE(vm().directStreamReceiverRunning.get()) << vm().streamStatus.get();
    auto whipUrl = vm().directStreamWhipUrl.get();
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(whipUrl.rfind(prefix, 0), 0u) << whipUrl;
    auto port = static_cast<std::uint16_t>(std::stoi(whipUrl.substr(prefix.size())));

    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(loop.runUntil([&] { return vm().streamStatus.get().rfind("WebRTC stream failed: ", 0) == 0; }));
    EXPECT_EQ(vm().streamStatus.get(), "WebRTC stream failed: " + updateGlasses);
    EXPECT_TRUE(vm().directStreamReceiverRunning.get());

    // The glasses use the address as given: its path carries the stream's credential.
    auto target = whipUrl.substr(whipUrl.find('/', prefix.size()));
    EXPECT_EQ(target.rfind("/whip/endpoint?token=", 0), 0u) << whipUrl;
    test::WhipTestPublisher publisher;
    EXPECT_EQ(test::httpRequest(port, "POST", "/whip/endpoint", "application/sdp", "v=0\r\n").status, 401);
    ASSERT_EQ(publisher.publish(port, target).status, 201);
    ASSERT_TRUE(
        loop.runUntil([&] { return vm().streamStatus.get() == "WebRTC direct phone live"; }, std::chrono::seconds(30)))
        << vm().streamStatus.get();
    ASSERT_TRUE(loop.runUntil([&] { return sink->frames > 40; }, std::chrono::seconds(30)));
    EXPECT_TRUE(vm().streamPreviewReady.get());
    EXPECT_EQ(count("LIVE", "first WebRTC frame received on phone"), 1);
    EXPECT_EQ(count("GST", "Rendered 1 frames (480x270)"), 1);
}

} // namespace
} // namespace vorlen::example
