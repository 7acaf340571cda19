#pragma once

#include "core/BluetoothViewModel.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {

// How many of the log's events carry `tag` and exactly `text`.
inline int eventCount(const std::vector<ExampleEvent>& events, const std::string& tag, const std::string& text)
{
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const ExampleEvent& e) { return e.tag == tag && e.text == text; }));
}

// An environment that reads `values` as they are when asked, so a test can set one after creating the app.
inline std::function<std::optional<std::string>(const std::string&)>
environmentFrom(const std::map<std::string, std::string>& values)
{
    return [&values](const std::string& name) -> std::optional<std::string> {
        auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

// Glasses named "Glasses-1" at 80 % on battery, connected with the given model, hotspot and Wi-Fi.
inline GlassesRuntimeState connectedGlassesState(DeviceModel model, HotspotStatus hotspot, WifiStatus wifi)
{
    ConnectedGlassesInfo info;
    info.deviceModel = model;
    info.bluetoothName = "Glasses-1";
    return GlassesRuntimeState(
        GlassesRuntimeState::Connected{GlassesBatteryState{false, 80}, GlassesConnectionState::connected, info,
                                       FirmwareInfo{std::nullopt, std::nullopt, FirmwareSource::unknown, std::nullopt},
                                       std::move(hotspot), true, SignalState{}, false, std::move(wifi)});
}

// The glasses on the "Home" network, or on none.
inline WifiStatus homeWifi(bool connected)
{
    return connected ? WifiStatus(WifiStatus::Connected{"Home", std::nullopt}) : WifiStatus::disconnected();
}

// The view model's environment on a fake kit: no process environment, the test's defaults and folder.
inline BluetoothViewModelEnvironment fakeKitEnvironment(std::shared_ptr<ExampleSdk> sdk, Defaults& defaults,
                                                        const std::filesystem::path& dir)
{
    BluetoothViewModelEnvironment env;
    env.sdk = std::move(sdk);
    env.defaults = &defaults;
    env.environment = [](const std::string&) { return std::optional<std::string>(); };
    env.temporaryFolder = dir / "tmp";
    return env;
}

// Lets virtual time pass, 100 ms at a time, until `done` holds; each step first lets the kit's work off the loop
// (a decode, a file write, a loopback transfer) end.
inline bool driveUntil(TestLoop& loop, const std::function<bool()>& done, Clock::duration virtualLimit)
{
    const auto end = Clock::now() + virtualLimit;
    while (true) {
        loop.settle();
        if (done())
            return true;
        if (Clock::now() >= end)
            return false;
        loop.advance(std::chrono::milliseconds(100));
    }
}

} // namespace vorlen::example
