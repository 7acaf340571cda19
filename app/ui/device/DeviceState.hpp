#pragma once

#include "core/ExampleSdk.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/types/OtaStatusEvent.hpp"
#include "vorlen/types/VorlenBluetoothState.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::example {

class BluetoothViewModel;

// What connected camera glasses off Wi-Fi need before an update.
inline constexpr const char* joinWifiForOtaText =
    "Connect the glasses to Wi-Fi from the System tab before checking or starting OTA updates. OTA downloads run over "
    "the glasses network connection.";

// The view model's firmware-update state as the Device tab reads it; taken once per snapshot.
struct OtaViewState {
    bool startPending = false;
    std::optional<OtaStatusEvent> status;
    bool updateAvailable = false;
    bool noUpdateVisible = false;
    std::optional<std::int64_t> displayPercent;
    std::optional<std::string> statusMessage;
    // The update completed and the glasses restart into it.
    bool restartAwaited = false;
    // Why the last update check could not run.
    std::optional<std::string> checkFailure;
    // What is known of an update cut by a disconnection, until the glasses report on it.
    std::optional<std::string> interruption;
    bool glassesConnected = false;
    bool glassesWifiConnected = false;
    // The camera glasses' first Wi-Fi report since they connected has come.
    bool glassesWifiReported = false;
    // The update check the connection brings runs, or waits for the versions it checks.
    bool checkAwaited = false;
    // The glasses in hand (connected, else saved) are not the camera glasses: they have no Wi-Fi to fetch an update
    // over.
    bool glassesLackWifi = false;
    // A completed update stands for the glasses' return from their restart into it.
    bool completeKept = false;
    // The glasses that reported that verdict came back from their restart into it.
    bool completeBack = false;
    // Not connected, and the link to the saved glasses is being brought back.
    bool glassesReconnecting = false;
    // The glasses that went with such an update are not back within the bound of their restart.
    bool returnOverdue = false;
    // The link under way is the user's Connect, tapped after a Disconnect or that bound ended the wait.
    bool returnConnectByUser = false;
    // Glasses are saved to connect again (none after an unpair).
    bool savedTarget = false;
    // None connected, none saved and none being paired: there are no glasses to connect.
    bool nothingPaired = false;
    // The glasses away for that return had said they were off Wi-Fi.
    bool returnOffWifi = false;
    // The versions the last update changed, as the glasses report them since (none known while they are away).
    VorlenLiveVersions changedVersions;

    static OtaViewState of(const BluetoothViewModel& model);
};

// A start is pending, or the last report says "in_progress" or "step_complete".
bool isOtaInProgress(const OtaViewState& ota);
// The last report says "in_progress" in the "install" phase; a pending start alone is not installing.
bool isOtaInstalling(const OtaViewState& ota);
// Check OTA: connected glasses on Wi-Fi with no update running.
bool canCheckOta(const OtaViewState& ota);
// Start OTA: as Check OTA, with an update found.
bool canStartOta(const OtaViewState& ota);
// The view model's percent when it holds one, else the report's, unclamped.
std::int64_t otaDisplayPercent(const OtaViewState& ota, const OtaStatusEvent& status);
// The firmware card tells the last check's failure while nothing newer stands: no report, no start, no offer.
bool otaCheckFailed(const OtaViewState& ota);
// An update cut by a disconnection, with no report or start since: the card says so, with or without the glasses.
bool otaInterrupted(const OtaViewState& ota);
// Camera glasses just connected, with nothing else on the firmware card yet: it keeps the room of the offer the
// connection's check may bring, while their Wi-Fi report or that check is awaited.
bool otaChecking(const OtaViewState& ota);
// Camera glasses connected: the firmware card stays for the whole connection, so that no answer of theirs or of
// the update check takes its room away under the finger.
bool otaHoldsRoom(const OtaViewState& ota);
// An update started, cut or completed on camera glasses: its card comes back with them after the link drops (their
// restart into the update drops it), and the room the Device tab took for it stays for that return.
bool otaRoomKeptAcrossDrop(const OtaViewState& ota);
// The link dropped for such an update and comes back by itself: the Device tab keeps the connected glasses' rows for
// their return rather than offering to connect them, up to the bound of their restart.
bool otaRestartHeld(const OtaViewState& ota);
// Those glasses are not back within the bound of their restart: the tab offers to connect them, and the firmware card
// says they did not come back.
bool otaReturnMissed(const OtaViewState& ota);
// Glasses that went for their restart into a completed update, and are not awaited (a Disconnect, or a Connect of the
// user's after the wait ended): the firmware card says where the update stood and that they are asked once connected.
bool otaRestartLeft(const OtaViewState& ota);
// Camera glasses connected off Wi-Fi, or away for such a return after they said so: the next check needs Wi-Fi.
bool otaNeedsWifi(const OtaViewState& ota);
// The last check of these glasses found no update, and nothing newer stands.
bool otaKnownUpToDate(const OtaViewState& ota);
// The card holds the room off Wi-Fi with nothing else to say: it says what the Wi-Fi notice says, in its place.
bool otaCardTellsWifi(const OtaViewState& ota);
std::string otaCardTitle(const OtaViewState& ota);
std::string otaCardDetail(const OtaViewState& ota);
// The OTA line of the live status card: an update's progress, else why Check OTA is off, else what is known.
std::string otaStatusLine(const OtaViewState& ota);

