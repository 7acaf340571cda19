#include "ui/StateSnapshot.hpp"

#include "core/BluetoothViewModel.hpp"
#include "core/BluetoothViewModelDetail.hpp"
#include "core/CameraAddresses.hpp"
#include "core/GlassesPredicates.hpp"
#include "core/StatusLabels.hpp"
#include "servers/Credential.hpp"
#include "ui/camera/CameraSnapshot.hpp"
#include "ui/camera/CameraState.hpp"
#include "ui/device/DeviceState.hpp"
#include "ui/stream/StreamState.hpp"
#include "ui/system/SystemState.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <QString>
#include <QVariantList>

#include <algorithm>
#include <cctype>

namespace vorlen::example {
namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QVariantMap eventValue(const ExampleEvent& event)
{
    return {{"id", text(event.id)}, {"time", text(event.time)}, {"tag", text(event.tag)}, {"text", text(event.text)}};
}

// One line each, in their order.
std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string joined;
    for (const auto& line : lines)
        joined += (joined.empty() ? "" : "\n") + line;
    return joined;
}

QString optionalText(const std::optional<std::string>& value)
{
    return value ? text(*value) : QString();
}

QVariantList scanModelChips(DeviceModel selected, const std::optional<DeviceModel>& extra)
{
    QVariantList chips;
    for (auto model : scanModelChoices(extra))
        chips.append(QVariantMap{{"model", text(std::string(deviceType(model)))},
                                 {"label", text(deviceModelLabel(model))},
                                 {"active", model == selected}});
    return chips;
}

QVariantList discoveredRows(const std::vector<Device>& devices, const std::optional<Device>& selected,
                            const std::optional<std::string>& pairedRingName, const std::optional<Device>& pairing)
{
    const std::string selectedKey = selected ? discoveredDeviceKey(*selected) : std::string();
    const std::string pairingKey = pairing ? discoveredDeviceKey(*pairing) : std::string();
    QVariantList rows;
    int index = 0;
    for (const auto& device : devices) {
        const bool pairs = pairing && discoveredDeviceKey(device) == pairingKey;
        rows.append(QVariantMap{
            {"index", index++},
            {"key", text(discoveredDeviceKey(device))},
            {"name", text(deviceName(device))},
            {"detail", text(pairs ? pairingRowDetail(device) : discoveredRowDetail(device, pairedRingName))},
            {"selected", pairs || discoveredDeviceKey(device) == selectedKey},
            {"pairedRing", isPairedRing(device, pairedRingName)}});
    }
    return rows;
}

// The Device tab's firmware-update card and OTA line, decided here so the screen only places them.
void addOta(QVariantMap& out, const OtaViewState& ota)
{
    const bool installing = isOtaInstalling(ota);
    const bool present = ota.status.has_value();
    const auto percent = present ? otaDisplayPercent(ota, *ota.status) : 0;
    const bool canStart = canStartOta(ota);
    out.insert("otaStatusPresent", present);
    out.insert("otaUpdateAvailable", ota.updateAvailable);
    out.insert("otaNoUpdateVisible", ota.noUpdateVisible);
    out.insert("otaStartPending", ota.startPending);
    out.insert("otaInstalling", installing);
    out.insert("canStartOta", canStart);
    out.insert("otaOfferLook", ota.updateAvailable && !present);
    out.insert("otaCardTitle", text(otaCardTitle(ota)));
    out.insert("otaCardDetail", text(otaCardDetail(ota)));
    out.insert("otaPercentText", QString::number(percent) + "%");
    out.insert("otaBarFraction", static_cast<double>(std::clamp<std::int64_t>(percent, 0, 100)) / 100.0);
    out.insert("otaStartLabel", ota.startPending   ? "Starting OTA..."
                                : canStart         ? "Start OTA"
                                : otaChecking(ota) ? "Checking..."
                                                   : "Connect Wi-Fi first");
    out.insert("otaStatusLine", text(otaStatusLine(ota)));
    out.insert("otaCheckFailed", otaCheckFailed(ota));
    out.insert("otaInterrupted", otaInterrupted(ota));
    out.insert("otaChecking", otaChecking(ota));
    out.insert("otaHoldsRoom", otaHoldsRoom(ota));
    out.insert("otaRoomKeptAcrossDrop", otaRoomKeptAcrossDrop(ota));
    out.insert("otaRestartHeld", otaRestartHeld(ota));
    out.insert("otaReturnMissed", otaReturnMissed(ota));
    out.insert("otaRestartLeft", otaRestartLeft(ota));
    out.insert("otaCardTellsWifi", otaCardTellsWifi(ota));
    // The card's sentence in the failure colour: a check that could not run, or an update that failed.
    out.insert("otaFailed", otaCheckFailed(ota) || (present && ota.status->status() == "failed"));
}

