#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "sim/peers/loopback/CameraGlassesLink.hpp"
#include "support/HttpFixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;
using vorlen::test::HttpFixture;
using vorlen::test::ScriptedResponse;

// Stands in for the phone's media pipeline, which a cloud stream does not use.
struct UnusedReceiver : DirectWhipReceiver {
    void start(const std::string&, std::uint16_t) override {}
    void stop() override {}
};

// The app beside the simulated camera glasses on Wi-Fi, set to stream WebRTC to a server address. The glasses' encoder
// is scripted: it tells the verdict the test gives it, as the app's publisher tells the endpoint's. The probe before
// the start reaches the loopback server (or the closed port) for real.
class CloudWebRtcKitTest : public SimulatedGlassesAppTest {
protected:
    void SetUp() override
    {
        server.start();
        ExampleAppOptions options = quietOptions();
        options.whipReceiver = std::make_shared<UnusedReceiver>();
        options.directStreamPortPairs = {{0, 0}};
        options.publishStream = [this](const std::string& url, StreamPublishVerdict told) {
            published.push_back(url);
            told(verdict);
        };
        ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", std::move(options)));
        vm().sendWifiCredentials("Home", "secret-1", true);
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesWifiConnected(); }, 30s)) << vm().lastAction.get();
        vm().setStreamCloudServerEnabled(true);
        loop.poll();
    }
    void start(const std::string& url)
    {
        vm().setStreamUrl(url);
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().streamUrl.get() == url; }, 5s));
        const auto answered = server.completedResponses();
        vm().toggleStream();
        // The probe's name lookup and the server run on threads of their own: virtual time stands still until the
        // server has answered it (or it failed), so that a loaded machine's late answer is no time-out.
        ASSERT_TRUE(loop.runUntil(
            [&] { return server.completedResponses() > answered || vm().streamStartRefusal().has_value(); }, 20s))
            << vm().streamStatus.get();
        ASSERT_TRUE(driveUntil(
            loop, [&] { return !vm().streamStartPending.get(); }, 60s))
            << vm().streamStatus.get();
    }
    // The Console's lines that hold the text.
    std::vector<std::string> linesWith(const std::string& text)
    {
        std::vector<std::string> lines;
        for (const auto& event : vm().events.get())
            if (event.text.find(text) != std::string::npos)
                lines.push_back(event.tag + " " + event.text);
        return lines;
    }

    HttpFixture server;
    std::optional<std::string> verdict;
    std::vector<std::string> published;
};

// The glasses' encoder could not publish: the glasses report it as real glasses report a failed WHIP offer, and the
// tab leaves its start with that reason, which names the server but not the stream key of the address.
TEST_F(CloudWebRtcKitTest, AnEndpointTheEncoderCouldNotPublishToEndsTheStartWithTheGlassesReason)
{
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.port());
    for (const char* reason :
         {"The server answered HTTP 200 with no SDP answer.",
          "The server answered 201 Created without the session's Location.", "The request timed out."}) {
        SCOPED_TRACE(reason);
        verdict = reason;
        published.clear();
        ASSERT_NO_FATAL_FAILURE(start(server.url("/live/key-5ec7e7/whip")));
        EXPECT_EQ(published, std::vector<std::string>{server.url("/live/key-5ec7e7/whip")});
        const std::string refusal = "Could not publish to WHIP endpoint " + endpoint + ": " + reason;
        EXPECT_FALSE(vm().streamRequested.get());
        EXPECT_FALSE(vm().streamStartedAt.get());
        EXPECT_EQ(vm().streamStatus.get(), "Stream failed: " + refusal);
        EXPECT_EQ(vm().streamStartRefusal(), std::optional(refusal));
        EXPECT_TRUE(logged("TX", "Start stream failed: " + refusal));
        EXPECT_TRUE(linesWith("key-5ec7e7").empty());
        // Nothing the glasses send after their verdict puts the tab back into a start.
        loop.advance(2s);
        EXPECT_FALSE(vm().streamRequested.get());
        EXPECT_FALSE(vm().streamStartPending.get());
    }
}

// An encoder that published: the glasses report streaming, and the tab waits for the preview.
TEST_F(CloudWebRtcKitTest, AnEndpointThatTookTheStreamIsReportedStreaming)
{
    ASSERT_NO_FATAL_FAILURE(start(server.url("/live/cam/whip")));
    EXPECT_EQ(published.size(), 1u);
    EXPECT_TRUE(vm().streamRequested.get()) << vm().streamStatus.get();
    EXPECT_EQ(vm().streamStartRefusal(), std::nullopt);
}

// A server that is not there is refused by the app's own check before the glasses are asked: the status line and the
// card say why, and the Console has one line for it.
TEST_F(CloudWebRtcKitTest, AStartToAClosedPortIsRefusedWithItsReasonOnTheCardAndTheConsole)
{
    const auto port = std::to_string(peers::closedPort());
    ASSERT_NO_FATAL_FAILURE(start("http://127.0.0.1:" + port + "/live/cam/whip"));
    EXPECT_TRUE(published.empty());
    EXPECT_FALSE(vm().streamRequested.get());
    const auto status = vm().streamStatus.get();
    EXPECT_EQ(status.rfind("Local WebRTC server not reachable (", 0), 0u) << status;
    EXPECT_EQ(vm().streamStartRefusal(), std::optional(status));
    EXPECT_EQ(linesWith(status), std::vector<std::string>{"TX Start stream failed: " + status});
    // A later start, or anything else the status line then tells, ends the refusal's word.
    vm().setStreamUrl(server.url("/live/cam/whip"));
    ASSERT_TRUE(loop.advanceUntil([&] { return vm().streamStatus.get() != status; }, 5s));
    EXPECT_EQ(vm().streamStartRefusal(), std::nullopt);
}

} // namespace
} // namespace vorlen::example
