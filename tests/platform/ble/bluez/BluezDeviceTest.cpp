/*
 * Checks the parts of the backend that need no bus: turning D-Bus properties into a device record,
 * deriving identifiers, mapping characteristic flags and translating error names. Property maps
 * are applied to a `BluezDevice` one after another, as signals would bring them, and the record
 * and its `advertisement()` are then compared. The error tests feed name and message pairs to
 * `gattError` and `connectError` and compare the complete error value.
 */
#include "vorlen/platform/ble/bluez/BluezDevice.hpp"
#include "vorlen/platform/ble/bluez/BluezErrors.hpp"

#include <gtest/gtest.h>

namespace vorlen::bluez {
namespace {

// A first set of valid properties fills the record, and a second set with nothing usable must
// leave it as it was. Validation is per property: a bad one is named in `rejected` and skipped,
// and the call itself goes on.
TEST(BluezDevice, PropertiesOfTheWrongTypeOrSizeAreLeftOutAndNamed)
{
    BluezDevice device;
    std::vector<std::string> rejected;
    applyDeviceProperties(device,
                          {{"Address", sdbus::Variant(std::string("aa:bb:cc:dd:ee:ff"))},
                           {"Name", sdbus::Variant(std::string("Cam"))},
                           {"RSSI", sdbus::Variant(std::int16_t(-61))},
                           {"UUIDs", sdbus::Variant(std::vector<std::string>{"0000180d-0000-1000-8000-00805f9b34fb"})},
                           {"ManufacturerData", sdbus::Variant(std::map<std::uint16_t, sdbus::Variant>{
                                                    {0x1234, sdbus::Variant(std::vector<std::uint8_t>{9, 8})}})}},
                          rejected);
    EXPECT_TRUE(rejected.empty());
    // The address is stored in upper case whatever the daemon sent, so later comparisons need not
    // care about case.
    EXPECT_EQ(device.address, "AA:BB:CC:DD:EE:FF");
    auto adv = device.advertisement();
    EXPECT_EQ(adv.localName, "Cam");
    // The company identifier leads in little-endian order: 0x1234 gives 0x34, 0x12, and the
    // payload 9, 8 follows.
    EXPECT_EQ(adv.manufacturerData, (Bytes{0x34, 0x12, 9, 8}));
    EXPECT_EQ(adv.serviceUuids, std::vector<BleUuid>{BleUuid::fromShort(0x180D)});

    // Three of these have the wrong D-Bus type. `Address` is a string but not an address, and the
    // manufacturer data is one byte longer than `maxAdvertisingPayload` allows. `Connected` is a
    // string where a boolean belongs, even though its text reads as a yes.
    applyDeviceProperties(
        device,
        {{"Name", sdbus::Variant(std::uint32_t(7))},
         {"RSSI", sdbus::Variant(std::string("loud"))},
         {"Address", sdbus::Variant(std::string("nonsense"))},
         {"ManufacturerData", sdbus::Variant(std::map<std::uint16_t, sdbus::Variant>{
                                  {0x0001, sdbus::Variant(std::vector<std::uint8_t>(maxAdvertisingPayload + 1, 0))}})},
         {"Connected", sdbus::Variant(std::string("yes"))}},
        rejected);
    // The names come out in alphabetical order and not in the order written above.
    EXPECT_EQ(rejected, (std::vector<std::string>{"Address", "Connected", "ManufacturerData", "Name", "RSSI"}));
    // What was known stays as it was.
    EXPECT_EQ(device.address, "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(device.name, "Cam");
    EXPECT_EQ(device.rssi, -61);
    // The record keeps the payload under its company identifier; the two identifier bytes are
    // added only in `advertisement()`.
    EXPECT_EQ(device.manufacturerData.at(0x1234), (Bytes{9, 8}));
    EXPECT_FALSE(device.connected);
}

// BlueZ fills `Alias` with the address, written with dashes, when a device has no name. Such an
// alias must not be shown as a name, while one that differs from the address was set on purpose.
TEST(BluezDevice, AnUnnamedDeviceHasNoNameButOneTheUserGaveIt)
{
    BluezDevice device;
    std::vector<std::string> rejected;
    applyDeviceProperties(device,
                          {{"Address", sdbus::Variant(std::string("AA:BB:CC:DD:EE:FF"))},
                           {"Alias", sdbus::Variant(std::string("AA-BB-CC-DD-EE-FF"))}},
                          rejected);
    EXPECT_EQ(device.displayName(), std::nullopt);
    EXPECT_EQ(device.advertisement().localName, std::nullopt);
    // Only the alias is passed this time. The address from the first call is still in the record
    // and serves for the comparison.
    applyDeviceProperties(device, {{"Alias", sdbus::Variant(std::string("Desk glasses"))}}, rejected);
    EXPECT_EQ(device.displayName(), "Desk glasses");
    // The user's alias is never sent over the air, so it appears in `displayName` but not as the
    // advertised local name.
    EXPECT_EQ(device.advertisement().localName, std::nullopt);
}

// The identifier must come out the same on every run without being stored, so it is computed from
// the two addresses alone.
TEST(BluezDevice, IdentifierIsANameBasedUuidOfAdapterAndDevice)
{
    auto id = deviceIdentifier("00:1A:7D:DA:71:13", "C1:02:03:04:05:06");
    // Lower-case input gives the same result, so the addresses are normalised before hashing; a
    // change in either address gives another identifier.
    EXPECT_EQ(id, deviceIdentifier("00:1a:7d:da:71:13", "c1:02:03:04:05:06"));
    EXPECT_NE(id, deviceIdentifier("00:1A:7D:DA:71:14", "C1:02:03:04:05:06"));
    EXPECT_NE(id, deviceIdentifier("00:1A:7D:DA:71:13", "C1:02:03:04:05:07"));
    // The upper half of byte 6 holds the version, 5 for a name-based UUID with SHA-1, and the top
    // two bits of byte 8 hold the variant, binary 10. In the example below these bytes are 0x53
    // and 0x9B: 0x53 >> 4 is 5, and 0x9B & 0xc0 is 0x80.
    EXPECT_EQ(id.bytes()[6] >> 4, 5);
    EXPECT_EQ(id.bytes()[8] & 0xc0, 0x80);
    // The standard's own example: "python.org" in the DNS namespace.
    EXPECT_EQ(nameBasedUuid(*BleUuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), "python.org").canonical(),
              "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
}

TEST(BluezDevice, FlagsBecomeTheStandardPropertyBits)
{
    // Nine flags give eight bits: `encrypt-read` has no bit in the standard property byte and is
    // passed over, and the other eight fill it to 0xff.
    EXPECT_EQ(propertiesFromFlags({"read", "write-without-response", "write", "notify", "indicate", "encrypt-read",
                                   "authenticated-signed-writes", "extended-properties", "broadcast"})
                  .bits,
              0xffu);
    EXPECT_EQ(propertiesFromFlags({"encrypt-write", "reliable-write"}).bits, 0u);
}

// `gattError` takes the first three fields as its arguments. The message matters as much as the
// name, since BlueZ uses one error name for several refusals.
struct ErrorCase {
    const char* name;
    const char* message;
    // Tells two meanings of "Not paired" apart: without a bond authentication is missing, and with
    // one it is encryption.
    Bonding bonding;
    BleError expected;
};

TEST(BluezErrors, GattRefusalsMapToTheLayersErrors)
{
    // The ATT code is read from the end of the message as a hexadecimal number and must fit one
    // byte: 0xfd is kept, while 0x100, the very long number and a bare "0x" all become an unlikely
    // error.
    const ErrorCase cases[] = {
        {"org.bluez.Error.NotPermitted", "Read not permitted", Bonding::none,
         BleError::att(AttErrorCode::readNotPermitted)},
        {"org.bluez.Error.NotPermitted", "Write not permitted", Bonding::none,
         BleError::att(AttErrorCode::writeNotPermitted)},
        {"org.bluez.Error.NotPermitted", "Not paired", Bonding::none,
         BleError::att(AttErrorCode::insufficientAuthentication)},
        {"org.bluez.Error.NotPermitted", "Not paired", Bonding::paired,
         BleError::att(AttErrorCode::insufficientEncryption)},
        {"org.bluez.Error.InvalidArguments", "Invalid offset", Bonding::none,
         BleError::att(AttErrorCode::invalidOffset)},
        {"org.bluez.Error.InvalidArguments", "Invalid Length", Bonding::none,
         BleError::att(AttErrorCode::invalidAttributeValueLength)},
        {"org.bluez.Error.NotAuthorized", "", Bonding::none, BleError::att(AttErrorCode::insufficientAuthorization)},
        {"org.bluez.Error.NotSupported", "", Bonding::none, BleError::att(AttErrorCode::requestNotSupported)},
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0x0e", Bonding::none,
         BleError::att(AttErrorCode::unlikelyError)},
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0x11", Bonding::none,
         BleError::att(AttErrorCode::insufficientResources)},
        // Application and profile codes keep their number; malformed ones are an unlikely error, never out of range.
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0x80", Bonding::none,
         BleError{std::string(BleError::attDomain), 0x80, "The peer refused the request with ATT error 0x80."}},
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0xfd", Bonding::none,
         BleError{std::string(BleError::attDomain), 0xfd, "The peer refused the request with ATT error 0xFD."}},
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0x100", Bonding::none,
         BleError::att(AttErrorCode::unlikelyError)},
        {"org.bluez.Error.InProgress", "In Progress", Bonding::none,
         BleError{std::string(BleError::platformDomain), static_cast<int>(BleErrorCode::outOfSpace),
                  "An earlier request on this attribute is still in progress."}},
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0xffffffffffff", Bonding::none,
         BleError::att(AttErrorCode::unlikelyError)},
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0x", Bonding::none,
         BleError::att(AttErrorCode::unlikelyError)},
        {"org.bluez.Error.Failed", "Not connected", Bonding::none, BleError::platform(BleErrorCode::notConnected)},
        {"org.freedesktop.DBus.Error.Timeout", "", Bonding::none, BleError::platform(BleErrorCode::connectionTimeout)},
        {"org.freedesktop.DBus.Error.ServiceUnknown", "", Bonding::none,
         BleError::platform(BleErrorCode::notConnected)},
        {"com.example.Other", "", Bonding::none, BleError::platform(BleErrorCode::unknown)},
    };
    // All rows run in one test, so the name and message are added to the output to tell which row
    // failed.
    for (auto& c : cases)
        EXPECT_EQ(gattError(c.name, c.message, c.bonding), c.expected) << c.name << " " << c.message;
}

// Connecting has a mapping of its own: a general `Failed` means that the connection failed,
// whereas the GATT mapping reads the message for an ATT code.
TEST(BluezErrors, ConnectFailuresMapToTheLayersErrors)
{
    EXPECT_EQ(connectError("org.bluez.Error.Failed", "le-connection-abort-by-local"),
              BleError::platform(BleErrorCode::connectionFailed));
    EXPECT_EQ(connectError("org.freedesktop.DBus.Error.NoReply", ""),
              BleError::platform(BleErrorCode::connectionTimeout));
    EXPECT_EQ(connectError("org.bluez.Error.DoesNotExist", ""), BleError::platform(BleErrorCode::unknownDevice));
    // Both the bus and BlueZ can deny access, each under its own name, and both count as missing
    // permission; an ordinary failure does not.
    EXPECT_TRUE(isPermissionError("org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_TRUE(isPermissionError("org.bluez.Error.NotAuthorized"));
    EXPECT_FALSE(isPermissionError("org.bluez.Error.Failed"));
}

} // namespace
} // namespace vorlen::bluez