void addLatestEvent(QVariantMap& out, const std::vector<ExampleEvent>& events)
{
    const ExampleEvent* latest = events.empty() ? nullptr : &events.front();
    out.insert("latestEventTag", latest ? text(latest->tag) : QString("NONE"));
    out.insert("latestEventTime", latest ? text(latest->time) : QString("--:--:--"));
    out.insert("latestEventText", latest ? text(latest->text) : QString("No events yet"));
}

// The controls the glasses in hand have, as the notice of the tabs names them ("camera, ..., and display").
std::string controlsInHand(const BluetoothViewModel& model)
{
    const auto& glasses = model.glassesValues.get();
    const auto& phone = model.bluetoothValues.get();
    const auto picked = model.selectedScanModel.get();
    if (!glassesInHandLackCamera(glasses, phone, picked))
        return "camera, streaming, Wi-Fi, microphone, LED, and display";
    const auto info = isGlassesConnected(glasses) ? connectedGlassesInfo(glasses) : std::nullopt;
    const auto inHand = info && info->deviceModel                ? *info->deviceModel
                        : !info && phone && phone->defaultDevice ? phone->defaultDevice->model()
                                                                 : picked;
    // As the System tab's microphone card and the Device tab's display controls tell them once connected.
    const bool microphone = inHand != DeviceModel::simulated && inHand != DeviceModel::r1;
    const bool display = inHand != DeviceModel::r1;
    if (microphone && display)
        return "microphone and display";
    if (microphone || display)
        return microphone ? "microphone" : "display";
    return "their";
}

// The notice of the tabs while no glasses are connected names only the controls the glasses in hand have; while the
// saved glasses are looked for or connected it says so, in the Device card's words, instead of asking for a connect; a
// search the app ended (not found, cancelled) asks for one again. With no glasses saved there is nothing to connect:
// it asks for a pair. The Camera and Stream tabs use only the camera glasses' controls: for other glasses in hand their
// notice names none.
std::string offlineNotice(const BluetoothViewModel& model, bool cameraTab)
{
    const auto& phone = model.bluetoothValues.get();
    const bool nothingToName =
        cameraTab && glassesInHandLackCamera(model.glassesValues.get(), phone, model.selectedScanModel.get());
    const auto controls = nothingToName ? std::string() : controlsInHand(model) + " controls";
    std::optional<std::string> underWay;
    if (model.lookingForSavedGlasses())
        underWay = model.savedGlassesSearch.get();
    else if (phone && phone->defaultDevice && !model.glassesConnected() && !model.savedGlassesSearch.get() &&
             connectionLabel(model.glassesValues.get(), phone) == "CONNECTING")
        underWay = "Connecting to " + savedConnectionTargetName(phone) + "...";
    if (underWay) {
        if (controls.empty())
            return *underWay;
        auto once = controls;
        once[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(once[0])));
        return *underWay + " " + once + " work once they connect.";
    }
    const std::string ask = noGlassesPaired(model.glassesValues.get(), phone) ? "Pair" : "Connect";
    if (controls.empty())
        return ask + " glasses on the Device tab.";
    return ask + " glasses on the Device tab to use " + controls + ".";
}

// Flags that every tab reads.
QVariantMap sharedSnapshot(const BluetoothViewModel& model)
{
    const auto& activeAction = model.activeAction.get();
    return {
        {"glassesConnected", model.glassesConnected()},
        {"offlineNotice", text(offlineNotice(model, false))},
        {"cameraOfflineNotice", text(offlineNotice(model, true))},
        {"glassesWifiConnected", model.glassesWifiConnected()},
        {"lastAction", text(model.lastAction.get())},
        {"activeAction", activeAction ? text(*activeAction) : QString()},
    };
}

