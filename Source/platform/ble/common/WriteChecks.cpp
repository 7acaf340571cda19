/*
 * Tests a write against the link, the characteristic's properties and the length limit, in that
 * order, and returns the first reason to refuse it.
 */
#include "vorlen/platform/ble/common/WriteChecks.hpp"

namespace vorlen::ble_common {

std::string writeWithoutResponseRefusal(const std::optional<BleError>& unusable,
                                        const GattCharacteristic* characteristic, std::size_t size, std::size_t maximum)
{
    if (unusable)
        return unusable->description;
    // A null characteristic must come with `unusable` set, as it is dereferenced from here on.
    if (!characteristic->properties().has(CharacteristicProperties::writeWithoutResponse))
        return "characteristic does not take writes without response";
    // The limit itself is allowed: with a maximum of 20, 20 bytes pass and 21 are refused.
    if (size > maximum)
        return std::to_string(size) + " bytes exceed the maximum of " + std::to_string(maximum);
    return {};
}

std::optional<BleError> writeWithResponseRefusal(const std::optional<BleError>& unusable,
                                                 const GattCharacteristic* characteristic, std::size_t size)
{
    if (unusable)
        return unusable;
    if (!characteristic->properties().has(CharacteristicProperties::write))
        return BleError::att(AttErrorCode::writeNotPermitted);
    // 512 bytes pass and 513 are refused, whatever fits into a single packet.
    if (size > maxAttributeLength)
        return BleError::att(AttErrorCode::invalidAttributeValueLength);
    return std::nullopt;
}

} // namespace vorlen::ble_common
