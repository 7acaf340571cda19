#pragma once

#include "vorlen/platform/ble/BleError.hpp"
#include "vorlen/platform/ble/Gatt.hpp"

#include <cstddef>
#include <optional>
#include <string>

// The checks every backend makes before a write leaves, so that a driver meets the same refusals on each.
namespace vorlen::ble_common {

// The largest attribute value a write with response may carry (a long write).
constexpr std::size_t maxAttributeLength = 512;

// Why a write without response must not go out, empty when it may: the link is not usable (`unusable`, checked
// first, as `characteristic` may then be null), the characteristic takes none, or the value is longer than
// `maximum`. Such a write is dropped with a log line, as there is no callback to answer it.
std::string writeWithoutResponseRefusal(const std::optional<BleError>& unusable,
                                        const GattCharacteristic* characteristic, std::size_t size,
                                        std::size_t maximum);

// The error a write with response is answered with before it goes out; none when it may go.
std::optional<BleError> writeWithResponseRefusal(const std::optional<BleError>& unusable,
                                                 const GattCharacteristic* characteristic, std::size_t size);

} // namespace vorlen::ble_common
