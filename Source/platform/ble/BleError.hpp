#pragma once

#include <string>
#include <string_view>

namespace vorlen {

// The platform's Bluetooth error codes (its raw values; drivers compare them).
enum class BleErrorCode : int {
    unknown = 0,
    invalidParameters = 1,
    invalidHandle = 2,
    notConnected = 3,
    outOfSpace = 4,
    operationCancelled = 5,
    connectionTimeout = 6,
    peripheralDisconnected = 7,
    uuidNotAllowed = 8,
    alreadyAdvertising = 9,
    connectionFailed = 10,
    connectionLimitReached = 11,
    unknownDevice = 12,
    operationNotSupported = 13,
    peerRemovedPairingInformation = 14,
    encryptionTimedOut = 15,
    tooManyLEPairedDevices = 16,
};

// Attribute protocol errors as the peer answers them.
enum class AttErrorCode : int {
    invalidHandle = 1,
    readNotPermitted = 2,
    writeNotPermitted = 3,
    invalidPdu = 4,
    insufficientAuthentication = 5,
    requestNotSupported = 6,
    invalidOffset = 7,
    insufficientAuthorization = 8,
    prepareQueueFull = 9,
    attributeNotFound = 10,
    attributeNotLong = 11,
    insufficientEncryptionKeySize = 12,
    invalidAttributeValueLength = 13,
    unlikelyError = 14,
    insufficientEncryption = 15,
    unsupportedGroupType = 16,
    insufficientResources = 17,
};

// An error of the Bluetooth layer: a domain, a code within it and an English
// description. The domains keep the platform's names, so traces that print
// "domain=" read as they did on the phone.
struct BleError {
    static constexpr std::string_view platformDomain = "CBErrorDomain";
    static constexpr std::string_view attDomain = "CBATTErrorDomain";

    std::string domain;
    int code = 0;
    std::string description;

    static BleError platform(BleErrorCode code);
    static BleError att(AttErrorCode code);

    bool is(BleErrorCode c) const { return domain == platformDomain && code == static_cast<int>(c); }
    bool is(AttErrorCode c) const { return domain == attDomain && code == static_cast<int>(c); }

    bool operator==(const BleError&) const = default;
};

std::string_view describe(BleErrorCode code);
std::string_view describe(AttErrorCode code);

} // namespace vorlen
