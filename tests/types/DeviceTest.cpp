/*
 * Checks how device models map to and from their texts, how a device gets its id, and how it is
 * read from and written to a dictionary. The id rule runs through most of it: an explicit id comes
 * first, then the identifier, then device type and name joined by a colon. The defaults of the
 * connect options and the SDK configuration are checked at the end.
 */
#include "vorlen/types/Device.hpp"
#include "vorlen/types/VorlenBluetoothSDKConfiguration.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(DeviceModel, RawValuesAndDeviceTypes)
{
    EXPECT_EQ(deviceModelFromRawValue("vorlenTyxo"), DeviceModel::vorlenTyxo);
    // Raw values must match exactly, and an unknown one gives nothing, unlike the device type
    // lookup below, which falls back to a model.
    EXPECT_EQ(deviceModelFromRawValue("G1"), std::nullopt);
    EXPECT_EQ(deviceType(DeviceModel::vorlenTyxo), "Vorlen Display");
    EXPECT_EQ(deviceModelFromDeviceType("Even Realities R1"), DeviceModel::r1);
    EXPECT_EQ(deviceModelFromDeviceType("Brilliant Frame"), DeviceModel::frame);
    // A raw value, a wrong letter case and no text at all are not device types, and each gives
    // vorlenLive.
    for (std::optional<std::string_view> text :
         {std::optional<std::string_view>("vorlenLive"), std::optional<std::string_view>("even realities g1"),
          std::optional<std::string_view>()}) {
        EXPECT_EQ(deviceModelFromDeviceType(text), DeviceModel::vorlenLive);
    }
}

TEST(Device, IdentityRule)
{
    const Device noIdentifier(DeviceModel::g1, "G1_R", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt);
    // The id uses the device type text, "Even Realities G1", while the description shows the raw
    // value, g1.
    EXPECT_EQ(noIdentifier.id(), "Even Realities G1:G1_R");
    EXPECT_EQ(noIdentifier.description(), "Device(model: g1, name: G1_R)");

    const Device withIdentifier(DeviceModel::g1, "G1_R", "AA-BB", std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(withIdentifier.id(), "AA-BB");
    // An id that is given wins even when empty: "" is used here, not "AA-BB".
    const Device emptyId(DeviceModel::g1, "G1_R", "AA-BB", std::nullopt, std::nullopt, std::string(), std::nullopt,
                         std::nullopt, std::nullopt);
    EXPECT_EQ(emptyId.id(), "");

    // By name: what is left out is absent, so the identity rule settles the same way.
    const Device simulated({.model = DeviceModel::simulated, .name = "Simulated Glasses"});
    EXPECT_EQ(simulated.id(), "Simulated Glasses:Simulated Glasses");
    EXPECT_FALSE(simulated.identifier() || simulated.projectName() || simulated.rssi() || simulated.pairingMode() ||
                 simulated.pairingCode() || simulated.securePairingCapable());
    EXPECT_EQ(Device({.model = DeviceModel::g1, .name = "G1_R", .identifier = "AA-BB"}).id(), "AA-BB");
    // A model left out defaults to vorlenLive.
    EXPECT_EQ(Device({.name = "Live"}).model(), DeviceModel::vorlenLive);
}

TEST(Device, FromValues)
{
    const auto frame = Device::fromValues({{"model", "Brilliant Frame"}, {"name", "F1"}});
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->model(), DeviceModel::frame);
    EXPECT_EQ(frame->id(), "Brilliant Frame:F1");

    // No device comes out when the model is not text or the name is missing.
    EXPECT_FALSE(Device::fromValues({{"model", 3}, {"name", "x"}}));
    EXPECT_FALSE(Device::fromValues({{"model", "NIMO"}}));

    // An empty address counts as absent, so the id is built from type and name. An empty id counts
    // as given and is kept.
    EXPECT_EQ(Device::fromValues({{"model", "NIMO"}, {"name", "n"}, {"address", ""}})->id(), "NIMO:n");
    EXPECT_EQ(Device::fromValues({{"model", "NIMO"}, {"name", "n"}, {"id", ""}})->id(), "");

    // Each field has its own rule for odd input: the number 1 is read as true, the text "true" is
    // ignored, -60.7 loses its fraction and becomes -60, and an empty pairing code counts as
    // absent.
    const auto flags = Device::fromValues({{"model", "NIMO"},
                                           {"name", "n"},
                                           {"pairingMode", 1},
                                           {"securePairingCapable", "true"},
                                           {"rssi", -60.7},
                                           {"pairingCode", ""}});
    EXPECT_EQ(flags->pairingMode(), true);
    EXPECT_EQ(flags->securePairingCapable(), std::nullopt);
    EXPECT_EQ(flags->rssi(), -60);
    EXPECT_EQ(flags->pairingCode(), std::nullopt);
}

TEST(Device, DictionaryRoundTrip)
{
    const Device rssiOnly(DeviceModel::ar99, "A", std::nullopt, std::nullopt, -60, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt);
    // Absent fields get no key, but the derived id is written out, so a reader of the dictionary
    // finds it as a given one.
    EXPECT_EQ(rssiOnly.dictionary(), (json{{"id", "AR99:A"}, {"model", "AR99"}, {"name", "A"}, {"rssi", -60}}));

    // Every field is set, and the id differs from the identifier, so the round trip must carry
    // both under separate keys.
    const Device full(DeviceModel::vorlenLive, "Live", "UUID-1", "proj", -42, "id-1", true, "1234", false);
    const auto back = Device::fromValues(full.dictionary());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full);
}

TEST(ConnectOptions, DefaultsOnAndConfigurationDefaults)
{
    const ConnectOptions options;
    EXPECT_TRUE(options.saveAsDefault && options.cancelExistingConnectionAttempt && options.requiresAncs &&
                options.enableTransportBridging);
    const auto& configuration = VorlenBluetoothSDKConfiguration::defaultConfiguration();
    EXPECT_TRUE(configuration.analytics.enabled);
    EXPECT_EQ(configuration.analytics.surface, "ios");
    // Switching analytics off leaves the surface at its default.
    EXPECT_EQ(BluetoothSdkAnalyticsConfiguration(false).surface, "ios");
}

} // namespace
} // namespace vorlen
