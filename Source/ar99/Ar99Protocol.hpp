/*
 * Gathers the fixed values of the AR99 control protocol, declares the UUIDs of its Bluetooth
 * services and defines the byte buffer type they are used alongside. The numbers are compile-time
 * constants; the UUIDs are functions because they are parsed from text at run time.
 */
#pragma once

#include "vorlen/platform/ble/BleUuid.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace vorlen::ar99 {

using Bytes = std::vector<std::uint8_t>;

// The AR99 GATT services and characteristics.
namespace Ar99BLE {
// These references point to objects that last until the program ends, so a caller may keep them.
const BleUuid& ctrlService();
const BleUuid& ctrlHostToSlave();
const BleUuid& ctrlSlaveToHost();
const BleUuid& opusService();
const BleUuid& opusSlaveToHost();
const BleUuid& otaService();
const BleUuid& otaWrite();
const BleUuid& otaNotify();
} // namespace Ar99BLE

// Codes, payload values, endpoints and timings of the AR99 control protocol.
namespace Ar99Protocol {
// Has to change together with messageStart, which spells out the same number as 4D 3C 2B 1A.
inline constexpr std::uint32_t magicNumber = 0x1A2B3C4D;
// Key of field 1 (32-bit wire type), then the magic little-endian: every message begins with these bytes.
inline constexpr std::array<std::uint8_t, 5> messageStart{0x0D, 0x4D, 0x3C, 0x2B, 0x1A};

inline constexpr std::int64_t funcComm = 1;
inline constexpr std::int64_t funcTrans = 3;
inline constexpr std::int64_t funcCommDisplay = 7;

inline constexpr std::int64_t cmdCommSetTime = 31;
// Numbers do not group by prefix: this 101 lies between the display commands 100 and 102, so a
// range test would mix them up.
inline constexpr std::int64_t cmdTransDisplayStop = 101;
inline constexpr std::int64_t cmdDisplayGetDeviceInfo = 100;
inline constexpr std::int64_t cmdDisplayGetBright = 102;
inline constexpr std::int64_t cmdDisplayGetBattery = 104;
inline constexpr std::int64_t cmdDisplaySetLanguage = 131;
inline constexpr std::int64_t cmdDisplaySetBright = 132;
inline constexpr std::int64_t cmdDisplaySetAutoAdjustLight = 138;
inline constexpr std::int64_t cmdDisplayCtrlAudioRecord = 161;
inline constexpr std::int64_t cmdDisplayCtrlFactoryReset = 162;
inline constexpr std::int64_t cmdDisplayCtrlSysFunction = 164;
inline constexpr std::int64_t cmdDisplayCtrlMinimalTextStart = 181;
inline constexpr std::int64_t cmdDisplayCtrlMinimalTextSet = 182;
inline constexpr std::int64_t cmdDisplayCtrlMinimalTextClear = 183;
inline constexpr std::int64_t cmdDisplayCtrlMinimalTextStop = 184;

inline constexpr std::int64_t displayFunctionTypeUiMode = 2;
inline constexpr std::int64_t displayUiModeMinimal = 1;
inline constexpr std::int64_t displayLanguageEnglish = 1;
inline constexpr std::int64_t factoryResetConfirmCode = 170;

// Zero is a real target here, not a missing one; the protobuf writers put zero values on the wire
// too.
inline constexpr std::int64_t targetMobileApp = 0;
inline constexpr std::int64_t targetGlassAndroid = 1;
inline constexpr std::int64_t targetGlassMcuDisplay = 3;
// The mask keeps the low two bits, enough for the targets 0, 1 and 3. The response flag is bit 6
// and does not overlap it: 0x43 & 3 is 3.
inline constexpr std::int64_t ctrlSenderMask = 3;
inline constexpr std::int64_t ctrlActionResponse = 0x40;

inline constexpr std::int64_t bleWriteChunkSize = 180;
// The unit is part of the type, so assigning these to another chrono duration converts the value;
// a plain number would lose that.
inline constexpr std::chrono::milliseconds bleWriteChunkDelayMs{10};
inline constexpr std::chrono::milliseconds scanDurationMs{15000};
inline constexpr std::chrono::milliseconds initialBatteryRetryDelayMs{1000};
inline constexpr std::int64_t maxInitialBatteryRetries = 5;
inline constexpr std::chrono::milliseconds batteryPollIntervalMs{60000};
// The five ready delays rise in the order listed. Counted from one common moment they lie 50, 50,
// 140 and 140 ms apart, and a value raised past its neighbour would swap two steps.
inline constexpr std::chrono::milliseconds readyMinimalModeDelayMs{40};
inline constexpr std::chrono::milliseconds readyLanguageDelayMs{90};
inline constexpr std::chrono::milliseconds readyDeviceInfoDelayMs{140};
inline constexpr std::chrono::milliseconds readyBrightnessDelayMs{280};
inline constexpr std::chrono::milliseconds readyBatteryDelayMs{420};
inline constexpr std::chrono::milliseconds displaySessionIdleRestartMs{8000};
} // namespace Ar99Protocol

} // namespace vorlen::ar99
