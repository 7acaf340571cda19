#pragma once

#include "support/RecordingHostEvents.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlen::testing {

// A kit as a driver sees it, without the device manager: it records each report as a line ("lc3 3x20 #5",
// "pcm 4", "resetMicSequence", "displayRefresh", "disconnection", "audioRouteChange", "connectGlasses") and keeps
// the audio bytes; `active` says which driver is the active one. `onReport` runs inside each report. The events its
// drivers send are kept in `sent` and never reach the bridge.
class RecordingDriverHost : public DriverHost {
public:
    const SGCManager* active = nullptr;
    const std::shared_ptr<RecordingHostEvents> sent = std::make_shared<RecordingHostEvents>();
    std::vector<std::string> reports;
    std::vector<std::uint8_t> lc3;
    std::vector<std::uint8_t> pcm;
    std::function<void()> onReport;

    bool isActive(const SGCManager& driver) const override { return active == &driver; }
    bool hasActiveDriver() const override { return active != nullptr; }
    HostEvents& events() const override { return *sent; }

protected:
    void onMicLc3(std::span<const std::uint8_t> bytes, std::int64_t frameSize,
                  std::optional<std::int64_t> sequence) override
    {
        lc3.insert(lc3.end(), bytes.begin(), bytes.end());
        report("lc3 " + std::to_string(bytes.size()) + "/" + std::to_string(frameSize) +
               (sequence ? " #" + std::to_string(*sequence) : ""));
    }
    void onMicPcm(std::span<const std::uint8_t> bytes) override
    {
        pcm.insert(pcm.end(), bytes.begin(), bytes.end());
        report("pcm " + std::to_string(bytes.size()));
    }
    void onResetMicSequence() override { report("resetMicSequence"); }
    void onDisplayRefresh() override { report("displayRefresh"); }
    void onDisconnection() override { report("disconnection"); }
    void onAudioRouteChange() override { report("audioRouteChange"); }
    void onConnectGlassesToController() override { report("connectGlasses"); }

private:
    void report(std::string line)
    {
        reports.push_back(std::move(line));
        if (onReport)
            onReport();
    }
};

} // namespace vorlen::testing
