#pragma once

#include "vorlen/manager/seam/DriverHost.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace vorlen {

class DeviceManager;

// What the manager gives the drivers it creates: each report goes to the manager's part that takes it (the
// microphone audio, the display views, the connection, the microphone selection). It holds the manager weakly: a
// driver that outlives its manager reports to nobody and is active nowhere.
class ManagerDriverHost final : public DriverHost {
public:
    explicit ManagerDriverHost(std::weak_ptr<DeviceManager> manager) : manager_(std::move(manager)) {}

    bool isActive(const SGCManager& driver) const override;
    bool hasActiveDriver() const override;

protected:
    void onMicLc3(std::span<const std::uint8_t> lc3, std::int64_t frameSize,
                  std::optional<std::int64_t> sequence) override;
    void onMicPcm(std::span<const std::uint8_t> pcm) override;
    void onResetMicSequence() override;
    void onDisplayRefresh() override;
    void onDisconnection() override;
    void onAudioRouteChange() override;
    void onConnectGlassesToController() override;

private:
    std::weak_ptr<DeviceManager> manager_;
};

} // namespace vorlen
