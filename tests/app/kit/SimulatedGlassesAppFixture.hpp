#pragma once

#include "app/AppTestSupport.hpp"
#include "core/BluetoothViewModel.hpp"
#include "core/ExampleApp.hpp"
#include "core/SimulatedPhoneBluetooth.hpp"
#include "core/StreamProbes.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {

inline awaitable<void> endSessionsThenMark(std::shared_ptr<BluetoothViewModel> model, bool& ended)
{
    co_await model->endGlassesSessionsBeforeQuit();
    ended = true;
}

// The app's media server checks and preview probes for tests on virtual time, where a real socket's answer would race
// the probe's timeout: every server is there, no preview ever is. Keeps the addresses checked before a start.
struct StandInStreamProbes : StreamProbes {
    std::vector<std::string> checked;
    awaitable<void> checkLocalRtmpServer(std::string url) override { return check("rtmp " + url); }
    awaitable<void> checkLocalSrtServer(std::string url) override { return check("srt " + url); }
    awaitable<void> checkLocalWebrtcServer(std::string url) override { return check("webrtc " + url); }
    awaitable<bool> streamPreviewIsReady(std::string, ExampleStreamProtocol) override { co_return false; }

private:
    awaitable<void> check(std::string what)
    {
        checked.push_back(std::move(what));
        co_return;
    }
};

// The app on the simulated glasses, found by a scan and paired; each test adds its own parts to the options.
class SimulatedGlassesAppTest : public ::testing::Test {
protected:
    SimulatedGlassesAppTest() { HostInfo::setOverride(nlohmann::json{{"UIBackgroundModes", {"bluetooth-central"}}}); }
    ~SimulatedGlassesAppTest() override { closeApp(); }

    // Drops the app and lets the kit close; a fixture whose members the app talks to calls it first.
    void closeApp()
    {
        app.reset();
        loop.poll();
    }

    // What a new process starts from: the saved settings and the glasses as they are, nothing else of the kit.
    void restartApp(ExampleAppOptions options)
    {
        closeApp();
        env.retireDeviceManager();
        DeviceStore::resetShared();
        app = ExampleApp::createOnSimulatedGlasses(std::move(options));
    }

    // Nothing leaves the machine or reads the process environment; the phone is at 127.0.0.1.
    ExampleAppOptions quietOptions()
    {
        ExampleAppOptions options;
        options.analytics = false;
        options.systemAudio = false;
        options.defaults = &defaults;
        options.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        options.localAddress = [] { return std::optional<std::string>("127.0.0.1"); };
        return options;
    }

    // quietOptions() with the phone's photo receiver on any free port of 127.0.0.1, keeping uploads under dir.
    ExampleAppOptions photoReceiverOptions()
    {
        ExampleAppOptions options = quietOptions();
        LocalPhotoUploadServerOptions receiverOptions;
        receiverOptions.bindAddress = "127.0.0.1";
        receiverOptions.uploadDirectory = dir.path() / "uploads";
        options.photoReceiver = makeLocalPhotoReceiver(receiverOptions);
        options.photoReceiverPorts = {0};
        return options;
    }

    void createAndConnect(ExampleAppOptions options)
    {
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
    }

    // The app with the simulated glasses of a model around (as --simulate puts them), found by that model's scan and
    // paired through its own driver.
    void createAndConnectTo(const std::string& model, ExampleAppOptions options)
    {
        options.simulatedModel = model;
        app = ExampleApp::createOnSimulatedGlasses(std::move(options));
        loop.poll();
        const auto kitModel = SimulatedPhoneBluetooth::modelOf(model);
        ASSERT_TRUE(kitModel);
        vm().selectScanModel(*kitModel);
        vm().startScan();
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, std::chrono::seconds(20)))
            << model << " was not found";
        vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
        vm().pair();
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesConnected(); }, std::chrono::seconds(60)))
            << model << " did not connect";
    }

    // The ring found by its scan, chosen and paired, until it is connected.
    void pairTheRing()
    {
        vm().selectScanModel(DeviceModel::r1);
        vm().startScan();
        ASSERT_TRUE(loop.advanceUntil([&] { return !vm().discoveredDevices.get().empty(); }, std::chrono::seconds(20)));
        vm().selectDiscoveredDevice(vm().discoveredDevices.get()[0]);
        vm().pair();
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().ring.get().connected; }, std::chrono::seconds(60)));
    }

    // The glasses report a Wi-Fi network through the store, with 127.0.0.1 as their address.
    void reportGlassesWifi()
    {
        DeviceStore::shared().apply("glasses", "wifiConnected", true);
        DeviceStore::shared().apply("glasses", "wifiSsid", "Home");
        DeviceStore::shared().apply("glasses", "wifiLocalIp", "127.0.0.1");
        loop.poll();
        ASSERT_TRUE(vm().glassesWifiConnected());
    }

    // The app's quit path up to the moment the kit lets the glasses go: what runs on them ends first. Gives how long
    // that took, or nothing when it did not end within `limit`.
    std::optional<Clock::duration> endSessionsAsAtQuit(Clock::duration limit = std::chrono::seconds(30))
    {
        bool ended = false;
        const auto started = Clock::now();
        Runtime::shared().spawn(endSessionsThenMark(app->sharedViewModel(), ended), "quit");
        if (!loop.advanceUntil([&] { return ended; }, limit))
            return std::nullopt;
        return Clock::now() - started;
    }

    BluetoothViewModel& vm() { return app->viewModel(); }
    // After a Disconnect: gone once their link has ended too, as a driver keeps it a moment for the clear it still
    // sends.
    bool glassesGone()
    {
        return !vm().glassesConnected() && !vm().activeAction.get() && !app->phoneBluetooth().connectedGlassesName();
    }
    // After an Unpair: no glasses are saved any more.
    bool glassesForgotten()
    {
        const auto& phone = vm().bluetoothValues.get();
        return !vm().activeAction.get() && phone && !phone->defaultDevice;
    }

    int count(const std::string& tag, const std::string& text) { return eventCount(vm().events.get(), tag, text); }
    bool logged(const std::string& tag, const std::string& text) { return count(tag, text) > 0; }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    vorlen::test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::unique_ptr<ExampleApp> app;
};

} // namespace vorlen::example
