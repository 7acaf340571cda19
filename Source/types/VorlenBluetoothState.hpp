#pragma once

#include "vorlen/types/BluetoothStatus.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/types/GlassesStatus.hpp"
#include "vorlen/types/HotspotStatus.hpp"
#include "vorlen/types/WifiScanResult.hpp"
#include "vorlen/types/WifiStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlen {

struct GlassesBatteryState {
    bool charging;
    std::optional<std::int64_t> level; // as reported, not clamped

    std::string description() const;
    friend bool operator==(const GlassesBatteryState&, const GlassesBatteryState&) = default;
};

struct ConnectedGlassesInfo {
    std::optional<std::string> appVersion{};
    std::optional<std::string> bluetoothName{};
    std::optional<std::string> buildNumber{};
    std::optional<std::string> color{};
    std::optional<DeviceModel> deviceModel{};
    std::optional<std::string> firmwareVersion{};
    std::optional<std::string> serialNumber{};
    std::optional<std::string> style{};

    // Bluetooth name, else serial number, else the model's device type, else "Connected glasses".
    std::string description() const;
    friend bool operator==(const ConnectedGlassesInfo&, const ConnectedGlassesInfo&) = default;
};

enum class FirmwareSource { app, bes, firmware, mtk, unknown };

std::string_view rawValue(FirmwareSource source);
std::optional<FirmwareSource> firmwareSourceFromRawValue(std::string_view text);

struct FirmwareInfo {
    std::optional<std::string> appVersion;
    std::optional<std::string> buildNumber;
    FirmwareSource source;
    std::optional<std::string> version;

    // The first non-empty of main firmware, BES, MediaTek and application versions.
    static FirmwareInfo fromStatus(const GlassesStatus& status);
    std::string description() const;
    friend bool operator==(const FirmwareInfo&, const FirmwareInfo&) = default;
};

struct SignalState {
    std::optional<std::int64_t> strengthDbm;
    std::optional<std::int64_t> updatedAt;

    std::string description() const;
    friend bool operator==(const SignalState&, const SignalState&) = default;
};

enum class MicMode { phone, glasses, bluetoothClassic, bluetooth };

std::string_view rawValue(MicMode mode);
std::optional<MicMode> micModeFromRawValue(std::string_view text);

struct GalleryModeState {
    bool enabled;
    friend bool operator==(const GalleryModeState&, const GalleryModeState&) = default;
};

// The glasses side of a snapshot: disconnected with its connection state, or connected with what they report.
class GlassesRuntimeState {
public:
    struct Disconnected {
        GlassesConnectionState connection;
    };
    struct Connected {
        GlassesBatteryState battery;
        GlassesConnectionState connection;
        ConnectedGlassesInfo device;
        FirmwareInfo firmware;
        HotspotStatus hotspot;
        bool ready;
        SignalState signal;
        bool voiceActivityDetectionEnabled;
        WifiStatus wifi;
    };

    GlassesRuntimeState(Disconnected disconnected) : value_(disconnected) {}
    GlassesRuntimeState(Connected connected) : value_(std::move(connected)) {}
    static GlassesRuntimeState fromStatus(const GlassesStatus& status);

    const std::variant<Disconnected, Connected>& value() const { return value_; }
    bool connected() const { return std::holds_alternative<Connected>(value_); }
    GlassesConnectionState connection() const;
    bool ready() const;
    bool voiceActivityDetectionEnabled() const;
    std::optional<GlassesBatteryState> battery() const;
    std::optional<ConnectedGlassesInfo> device() const;
    std::optional<FirmwareInfo> firmware() const;
    std::optional<HotspotStatus> hotspot() const;
    std::optional<SignalState> signal() const;
    std::optional<WifiStatus> wifi() const;
    std::string description() const;

private:
    const Connected* connectedCase() const { return std::get_if<Connected>(&value_); }

    std::variant<Disconnected, Connected> value_;
};

struct PhoneSdkRuntimeState {
    std::optional<MicMode> currentMic;
    std::optional<Device> defaultDevice;
    GalleryModeState galleryMode;
    std::vector<std::string> lastLog;
    std::vector<MicMode> micRanking;
    bool otherBluetoothConnected;
    bool searching;
    bool searchingController;
    bool systemMicUnavailable;
    std::vector<WifiScanResult> wifiScanResults;

    static PhoneSdkRuntimeState fromStatus(const BluetoothStatus& status);
    std::string description() const;
};

struct BluetoothScanState {
    bool active;
    std::vector<Device> devices;
    bool searchingController;

    static BluetoothScanState fromStatus(const BluetoothStatus& status);
    std::string description() const;
};

// The snapshot the kit gives the host, built in one step from the two status views.
struct VorlenBluetoothState {
    GlassesRuntimeState glasses;
    PhoneSdkRuntimeState sdk;
    BluetoothScanState scan;

    static VorlenBluetoothState fromStatus(const GlassesStatus& glassesStatus, const BluetoothStatus& bluetoothStatus);
    // The phone side does not appear.
    std::string description() const;
};

} // namespace vorlen