QVariantMap deviceSnapshot(const BluetoothViewModel& model)
{
    const auto& glasses = model.glassesValues.get();
    const auto& phone = model.bluetoothValues.get();
    const bool connected = model.glassesConnected();
    const bool lacksCameraGlasses = lacksCameraGlassesFeatures(glasses);
    const bool paired = connected || hasSavedConnectionTarget(phone);
    const bool lacksCamera = glassesInHandLackCamera(glasses, phone, model.selectedScanModel.get());
    const auto& versions = model.vorlenLiveVersions.get();
    const auto level = batteryLevel(glasses);
    const auto battery = glasses ? glasses->battery() : std::nullopt;
    // The kit's simulated glasses have no battery to report: waiting for one would never end.
    const bool batteryNotSent = !level && isGlassesConnected(glasses) && connectedGlassesInfo(glasses) &&
                                connectedGlassesInfo(glasses)->deviceModel == DeviceModel::simulated;
    // Glasses whose link reports no signal strength show the scan's reading of them, said to be the scan's.
    const auto scanSignal = scanSignalInPlaceOfLink(glasses, phone, model.scanSignals.get());
    const auto joinedWifi = connectedWifiStatus(glasses);
    const auto ota = OtaViewState::of(model);
    // With none paired the model picked is no glasses in hand: the tab speaks of these glasses only once paired.
    const bool nothingPaired = ota.nothingPaired;
    // Glasses other than the camera glasses have no Wi-Fi, unless they report a network all the same; saved ones away
    // have none either.
    const bool lacksWifi = lacksCamera && !joinedWifi && !nothingPaired;
    // The kit reads "not connected" until the camera glasses' first Wi-Fi report.
    const bool wifiAwaited = connected && !lacksCameraGlasses && !joinedWifi && !model.glassesWifiReported.get();
    const auto& pairing = model.pairingDevice.get();
    const bool pairingGlasses = pairing && !ControllerTypes::contains(deviceType(pairing->model()));
    // The device being paired stays listed while the kit's list of found devices empties under it.
    auto devices = model.discoveredDevices.get();
    if (pairing && std::none_of(devices.begin(), devices.end(), [&](const Device& device) {
            return discoveredDeviceKey(device) == discoveredDeviceKey(*pairing);
        }))
        devices.push_back(*pairing);
    auto toPick = devicesToPick(devices, model.ring.get(), model.pairedRingName.get());
    // The paired ring the app asks for again is its own row, which says so: the kit's search may list it meanwhile.
    // So is the ring gone since the scan found it connected: only a new scan offers it, in the listed row alone.
    if ((model.ringConnecting.get() || model.ringConnectedSinceScan()) && !model.ring.get().connected)
        toPick = devicesToPick(toPick, RingStatus{true, std::nullopt, ""}, model.pairedRingName.get());
    // A choice no longer listed (the ring that connected since) is no choice to pair.
    const auto& chosen = model.selectedDiscoveredDevice.get();
    const bool chosenListed = chosen && std::any_of(toPick.begin(), toPick.end(), [&](const Device& device) {
                                  return discoveredDeviceKey(device) == discoveredDeviceKey(*chosen);
                              });
    const auto selected = chosenListed ? chosen : std::nullopt;
    const auto& activeAction = model.activeAction.get();
    // A ring pairs beside connected glasses, where the glasses' own scan and pair controls are gone.
    const auto& extra = model.extraScanModel();
    const bool ringOffered = extra && ControllerTypes::contains(deviceType(*extra));

    QVariantMap out{
        {"connectionLabel", text(liveConnectionLabel(glasses, phone, pairingGlasses))},
        {"deviceLabel", text(deviceLabel(glasses, phone, model.selectedScanModel.get()))},
        {"modelLabel", text(modelLabel(glasses, phone, model.selectedScanModel.get()))},
        // Said as the hero card says it of glasses that never report one. With none paired there is no battery to be
        // "Not connected", which beside a connected ring would read as the ring's.
        {"batteryLabel", text(batteryNotSent  ? std::string("These glasses report no battery")
                              : nothingPaired ? std::string("No glasses paired")
                                              : batteryLabel(glasses))},
        {"firmwareLabel", text(firmwareCardLabel(glasses, versions))},
        {"firmwareSubLabel", text(firmwareCardSubLabel(glasses, versions))},
        // The tiles' green says the glasses reported the value.
        {"firmwareReported", firmwareCardSubLabel(glasses, versions) != "not reported"},
        // Glasses without Wi-Fi are not "not connected": they have none, as the notice beside the tile says.
        {"wifiLabel", text(lacksWifi     ? std::string("None")
                           : wifiAwaited ? std::string("Waiting for Wi-Fi report")
                                         : wifiLabel(glasses))},
        {"rssiLabel", text(rssiLabel(glasses, scanSignal))},
        {"rssiUpdatedLabel", text(rssiUpdatedLabel(glasses, scanSignal))},
        {"rssiReported", glasses && glasses->signal() && glasses->signal()->strengthDbm.has_value()},
        // "Idle" would say Bluetooth waits for a scan while it cannot be used at all.
        {"bluetoothSearchLabel",
         text(model.bluetoothUnavailableText.get().value_or(liveBluetoothLabel(glasses, phone, pairingGlasses)))},
        {"savedTargetName", text(savedConnectionTargetName(phone))},
        // Glasses being paired are said to pair until the kit's search for them shows, not offered to connect.
        {"savedTargetDetail", text(model.savedGlassesSearch.get().value_or(
                                  pairingGlasses ? pairingRowDetail(*pairing) : savedConnectionTargetDetail(phone)))},
        // A check only for glasses ready to connect: none is found, looked for or cancelled with one.
        {"savedTargetMark", model.savedGlassesNotFound()     ? "warning"
                            : model.lookingForSavedGlasses() ? "waiting"
                            : model.savedGlassesSearch.get() ? "none"
                            : pairingGlasses                 ? "waiting"
                                                             : "check"},
        {"lookingForSavedGlasses", model.lookingForSavedGlasses()},
        {"glassesAsset", text(glassesAssetName(glasses))},
        {"batteryNumber", level ? QString::number(*level) : QString("--")},
        {"batteryBarsLit", batteryBarsLit(level)},
        {"batteryReported", level.has_value()},
        {"batteryNotSent", batteryNotSent},
        {"batteryCharging", battery && battery->charging},
        // Glasses that reported no network are known to be on none; only the address of a joined one may be unknown.
        {"wifiSubLabel", joinedWifi && joinedWifi->localIp ? text(*joinedWifi->localIp)
                         : nothingPaired                   ? QString("no glasses paired")
                         : lacksWifi                       ? QString("no Wi-Fi on these glasses")
                         : wifiAwaited                     ? QString("not reported yet")
                         : connected && !joinedWifi        ? QString("no network joined")
                                                           : QString("unknown")},
        {"paired", paired},
        {"canDisplay", connected && supportsDisplay(glasses)},
        // Glasses that cannot join Wi-Fi are not asked to before an update.
        {"needsWifi", (connected && !lacksCameraGlasses && !model.glassesWifiConnected()) || otaNeedsWifi(ota)},
        {"canCheckOta", canCheckOta(ota)},
        {"wifiNoticeText",
         text(nothingPaired ? cameraGlassesOnlyNote(true, "Wi-Fi", "OTA updates need")
              : lacksCameraGlasses
                  ? "These glasses have no Wi-Fi, so they take no OTA update from here: Wi-Fi, OTA updates, the camera "
                    "and streaming need Vorlen Live glasses."
                  : joinWifiForOtaText)},
        {"isDisconnecting", activeAction && *activeAction == "Disconnect"},
        {"discoverySelected", selected.has_value()},
        {"scanModelChips", scanModelChips(model.selectedScanModel.get(), model.extraScanModel())},
        {"ringBeside", connected && ringOffered},
        {"ringScanModel", ringOffered ? text(std::string(deviceType(*extra))) : QString()},
        {"ringShown", model.ring.get().connected || model.pairedRingName.get().has_value()},
        {"ringScanChosen", ControllerTypes::contains(deviceType(model.selectedScanModel.get()))},
        {"ringConnected", model.ring.get().connected},
        {"ringName", text(ringRowName(model.ring.get(), model.pairedRingName.get()))},
        {"ringDetail", text(ringRowDetail(model.ring.get(), model.ringConnecting.get(), model.ringNotFound.get(),
                                          model.ringSearchCancelled.get(), model.ringReconnectingStraight.get()))},
        // Glasses being paired are not yet to unpair: a second tap of Pair would land on Unpair.
        {"pairingGlasses", pairingGlasses},
        // A ring pairing a Disconnect or an Unpair cut, said by the card while the glasses are away.
        {"ringPairingStopped", model.ringPairingStopped.get().has_value()},
        {"ringPairingStoppedBy", optionalText(model.ringPairingStopped.get())},
        // The ring block's line keeps its place: the scan's time left, or how the last ring scan ended.
        // A pairing a Disconnect or an Unpair cut is said there until a new scan.
        {"ringScanLine", text(model.ringPairingStopped.get()
                                  ? "Ring pairing stopped by the " + *model.ringPairingStopped.get() +
                                        ": tap Scan ring, then Pair ring again"
                                  : ringScanLine(toPick.size(), model.scanTimeLeft.get(), model.selectedScanModel.get(),
                                                 model.scanHint.get(), model.ring.get(), model.pairedRingName.get()))},
        // A scan running for glasses not found yet: the picker says so where its results will show.
        {"scanning", !paired && phone && phone->searching},
        {"scanningLabel", text("Scanning for " + deviceModelLabel(model.selectedScanModel.get()) + "..." +
                               (model.scanTimeLeft.get() ? " (" + *model.scanTimeLeft.get() + ")" : std::string()))},
        // Beside the glasses listed so far: the scan looks on, and for how long.
        {"scanTimeLeft", optionalText(model.scanTimeLeft.get())},
        {"unpairNote", optionalText(model.unpairNote.get())},
        {"scanHintPresent", model.scanHint.get().has_value()},
        {"scanHint", optionalText(model.scanHint.get())},
        {"bluetoothUnavailableText", optionalText(model.bluetoothUnavailableText.get())},
        {"startStoreProblemText", text(joinedLines(model.startStoreProblems.get()))},
        {"discoveredCount", static_cast<int>(toPick.size())},
        {"discoveredRows", discoveredRows(toPick, selected, model.pairedRingName.get(), pairing)},
        {"discoveredNames", text(discoveredNamesLabel(devices, glasses, phone))},
        {"connectionTargetLabel", text(connectionTargetLabel(glasses, selected, phone))},
        {"showVorlenLiveVersions", shouldShowVorlenLiveVersions(glasses)},
        {"asgClientVersion", text(versionLabel(versions.appVersion))},
        {"mtkVersion", text(versionLabel(versions.mtkFirmwareVersion))},
        {"besVersion", text(versionLabel(versions.besFirmwareVersion))},
        // The row is of the glasses' camera: with none paired it says so, as the rows above do, whatever the Camera
        // tab last wrote. A webhook test asks only the phone's path to the server: its answer stands with the glasses
        // away, as on the Camera tab.
        {"cameraStatus",
         text(nothingPaired ? std::string(detail::noGlassesCameraStatus)
                            : shownCameraStatus(lacksCamera, model.cameraStatus.get(), noGlassesPaired(glasses, phone),
                                                !connected && !model.cameraStatusAnswersWebhookTest.get()))},
    };
    addOta(out, ota);
    addLatestEvent(out, model.events.get());
    return out;
}

