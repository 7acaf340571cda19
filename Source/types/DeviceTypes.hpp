#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// Display names of the glasses models; a device type names glasses exactly when ALL holds it.
struct DeviceTypes {
    static constexpr std::string_view SIMULATED = "Simulated Glasses";
    static constexpr std::string_view G1 = "Even Realities G1";
    static constexpr std::string_view G2 = "Even Realities G2";
    static constexpr std::string_view LIVE = "Vorlen Live";
    static constexpr std::string_view PELLIX = "Vorlen Pellix";
    static constexpr std::string_view Z100 = "Vuzix Z100";
    static constexpr std::string_view TYXO = "Vorlen Display";
    static constexpr std::string_view FRAME = "Brilliant Frame";
    static constexpr std::string_view NIMO = "NIMO";
    static constexpr std::string_view AR99 = "AR99";

    static constexpr std::array<std::string_view, 10> ALL{SIMULATED, G1,   G2,    PELLIX, LIVE,
                                                          Z100,      TYXO, FRAME, NIMO,   AR99};

    static bool contains(std::string_view deviceType);
};

struct ControllerTypes {
    static constexpr std::string_view R1 = "Even Realities R1";
    static constexpr std::array<std::string_view, 1> ALL{R1};

    static bool contains(std::string_view deviceType);
};

struct ConnTypes {
    static constexpr std::string_view CONNECTING = "CONNECTING";
    static constexpr std::string_view CONNECTED = "CONNECTED";
    static constexpr std::string_view DISCONNECTED = "DISCONNECTED";
    static constexpr std::string_view SCANNING = "SCANNING";
    static constexpr std::string_view BONDING = "BONDING";
};

struct MicTypes {
    static constexpr std::string_view PHONE_INTERNAL = "phone";
    static constexpr std::string_view GLASSES_CUSTOM = "glasses";
    static constexpr std::string_view BLUETOOTH_CLASSIC = "bluetoothClassic";
    static constexpr std::string_view BLUETOOTH = "bluetooth";

    static constexpr std::array<std::string_view, 4> ALL{PHONE_INTERNAL, GLASSES_CUSTOM, BLUETOOTH_CLASSIC, BLUETOOTH};
};

// Preferred microphone mode -> sources to try, most preferred first. Process-wide and replaceable; thread-safe.
class MicMap {
public:
    using Table = std::map<std::string, std::vector<std::string>, std::less<>>;

    static Table map();
    // A table without an "auto" entry gets the built-in one, since every reader falls back to it.
    static void setMap(Table table);
    // The sources for a mode, or those of "auto" when the mode has no entry.
    static std::vector<std::string> sources(std::string_view mode);

    static Table defaultMap();
};

} // namespace vorlen
