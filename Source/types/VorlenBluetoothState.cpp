#include "vorlen/types/VorlenBluetoothState.hpp"

#include "vorlen/types/DescriptionText.hpp"

#include <array>

namespace vorlen {

namespace {

// Present when it has at least one character; blanks count.
std::optional<std::string> nonEmpty(std::string text)
{
    return text.empty() ? std::nullopt : std::optional(std::move(text));
}

constexpr std::array<std::string_view, 5> firmwareSourceNames{"app", "bes", "firmware", "mtk", "unknown"};
constexpr std::array<std::string_view, 4> micModeNames{"phone", "glasses", "bluetoothClassic", "bluetooth"};

} // namespace

std::string_view rawValue(FirmwareSource source)
{
    return firmwareSourceNames[static_cast<std::size_t>(source)];
}

std::optional<FirmwareSource> firmwareSourceFromRawValue(std::string_view text)
{
    for (std::size_t i = 0; i < firmwareSourceNames.size(); ++i) {
        if (firmwareSourceNames[i] == text) {
            return static_cast<FirmwareSource>(i);
        }
    }
    return std::nullopt;
}

std::string_view rawValue(MicMode mode)
{
    return micModeNames[static_cast<std::size_t>(mode)];
}

std::optional<MicMode> micModeFromRawValue(std::string_view text)
{
    for (std::size_t i = 0; i < micModeNames.size(); ++i) {
        if (micModeNames[i] == text) {
            return static_cast<MicMode>(i);
        }
    }
    return std::nullopt;
}

std::string GlassesBatteryState::description() const
{
    return "GlassesBatteryState(level: " + describeOr(level, "unknown") + ", charging: " + describe(charging) + ")";
}

std::string ConnectedGlassesInfo::description() const
{
    if (bluetoothName) {
        return *bluetoothName;
    }
    if (serialNumber) {
        return *serialNumber;
    }
    if (deviceModel) {
        return std::string(deviceType(*deviceModel));
    }
    return "Connected glasses";
}

FirmwareInfo FirmwareInfo::fromStatus(const GlassesStatus& status)
{
    FirmwareInfo info{nonEmpty(status.appVersion()), nonEmpty(status.buildNumber()), FirmwareSource::unknown,
                      std::nullopt};
    const std::pair<std::string, FirmwareSource> candidates[] = {
        {status.firmwareVersion(), FirmwareSource::firmware},
        {status.besFirmwareVersion(), FirmwareSource::bes},
        {status.mtkFirmwareVersion(), FirmwareSource::mtk},
        {status.appVersion(), FirmwareSource::app},
    };
    for (const auto& [version, source] : candidates) {
        if (!version.empty()) {
            info.version = version;
            info.source = source;
            break;
        }
    }
    return info;
}

std::string FirmwareInfo::description() const
{
    return version.value_or("Unknown firmware");
}

std::string SignalState::description() const
{
    return strengthDbm ? std::to_string(*strengthDbm) + " dBm" : "Unknown signal";
}

GlassesRuntimeState GlassesRuntimeState::fromStatus(const GlassesStatus& status)
{
    const auto state = status.connectionState();
    if (!status.connected() && state != GlassesConnectionState::connected) {
        return Disconnected{state};
    }
    const auto level = status.batteryLevel();
    const auto strength = status.signalStrength();
    const auto updatedAt = status.signalStrengthUpdatedAt();
    const auto model = status.deviceModel();
    return Connected{
        GlassesBatteryState{status.charging(), level >= 0 ? std::optional(level) : std::nullopt},
        GlassesConnectionState::connected,
        ConnectedGlassesInfo{
            nonEmpty(status.appVersion()), nonEmpty(status.bluetoothName()), nonEmpty(status.buildNumber()),
            nonEmpty(status.color()), model.empty() ? std::nullopt : std::optional(deviceModelFromDeviceType(model)),
            nonEmpty(status.firmwareVersion()), nonEmpty(status.serialNumber()), nonEmpty(status.style())},
        FirmwareInfo::fromStatus(status),
        status.hotspot(),
        status.fullyBooted(),
        SignalState{strength != -1 ? std::optional(strength) : std::nullopt,
                    updatedAt > 0 ? std::optional(updatedAt) : std::nullopt},
        status.voiceActivityDetectionEnabled(),
        status.wifi(),
    };
}

GlassesConnectionState GlassesRuntimeState::connection() const
{
    return std::visit([](const auto& v) { return v.connection; }, value_);
}

bool GlassesRuntimeState::ready() const
{
    return connectedCase() != nullptr && connectedCase()->ready;
}

bool GlassesRuntimeState::voiceActivityDetectionEnabled() const
{
    return connectedCase() != nullptr && connectedCase()->voiceActivityDetectionEnabled;
}

std::optional<GlassesBatteryState> GlassesRuntimeState::battery() const
{
    return connectedCase() ? std::optional(connectedCase()->battery) : std::nullopt;
}

std::optional<ConnectedGlassesInfo> GlassesRuntimeState::device() const
{
    return connectedCase() ? std::optional(connectedCase()->device) : std::nullopt;
}

std::optional<FirmwareInfo> GlassesRuntimeState::firmware() const
{
    return connectedCase() ? std::optional(connectedCase()->firmware) : std::nullopt;
}

std::optional<HotspotStatus> GlassesRuntimeState::hotspot() const
{
    return connectedCase() ? std::optional(connectedCase()->hotspot) : std::nullopt;
}

std::optional<SignalState> GlassesRuntimeState::signal() const
{
    return connectedCase() ? std::optional(connectedCase()->signal) : std::nullopt;
}

std::optional<WifiStatus> GlassesRuntimeState::wifi() const
{
    return connectedCase() ? std::optional(connectedCase()->wifi) : std::nullopt;
}

std::string GlassesRuntimeState::description() const
{
    if (const auto* c = connectedCase()) {
        return "GlassesRuntimeState(connected: " + c->device.description() + ", ready: " + describe(c->ready) + ")";
    }
    return "GlassesRuntimeState(" + std::string(rawValue(connection())) + ")";
}

PhoneSdkRuntimeState PhoneSdkRuntimeState::fromStatus(const BluetoothStatus& status)
{
    std::vector<MicMode> ranking;
    for (const auto& name : status.micRanking()) {
        if (const auto mode = micModeFromRawValue(name)) {
            ranking.push_back(*mode);
        }
    }
    return PhoneSdkRuntimeState{micModeFromRawValue(status.currentMic()),
                                status.defaultDevice(),
                                GalleryModeState{status.galleryModeEnabled()},
                                status.lastLog(),
                                std::move(ranking),
                                status.otherBtConnected(),
                                status.searching(),
                                status.searchingController(),
                                status.systemMicUnavailable(),
                                status.wifiScanResults()};
}

std::string PhoneSdkRuntimeState::description() const
{
    return "PhoneSdkRuntimeState(searching: " + describe(searching) +
           ", currentMic: " + (currentMic ? std::string(rawValue(*currentMic)) : std::string("unknown")) + ")";
}

BluetoothScanState BluetoothScanState::fromStatus(const BluetoothStatus& status)
{
    return BluetoothScanState{status.searching(), status.searchResults(), status.searchingController()};
}

std::string BluetoothScanState::description() const
{
    return "BluetoothScanState(active: " + describe(active) + ", devices: " + std::to_string(devices.size()) + ")";
}

VorlenBluetoothState VorlenBluetoothState::fromStatus(const GlassesStatus& glassesStatus,
                                                      const BluetoothStatus& bluetoothStatus)
{
    return VorlenBluetoothState{GlassesRuntimeState::fromStatus(glassesStatus),
                                PhoneSdkRuntimeState::fromStatus(bluetoothStatus),
                                BluetoothScanState::fromStatus(bluetoothStatus)};
}

std::string VorlenBluetoothState::description() const
{
    return "VorlenBluetoothState(glasses: " + glasses.description() + ", scan: " + scan.description() + ")";
}

} // namespace vorlen