QVariantMap consoleSnapshot(const BluetoothViewModel& model)
{
    const auto& glasses = model.glassesValues.get();
    const auto& phone = model.bluetoothValues.get();

    // The Console filters by exact tag; the lists are made here so the screen only picks one.
    static const char* const chipTags[] = {"LIVE", "BLE", "TX", "STORE"};
    QVariantMap byTag;
    QVariantMap counts;
    QVariantList all;
    for (const auto& event : model.events.get())
        all.append(eventValue(event));
    byTag.insert("ALL", all);
    counts.insert("ALL", static_cast<int>(all.size()));
    for (const char* tag : chipTags) {
        QVariantList list;
        for (const auto& event : model.events.get())
            if (event.tag == tag)
                list.append(eventValue(event));
        counts.insert(tag, static_cast<int>(list.size()));
        byTag.insert(tag, list);
    }

    // The values themselves, or "none" before the kit has reported one. Connected glasses go by the name the cards give
    // them (many report neither a Bluetooth name nor a serial, or a serial that is not what the scan listed); the kit
    // stores no microphone while none runs, so an absent one is none, not unknown.
    std::string status = "glasses=";
    if (isGlassesConnected(glasses))
        status += "GlassesRuntimeState(connected: " + deviceLabel(glasses, phone) +
                  ", ready: " + (glasses->ready() ? "true" : "false") + ")";
    else
        status += glasses ? glasses->description() : "none";
    status += "\nsdk=";
    if (phone)
        status += std::string("PhoneSdkRuntimeState(searching: ") + (phone->searching ? "true" : "false") +
                  ", currentMic: " + (phone->currentMic ? std::string(rawValue(*phone->currentMic)) : "none") + ")";
    else
        status += "none";

    return {
        {"eventsByTag", byTag},
        {"eventCounts", counts},
        {"rawJsonExpanded", model.rawJsonExpanded.get()},
        {"statusText", text(status)},
    };
}

