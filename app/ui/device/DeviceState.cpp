/*
 * Turns device state into the words and flags a device screen shows. For firmware updates,
 * OtaViewState::of() copies the model's values into one snapshot, small predicates name the
 * situations in it, and the card's title, its detail and the status line each pick their text by
 * testing those predicates in order of priority. The first match wins, so the order of the tests
 * is part of the behaviour. The rest are functions of their arguments alone that label
 * connections, scans, batteries and rings.
 */
#include "ui/device/DeviceState.hpp"

#include "core/BluetoothViewModel.hpp"
#include "core/BluetoothViewModelDetail.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <algorithm>
#include <cctype>

namespace vorlen::example {
namespace {

bool contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

} // namespace

OtaViewState OtaViewState::of(const BluetoothViewModel& model)
{
    // The predicates below read this snapshot and not the model, so title, detail and status line
    // made from one snapshot agree with each other.
    OtaViewState ota;
    ota.startPending = model.otaStartPending.get();
    ota.status = model.otaStatus.get();
    ota.updateAvailable = model.otaUpdateAvailable.get();
    ota.noUpdateVisible = model.otaNoUpdateVisible.get();
    ota.displayPercent = model.otaDisplayPercent.get();
    ota.statusMessage = model.otaStatusMessage.get();
    ota.restartAwaited = model.otaRestartAwaited.get();
    ota.checkFailure = model.otaCheckFailure.get();
    ota.interruption = model.otaInterruption.get();
    ota.glassesConnected = model.glassesConnected();
    ota.glassesWifiConnected = model.glassesWifiConnected();
    ota.glassesWifiReported = model.glassesWifiReported.get();
    ota.checkAwaited = model.otaCheckAwaited.get();
    const auto& glasses = model.glassesValues.get();
    // With none paired, the model picked to scan for is no glasses in hand: the line asks for glasses on every chip.
    ota.glassesLackWifi =
        glassesInHandLackCamera(glasses, model.bluetoothValues.get()) && !connectedWifiStatus(glasses);
    ota.completeKept = model.otaCompleteKept();
    ota.completeBack = model.otaCompleteBackFromRestart();
    // Counts only while the glasses are not connected, so otaRestartHeld() needs no link test of
    // its own.
    ota.glassesReconnecting = !ota.glassesConnected && glassesLinkUnderWay(glasses, model.bluetoothValues.get());
    ota.returnOverdue = model.otaReturnOverdue.get();
    ota.returnConnectByUser = model.otaReturnConnectByUser.get();
    ota.savedTarget = hasSavedConnectionTarget(model.bluetoothValues.get());
    const auto& pairing = model.pairingDevice.get();
    // A pairing under way with glasses already counts as having some; a pairing with a ring or
    // other controller does not.
    ota.nothingPaired = noGlassesPaired(glasses, model.bluetoothValues.get()) &&
                        !(pairing && !ControllerTypes::contains(deviceType(pairing->model())));
    ota.returnOffWifi = model.otaReturnOffWifi.get();
    ota.changedVersions = model.otaChangedVersions();
    // The verdict the glasses gave before their restart stays on the card until they give it again.
    if (!ota.status && (otaRestartHeld(ota) || otaReturnMissed(ota) || otaRestartLeft(ota))) {
        // The three tests read fields set above, so this step has to stay at the end. With no kept
        // report the status remains empty and restartAwaited becomes false. With one,
        // restartAwaited is true only while the restart is held: a missed or left restart still
        // shows the report, but no longer as a restart under way.
        ota.status = model.otaCompleteKeptReport();
        ota.restartAwaited = ota.status.has_value() && otaRestartHeld(ota);
    }
    return ota;
}

// A start request that has no report yet counts already, which turns both the check and the start
// off. "step_complete" counts as well, because it falls between two steps of a running update.
bool isOtaInProgress(const OtaViewState& ota)
{
    if (ota.startPending)
        return true;
    return ota.status && (ota.status->status() == "in_progress" || ota.status->status() == "step_complete");
}

// Needs "in_progress" itself: an install phase reported as "step_complete" is in progress but not
// installing, so the title then reads "Updating" and the step.
bool isOtaInstalling(const OtaViewState& ota)
{
    return ota.status && ota.status->status() == "in_progress" && ota.status->phase() == "install";
}

bool canCheckOta(const OtaViewState& ota)
{
    return ota.glassesConnected && ota.glassesWifiConnected && !isOtaInProgress(ota);
}

bool canStartOta(const OtaViewState& ota)
{
    // The check's own rule, and an update to start: the OTA line's reason fits both buttons.
    return canCheckOta(ota) && ota.updateAvailable;
}

// The model's own percent wins over the report's: with 42 in the model and 40 in the report, 42 is
// shown.
std::int64_t otaDisplayPercent(const OtaViewState& ota, const OtaStatusEvent& status)
{
    return ota.displayPercent ? *ota.displayPercent : status.overallPercent();
}

// A pending start, a report or an update already found hides an earlier check's failure.
bool otaCheckFailed(const OtaViewState& ota)
{
    return ota.checkFailure && !ota.startPending && !ota.status && !ota.updateAvailable;
}

// Unlike a failed check, an interruption stays visible when an update is available; the card's
// title and detail test it first for that reason.
bool otaInterrupted(const OtaViewState& ota)
{
    return ota.interruption && !ota.startPending && !ota.status;
}

bool otaChecking(const OtaViewState& ota)
{
    if (!ota.glassesConnected || ota.glassesLackWifi || ota.startPending || ota.status || ota.updateAvailable ||
        ota.noUpdateVisible || otaCheckFailed(ota) || otaInterrupted(ota))
        return false;
    // Two waits count as checking: connected glasses that have not reported their Wi-Fi yet, and
    // glasses on Wi-Fi whose check is awaited. Glasses that did report and are off Wi-Fi are in
    // neither, so the card asks for Wi-Fi instead.
    const bool wifiAwaited = !ota.glassesWifiConnected && !ota.glassesWifiReported;
    return wifiAwaited || (ota.glassesWifiConnected && ota.checkAwaited);
}

bool otaHoldsRoom(const OtaViewState& ota)
{
    return ota.glassesConnected && !ota.glassesLackWifi;
}

// Says whether there is an update story worth keeping when the link drops: a pending start, a
// report, an interruption or a kept completion. It does not look at the link itself; its callers
// do.
bool otaRoomKeptAcrossDrop(const OtaViewState& ota)
{
    return !ota.glassesLackWifi && (ota.startPending || ota.status || ota.interruption || ota.completeKept);
}

// With the glasses away, a kept update is held, missed or left. Held means a reconnection is under
// way, not overdue and not up to the user. returnOverdue keeps held and missed apart, and
// otaRestartLeft() excludes both.
bool otaRestartHeld(const OtaViewState& ota)
{
    return ota.glassesReconnecting && !ota.returnOverdue && !ota.returnConnectByUser && otaRoomKeptAcrossDrop(ota);
}

bool otaReturnMissed(const OtaViewState& ota)
{
    return !ota.glassesConnected && ota.returnOverdue && !ota.returnConnectByUser && otaRoomKeptAcrossDrop(ota);
}

// What remains once held and missed are ruled out. For example, with a kept completion, a saved
// target and returnConnectByUser set, the other two are false and this one is true, provided the
// glasses do not lack Wi-Fi, nothing was interrupted and completeBack is not set.
bool otaRestartLeft(const OtaViewState& ota)
{
    return !ota.glassesConnected && ota.completeKept && !ota.completeBack && ota.savedTarget && !ota.glassesLackWifi &&
           !ota.interruption && !otaRestartHeld(ota) && !otaReturnMissed(ota);
}

bool otaNeedsWifi(const OtaViewState& ota)
{
    if (ota.glassesConnected)
        return otaHoldsRoom(ota) && !ota.glassesWifiConnected;
    // With the link gone the current Wi-Fi state says nothing, so returnOffWifi decides, and only
    // while one of the three restart situations applies.
    return ota.returnOffWifi && !ota.glassesLackWifi &&
           (otaRestartHeld(ota) || otaReturnMissed(ota) || otaRestartLeft(ota));
}

bool otaKnownUpToDate(const OtaViewState& ota)
{
    // The verdict is recognised by its exact text, so whatever sets the message has to use the
    // same constant. An empty message compares unequal.
    return !ota.status && !ota.updateAvailable && ota.statusMessage == detail::otaUpToDate;
}

bool otaCardTellsWifi(const OtaViewState& ota)
{
    if (!otaHoldsRoom(ota) || ota.glassesWifiConnected)
        return false;
    // The Wi-Fi is known to be off here, so checking can only mean that its report is awaited.
    // Callers that want to ask for Wi-Fi add !otaChecking() to leave this case out.
    if (otaChecking(ota))
        return true;
    // An earlier check's "up to date" gives way to what the glasses need now, in the same room.
    return !ota.startPending && !ota.status && !ota.updateAvailable && !otaCheckFailed(ota) && !otaInterrupted(ota);
}

// otaCardDetail() tests the situations after the report in this same order. A change of order here
// needs the same change there, or a title would stand above another situation's detail.
std::string otaCardTitle(const OtaViewState& ota)
{
    if (ota.startPending)
        return "Starting update";
    if (ota.status && ota.status->status() == "failed")
        return "Update failed";
    if (ota.status && ota.status->status() == "complete")
        return "Update complete";
    if (isOtaInstalling(ota))
        return "Installing update";
    // "step_complete" comes here too, so the title holds between steps. An empty step type reads
    // "Updating firmware".
    if (ota.status && isOtaInProgress(ota))
        return "Updating " + (ota.status->stepType().empty() ? std::string("firmware") : ota.status->stepType());
    if (otaInterrupted(ota))
        return "Update interrupted";
    if (ota.updateAvailable)
        return "Firmware update available";
    if (otaCheckFailed(ota))
        return "OTA check failed";
    if (otaCardTellsWifi(ota) && !otaChecking(ota))
        return "OTA status";
    if (ota.noUpdateVisible)
        return "No OTA available";
    if (otaChecking(ota))
        return "Checking for updates";
    if (otaKnownUpToDate(ota))
        return "No OTA available";
    return "OTA status";
}

namespace {

// Connected camera glasses off Wi-Fi: a failure's words go on to what the next check needs.
std::string withWifiNeed(const OtaViewState& ota, std::string words)
{
    // Words that already send the user to the System tab are left alone, so the advice is not
    // given twice.
    if (!otaNeedsWifi(ota) || words.find("Wi-Fi from the System tab") != std::string::npos)
        return words;
    // Closes the sentence before the next one starts: "Download failed" becomes "Download failed.
    // Connect the glasses to Wi-Fi...". Empty words give the advice alone, without a leading
    // space.
    if (!words.empty() && words.back() != '.' && words.back() != '!' && words.back() != '?')
        words += '.';
    return words + (words.empty() ? "" : " ") +
           "Connect the glasses to Wi-Fi from the System tab before the next OTA check.";
}

// "The glasses installed the update and now run MTK firmware MTK_20250301.": the firmware tile shows the client app's
// version, which a system update leaves as it was, so the verdict names what changed.
std::string installedSentence(const OtaViewState& ota)
{
    std::vector<std::string> versions;
    const auto& changed = ota.changedVersions;
    if (changed.appVersion)
        versions.push_back("ASG client " + *changed.appVersion);
    if (changed.mtkFirmwareVersion)
        versions.push_back("MTK firmware " + *changed.mtkFirmwareVersion);
    if (changed.besFirmwareVersion)
        versions.push_back("BES firmware " + *changed.besFirmwareVersion);
    std::string words = "The glasses installed the update";
    // The first version takes " and now run ", the last " and ", those between a comma: three give
    // "and now run A, B and C". The test for the first comes first because a single version is
    // also the last. With no version the sentence ends after "the update".
    for (std::size_t i = 0; i < versions.size(); ++i)
        words += (i == 0 ? " and now run " : i + 1 == versions.size() ? " and " : ", ") + versions[i];
    return words + ".";
}

// Needs a report: the last lines read ota.status without testing it. The report's own error text
// outranks everything, and a missed or left restart comes before the plain completion, which would
// otherwise claim the new versions are running.
std::string otaCardDetailOfReport(const OtaViewState& ota)
{
    if (ota.status && ota.status->errorMessage())
        return *ota.status->errorMessage();
    if (ota.status && ota.status->status() == "complete" && otaReturnMissed(ota))
        return "The glasses did not come back after the update. Check they are on and nearby, then tap Connect.";
    if (ota.status && ota.status->status() == "complete" && otaRestartLeft(ota))
        return "The glasses had reached their restart into the update. Once connected, they are asked where it stands.";
    if (ota.status && ota.status->status() == "complete" && !ota.restartAwaited && otaHoldsRoom(ota) &&
        !ota.glassesWifiConnected)
        return installedSentence(ota) + " Connect them to Wi-Fi from the System tab before the next OTA check.";
    if (ota.status && ota.status->status() == "complete" && ota.restartAwaited)
        return withWifiNeed(ota, "The glasses installed the update and are restarting into it.");
    if (ota.status && ota.status->status() == "complete")
        return installedSentence(ota);
    if (isOtaInstalling(ota))
        return "The glasses client may restart to finish installation.";
    // Reached by a running update outside its install, by a finished step and by a failure without
    // error text. Phase "download" at step 1 of 3 reads "download · step 1/3".
    const auto& phase = ota.status->phase();
    return (phase.empty() ? std::string("status") : phase) + " \u00B7 step " +
           std::to_string(ota.status->currentStep()) + "/" + std::to_string(ota.status->totalSteps());
}

} // namespace

std::string otaCardDetail(const OtaViewState& ota)
{
    if (ota.startPending)
        return "Sending the OTA start request to the glasses.";
    if (ota.status) {
        auto words = otaCardDetailOfReport(ota);
        // Only a failure gets the Wi-Fi advice here; a completion has its own Wi-Fi wording in the
        // function above, and a running update needs none.
        return ota.status->status() == "failed" ? withWifiNeed(ota, std::move(words)) : words;
    }
    if (otaInterrupted(ota))
        return *ota.interruption;
    if (ota.updateAvailable)
        return "A newer firmware version is available for these glasses.";
    if (otaCheckFailed(ota))
        return withWifiNeed(ota, *ota.checkFailure);
    if (otaCardTellsWifi(ota) && !otaChecking(ota))
        return joinWifiForOtaText;
    if (ota.noUpdateVisible)
        return "Your glasses firmware is up to date.";
    // The two texts follow the two waits that otaChecking() joins.
    if (otaChecking(ota))
        return ota.glassesWifiConnected ? "Comparing the glasses version with the OTA manifest."
                                        : "Waiting for the glasses to report their Wi-Fi.";
    if (otaKnownUpToDate(ota))
        return "Your glasses firmware is up to date.";
    return "Tap Check OTA to compare the current glasses version with the SDK OTA manifest.";
}

std::string otaStatusLine(const OtaViewState& ota)
{
    if (ota.startPending)
        return "starting update";
    if (isOtaInstalling(ota))
        return "installing update";
    // Reads ota.status without a test, so it may be called only where a report is known to exist.
    // isOtaInProgress() is also true for a pending start without a report, but that case has
    // returned above. "in_progress" at 40 reads "in progress · 40%".
    const auto progress = [&] {
        std::string words = ota.status->status();
        std::replace(words.begin(), words.end(), '_', ' ');
        return words + " \u00B7 " + std::to_string(otaDisplayPercent(ota, *ota.status)) + "%";
    };
    // An update under way shows its progress whatever the link does.
    if (isOtaInProgress(ota))
        return progress();
    // Otherwise, where Check OTA is off for want of the glasses or their Wi-Fi, the line says why rather than
    // what an earlier check said; an update found stays said, with why it cannot start.
    // Glasses in hand without Wi-Fi take no check, connected or not.
    if (!ota.glassesConnected)
        return ota.glassesLackWifi   ? "No OTA check: these glasses have no Wi-Fi"
               : otaRestartHeld(ota) ? "Glasses restarting into the update"
               : ota.nothingPaired   ? "No glasses paired"
                                     : "Connect glasses";
    if (!ota.glassesWifiConnected) {
        if (ota.updateAvailable)
            return "Firmware update available \u00B7 Start OTA needs Wi-Fi";
        return ota.glassesLackWifi ? "No OTA check: these glasses have no Wi-Fi"
                                   : "Check OTA needs Wi-Fi: connect the glasses to Wi-Fi first";
    }
    if (ota.status && ota.status->status() == "complete") {
        // What the check after the update found: the glasses still restarting into it, or up to date.
        if (ota.restartAwaited)
            return progress() + " \u00B7 glasses restarting into the update";
        // otaKnownUpToDate() cannot serve here, as it requires that there be no report.
        if (!ota.updateAvailable && ota.statusMessage == detail::otaUpToDate)
            return progress() + " \u00B7 up to date";
    }
    if (ota.status)
        return progress();
    if (ota.updateAvailable)
        return "Firmware update available";
    if (ota.statusMessage)
        return *ota.statusMessage;
    return "Check not run";
}

std::string liveConnectionLabel(const OptionalGlasses& glasses, const OptionalPhone& phone, bool pairing)
{
    const auto label = connectionLabel(glasses, phone);
    // Only the "disconnected" label gives way to "connecting" during a pairing; any other label is
    // kept as it is.
    if (pairing && !isGlassesConnected(glasses) && label == rawValue(GlassesConnectionState::disconnected))
        return std::string(rawValue(GlassesConnectionState::connecting));
    return label;
}

std::string liveBluetoothLabel(const OptionalGlasses& glasses, const OptionalPhone& phone, bool pairing)
{
    // A pairing replaces the phone's search label, whatever that says, until the glasses are
    // connected.
    if (pairing && !isGlassesConnected(glasses))
        return "Scanning";
    return bluetoothSearchLabel(phone);
}

// Searches the model and the Bluetooth name together in lower case, so either one can decide.
// Without connected glasses the key is empty, matches no word and gives the last name, as an
// unrecognised model does.
std::string glassesAssetName(const OptionalGlasses& state)
{
    std::string key;
    if (auto info = connectedGlassesInfo(state)) {
        if (info->deviceModel)
            key = std::string(deviceType(*info->deviceModel));
        if (info->bluetoothName)
            key += (key.empty() ? "" : " ") + *info->bluetoothName;
    }
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can have.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    // Has to come before the next test, whose "even" alone would also match a G2 and give it the
    // G1 picture.
    if (contains(key, "even") && contains(key, "g2"))
        return "even_realities_g2";
    if (contains(key, "even") || contains(key, "g1"))
        return "even_realities_g1";
    if (contains(key, "display"))
        return "vorlen_display";
    if (contains(key, "vuzix") || contains(key, "z100"))
        return "vuzix_z100";
    if (contains(key, "unknown"))
        return "unknown_wearable";
    return "vorlen_live";
}

int batteryBarsLit(const std::optional<std::int64_t>& level)
{
    const std::int64_t lit = level.value_or(0);
    int count = 0;
    // Bar i lights when the level is above i/7 of 100, cut to a whole number: 0, 14, 28, 42, 57,
    // 71 and 85. A level of 50 lights 4 bars, 1 lights the first, 86 lights all 7, and 0 or an
    // unknown level lights none.
    for (int i = 0; i < 7; ++i)
        if (static_cast<std::int64_t>(static_cast<double>(i) / 7.0 * 100.0) < lit)
            ++count;
    return count;
}

std::string targetDeviceDetail(const Device& device)
{
    std::string label = deviceModelLabel(device.model());
    if (!device.rssi())
        return label;
    return label + " \u00B7 " + std::to_string(*device.rssi()) + " dBm";
}

bool isPairedRing(const Device& device, const std::optional<std::string>& pairedRingName)
{
    // Rings are matched by name, so the controller test keeps glasses that carry the same name
    // from being marked as the paired ring.
    return pairedRingName && ControllerTypes::contains(deviceType(device.model())) &&
           deviceName(device) == *pairedRingName;
}

std::string discoveredRowDetail(const Device& device, const std::optional<std::string>& pairedRingName)
{
    return targetDeviceDetail(device) + (isPairedRing(device, pairedRingName) ? " \u00B7 paired" : "");
}

std::string pairingRowDetail(const Device& device)
{
    return deviceModelLabel(device.model()) + " \u00B7 pairing...";
}

std::string ringScanLine(std::size_t listed, const std::optional<std::string>& timeLeft, DeviceModel scanModel,
                         const std::optional<std::string>& scanHint, const RingStatus& ring,
                         const std::optional<std::string>& pairedRingName)
{
    const auto label = deviceModelLabel(scanModel);
    // Remaining time means that the scan still runs, which outranks any hint. Two devices with "10
    // s" left read "2 found · scanning (10 s)".
    if (timeLeft)
        return listed == 0 ? "Scanning for " + label + "... (" + *timeLeft + ")"
                           : std::to_string(listed) + " found \u00B7 scanning (" + *timeLeft + ")";
    // A ring scan that listed rings ends as its count, as while it ran.
    if (listed > 0 && !scanHint && ControllerTypes::contains(deviceType(scanModel)))
        return std::to_string(listed) + " found";
    // Without a hint, or after a scan for something other than a controller, the line only invites
    // a scan, and that only when nothing is listed, connected or paired. Otherwise it is empty.
    if (!scanHint || !ControllerTypes::contains(deviceType(scanModel)))
        return listed == 0 && !ring.connected && !pairedRingName
                   ? "No ring paired yet: tap Scan ring to look for one nearby"
                   : std::string();
    // The scan's own end: short, so that it reads whole in the line's room; its full words are in the Console.
    const auto connected = ring.connected ? (ring.name.empty() ? pairedRingName : ring.name) : std::nullopt;
    // rfind from position 0 tests for a prefix. This longer prefix has to be tried before the
    // shorter one below, which it starts with too. Both depend on the hint's exact wording; a hint
    // worded otherwise is shown whole. A connected ring with no name of its own goes by the paired
    // name, and with neither the shorter text applies.
    if (scanHint->rfind("The scan found no " + label + " but the one connected", 0) == 0 && connected)
        return "No other " + label + " found: only the connected " + *connected + " answered";
    if (scanHint->rfind("The scan found no " + label, 0) == 0)
        return "No " + label + " found nearby";
    return *scanHint;
}

// Names the glasses in use before those a connection would go to: the connected ones, then the
// user's selection, then the saved target.
std::string connectionTargetLabel(const OptionalGlasses& glasses, const std::optional<Device>& selected,
                                  const OptionalPhone& phone)
{
    if (isGlassesConnected(glasses))
        return deviceLabel(glasses, phone);
    if (selected)
        return deviceName(*selected);
    if (hasSavedConnectionTarget(phone))
        return savedConnectionTargetName(phone);
    return "Scan required";
}

std::string discoveredNamesLabel(const std::vector<Device>& devices, const OptionalGlasses& glasses,
                                 const OptionalPhone& phone)
{
    std::string joined;
    for (std::size_t i = 0; i < devices.size(); ++i)
        joined += (i == 0 ? "" : ", ") + deviceName(devices[i]);
    // Glasses reached without a scan (the saved default) were found all the same.
    if (joined.empty() && isGlassesConnected(glasses))
        return deviceLabel(glasses, phone);
    return joined.empty() ? "None yet" : joined;
}

std::string ringRowName(const RingStatus& ring, const std::optional<std::string>& pairedName)
{
    // The name the ring reports wins over the paired one; with neither, the model's label stands
    // in.
    if (!ring.name.empty())
        return ring.name;
    return pairedName.value_or(deviceModelLabel(DeviceModel::r1));
}

// The flags count only while the ring is not connected and are ranked: connecting hides not found,
// which hides a cancelled search. straight merely changes the wording while connecting and has no
// effect alone.
std::string ringRowDetail(const RingStatus& ring, bool connecting, bool notFound, bool searchCancelled, bool straight)
{
    // Short, to keep the row's one line; the Console has the full words.
    if (!ring.connected)
        return connecting && straight ? "Ring paired, reconnecting by its saved address..."
               : connecting           ? "Ring paired, connecting..."
               : notFound             ? "Ring not found: check it is on and nearby"
               : searchCancelled      ? "Ring search stopped by the Cancel"
                                      : "Ring paired, not connected";
    // A connected ring whose battery level is not known yet is shown without one rather than as
    // 0%.
    return ring.batteryLevel ? "Ring connected \u00B7 battery " + std::to_string(*ring.batteryLevel) + "%"
                             : std::string("Ring connected");
}

} // namespace vorlen::example