// The CONNECTION and BLUETOOTH rows. Glasses paired by hand are connecting from the tap on: the kit ends the scan a
// moment before its connect looks for them, and the rows say so meanwhile rather than that nothing goes on.
std::string liveConnectionLabel(const OptionalGlasses& glasses, const OptionalPhone& phone, bool pairing);
std::string liveBluetoothLabel(const OptionalGlasses& glasses, const OptionalPhone& phone, bool pairing);

// The name of the glasses picture for the runtime state.
std::string glassesAssetName(const OptionalGlasses& state);
// How many of the battery gauge's seven bars are lit for the level of batteryLevel().
int batteryBarsLit(const std::optional<std::int64_t>& level);

// The second line of a discovered device's row: model label, then " · <rssi> dBm" when known.
std::string targetDeviceDetail(const Device& device);
// A scan row's second line: targetDeviceDetail(), then " · paired" for the ring already paired, which a scan lists
// again among what it found.
std::string discoveredRowDetail(const Device& device, const std::optional<std::string>& pairedRingName);
// The scan's device is the ring the user paired.
bool isPairedRing(const Device& device, const std::optional<std::string>& pairedRingName);
// The TARGET line: the connected glasses, else the picked device, else the saved default, else "Scan required".
std::string connectionTargetLabel(const OptionalGlasses& glasses, const std::optional<Device>& selected,
                                  const OptionalPhone& phone);
// The discovered devices' names joined with ", "; "None yet" when that is empty.
std::string discoveredNamesLabel(const std::vector<Device>& devices, const OptionalGlasses& glasses = std::nullopt,
                                 const OptionalPhone& phone = std::nullopt);

// The ring's row on the Device tab: its identifier ("R1" before one is known), and whether it is connected, with its
// battery once known, or paired and not connected.
std::string ringRowName(const RingStatus& ring, const std::optional<std::string>& pairedName);
// `searchCancelled`: the app's ask for the ring ended by a Cancel; `straight`: the ask is met by a reconnection by the
// ring's kept identity.
std::string ringRowDetail(const RingStatus& ring, bool connecting = false, bool notFound = false,
                          bool searchCancelled = false, bool straight = false);
// The row of the device Pair was tapped for, until it connects.
std::string pairingRowDetail(const Device& device);
// The ring block's one line: the ring scan's time left while it runs, how it ended after, what to do before any ring
// is listed or paired, else nothing.
std::string ringScanLine(std::size_t listed, const std::optional<std::string>& timeLeft, DeviceModel scanModel,
                         const std::optional<std::string>& scanHint, const RingStatus& ring,
                         const std::optional<std::string>& pairedRingName);

} // namespace vorlen::example