QVariantList wifiRows(const std::vector<WifiScanResult>& results)
{
    QVariantList rows;
    for (const auto& result : results)
        rows.append(QVariantMap{{"name", text(wifiScanRowName(result))},
                                {"sub", text(wifiScanRowSub(result))},
                                {"requiresPassword", result.requiresPassword}});
    return rows;
}

QVariantList inputChips(const std::vector<ExampleEvent>& events, bool connected)
{
    QVariantList chips;
    for (const auto& chip : inputsCardChips(events, connected))
        chips.append(QVariantMap{{"id", text(chip.id)}, {"age", text(chip.age)}, {"label", text(chip.label)}});
    return chips;
}

// Glasses without the camera glasses' touchpad actions show every switch off: there is nothing on them to turn on.
// Away, or with none paired, the glasses' actions are not known: they reset at a disconnection and nothing reported
// them. `reported`: connected camera glasses; `lacking`: glasses in hand without the actions.
QVariantList touchSwitches(const std::map<TouchGesture, bool>& defaults, bool reported, bool lacking)
{
    QVariantList switches;
    for (const auto gesture : allTouchGestures) {
        const auto found = defaults.find(gesture);
        switches.append(QVariantMap{{"gesture", text(std::string(rawValue(gesture)))},
                                    {"caption", text(touchGestureCaption(gesture))},
                                    // A gesture without an entry shows on.
                                    {"on", reported && (found == defaults.end() || found->second)},
                                    {"known", reported || lacking}});
    }
    return switches;
}

