// The camera-glasses driver's scans and discovery: which advertisements are the glasses, what the host hears of
// them, and when the driver connects to what it found.
#include "vorlen/live/link/LiveLink.hpp"

#include "vorlen/manager/seam/DriverHost.hpp"

#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/live/pairing/VorlenLivePendingPairingTarget.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/ConnectedDeviceMatcher.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <algorithm>
#include <cctype>

namespace vorlen::live {

namespace {

// A missing key and a value that is not a string both come back as an empty string, so callers can
// compare the result without checking for null first.
std::string storeText(DeviceStore& store, const char* key)
{
    const auto value = store.get("bluetooth", key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// substr clamps its length to the text, so a text shorter than the prefix compares unequal and
// needs no length check.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

// Counted from uptime rather than the wall clock, so setting the device's time does not shift the
// ages onDiscover measures between advertisements.
std::int64_t LiveLink::monotonicNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::uptime()).count();
}

// The listed names must match in exact case; only the vorlen_live family is tried again in lower
// case. "Vorlen_Live_7" passes that second test, while "xyble_1" fails both.
bool LiveLink::isCompatibleName(const std::string& name)
{
    if (name == "Xy_A" || startsWith(name, "XyBLE_") || startsWith(name, "VORLEN_LIVE_BLE") ||
        startsWith(name, "VORLEN_LIVE_BT"))
        return true;
    std::string lower = name;
    // Names can hold bytes outside ASCII, and tolower is undefined for negative values, hence the
    // unsigned char parameter.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return startsWith(lower, "vorlen_live");
}

std::string_view LiveLink::modelLabel(const std::string& name)
{
    return name == "Xy_A" ? "Standard" : "Vorlen Live";
}

// The literal true is not read from the block: having a parsed block at all is what marks the
// glasses as secure capable. The values are positional, so their order must follow the trailer's
// field declarations.
LivePairing::SecurePairingTrailer
LiveLink::parseSecurePairingTrailer(const std::optional<VorlenLivePairingAdvertisement>& block)
{
    if (!block)
        return {};
    return {block->pairingMode, block->pairingCode, true, block->pairingGeneration, block->ownerChanged};
}

void LiveLink::findCompatibleDevices()
{
    Bridge::log("Finding compatible Vorlen Live glasses");
    if (ensureCentralManager())
        centralStateKnown_ = false;
    if (!centralStateKnown_) {
        discoveryAwaitsCentralState_ = true; // the central's first state report starts it
        return;
    }
    // The posted task holds only a weak handle, so it neither keeps the driver alive nor touches
    // it when it runs after the driver is gone.
    std::weak_ptr<LiveLink> weak = owner_.partHandle(*this);
    postDelayed(host_.runtime(), Clock::duration{}, [weak] {
        if (auto self = weak.lock())
            self->beginDiscovery();
    });
}

void LiveLink::beginDiscovery()
{
    discoveryAwaitsCentralState_ = false;
    host_.defaults().setString(std::string(prefsDeviceName), "");
    cancelPendingReconnect("discovery");
    // Must be set before the next two calls: startScan takes its duplicate setting from this flag,
    // and emitConnectedPendingDeviceForPairingScan returns at once without it.
    manualDiscoveryActive_ = true;
    startScan("scan");
    emitConnectedPendingDeviceForPairingScan();
}

// Starts the ordinary scan, or only logs why it could not when Bluetooth is not powered on. A
// blocked call leaves the scan flags and the pairing cache as they were.
void LiveLink::startScan(const std::string& reason)
{
    if (!centralManager_ || centralManager_->state() != ManagerState::poweredOn) {
        // The log shows -1 when there is no central manager, which keeps that case apart from a
        // manager in some other state.
        const int central = centralManager_ ? static_cast<int>(centralManager_->state()) : -1;
        pairFlowLog("scan", "blocked reason=bluetooth_off trigger=" + reason + " central=" + std::to_string(central));
        return;
    }
    const auto saved = host_.defaults().string(std::string(prefsDeviceName));
    pairFlowLog("scan", "start trigger=" + reason + " target=" + (saved ? *saved : std::string("-")));
    // onDiscover announces glasses only when cacheAdvPairing returns true, so the new scan starts
    // without the modes and codes heard during an earlier one.
    pairing().clearAdvPairingCache();
    loggedUnnamedDiscoveries_.clear();
    isScanning_ = true;
    pairingWatchScanActive_ = false;
    // Only glasses on the line can answer "phone_ready"; a scan for absent ones leaves the exchange to their link.
    if (connectedPeripheral_)
        hooks_.startReadinessCheckLoop();
    ScanOptions options;
    // A manual search needs repeats, because the first advertisement may lack its trailer and
    // pairing mode may change while the search runs. The automatic scan does without them.
    options.allowDuplicates = manualDiscoveryActive_;
    centralManager_->scanForPeripherals({}, options);
}

void LiveLink::stopScan()
{
    // Cleared even when no scan is running, so a manual search that was blocked by Bluetooth being
    // off does not leave its flag behind for a later automatic scan.
    manualDiscoveryActive_ = false;
    if (!isScanning_)
        return;
    if (centralManager_)
        centralManager_->stopScan();
    isScanning_ = false;
    host_.store().apply("bluetooth", "searching", false);
    pairFlowLog("scan", "stop");
}

// Listens to the saved glasses without connecting to them. Calling it again while a watch runs
// does nothing.
void LiveLink::startPairingWatchScan(const std::string& reason)
{
    if (isKilled_)
        return; // a torn-down driver creates no central manager again
    if (ensureCentralManager())
        return; // the powered-on report starts the watch while the record is still paused
    if (centralManager_->state() != ManagerState::poweredOn)
        return;
    // onDiscover calls this for each advertisement that makes it stand down, so without this check
    // every repeat would restart the scan.
    if (isScanning_ && pairingWatchScanActive_)
        return;
    // The ordinary scan may be running without duplicates, so it is replaced rather than kept.
    if (isScanning_)
        centralManager_->stopScan();
    isScanning_ = true;
    pairingWatchScanActive_ = true;
    ScanOptions options;
    // Repeats let onDiscover go on passing fresh trailers to the pairing part, which could
    // otherwise miss the glasses changing their pairing mode.
    options.allowDuplicates = true;
    centralManager_->scanForPeripherals({}, options);
    pairFlowLog("scan", "start trigger=pairing_watch reason=" + reason + " state=" + pairing().store().describe());
}

void LiveLink::emitDiscoveredDeviceFromCache(const std::string& name, const std::string& identifier,
                                             std::optional<std::int64_t> rssi)
{
    const auto* cached = pairing().cachedAdvPairing(name);
    if (!cached) {
        emitDiscoveredDevice(name, identifier, rssi, std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    emitDiscoveredDevice(name, identifier, rssi, cached->pairingMode, cached->pairingCode,
                         cached->securePairingCapable);
}

// Values nobody has learned stay nullopt all the way to the host, so unknown remains distinct from
// false. The model sent is the same constant for every name.
void LiveLink::emitDiscoveredDevice(const std::string& name, const std::string& identifier,
                                    std::optional<std::int64_t> rssi, std::optional<bool> pairingMode,
                                    const std::optional<std::string>& pairingCode,
                                    std::optional<bool> securePairingCapable)
{
    HostEvents::DiscoveredDeviceDetails details;
    details.deviceAddress = identifier;
    details.rssi = rssi;
    details.pairingMode = pairingMode;
    details.pairingCode = pairingCode;
    details.securePairingCapable = securePairingCapable;
    host_.events().sendDiscoveredDevice(std::string(discoveryModelName), name, std::move(details));
}

// Glasses that are already connected may no longer advertise, so the scan alone might not list
// them. If they match the pending pairing record, they are reported directly, with pairing mode on
// and no code, since no advertisement was read.
void LiveLink::emitConnectedPendingDeviceForPairingScan()
{
    if (!manualDiscoveryActive_ || !connectedPeripheral_ || !connectedPeripheral_->name())
        return;
    const auto& peripheral = connectedPeripheral_;
    const auto name = *peripheral->name();
    const auto identifier = peripheral->identifier().canonical();
    if (!VorlenLivePendingPairingTarget::shouldRecover(peripheral->state() == PeripheralState::connected, name,
                                                       identifier, storeText(host_.store(), "pending_device_name"),
                                                       storeText(host_.store(), "pending_device_address")))
        return;
    Bridge::log("LIVE: Pairing scan: recovering connected pending target " + name + " (" + identifier + ")");
    // An absent or non-boolean record is passed on as unknown, not as false, which would mean
    // glasses without secure pairing.
    const auto secure = host_.store().get("bluetooth", "pending_device_secure_pairing_capable");
    emitDiscoveredDevice(name, identifier, std::nullopt, true, std::nullopt,
                         secure && secure->is_boolean() ? std::optional<bool>(secure->get<bool>()) : std::nullopt);
}

// Only tells the host that the search ended; the radio scan and its flags are left to stopScan.
void LiveLink::emitStopScanEvent()
{
    host_.events().sendTypedMessage("compatible_glasses_search_stop",
                                    {{"deviceModel", std::string(discoveryModelName)}});
}

// Handles one advertisement in a fixed order: filter by name, update the host's list, pass the
// trailer to the pairing part, and only then decide whether to connect. Unsaved glasses can be
// listed here but are never connected to.
void LiveLink::onDiscover(const PeripheralPtr& peripheral, const AdvertisementData& advertisement, int rssi)
{
    std::optional<std::string> name;
    if (peripheral->name() && !peripheral->name()->empty())
        name = peripheral->name();
    else if (advertisement.localName && !advertisement.localName->empty())
        name = advertisement.localName;
    const auto identifier = peripheral->identifier().canonical();
    if (!name) {
        // With duplicates on, an unnamed device would fill the log, so each identifier is logged
        // once until startScan clears the set.
        if (manualDiscoveryActive_ && loggedUnnamedDiscoveries_.insert(peripheral->identifier()).second)
            pairFlowLog("discover", "unnamed id=" + identifier);
        return;
    }
    if (!isCompatibleName(*name))
        return;

    // Read again for every advertisement, so a change of the saved name during a scan applies from
    // the next one.
    const auto saved = host_.defaults().string(std::string(prefsDeviceName));
    const bool savedGlasses =
        saved && !saved->empty() && ConnectedDeviceMatcher::sameSavedName(DeviceModel::vorlenLive, *saved, *name);
    const auto now = monotonicNowMs();
    // Advertisements come from anyone nearby: the parser never reads past the data.
    std::optional<VorlenLivePairingAdvertisement> block;
    if (advertisement.manufacturerData)
        block = VorlenLivePairingAdvertisement::parse(std::span<const std::uint8_t>(*advertisement.manufacturerData));
    // Recorded before the early return below, so that a later advertisement from the same glasses
    // without a trailer is recognised as partial and not taken for legacy firmware.
    if (block)
        LivePairing::secureTrailerMemory().recordSecureTrailer(peripheral->identifier(), now);
    // Secure glasses of another owner with a closed window never reach the host's list.
    if (!savedGlasses && block && !block->pairingMode) {
        pairing().unlistNotPairable(*name);
        return;
    }
    const auto trailer = parseSecurePairingTrailer(block);
    const bool partial =
        LivePairing::secureTrailerMemory().isPartialAdvertisement(peripheral->identifier(), trailer.secureCapable, now);
    std::string detail;
    if (trailer.secureCapable)
        detail = " (pairingMode=" + flagText(trailer.pairingMode) + ")";
    else if (partial)
        detail = " (partial advertisement, secure trailer seen recently)";
    else
        detail = " (legacy firmware, pairable)";
    Bridge::log("Found compatible " + std::string(modelLabel(*name)) + " glasses device: " + *name + detail);
    // Keyed by name, so a second device advertising the same name replaces the first.
    discoveredPeripherals_[*name] = peripheral;
    rememberPeripheral(peripheral, *name);

    // Only saved glasses get here with a closed window, as others returned above. A partial
    // advertisement changes nothing in the list: caching it would record secure glasses as legacy
    // ones, without their code.
    if (trailer.secureCapable && !trailer.pairingMode)
        pairing().unlistNotPairable(*name);
    else if (!partial && pairing().cacheAdvPairing(*name, true, trailer.pairingCode, trailer.secureCapable))
        emitDiscoveredDeviceFromCache(*name, identifier, rssi);

    // Comes before the automatic-connect check, so that check already sees whatever state this
    // trailer brought about.
    if (savedGlasses && trailer.secureCapable)
        pairing().observeSavedGlassesAdvertisement(trailer);

    if (savedGlasses && pairing().automaticConnectBlocked()) {
        if (!pairingWatchScanActive_)
            pairFlowLog("discover",
                        "name=" + *name + " id=" + identifier + " action=wait state=" + pairing().store().describe());
        return;
    }
    // Saved secure glasses in pairing mode are watched, not connected to, unless the user is
    // pairing explicitly. Legacy glasses carry no trailer, so they never stand down here.
    if (VorlenLiveConnectionAttemptPolicy::shouldStandDownInsteadOfReconnect(
            trailer.secureCapable && trailer.pairingMode, savedGlasses, pairing().isExplicitPairingAttempt())) {
        if (!pairingWatchScanActive_)
            pairFlowLog("discover", "name=" + *name + " id=" + identifier + " action=wait_pairing_mode");
        startPairingWatchScan("saved_glasses_pairing_mode");
        return;
    }
    pairFlowLog("discover", "name=" + *name + " id=" + identifier + " saved=" + (saved ? *saved : std::string("-")) +
                                " pairingMode=" + flagText(trailer.pairingMode) +
                                " secure=" + flagText(trailer.secureCapable) + " connect=" + flagText(savedGlasses));
    // A repeated advertisement that was already queued when the scan stopped must not start a second connect, nor
    // one queued before a teardown let the central manager go.
    if (!savedGlasses || isConnecting_ || connectedPeripheral_ || !centralManager_)
        return;
    // Stopped directly and not through stopScan, which would also clear the manual discovery flag
    // and the host's "searching" value.
    centralManager_->stopScan();
    isScanning_ = false;
    connectToDevice(peripheral);
}

} // namespace vorlen::live
