#pragma once

#include <cstdint>
#include <optional>

namespace vorlen::g1 {

// Byte 0 of a command and of its reply. 0x15 (bitmap data) and 0x4B (notification) are sent as plain bytes and
// have no case.
enum class Commands : std::uint8_t {
    BLE_EXIT_ALL_FUNCTIONS = 0x18,
    BLE_REQ_INIT = 0x4D,
    BLE_REQ_BATTERY = 0x2C,
    BLE_REQ_HEARTBEAT = 0x25,
    BLE_REQ_EVENAI = 0x4E,
    BLE_REQ_TRANSFER_MIC_DATA = 0xF1,
    BLE_REQ_DEVICE_ORDER = 0xF5,
    BLE_REQ_MIC_ON = 0x0E,
    QUICK_NOTE_ADD = 0x1E,
    CRC_CHECK = 0x16,
    BMP_END = 0x20,
    BRIGHTNESS = 0x01,
    WHITELIST = 0x04,
    SILENT_MODE = 0x03,
    DASHBOARD_LAYOUT_COMMAND = 0x26,
    DASHBOARD_SHOW = 0x06,
    HEAD_UP_ANGLE = 0x0B,
    UNK_2 = 0x39,
    UNK_1 = 0x50,
};

// The status byte of most replies.
enum class CommandResponse : std::uint8_t {
    ACK = 0xC9,
    CONTINUE = 0xCB,
};

// Byte 1 of a device event (opcode 0xF5).
enum class DeviceOrders : std::uint8_t {
    DISPLAY_READY = 0x00,
    TRIGGER_CHANGE_PAGE = 0x01,
    TRIGGER_FOR_AI = 0x17,
    TRIGGER_FOR_STOP_RECORDING = 0x18,
    G1_IS_READY = 0x09,
    HEAD_UP = 0x1E,
    HEAD_DOWN = 0x1F,
    SILENCED = 0x04,
    ACTIVATED = 0x05,
    HEAD_UP2 = 0x02,
    HEAD_DOWN2 = 0x03,
    CASE_REMOVED = 0x07,
    CASE_REMOVED2 = 0x06,
    CASE_OPEN = 0x08,
    CASE_CLOSED = 0x0B,
    CASE_CHARGING_STATUS = 0x0E,
    CASE_CHARGE_INFO = 0x0F,
    DOUBLE_TAP = 0x20,
};

enum class DisplayStatus : std::uint8_t {
    NORMAL_TEXT = 0x30,
    FINAL_TEXT = 0x40,
    MANUAL_PAGE = 0x50,
    ERROR_TEXT = 0x60,
    SIMPLE_TEXT = 0x70,
};

enum class DashboardHeight : std::uint8_t {
    position0,
    position1,
    position2,
    position3,
    position4,
    position5,
    position6,
    position7,
    position8,
};

enum class DashboardDepth : std::uint8_t {
    position0,
    position1,
    position2,
    position3,
    position4,
    position5,
    position6,
    position7,
    position8,
    position9,
};

enum class DashboardMode : std::uint8_t {
    full = 0,
    dual = 1,
    minimal = 2,
};

// The case of a raw byte, or nothing for a byte without one.
std::optional<Commands> commandFromRaw(std::uint8_t raw);
std::optional<CommandResponse> commandResponseFromRaw(std::uint8_t raw);
std::optional<DeviceOrders> deviceOrderFromRaw(std::uint8_t raw);
std::optional<DisplayStatus> displayStatusFromRaw(std::uint8_t raw);
std::optional<DashboardHeight> dashboardHeightFromRaw(std::uint8_t raw);
std::optional<DashboardDepth> dashboardDepthFromRaw(std::uint8_t raw);
std::optional<DashboardMode> dashboardModeFromRaw(std::uint8_t raw);

constexpr std::uint8_t rawValue(Commands c)
{
    return static_cast<std::uint8_t>(c);
}
constexpr std::uint8_t rawValue(CommandResponse c)
{
    return static_cast<std::uint8_t>(c);
}
constexpr std::uint8_t rawValue(DeviceOrders c)
{
    return static_cast<std::uint8_t>(c);
}

} // namespace vorlen::g1
