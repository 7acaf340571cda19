#pragma once

#include "vorlen/live/channel/LiveMessageChannel.hpp"
#include "vorlen/live/channel/LiveMessagePort.hpp"
#include "vorlen/live/link/VorlenLiveConnectionAttemptPolicy.hpp"
#include "vorlen/live/pairing/VorlenLivePairingAdvertisement.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/CentralManager.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {
class DriverHost;
}

namespace vorlen::live {

class VorlenLivePairingStateStore;
struct VorlenLivePairingTransition;

// The pairing trace: "PAIRFLOW: " + stage + " " + detail.
void pairFlowLog(std::string_view stage, const std::string& detail);
// A flag as the pairing trace prints it: "true" or "false".
std::string flagText(bool value);

// The camera glasses' pairing: the record and its pause, the pairing messages of one link ("phone_hello",
// "pair_select"), the secure-pairing waits of the readiness decision, the glasses' pairing reports, the bond
// failures of a connect and the pairing data last shown to the host per advertised name.
class LivePairing : public LiveMessageChannel::StaleWriteObserver {
public:
    // What pairing asks of the link.
    class Link {
    public:
        // A scan the user started counts as an explicit pairing attempt.
        virtual bool manualDiscoveryActive() const = 0;
        virtual const PeripheralPtr& connectedPeripheral() const = 0;
        virtual void leaveGlassesLink(const std::string& reason) = 0;
        virtual void startPairingWatchScan(const std::string& reason) = 0;
        // The pause ended: the link stops the watch scan and reconnects to the saved glasses.
        virtual void resumeAfterPairingPause() = 0;
        // Cancels a back-off attempt that is due, keeping the count.
        virtual void cancelPendingReconnectAttempt() = 0;
        // Reconnects unless the driver was torn down.
        virtual void reconnectUnlessKilled() = 0;

    protected:
        ~Link() = default;
    };
    // What pairing asks of its driver.
    class Hooks {
    public:
        // Ends the readiness phase of the driver.
        virtual void markFullyBooted() = 0;

    protected:
        ~Hooks() = default;
    };

    // The pairing data last reported to the host for one advertised name.
    struct CachedAdvPairing {
        bool pairingMode = false;
        std::optional<std::string> pairingCode;
        bool securePairingCapable = false;
        bool operator==(const CachedAdvPairing&) const = default;
    };

    // The pairing fields of one advertisement as the driver uses them; all false or absent for legacy firmware.
    struct SecurePairingTrailer {
        bool pairingMode = false;
        std::optional<std::string> pairingCode;
        bool secureCapable = false;
        std::optional<std::int64_t> pairingGeneration;
        bool ownerChanged = false;
    };

    static constexpr std::int64_t pairingProtocolVersion = 4;
    static constexpr std::chrono::seconds SECURE_PAIRING_WAIT{40};
    static constexpr std::string_view prefsDeviceName = "VorlenLiveLastConnectedDeviceName";
    static constexpr std::string_view staleIosBondPromptedAtKey = "vorlen_live_stale_ios_bond_prompted_at";
    // The model name of discovery events.
    static constexpr std::string_view discoveryModelName = "Vorlen Live";

    // Process-wide: when each peripheral last advertised the pairing block.
    static VorlenLiveSecureTrailerMemory& secureTrailerMemory();

    LivePairing(Hooks& hooks, DriverHost& host, std::shared_ptr<VorlenLivePairingStateStore> store);
    // The link and the message channel, made after pairing; set once, by the driver, before pairing is used.
    void attach(Link& link, LiveMessagePort& channel)
    {
        link_ = &link;
        channel_ = &channel;
    }

    VorlenLivePairingStateStore& store() const { return *store_; }
    // Restores the record for the saved glasses and arms the pause it may hold.
    void restorePairingState(const std::string& savedDeviceName);
    void armPairingPauseTimer();
    void cancelPairingPauseTimer() { pairingPauseWork_.cancel(); }
    void applyPairingTransition(const VorlenLivePairingTransition& transition);
    bool isExplicitPairingAttempt() const;
    bool automaticConnectBlocked() const;
    std::optional<bool> selectedTargetSecureCapability() const;
    bool isSecurePairingTarget() const;

    // ---- one link
    void sendPairingSessionMessages(const std::string& reason);
    // The write queue dropped frames of these messages unwritten, as writes of the wire session the glasses left.
    void staleWritesDropped(const std::vector<std::string>& commands) override;
    void resetSecurePairingSession();
    bool awaitingSecurePairingConfirmation() const { return awaitingSecurePairingConfirmation_; }
    bool pairingInfoAutoAudio() const { return pairingInfoAutoAudio_; }
    VorlenLiveConnectionAttemptPolicy::Readiness applyReadinessAtGlassesReady();
    // The pairing half of the end of the readiness phase.
    void sessionReady(bool explicitAttempt);
    void armSecurePairingWait();
    void cancelSecurePairingWait();
    void armUnknownCapabilityWait();
    void cancelUnknownCapabilityWait();
    void armSecureFirmwareRefresh();
    void cancelSecureFirmwareRefresh();
    void rememberSecureFirmware(bool secure);
    void handleEnteringPairingMode(const nlohmann::json& message);
    void handlePairingModeEnded(const nlohmann::json& message);
    void handlePairingInfo(const nlohmann::json& message);

    // ---- connect failures
    // True when the failure was fully handled here and the caller must not reconnect on its own.
    bool stopAfterConnectFailure(const MaybeBleError& error);
    void promptToForgetStaleIosBond();
    bool recordAuthRejection(const std::string& reason);

    // ---- advertisements
    // True when the name's pairing data changed.
    bool cacheAdvPairing(const std::string& name, bool pairingMode, const std::optional<std::string>& pairingCode,
                         bool securePairingCapable);
    const CachedAdvPairing* cachedAdvPairing(const std::string& name) const;
    void clearAdvPairingCache() { discoveredAdvPairing_.clear(); }
    void unlistNotPairable(const std::string& name);
    void observeSavedGlassesAdvertisement(const SecurePairingTrailer& trailer);

private:
    void rememberFormerOwnerKeys(bool present);
    static nlohmann::json phoneHello();

    Hooks& hooks_;
    Link* link_ = nullptr;
    LiveMessagePort* channel_ = nullptr;
    DriverHost& host_;
    std::shared_ptr<VorlenLivePairingStateStore> store_;
    // Owned, so it never outlives the driver.
    DelayedWork pairingPauseWork_;
    bool phoneHelloSentThisSession_ = false;
    bool pairSelectSentThisSession_ = false;
    bool pairingInfoSeenThisSession_ = false;
    // Secure pairing waits of one link.
    bool awaitingSecurePairingConfirmation_ = false;
    bool securePairingConfirmed_ = false;
    bool pairingInfoAutoAudio_ = false;
    bool awaitingPairingInfoForUnknownCapability_ = false;
    DelayedWork securePairingWaitWork_;
    DelayedWork unknownCapabilityWaitWork_;
    DelayedWork secureFirmwareRefreshWork_;
    std::map<std::string, CachedAdvPairing> discoveredAdvPairing_;
};

} // namespace vorlen::live
