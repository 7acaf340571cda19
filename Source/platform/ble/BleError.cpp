/*
 * Turns Bluetooth error codes into English text and builds complete error values from them. Both
 * describe() overloads map a code to a fixed sentence, and the two factories combine that sentence
 * with the numeric code and the domain it belongs to. The domain matters because both enumerations
 * use overlapping numbers.
 */
#include "vorlen/platform/ble/BleError.hpp"

namespace vorlen {

// The returned view points at a string literal, so it stays valid for the whole run. The switch
// has no default label, which lets compilers warn when an enumerator is added without a text.
std::string_view describe(BleErrorCode code)
{
    switch (code) {
    case BleErrorCode::unknown:
        return "Unknown error.";
    case BleErrorCode::invalidParameters:
        return "The specified parameters are invalid.";
    case BleErrorCode::invalidHandle:
        return "The specified attribute handle is invalid.";
    case BleErrorCode::notConnected:
        return "The device is not connected.";
    case BleErrorCode::outOfSpace:
        return "The device has run out of space to complete the intended operation.";
    case BleErrorCode::operationCancelled:
        return "The operation was cancelled.";
    case BleErrorCode::connectionTimeout:
        return "The connection has timed out unexpectedly.";
    case BleErrorCode::peripheralDisconnected:
        return "The specified device has disconnected from us.";
    case BleErrorCode::uuidNotAllowed:
        return "The specified UUID is not allowed for this operation.";
    case BleErrorCode::alreadyAdvertising:
        return "The peripheral is already advertising.";
    case BleErrorCode::connectionFailed:
        return "The connection has failed unexpectedly.";
    case BleErrorCode::connectionLimitReached:
        return "The device already has the maximum number of connections.";
    case BleErrorCode::unknownDevice:
        return "The specified device is unknown.";
    case BleErrorCode::operationNotSupported:
        return "The operation is not supported.";
    case BleErrorCode::peerRemovedPairingInformation:
        return "Peer removed pairing information.";
    case BleErrorCode::encryptionTimedOut:
        return "The encryption has timed out.";
    case BleErrorCode::tooManyLEPairedDevices:
        return "The device has too many LE paired devices.";
    }
    // Reached when an integer outside the enumeration was cast to it. A value of 99, for example,
    // reads the same as BleErrorCode::unknown.
    return "Unknown error.";
}

std::string_view describe(AttErrorCode code)
{
    switch (code) {
    // The platform enumeration has an enumerator of the same name, but with the value 2 instead of
    // 1 and a different text.
    case AttErrorCode::invalidHandle:
        return "The handle is invalid.";
    case AttErrorCode::readNotPermitted:
        return "Reading is not permitted.";
    case AttErrorCode::writeNotPermitted:
        return "Writing is not permitted.";
    case AttErrorCode::invalidPdu:
        return "The command is invalid.";
    case AttErrorCode::insufficientAuthentication:
        return "Authentication is insufficient.";
    case AttErrorCode::requestNotSupported:
        return "The request is not supported.";
    case AttErrorCode::invalidOffset:
        return "The offset is invalid.";
    case AttErrorCode::insufficientAuthorization:
        return "Authorization is insufficient.";
    case AttErrorCode::prepareQueueFull:
        return "The prepare queue is full.";
    case AttErrorCode::attributeNotFound:
        return "The attribute could not be found.";
    case AttErrorCode::attributeNotLong:
        return "The attribute is not long.";
    case AttErrorCode::insufficientEncryptionKeySize:
        return "The encryption key size is insufficient.";
    case AttErrorCode::invalidAttributeValueLength:
        return "The value's length is invalid.";
    case AttErrorCode::unlikelyError:
        return "The request has failed unexpectedly.";
    case AttErrorCode::insufficientEncryption:
        return "Encryption is insufficient.";
    case AttErrorCode::unsupportedGroupType:
        return "The group type is not supported.";
    case AttErrorCode::insufficientResources:
        return "Resources are insufficient.";
    }
    // AttErrorCode has no enumerator for an unknown error, so values such as 0 or 128 end here.
    return "Unknown ATT error.";
}

BleError BleError::platform(BleErrorCode code)
{
    // For connectionTimeout this gives the domain "CBErrorDomain", code 6 and the timeout
    // sentence. The views are copied into strings, so the error owns its text. Equality compares
    // the description too, so an error built by hand with other wording is unequal even if is()
    // matches.
    return BleError{std::string(platformDomain), static_cast<int>(code), std::string(describe(code))};
}

BleError BleError::att(AttErrorCode code)
{
    // readNotPermitted becomes code 2, the number that invalidHandle has in the platform domain;
    // only the domain tells the two apart.
    return BleError{std::string(attDomain), static_cast<int>(code), std::string(describe(code))};
}

} // namespace vorlen
