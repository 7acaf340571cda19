#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "servers/Credential.hpp"
#include "support/HttpFixture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace vorlen::example {
namespace {

using vorlen::test::HttpFixture;
using vorlen::test::ScriptedResponse;

// The simulated glasses cannot stream: the app's kit adapter gives the kit's answer for camera-glasses commands.
const std::string streamNeedsCameraGlasses = "This command requires Vorlen Live glasses.";

// Stands in for the media pipeline: it listens nowhere, so no frame arrives.
struct IdleRecordingReceiver : DirectWhipReceiver {
    std::vector<std::string> calls;
    void start(const std::string& host, std::uint16_t port) override
    {
        calls.push_back("start " + host + ":" + std::to_string(port));
    }
    void stop() override { calls.push_back("stop"); }
};

// The app on the simulated glasses, with Wi-Fi reported through the store, and a real proxy on loopback.
class StreamKitTest : public SimulatedGlassesAppTest {
protected:
    void createConnected()
    {
        ExampleAppOptions options = quietOptions();
        options.whipReceiver = receiver;
        options.directStreamPortPairs = {{0, 0}};
        ASSERT_NO_FATAL_FAILURE(createAndConnect(std::move(options)));
        reportGlassesWifi();
    }

    std::shared_ptr<IdleRecordingReceiver> receiver = std::make_shared<IdleRecordingReceiver>();
};

TEST_F(StreamKitTest, ServerModeProbesTheLoopbackServerThenTheKitRefuses)
{
    HttpFixture server;
    server.start();
    server.on("GET", "/cam", ScriptedResponse::text(200, "player"));
    createConnected();
    vm().setStreamCloudServerEnabled(true);
    loop.poll();
    vm().setStreamUrl(server.url("/cam/whip"));
    loop.poll();
    vm().toggleStream();
    ASSERT_TRUE(loop.runUntil([&] { return !vm().streamStartPending.get(); }));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(vm().lastAction.get(), "Failed: Start stream - " + streamNeedsCameraGlasses);
    EXPECT_EQ(vm().streamStatus.get(), "Stream failed: " + streamNeedsCameraGlasses);
    EXPECT_FALSE(vm().streamRequested.get());
}

TEST_F(StreamKitTest, DirectModeListensOnAnEphemeralPortAndStopsListeningWhenTheKitRefuses)
{
    createConnected();
    vm().toggleStream();
    loop.poll();
    ASSERT_TRUE(vm().directStreamReceiverRunning.get()) << vm().streamStatus.get();
    EXPECT_EQ(receiver->calls.back(), "start 127.0.0.1:0");
    auto whipUrl = vm().directStreamWhipUrl.get();
    EXPECT_EQ(whipUrl.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(whipUrl.find(":0/"), std::string::npos);
    // The glasses get the credential; the event log does not.
    const auto token = queryParameter(whipUrl, credentialParameter);
    ASSERT_TRUE(token && !token->empty()) << whipUrl;
    for (const auto& e : vm().events.get())
        EXPECT_EQ(e.text.find(*token), std::string::npos) << e.text;
    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(loop.runUntil([&] { return vm().streamStatus.get().rfind("WebRTC stream failed: ", 0) == 0; }));
    EXPECT_EQ(vm().streamStatus.get(), "WebRTC stream failed: " + streamNeedsCameraGlasses);
    EXPECT_TRUE(logged("TX", "direct phone stream failed: " + streamNeedsCameraGlasses));
    // Nothing will publish to the receiver: it stops and the tab is back at its start button.
    EXPECT_FALSE(vm().directStreamReceiverRunning.get());
    EXPECT_FALSE(vm().streamRequested.get());
    EXPECT_EQ(receiver->calls.back(), "stop");
}

} // namespace
} // namespace vorlen::example