QVariantList ledChips()
{
    QVariantList chips;
    for (const auto& name : ledColorOptions())
        chips.append(QVariantMap{{"name", text(name)}, {"label", text(ledColorLabel(name))}});
    return chips;
}

// The System tab's cards; the microphone's raw values change with every block of audio while recording.
QVariantMap systemSnapshot(const BluetoothViewModel& model)
{
    const auto& glasses = model.glassesValues.get();
    const bool connected = model.glassesConnected();
    const bool hotspotEnabled = model.hotspotEnabled.get();
    // The cards speak of the glasses in hand: connected, else saved, else of the model picked to scan for.
    const bool lacksCameraGlasses =
        glassesInHandLackCamera(glasses, model.bluetoothValues.get(), model.selectedScanModel.get());
    // With none paired the model picked is no glasses in hand: the lines speak of these glasses only once paired.
    const bool nothingPaired = noGlassesPaired(glasses, model.bluetoothValues.get());
    const bool knownWithoutCamera = lacksCameraGlasses && !nothingPaired;
    // No glasses in hand can use a camera-glasses control: those in hand lack it, or none are paired, whatever model
    // is picked. Each card then says why in words.
    const bool cameraControlsOff = lacksCameraGlasses || nothingPaired;

    const auto all = allWifiScanResults(glasses, model.bluetoothValues.get());
    const auto collapsed = wifiListView(all, false);
    const auto joined = connectedWifiStatus(glasses);

    const auto galleryUrl = galleryServerUrl(glasses, hotspotEnabled, model.galleryPort());
    const auto password = galleryUrl ? std::optional(galleryHotspotPasswordLabel(glasses)) : std::nullopt;
    const auto& reachable = model.galleryServerReachable.get();

    MicrophoneView mic;
    mic.glassesConnected = connected;
    mic.glassesLackMicrophone =
        glassesInHandLackMicrophone(glasses, model.bluetoothValues.get(), model.selectedScanModel.get());
    mic.nothingPaired = nothingPaired;
    mic.micRecording = model.micRecording.get();
    mic.micPlaying = model.micPlaying.get();
    mic.pcmBytes = model.pcmBytes.get();
    mic.lastMicDurationSeconds = model.lastMicDurationSeconds.get();
    mic.lastMicBytes = model.lastMicBytes.get();

    return {
        {"wifiRows", wifiRows(all)},
        // The joined network heads the list as its own row, so it counts among those nearby.
        {"wifiSubtitle", text(knownWithoutCamera ? std::string("no Wi-Fi on these glasses")
                                                 : wifiSubtitle(all.size() + (joined ? 1 : 0)))},
        // Only glasses with Wi-Fi are scanned when the tab shows; others are asked only by a tap.
        {"wifiAvailable", isVorlenLiveRuntime(glasses)},
        // Only the camera glasses have Wi-Fi: the scan button of others is off, and the card says why.
        {"wifiScanAvailable", !cameraControlsOff},
        {"wifiExplanation", text(cameraGlassesOnlyNote(nothingPaired, "Wi-Fi", "scanning and joining need"))},
        // The last scan's networks outlive an Unpair: no glasses are left to connect, only to pair.
        {"wifiNothingPaired", nothingPaired},
        {"wifiStatus", optionalText(model.wifiStatus.get())},
        {"wifiStatusFailed", model.wifiStatus.get().has_value() && model.wifiStatusFailed.get()},
        {"wifiMoreAvailable", collapsed.moreAvailable},
        {"wifiShowMoreCaption", text(wifiShowMoreCaption(false, collapsed.hiddenCount))},
        {"currentWifiPresent", joined.has_value()},
        {"currentWifiName", joined ? text(joined->ssid) : QString()},
        {"currentWifiSub", joined && joined->localIp ? text(*joined->localIp) : QString("connected")},

        {"hotspotEnabled", hotspotEnabled},
        // Only the camera glasses have a hotspot: the switch of others is off, and the card says why.
        {"hotspotAvailable", !cameraControlsOff},
        {"hotspotSubtitle", text(model.hotspotFailure.get().value_or(
                                knownWithoutCamera ? std::string("no hotspot on these glasses")
                                                   : hotspotSubtitle(glasses, connected, hotspotEnabled)))},
        {"hotspotExplanation", text(cameraGlassesOnlyNote(nothingPaired, "hotspot", "the hotspot switch needs"))},
        {"hotspotFailed", model.hotspotFailure.get().has_value()},
        {"galleryUrlPresent", galleryUrl.has_value()},
        {"galleryUrlLine", text(galleryUrlLine(galleryUrl, !cameraControlsOff))},
        {"galleryJoinLinePresent", password.has_value()},
        {"galleryJoinLine", password ? text(galleryJoinLine(glasses, *password)) : QString()},
        // Glasses without a hotspot, or none paired, have no gallery server to tell of, as the line above says; one
        // reported all the same is told of.
        {"galleryStatusLine", cameraControlsOff && !galleryUrl ? QString() : text(model.galleryServerStatus.get())},
        // "reachable", "unreachable" or "" while no probe result stands.
        {"galleryServerReachability", reachable ? QString(*reachable ? "reachable" : "unreachable") : QString()},

        {"wifiAdbEnabled", model.wifiAdbEnabled.get()},
        // The chips are off where no glasses in hand have Wi-Fi debugging, and on every model where this build's kit
        // cannot switch it: a tap could only fail. The note says why.
        {"wifiAdbAvailable", !cameraControlsOff && model.kitProvidesWifiAdb()},
        {"wifiAdbUnavailableReason",
         text(wifiAdbUnavailableReason(lacksCameraGlasses, model.kitProvidesWifiAdb(), nothingPaired))},
        {"wifiAdbStatus",
         text(wifiAdbStatusText(connected,
                                model.wifiAdbKnown.get() ? std::optional(model.wifiAdbEnabled.get()) : std::nullopt,
                                !knownWithoutCamera))},
        {"wifiAdbBusy", isWifiAdbBusy(model.activeAction.get())},
        {"wifiAdbFailure", text(model.wifiAdbFailure.get().value_or(""))},

        {"micRecording", mic.micRecording},
        {"micPlaying", mic.micPlaying},
        {"micElapsedSeconds", static_cast<qlonglong>(model.micElapsedSeconds.get())},
        {"pcmFrames", static_cast<qlonglong>(model.pcmFrames.get())},
        {"pcmBytes", static_cast<qlonglong>(mic.pcmBytes)},
        {"micStatusText", text(microphoneStatusText(mic))},
        {"microphoneAvailable", !mic.glassesLackMicrophone},
        {"micPlayEnabled", model.hasMicRecording() && !mic.micRecording && model.audioOutputAvailable()},
        // Known from the start: without an audio output no recording can play. Glasses without a microphone make no
        // recording to play: the line is for an earlier one alone.
        {"micPlayUnavailableReason",
         text(model.audioOutputAvailable() || (mic.glassesLackMicrophone && !model.hasMicRecording())
                  ? std::string()
                  : std::string("No audio output is available."))},
        {"voiceActivityDetectionEnabled", model.voiceActivityDetectionEnabled.get()},
        // Only the camera glasses detect speech; the others never report it, whatever the switch says.
        {"speechDetectionAvailable", !cameraControlsOff},
        {"speechDetectionNote", QString(nothingPaired ? "no glasses paired" : "not detected by these glasses")},
        {"speaking", model.speaking.get().value_or(false)},
        {"micPlaybackHintPresent", model.micPlaybackHint.get().has_value()},
        {"micPlaybackHint", optionalText(model.micPlaybackHint.get())},
        {"micPlaybackHintFailure", model.micPlaybackHintIsFailure()},

        {"inputChips", inputChips(model.events.get(), connected)},
        {"galleryModeEnabled", model.galleryModeEnabled.get()},
        // Glasses other than the camera glasses have no gallery mode: neither choice is theirs.
        {"galleryModeAvailable", !cameraControlsOff},
        {"galleryModeUnavailableReason",
         text(cameraGlassesOnlyNote(nothingPaired, "gallery mode", "saving media in gallery mode needs"))},
        {"galleryModeFailure", text(model.galleryModeFailure.get().value_or(""))},
        // The glasses keep the mode across a reconnection and cannot be asked: until they acknowledge the choice
        // sent again, the card says it is on its way.
        {"galleryModeUnconfirmed",
         connected && !lacksCameraGlasses && !model.galleryModeConfirmed.get() && !model.galleryModeFailure.get()},
        {"touchSwitches",
         touchSwitches(model.touchGestureDefaults.get(), connected && !cameraControlsOff, knownWithoutCamera)},
        // Away, neither the gallery mode nor the touchpad actions are reported: the card claims none.
        {"glassesSettingsKnown", connected},
        {"touchSwitchesAvailable", !cameraControlsOff},
        {"touchSwitchesUnavailableReason",
         text(cameraGlassesOnlyNote(nothingPaired, "touchpad default actions", "the switches need"))},
        {"touchSwitchesEnabled",
         connected && isVorlenLiveRuntime(glasses) && !model.touchGesturePending.get().has_value()},

        // The pattern the glasses confirmed; the colour chips show the colour chosen for the next pattern.
        // Only the camera glasses have the RGB LED.
        {"ledAvailable", !cameraControlsOff},
        {"ledUnavailableReason", text(cameraGlassesOnlyNote(nothingPaired, "RGB LED", "the LED controls need"))},
        {"ledMode", text(model.ledLitMode.get())},
        {"ledLitColor", text(model.ledLitColor.get())},
        {"ledColor", text(model.ledColor.get())},
        {"ledFailure", text(model.ledFailure.get().value_or(""))},
        {"ledChips", ledChips()},
    };
}

