#include "WhipTestPublisher.hpp"

#include "core/BluetoothViewModel.hpp"
#include "core/ExampleApp.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "whip/WhipFrameSink.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

namespace vorlen::example {
namespace {

const std::string updateGlasses = "Update the glasses software before starting a stream.";

struct CountingSink : WhipFrameSink {
    std::atomic<int> frames{0};
    void showFrame(WhipVideoFrame) override { ++frames; }
    void clear() override {}
};

// The app on the simulated glasses with its real receiver and proxy on any free ports of 127.0.0.1; the glasses'
// side of the stream is the test publisher.
class DirectStreamKitTest : public ::testing::Test {
protected:
    DirectStreamKitTest() { HostInfo::setOverride(nlohmann::json{{"UIBackgroundModes", {"bluetooth-central"}}}); }
    ~DirectStreamKitTest() override
    {
        app.reset();
        loop.poll();
    }
    void createConnected()
    {
        receiver->setFrameSink(sink);
        ExampleAppOptions options;
        options.analytics = false;
        options.systemAudio = false;
        options.defaults = &defaults;
        options.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        options.whipReceiver = receiver;
        options.directStreamPortPairs = {{0, 0}};
        options.localAddress = [] { return std::optional<std::string>("127.0.0.1"); };
        app = ExampleApp::createOnSimulatedGlasses(std::move(options));
        loop.poll();
        vm().selectScanModel(DeviceModel::simulated);
        vm().startScan();
        loop.poll();
        DeviceStore::shared().apply(
            "bluetooth", "searchResults",
            nlohmann::json::array({Device(DeviceModel::simulated, "Simulated Glasses", std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)
                                       .dictionary()}));
        loop.poll();
        ASSERT_EQ(vm().discoveredDevices.get().size(), 1u);
        vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
        vm().pair();
        loop.advance(std::chrono::seconds(1));
        ASSERT_TRUE(vm().glassesConnected());
        DeviceStore::shared().apply("glasses", "wifiConnected", true);
        DeviceStore::shared().apply("glasses", "wifiSsid", "Home");
        DeviceStore::shared().apply("glasses", "wifiLocalIp", "127.0.0.1");
        loop.poll();
        ASSERT_TRUE(vm().glassesWifiConnected());
    }
    BluetoothViewModel& vm() { return app->viewModel(); }
    long count(const std::string& tag, const std::string& text)
    {
        const auto& events = vm().events.get();
        return std::count_if(events.begin(), events.end(),
                             [&](const ExampleEvent& e) { return e.tag == tag && e.text == text; });
    }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    vorlen::test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
    std::shared_ptr<DirectWhipReceiver> receiver = makeDefaultWhipReceiver();
    std::unique_ptr<ExampleApp> app;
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

    test::WhipTestPublisher publisher;
    ASSERT_EQ(publisher.publish(port).status, 201);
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
