/*
 * Maps raw bytes to enum cases and returns nothing for a byte without one, so callers never hold
 * an unnamed value. Enums with gaps are matched case by case; the dashboard enums, which run from
 * 0 without gaps, are checked by range.
 */
#include "vorlen/g1/G1Commands.hpp"

namespace vorlen::g1 {

std::optional<Commands> commandFromRaw(std::uint8_t raw)
{
    // The cast before the check is well defined because the enum's underlying type is
    // std::uint8_t. A new enumerator must be listed here too, or its byte keeps giving nothing;
    // 0x15 does so now.
    switch (static_cast<Commands>(raw)) {
    case Commands::BLE_EXIT_ALL_FUNCTIONS:
    case Commands::BLE_REQ_INIT:
    case Commands::BLE_REQ_BATTERY:
    case Commands::BLE_REQ_HEARTBEAT:
    case Commands::BLE_REQ_EVENAI:
    case Commands::BLE_REQ_TRANSFER_MIC_DATA:
    case Commands::BLE_REQ_DEVICE_ORDER:
    case Commands::BLE_REQ_MIC_ON:
    case Commands::QUICK_NOTE_ADD:
    case Commands::CRC_CHECK:
    case Commands::BMP_END:
    case Commands::BRIGHTNESS:
    case Commands::WHITELIST:
    case Commands::SILENT_MODE:
    case Commands::DASHBOARD_LAYOUT_COMMAND:
    case Commands::DASHBOARD_SHOW:
    case Commands::HEAD_UP_ANGLE:
    case Commands::UNK_2:
    case Commands::UNK_1:
        return static_cast<Commands>(raw);
    }
    return std::nullopt;
}

// Nothing means only that the byte is neither 0xC9 nor 0xCB; 0xCA, between them, has no case.
std::optional<CommandResponse> commandResponseFromRaw(std::uint8_t raw)
{
    switch (static_cast<CommandResponse>(raw)) {
    case CommandResponse::ACK:
    case CommandResponse::CONTINUE:
        return static_cast<CommandResponse>(raw);
    }
    return std::nullopt;
}

std::optional<DeviceOrders> deviceOrderFromRaw(std::uint8_t raw)
{
    // A range check would let gaps such as 0x0A and 0x0C through. HEAD_UP and HEAD_UP2 stay
    // separate cases, so code interested in either has to test both.
    switch (static_cast<DeviceOrders>(raw)) {
    case DeviceOrders::DISPLAY_READY:
    case DeviceOrders::TRIGGER_CHANGE_PAGE:
    case DeviceOrders::TRIGGER_FOR_AI:
    case DeviceOrders::TRIGGER_FOR_STOP_RECORDING:
    case DeviceOrders::G1_IS_READY:
    case DeviceOrders::HEAD_UP:
    case DeviceOrders::HEAD_DOWN:
    case DeviceOrders::SILENCED:
    case DeviceOrders::ACTIVATED:
    case DeviceOrders::HEAD_UP2:
    case DeviceOrders::HEAD_DOWN2:
    case DeviceOrders::CASE_REMOVED:
    case DeviceOrders::CASE_REMOVED2:
    case DeviceOrders::CASE_OPEN:
    case DeviceOrders::CASE_CLOSED:
    case DeviceOrders::CASE_CHARGING_STATUS:
    case DeviceOrders::CASE_CHARGE_INFO:
    case DeviceOrders::DOUBLE_TAP:
        return static_cast<DeviceOrders>(raw);
    }
    return std::nullopt;
}

std::optional<DisplayStatus> displayStatusFromRaw(std::uint8_t raw)
{
    // The whole byte has to match: 0x30 is NORMAL_TEXT, but 0x31 gives nothing, as no bits are
    // masked off.
    switch (static_cast<DisplayStatus>(raw)) {
    case DisplayStatus::NORMAL_TEXT:
    case DisplayStatus::FINAL_TEXT:
    case DisplayStatus::MANUAL_PAGE:
    case DisplayStatus::ERROR_TEXT:
    case DisplayStatus::SIMPLE_TEXT:
        return static_cast<DisplayStatus>(raw);
    }
    return std::nullopt;
}

std::optional<DashboardHeight> dashboardHeightFromRaw(std::uint8_t raw)
{
    // The bound is the last enumerator, position8, and has to move with the enum.
    if (raw > 8)
        return std::nullopt;
    return static_cast<DashboardHeight>(raw);
}

std::optional<DashboardDepth> dashboardDepthFromRaw(std::uint8_t raw)
{
    // Depth has one step more than height: 9 is accepted here and refused by
    // dashboardHeightFromRaw.
    if (raw > 9)
        return std::nullopt;
    return static_cast<DashboardDepth>(raw);
}

std::optional<DashboardMode> dashboardModeFromRaw(std::uint8_t raw)
{
    // Accepts 0 to 2, full to minimal; 3 and up give nothing.
    if (raw > 2)
        return std::nullopt;
    return static_cast<DashboardMode>(raw);
}

} // namespace vorlen::g1