// The Stream tab: the view model's stream values and the tab's derived ones. The uptime is taken with the snapshot,
// so it advances only when the state changes.
QVariantMap streamSnapshot(const BluetoothViewModel& model)
{
    const auto in = StreamScreenInputs::of(model);
    QVariantList rows;
    for (const auto& row : streamConfigCardRows(in, model.streamResolvedConfig.get()))
        rows.append(QVariantMap{{"label", text(row.label)}, {"value", text(row.value)}});
    const bool active = streamActive(in);
    const auto look = streamPreviewLook(in);
    static const char* const surfaces[] = {"phoneReceiver", "hlsPage", "webrtcPage", "placeholder"};
    return {
        {"previewSurface", surfaces[static_cast<int>(look.surface)]},
        {"previewBadge", text(look.badge)},
        {"previewDetail", text(look.detail)},
        {"previewBusy", look.busy},
        {"streamButtonTitle", text(streamButtonTitle(in))},
        {"streamCloudServerEnabled", in.cloudServerEnabled},
        {"directPhoneWebRtc", !in.cloudServerEnabled},
        {"streamProtocol", text(rawValue(in.protocol))},
        {"streamInputLabel", text(inputLabel(in.protocol))},
        {"streamUrl", text(in.streamUrl)},
        {"streamStatus", text(streamStatusLine(in))},
        {"streamFps", static_cast<qlonglong>(in.streamFps)},
        {"streamPreviewReady", in.streamPreviewReady},
        {"streamActive", active},
        {"streamStarting", streamStarting(in)},
        {"streamButtonDisabled", streamButtonDisabled(in)},
        {"wifiRequired", wifiRequired(in)},
        {"wifiChecking", wifiChecking(in)},
        {"focusStreamUrlOnTap", in.cloudServerEnabled && shouldFocusStreamUrlTemplate(in.streamUrl, active)},
        {"setupHint", optionalText(streamSetupHint(in))},
        {"livePreviewUrl", optionalText(livePreviewUrl(in))},
        {"sdkCall", text(streamSdkCall(in.streamFps))},
        {"streamElapsed", text(elapsedText(in.streamStartedAt))},
        {"uptimeText", text(streamUptimeLine(in))},
        // Glasses that cannot stream have no use for the phone receiver: its row says so.
        {"streamAvailable", in.glassesCanStream},
        // With none paired no stream starts the receiver, as the Camera tab says of its own.
        {"streamNeedsPair", in.nothingPaired},
        {"directStreamReceiverRunning", model.directStreamReceiverRunning.get()},
        {"directStreamWhipUrl", text(withoutCredential(model.directStreamWhipUrl.get()))},
        {"resolvedConfigSummary", text(streamConfigCardSummary(in, model.streamResolvedConfig.get()))},
        {"streamSettingsNote", optionalText(streamSettingsNote(in))},
        {"resolvedConfigRows", rows},
    };
}

} // namespace

QVariantMap areaSnapshot(const BluetoothViewModel& model, StateArea area)
{
    switch (area) {
    case StateArea::shared:
        return sharedSnapshot(model);
    case StateArea::device:
        return deviceSnapshot(model);
    case StateArea::console:
        return consoleSnapshot(model);
    case StateArea::system:
        return systemSnapshot(model);
    case StateArea::camera:
        return cameraSnapshot(model);
    case StateArea::stream:
        return streamSnapshot(model);
    }
    return {};
}

AreaSnapshots stateSnapshot(const BluetoothViewModel& model, StateAreas areas)
{
    AreaSnapshots out;
    for (auto area : allStateAreas)
        if (areas.contains(area))
            out.emplace(area, areaSnapshot(model, area));
    return out;
}

} // namespace vorlen::example
