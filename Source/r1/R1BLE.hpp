#pragma once

#include "vorlen/platform/ble/BleUuid.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlen::r1 {

using Bytes = std::vector<std::uint8_t>;
// A MAC address in the order it is written as text, first pair first.
using MacBytes = std::array<std::uint8_t, 6>;

// The ring's GATT layout and the fixed bytes of its protocol.
namespace R1BLE {
const BleUuid& SERVICE_UUID();
const BleUuid& WRITE_CHAR_1();
const BleUuid& NOTIFY_CHAR_1();
const BleUuid& WRITE_CHAR_2();
const BleUuid& NOTIFY_CHAR_2();
const BleUuid& BATTERY_SERVICE();
const BleUuid& BATTERY_LEVEL_CHAR();
// An advertised name holding one of these marks a ring; case-sensitive.
inline constexpr std::array<std::string_view, 2> NAME_FILTERS{"EVEN R1", "BCL60"};
inline constexpr std::array<std::uint8_t, 1> CONFIG_FC{0xFC};
inline constexpr std::array<std::uint8_t, 1> CONFIG_11{0x11};
inline constexpr std::uint8_t CMD_SYSTEM = 0x00;
inline constexpr std::uint8_t MODULE_SYSTEM = 0x00;
inline constexpr std::uint8_t SUBCMD_ADV_START = 0x09;
inline constexpr std::uint8_t GESTURE_MARKER = 0xFF;
} // namespace R1BLE

// The command that binds the ring to the glasses: system, module, advertising start, then the glasses' address.
std::array<std::uint8_t, 9> advertisingStartCommand(const MacBytes& glassesAddress);

} // namespace vorlen::r1
