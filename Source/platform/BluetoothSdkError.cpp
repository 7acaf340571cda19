/*
 * Stores the error strings it is given and joins code and message for display; description leaves
 * failureCode out.
 */
#include "vorlen/platform/BluetoothSdkError.hpp"

#include <utility>

namespace vorlen {

BluetoothSdkError::BluetoothSdkError(std::string code, std::string message, std::optional<std::string> failureCode)
    : code_(std::move(code)), message_(std::move(message)), failureCode_(std::move(failureCode))
{
}

std::string BluetoothSdkError::description() const
{
    return code_ + ": " + message_;
}

} // namespace vorlen
