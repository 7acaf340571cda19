/*
 * Holds the constants of the link and the declarations of its UUID accessors, with no logic of its
 * own. The numbers are inline constexpr, so many translation units can include them and use them
 * in constant expressions. A number alone does not identify a value: 3 is CMD_SET_PARAMETER,
 * SET_DISTANCE, CTRL_QUIT_APP and INPUT_CLICK_RIGHT, so compare a byte only with the group for its
 * position.
 */
#pragma once

#include "vorlen/platform/ble/BleUuid.hpp"

#include <chrono>
#include <cstdint>

namespace vorlen::nimo {

// The glasses' one GATT service, its characteristics and the two link constants.
namespace NimoBLE {
// The references point to function-local statics, so callers may keep them instead of copying the
// UUID.
const BleUuid& SERVICE_UUID();
const BleUuid& CHAR_TX();
const BleUuid& CHAR_RX();
const BleUuid& CHAR_MIC();
const BleUuid& CHAR_OTA_TX();
const BleUuid& CHAR_OTA_RX();
inline constexpr int CHUNK_SIZE = 501;
// The type carries the unit, so it can be added to clock durations without a conversion factor.
inline constexpr std::chrono::milliseconds INTER_FRAME_DELAY_MS{5};
} // namespace NimoBLE

// Values of the frame and command layer. Many share a number; each only means something at its position in a
// frame (command byte, key byte, payload byte).
namespace NimoProtocol {
// Above 127, so it must be compared with an unsigned byte; a signed 8-bit value would hold a
// negative number and never match.
inline constexpr std::uint8_t FRAME_MAGIC = 0xBF;
inline constexpr std::uint8_t STATUS_ERR = 1;
inline constexpr std::uint8_t STATUS_ACK = 2;

inline constexpr int CMD_GET_PARAMETER = 2;
inline constexpr int CMD_SET_PARAMETER = 3;
inline constexpr int CMD_INSTRUCTION_REPORT = 6;
inline constexpr int CMD_CONTROL_INSTRUCTION = 7;
inline constexpr int CMD_CONTROL_FACTORY = 8;
inline constexpr int FACTORY_RECOVER = 3;
inline constexpr int CMD_CONTROL_NOTIFICATION = 9;
inline constexpr int NOTIFICATION_SEND = 1;

inline constexpr int GET_BATTERY = 6;
inline constexpr int GET_VERSION = 10;
inline constexpr int GET_VERSION_DETAIL = 11;
inline constexpr int GET_TWS_STATUS = 22;

inline constexpr int SET_TIME = 1;
inline constexpr int SET_BRIGHTNESS = 2;
inline constexpr int SET_DISTANCE = 3;
inline constexpr int SET_ANGLE = 4;
inline constexpr int SET_HEADUP_DISPLAY = 13;
inline constexpr int SET_AUTO_BRIGHTNESS = 14;
inline constexpr int SET_DISPLAY_OFF = 15;
inline constexpr int SET_PHONE_TYPE = 20;
inline constexpr int SET_HEIGHT_LEVEL = 23;
inline constexpr int SET_SYSTEM_LANGUAGE = 36;

inline constexpr std::uint8_t LANGUAGE_ENGLISH = 1;
inline constexpr int PHONE_TYPE_IOS = 1;
inline constexpr int MAX_BRIGHTNESS_LEVEL = 16;

inline constexpr int CTRL_ENTER_APP = 1;
inline constexpr int CTRL_QUIT_APP = 3;
inline constexpr int CTRL_UPDATE_CONTENT = 4;
inline constexpr int APP_ID_DASHBOARD = 0;
inline constexpr int APP_ID_NAV = 1;
inline constexpr int APP_ID_ASR_NOTE = 4;
inline constexpr int APP_ID_PROMPTER = 6;
inline constexpr int APP_ID_AI_TALK = 7;
inline constexpr int APP_MODE_STANDALONE = 0;
inline constexpr int WIDGET_TEXT_NEW = 0;
// This is 128, which also fits only an unsigned byte.
inline constexpr int WIDGET_PICTURE = 0x80;
inline constexpr int NAV_RES_MINI_MAP = 0;
inline constexpr int NAV_RES_TURN_TEXT = 2;
inline constexpr int NAV_RES_LARGE_MAP = 5;
inline constexpr int NAV_MINI_MAP_SIZE = 160;
// 452 does not fit in one byte (255 at most), unlike the height of 170 and the mini map's 160.
inline constexpr int NAV_LARGE_MAP_WIDTH = 452;
inline constexpr int NAV_LARGE_MAP_HEIGHT = 170;

inline constexpr int REPORT_INPUT = 1;
inline constexpr int REPORT_APP = 2;
inline constexpr int REPORT_TWS = 3;
inline constexpr int REPORT_BUSINESS = 4;
inline constexpr int REPORT_GATT_STATE = 5;
inline constexpr int BUSINESS_HEARTBEAT = 3;
inline constexpr int BUSINESS_BATTERY = 5;
// Enter and exit use the same numbers, 1 and 3, as CTRL_ENTER_APP and CTRL_QUIT_APP.
inline constexpr int STATE_ENTER = 1;
inline constexpr int STATE_EXIT = 3;

inline constexpr int INPUT_HEAD_UP = 1;
inline constexpr int INPUT_HEAD_DOWN = 2;
inline constexpr int INPUT_CLICK_RIGHT = 3;
inline constexpr int INPUT_DOUBLE_CLICK_RIGHT = 4;
inline constexpr int INPUT_LONG_PRESS_RIGHT = 5;
inline constexpr int INPUT_TOUCH_PRESS_RIGHT = 6;
inline constexpr int INPUT_TOUCH_RELEASE_RIGHT = 7;
// The left codes are the right ones plus 16: 3 becomes 19 and 7 becomes 23.
inline constexpr int INPUT_CLICK_LEFT = 19;
inline constexpr int INPUT_DOUBLE_CLICK_LEFT = 20;
inline constexpr int INPUT_LONG_PRESS_LEFT = 21;
inline constexpr int INPUT_TOUCH_PRESS_LEFT = 22;
inline constexpr int INPUT_TOUCH_RELEASE_LEFT = 23;
} // namespace NimoProtocol

} // namespace vorlen::nimo
