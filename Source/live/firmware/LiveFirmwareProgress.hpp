#pragma once

#include "vorlen/live/channel/LiveMessagePort.hpp"
#include "vorlen/manager/seam/Capabilities.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {
class HostEvents;
}

namespace vorlen::live {

// The glasses' firmware update: the commands that start and query it (LiveFirmwareProgressCommands.cpp), and its
// progress in its three forms ("ota_status", the older "ota_progress" and the BES
// chip's "sr_adota" replies), each made into one "ota_status" event. The "ota_status" messages leave a small cache of
// the running update that the BES replies, which name no session or step, report under.
class LiveFirmwareProgress : public FirmwareUpdateCapability, public FirmwareStatusCapability {
public:
    class Hooks {
    public:
        // True while the BES chip installs, so the driver's heartbeat keeps off its UART; false releases it.
        virtual void leaseHeartbeatToBesOta(bool installRunning) = 0;

    protected:
        ~Hooks() = default;
    };

    // Its commands go to `channel`, its events to `events`; `hooks` and `channel` outlive the part.
    LiveFirmwareProgress(Hooks& hooks, LiveMessagePort& channel, HostEvents& events);

    // The glasses fetch the update themselves; an address the kit would not store is not passed on.
    void sendOtaStart(const std::optional<std::string>& otaVersionUrl) override;
    void sendOtaQueryStatus() override;

    void handleOtaStatus(const nlohmann::json& message);
    void handleOtaProgress(const nlohmann::json& message);
    // The body of one "sr_adota" reply.
    void handleBesOtaProgress(const nlohmann::json& body);
    // Forgets the running update; the heartbeat lease is left as it is.
    void resetOtaCache();

    static std::int64_t computeBesOverallPercent(std::int64_t besProgress,
                                                 const std::optional<std::vector<std::string>>& stepSequence);

private:
    void updateBesOtaHeartbeatGuard(const std::string& stepType, const std::string& phase, const std::string& status);

    Hooks& hooks_;
    LiveMessagePort& channel_;
    HostEvents& events_;
    std::optional<std::string> cachedOtaSessionId_;
    std::int64_t cachedOtaTotalSteps_ = 0;
    std::int64_t cachedOtaCurrentStep_ = 0;
    std::optional<std::vector<std::string>> cachedOtaStepSequence_;
    // The display percentage last sent for the BES install; -1 after a final report.
    std::int64_t lastBesOtaProgress_ = -1;
};

} // namespace vorlen::live
