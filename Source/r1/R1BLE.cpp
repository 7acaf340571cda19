/*
 * Supplies the ring's GATT identifiers as shared BleUuid objects and builds the command that tells
 * it the glasses' address.
 */
#include "vorlen/r1/R1BLE.hpp"

#include <algorithm>

namespace vorlen::r1 {

namespace R1BLE {
// Each accessor parses its text on first use, so it works even during the static initialisation of
// other files. The parse result is dereferenced directly, so TEXT must be a valid UUID.
#define VORLEN_R1_UUID(NAME, TEXT)                                                                                     \
    const BleUuid& NAME()                                                                                              \
    {                                                                                                                  \
        static const BleUuid value = *BleUuid::parse(TEXT);                                                            \
        return value;                                                                                                  \
    }
VORLEN_R1_UUID(SERVICE_UUID, "BAE80001-4F05-4503-8E65-3AF1F7329D1F")
VORLEN_R1_UUID(WRITE_CHAR_1, "BAE80010-4F05-4503-8E65-3AF1F7329D1F")
VORLEN_R1_UUID(NOTIFY_CHAR_1, "BAE80011-4F05-4503-8E65-3AF1F7329D1F")
VORLEN_R1_UUID(WRITE_CHAR_2, "BAE80012-4F05-4503-8E65-3AF1F7329D1F")
VORLEN_R1_UUID(NOTIFY_CHAR_2, "BAE80013-4F05-4503-8E65-3AF1F7329D1F")
VORLEN_R1_UUID(BATTERY_SERVICE, "180F")
VORLEN_R1_UUID(BATTERY_LEVEL_CHAR, "2A19")
#undef VORLEN_R1_UUID
} // namespace R1BLE

// Three fixed bytes, then the address in written order: 01:02:03:04:05:06 gives 00 00 09 01 02 03
// 04 05 06.
std::array<std::uint8_t, 9> advertisingStartCommand(const MacBytes& glassesAddress)
{
    std::array<std::uint8_t, 9> command{R1BLE::CMD_SYSTEM, R1BLE::MODULE_SYSTEM, R1BLE::SUBCMD_ADV_START};
    std::copy(glassesAddress.begin(), glassesAddress.end(), command.begin() + 3);
    return command;
}

} // namespace vorlen::r1
