/*
 * Maps the D-Bus error name and text of a failed BlueZ call to the layer's BleError, with plain
 * functions that keep no state. Both mappers test the bus's own errors first, time-outs and then a
 * missing service, and after that BlueZ's names with their prefix cut off. The first match wins,
 * and a name that matches nothing gets a general code at the end. A missing service means
 * notConnected for a GATT operation but unknownDevice for a connect.
 */
#include "vorlen/platform/ble/bluez/BluezErrors.hpp"

#include <charconv>
#include <cstdio>

namespace vorlen::bluez {

namespace {

constexpr std::string_view prefix = "org.bluez.Error.";
constexpr std::string_view attCodeText = "Operation failed with ATT error: 0x";

// Gives an empty view for a name outside BlueZ's prefix, which then matches none of the callers'
// comparisons; "org.bluez.Error.Failed" gives "Failed". The view points into the argument's text.
std::string_view shortName(std::string_view name)
{
    return name.starts_with(prefix) ? name.substr(prefix.size()) : std::string_view{};
}

bool isTimeout(std::string_view name)
{
    return name == "org.freedesktop.DBus.Error.Timeout" || name == "org.freedesktop.DBus.Error.NoReply" ||
           name == "org.freedesktop.DBus.Error.TimedOut";
}

} // namespace

BleError inProgressError()
{
    auto e = BleError::platform(BleErrorCode::outOfSpace);
    // The peripheral's queueFull() uses the same code, so this text is what tells the two apart.
    e.description = "An earlier request on this attribute is still in progress.";
    return e;
}

BleError attError(unsigned code)
{
    auto e = BleError::att(static_cast<AttErrorCode>(code));
    // Codes past the standard's own (application and profile errors) keep their number in the text too.
    if (code > static_cast<unsigned>(AttErrorCode::insufficientResources)) {
        char text[64];
        // A one-byte code gives 49 characters, so the text fits with its terminator.
        std::snprintf(text, sizeof(text), "The peer refused the request with ATT error 0x%02X.", code);
        e.description = text;
    }
    return e;
}

bool isPermissionError(std::string_view name)
{
    return name == "org.freedesktop.DBus.Error.AccessDenied" || name == "org.bluez.Error.NotAuthorized";
}

bool isServiceMissing(std::string_view name)
{
    return name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
           name == "org.freedesktop.DBus.Error.UnknownObject" || name == "org.freedesktop.DBus.Error.Disconnected";
}

BleError gattError(std::string_view name, std::string_view message, Bonding bonding)
{
    if (isTimeout(name))
        return BleError::platform(BleErrorCode::connectionTimeout);
    if (isServiceMissing(name))
        return BleError::platform(BleErrorCode::notConnected);
    auto err = shortName(name);
    if (err == "NotPermitted") {
        if (message == "Read not permitted")
            return BleError::att(AttErrorCode::readNotPermitted);
        if (message == "Write not permitted")
            return BleError::att(AttErrorCode::writeNotPermitted);
        // A device that is already paired cannot lack pairing, so the refusal is taken as missing
        // encryption.
        if (message == "Not paired")
            return BleError::att(bonding == Bonding::paired ? AttErrorCode::insufficientEncryption
                                                            : AttErrorCode::insufficientAuthentication);
        return BleError::att(AttErrorCode::writeNotPermitted);
    }
    if (err == "InvalidArguments" || err == "InvalidValueLength" || err == "InvalidOffset") {
        if (message == "Invalid offset" || err == "InvalidOffset")
            return BleError::att(AttErrorCode::invalidOffset);
        if (message == "Invalid Length" || err == "InvalidValueLength")
            return BleError::att(AttErrorCode::invalidAttributeValueLength);
        return BleError::platform(BleErrorCode::invalidParameters);
    }
    if (err == "NotAuthorized")
        return BleError::att(AttErrorCode::insufficientAuthorization);
    if (err == "NotSupported")
        return BleError::att(AttErrorCode::requestNotSupported);
    if (err == "NotConnected" || err == "NotReady")
        return BleError::platform(BleErrorCode::notConnected);
    if (err == "InProgress")
        return inProgressError();
    if (err == "Failed") {
        if (message.starts_with(attCodeText)) {
            auto digits = message.substr(attCodeText.size());
            unsigned code = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
            // The whole rest of the text must be a hex number from 1 to 0xff: "0e" gives 14, while
            // "0e!" or "100" ends as unlikelyError below. The 0x belongs to attCodeText because
            // from_chars does not skip one.
            if (ec == std::errc{} && end == digits.data() + digits.size() && !digits.empty() && code >= 1 &&
                code <= 0xff)
                return attError(code);
        }
        if (message == "Not connected")
            return BleError::platform(BleErrorCode::notConnected);
        return BleError::att(AttErrorCode::unlikelyError);
    }
    return BleError::platform(BleErrorCode::unknown);
}

// The peripheral handles AlreadyConnected and a connect under way before it calls this. After
// connectionTimeout it also sends Disconnect(), so that code must stay distinct from
// connectionFailed.
BleError connectError(std::string_view name, std::string_view /*message*/)
{
    if (isTimeout(name))
        return BleError::platform(BleErrorCode::connectionTimeout);
    if (isServiceMissing(name))
        return BleError::platform(BleErrorCode::unknownDevice);
    if (shortName(name) == "DoesNotExist")
        return BleError::platform(BleErrorCode::unknownDevice);
    return BleError::platform(BleErrorCode::connectionFailed);
}

} // namespace vorlen::bluez
