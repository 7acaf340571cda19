/*
 * Pins down how audio ports are recognised as the glasses, by transport text, by a name fragment,
 * or by both. The first two tests check output counts and single matches; the last adds inputs
 * through observeProfiles. Each port is a pair of name and transport text.
 */
#include "vorlen/audio/BluetoothAudioRoute.hpp"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::BluetoothAudioRoute;

TEST(BluetoothAudioRoute, CountsOutputsByTransportNameAndBoth)
{
    std::vector<Port> outputs{{"Vorlen Glasses", "BluetoothA2DPOutput"},
                              {"VORLEN glasses speaker", "Speaker"},
                              {"Other Headset", "BluetoothHFP"},
                              {"my VORLEN", "Bluetooth"}};
    // Two ports have a matching transport (A2DP and HFP), three names contain vorlen in some case,
    // and just the first port has both. Passing true also admits the plain Bluetooth transport, so
    // my VORLEN raises the first and last counts by one.
    EXPECT_EQ(observe(outputs, "vorlen", false), (Observation{2, 3, 1}));
    EXPECT_EQ(observe(outputs, "vorlen", true), (Observation{3, 3, 2}));
    EXPECT_EQ(observe(outputs, "", false), (Observation{2, 0, 0}));
    EXPECT_EQ(observe({}, "vorlen", false), (Observation{0, 0, 0}));
}

TEST(BluetoothAudioRoute, PortMatchNeedsNameAndExactTransportText)
{
    EXPECT_TRUE(matches("My VORLEN Glasses", "BluetoothHFP", "vorlen", false));
    EXPECT_FALSE(matches("VOR", "BluetoothHFP", "vorlen", false));
    // Names ignore case, but the transport text must match exactly: lower case or a trailing space
    // is enough to miss.
    EXPECT_FALSE(matches("Vorlen", "bluetoothhfp", "vorlen", false));
    EXPECT_FALSE(matches("Vorlen", "BluetoothHFP ", "vorlen", false));
    EXPECT_FALSE(matches("Vorlen", "BluetoothLE", "vorlen", false));
    EXPECT_FALSE(matches("Vorlen", "BluetoothHFP", "", false));
}

TEST(BluetoothAudioRoute, HandsFreeInputAloneConnectsProfilesWithoutRouting)
{
    std::vector<Port> speaker{{"Speaker", "Speaker"}};
    std::vector<Port> inputs{{"Vorlen Glasses", "BluetoothHFP"}};
    EXPECT_EQ(observeProfiles(speaker, inputs, "vorlen", false), (ProfileObservation{true, false}));
    // Neither transport counts on the input side, even with the flag that admits plain Bluetooth
    // for outputs.
    std::vector<Port> a2dpInput{{"Vorlen Glasses", "BluetoothA2DPOutput"}, {"Vorlen", "Bluetooth"}};
    EXPECT_EQ(observeProfiles(speaker, a2dpInput, "vorlen", true), (ProfileObservation{false, false}));
    EXPECT_EQ(observeProfiles(speaker, std::nullopt, "vorlen", false), (ProfileObservation{false, false}));
    EXPECT_EQ(observeProfiles(speaker, std::vector<Port>{}, "vorlen", false), (ProfileObservation{false, false}));
    std::vector<Port> routed{{"Vorlen Glasses", "BluetoothA2DPOutput"}, {"Vorlen 2", "BluetoothA2DPOutput"}};
    EXPECT_EQ(observeProfiles(routed, std::nullopt, "vorlen", false), (ProfileObservation{true, true}));
}
