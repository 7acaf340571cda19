/*
 * Checks the functions that turn the glasses' state, the phone's state and scan results into the
 * label texts and yes-or-no answers of the app. Two builders make connected and disconnected
 * glasses, and most tests run a table of such states through one function, with an empty optional
 * standing for a state not yet known. The recurring subject is precedence: which source wins when
 * link, scan, saved default and picked model disagree. The tests share no state, and the one that
 * writes settings does so in a temporary directory.
 */
#include "core/StatusLabels.hpp"
#include "core/GlassesPredicates.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::example {
namespace {

// Defaults describe plain connected glasses: 80 percent, not charging, no Wi-Fi, hotspot off,
// nothing known of the device. The device info comes last, so tests that need it must spell out
// the four arguments before it.
GlassesRuntimeState connectedState(std::optional<std::int64_t> battery = 80, bool charging = false,
                                   WifiStatus wifi = WifiStatus::disconnected(),
                                   HotspotStatus hotspot = HotspotStatus::disabled(), ConnectedGlassesInfo info = {})
{
    // The members go in by position. Info, hotspot and Wi-Fi are the function's own copies, so
    // they can be moved into the state.
    return GlassesRuntimeState(GlassesRuntimeState::Connected{
        GlassesBatteryState{charging, battery}, GlassesConnectionState::connected, std::move(info),
        FirmwareInfo{std::nullopt, std::nullopt, FirmwareSource::unknown, std::nullopt}, std::move(hotspot), true,
        SignalState{}, false, std::move(wifi)});
}

// Scanning, connecting and bonding are all held by the Disconnected alternative too, so "not
// connected" covers a link that is still on its way.
GlassesRuntimeState disconnectedState(GlassesConnectionState c = GlassesConnectionState::disconnected)
{
    return GlassesRuntimeState(GlassesRuntimeState::Disconnected{c});
}

TEST(StatusLabels, FallbacksWithoutState)
{
    // An empty optional means no state has arrived, which the labels tell apart from glasses known
    // to be disconnected.
    std::optional<GlassesRuntimeState> none;
    EXPECT_EQ(connectionLabel(none), "WAITING");
    EXPECT_EQ(deviceLabel(none), "Vorlen Live");
    EXPECT_EQ(modelLabel(none), "Vorlen Live");
    EXPECT_EQ(firmwareLabel(none), "Unknown");
    EXPECT_EQ(firmwareSubLabel(none), "not reported");
    EXPECT_FALSE(batteryLevel(none));
    EXPECT_EQ(batteryLabel(none), "Waiting for status");
    EXPECT_EQ(wifiLabel(none), "Unknown");
    EXPECT_EQ(rssiLabel(none), "Unknown");
    EXPECT_EQ(rssiUpdatedLabel(none), "signal");
    // The flag matters while no state is known: true promises a hotspot whose name is still
    // awaited, false reads as off.
    EXPECT_EQ(hotspotLabel(none, true), "waiting for SSID");
    EXPECT_EQ(hotspotLabel(none, false), "disabled");
    EXPECT_EQ(savedConnectionTargetName(std::nullopt), "Saved glasses");
    EXPECT_EQ(savedConnectionTargetDetail(std::nullopt), "Saved model \u00B7 vorlenBluetoothSdk.connectDefault()");
    EXPECT_EQ(bluetoothSearchLabel(std::nullopt), "Idle");
}

TEST(StatusLabels, ScanningDisconnectedState)
{
    std::optional<GlassesRuntimeState> s = disconnectedState(GlassesConnectionState::scanning);
    EXPECT_EQ(connectionLabel(s), "SCANNING");
    // With a state at hand the battery text says "Not connected"; without one it was "Waiting for
    // status".
    EXPECT_EQ(batteryLabel(s), "Not connected");
    EXPECT_EQ(wifiLabel(s), "Unknown");
    // The same flag that gave "waiting for SSID" without a state gives "disabled" here, since a
    // known disconnected state outweighs it.
    EXPECT_EQ(hotspotLabel(s, true), "disabled");
}

// The Device card's line: glasses not connected read SCANNING only while the phone scans, whatever the driver stored;
// a link on its way and connected glasses read as stored. A search while glasses are saved is their connect, and reads
// CONNECTING as a driver that stores it from the connection request on has it (the NIMO glasses' driver).
TEST(StatusLabels, TheCardsConnectionLineFollowsThePhonesScan)
{
    // One combination of stored glasses state, phone scan and saved default, with the line the
    // card must show. Rows that leave out the last member have no glasses saved.
    struct Case {
        std::optional<GlassesRuntimeState> state;
        std::optional<bool> searching; // none: no phone-side state yet
        const char* label;
        bool saved = false; // glasses saved as the default
    };
    const Case cases[] = {
        {std::nullopt, true, "WAITING"},
        {disconnectedState(GlassesConnectionState::scanning), true, "SCANNING"},
        {disconnectedState(GlassesConnectionState::disconnected), true, "SCANNING"},
        {disconnectedState(GlassesConnectionState::scanning), false, "DISCONNECTED"},
        {disconnectedState(GlassesConnectionState::scanning), std::nullopt, "DISCONNECTED"},
        {disconnectedState(GlassesConnectionState::disconnected), false, "DISCONNECTED"},
        {disconnectedState(GlassesConnectionState::connecting), true, "CONNECTING"},
        {disconnectedState(GlassesConnectionState::bonding), false, "BONDING"},
        {connectedState(), true, "CONNECTED"},
        {disconnectedState(GlassesConnectionState::disconnected), true, "CONNECTING", true},
        {disconnectedState(GlassesConnectionState::scanning), true, "CONNECTING", true},
        {disconnectedState(GlassesConnectionState::connecting), true, "CONNECTING", true},
        {disconnectedState(GlassesConnectionState::bonding), true, "BONDING", true},
        {disconnectedState(GlassesConnectionState::scanning), false, "DISCONNECTED", true},
        {disconnectedState(GlassesConnectionState::connecting), false, "CONNECTING", true},
        {connectedState(), true, "CONNECTED", true},
        {std::nullopt, true, "WAITING", true},
    };
    for (const auto& c : cases) {
        // Stays empty when the row has no searching value, so that row tests a missing phone state
        // and not a phone that is idle.
        std::optional<PhoneSdkRuntimeState> phone;
        if (c.searching) {
            phone = PhoneSdkRuntimeState{};
            phone->searching = *c.searching;
            // A saved device can only be set on a phone state that exists, so this flag has an
            // effect only in rows that give a searching value.
            if (c.saved)
                phone->defaultDevice = Device(DeviceModel::g1, "45", std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        }
        // The message spells out the row, as the expected label alone is shared by several of
        // them.
        EXPECT_EQ(connectionLabel(c.state, phone), c.label)
            << (c.state ? std::string(rawValue(c.state->connection())) : "none") << " searching "
            << (c.searching ? (*c.searching ? "true" : "false") : "unknown") << (c.saved ? " saved" : "");
    }
}

TEST(StatusLabels, BatteryLevels)
{
    struct Case {
        // 130 is capped to 100, while -1 counts as no reading at all and is not raised to 0. A
        // true 0 remains a reading and shows as "0% charging".
        std::optional<std::int64_t> level;
        bool charging;
        std::optional<std::int64_t> shown;
        const char* label;
    } cases[] = {{130, false, 100, "100%"},
                 {0, true, 0, "0% charging"},
                 {-1, false, std::nullopt, "Waiting for status"},
                 {std::nullopt, false, std::nullopt, "Waiting for status"}};
    for (const auto& c : cases) {
        std::optional<GlassesRuntimeState> s = connectedState(c.level, c.charging);
        // Two empty optionals compare equal, so the rows without a usable level are checked by the
        // same line.
        EXPECT_EQ(batteryLevel(s), c.shown);
        EXPECT_EQ(batteryLabel(s), c.label);
    }
}

TEST(StatusLabels, DeviceLabelFallsBackToModel)
{
    ConnectedGlassesInfo info;
    info.bluetoothName = "";
    info.serialNumber = "";
    info.deviceModel = DeviceModel::g2;
    EXPECT_EQ(deviceLabel(connectedState(80, false, WifiStatus::disconnected(), HotspotStatus::disabled(), info)),
              "Even G2");
    // With the model gone too, the label ends at the same text as when no state is known.
    info.deviceModel.reset();
    EXPECT_EQ(deviceLabel(connectedState(80, false, WifiStatus::disconnected(), HotspotStatus::disabled(), info)),
              "Vorlen Live");
}

TEST(StatusLabels, NetworkLabels)
{
    auto wifi = WifiStatus(WifiStatus::Connected{"Home", std::string("10.0.0.2")});
    // The fourth value is not part of what enabledHotspotStatus gives back below; name, password
    // and address are.
    auto hotspot = HotspotStatus(HotspotStatus::Enabled{"Glasses", "secret12", "192.168.43.1", 2412});
    std::optional<GlassesRuntimeState> s = connectedState(50, false, wifi, hotspot);
    EXPECT_EQ(wifiLabel(s), "Home");
    // The flag is false, yet the hotspot is shown: one that the glasses report as enabled wins
    // over the flag.
    EXPECT_EQ(hotspotLabel(s, false), "Glasses \u00B7 192.168.43.1");
    EXPECT_EQ(connectedWifiStatus(s), (JoinedWifi{"Home", std::string("10.0.0.2")}));
    EXPECT_EQ(enabledHotspotStatus(s), (EnabledHotspot{"Glasses", "secret12", "192.168.43.1"}));
    EXPECT_EQ(galleryServerUrl(s, false), std::optional<std::string>("http://192.168.43.1:8089"));
    std::optional<GlassesRuntimeState> off = connectedState();
    EXPECT_EQ(wifiLabel(off), "Not connected");
    EXPECT_FALSE(connectedWifiStatus(off));
    EXPECT_FALSE(enabledHotspotStatus(off));
    EXPECT_FALSE(connectedWifiStatus(disconnectedState()));
}

TEST(StatusLabels, Durations)
{
    // 3725 seconds are 1 x 3600 + 2 x 60 + 5, hence 01:02:05. Negative input is held at zero, and
    // 90000 seconds read 25 hours, as hours do not roll over into days.
    EXPECT_EQ(durationLabel(3725), "01:02:05");
    EXPECT_EQ(durationLabel(-5), "00:00:00");
    EXPECT_EQ(durationLabel(90000), "25:00:00");
    EXPECT_EQ(elapsedText(std::nullopt), "00:00:00");
}

// A reason that ends its own sentence keeps its stop, and the sentence around it adds none.
TEST(StatusLabels, AReasonInBracketsNeverDoublesTheStop)
{
    // The end mark is also found behind a closing quote, straight or curly, and the ellipsis
    // counts as one. In UTF-8 the ellipsis and the curly quote take several bytes, so looking at
    // the last byte alone would not be enough.
    const struct {
        const char* reason;
        // "HTTP 503 (Service Unavailable)" ends in a bracket and "version 2.4" in a digit, so both
        // get the outer stop; the dot inside 2.4 does not count. In "done. " the trailing space is
        // passed over when looking for the stop, but kept in the text.
        const char* expected;
    } cases[] = {
        {"Connection refused", "Not reachable (Connection refused)."},
        {"The request timed out.", "Not reachable (The request timed out.)"},
        {"Is it running?", "Not reachable (Is it running?)"},
        {"Refused!", "Not reachable (Refused!)"},
        {"Waiting\u2026", "Not reachable (Waiting\u2026)"},
        {"It said \"stop.\"", "Not reachable (It said \"stop.\")"},
        {"It said \u201Cstop.\u201D", "Not reachable (It said \u201Cstop.\u201D)"},
        {"HTTP 503 (Service Unavailable)", "Not reachable (HTTP 503 (Service Unavailable))."},
        {"version 2.4", "Not reachable (version 2.4)."},
        {"done. ", "Not reachable (done. )"},
        {"", "Not reachable ()."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sentenceWithReason("Not reachable", c.reason), c.expected) << c.reason;
}

// The connected glasses decide; once they go, the saved default does; with neither, nothing is known to lack.
TEST(StatusLabels, WhetherTheGlassesInHandLackACamera)
{
    // A phone state with nothing set but the default device, so the model is the only thing that
    // can sway the answer.
    const auto saved = [](DeviceModel model) {
        PhoneSdkRuntimeState phone{};
        phone.defaultDevice = Device(model, "saved", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt);
        return phone;
    };
    ConnectedGlassesInfo g1;
    g1.deviceModel = DeviceModel::g1;
    ConnectedGlassesInfo live;
    live.deviceModel = DeviceModel::vorlenLive;
    // In the first two rows the connected and the saved glasses disagree about the camera, so
    // taking them in the wrong order would flip both results.
    const struct {
        const char* name;
        OptionalGlasses glasses;
        OptionalPhone phone;
        bool lacks;
    } cases[] = {
        {"g1 connected", connectedState(80, false, WifiStatus::disconnected(), HotspotStatus::disabled(), g1),
         saved(DeviceModel::vorlenLive), true},
        {"camera glasses connected",
         connectedState(80, false, WifiStatus::disconnected(), HotspotStatus::disabled(), live), saved(DeviceModel::g1),
         false},
        {"g2 saved", disconnectedState(), saved(DeviceModel::g2), true},
        {"simulated saved", disconnectedState(), saved(DeviceModel::simulated), true},
        {"camera glasses saved", disconnectedState(), saved(DeviceModel::vorlenLive), false},
        {"none", disconnectedState(), PhoneSdkRuntimeState{}, false},
        {"nothing known", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glassesInHandLackCamera(c.glasses, c.phone), c.lacks) << c.name;

    // With none in hand, the model the scan picker is set to: only the camera glasses have a camera. Glasses in hand
    // decide whatever is picked.
    const struct {
        // Same question with a picked model as third argument. With nothing known, the form
        // without it answered false; here the picked simulated model makes the answer true. The
        // rows with saved or connected glasses pick a model of the opposite kind, so a pick that
        // wrongly took over would be seen.
        const char* name;
        OptionalGlasses glasses;
        OptionalPhone phone;
        DeviceModel picked;
        bool lacks;
    } pickedCases[] = {
        {"camera glasses picked", disconnectedState(), PhoneSdkRuntimeState{}, DeviceModel::vorlenLive, false},
        {"g1 picked", disconnectedState(), PhoneSdkRuntimeState{}, DeviceModel::g1, true},
        {"simulated picked, nothing known", std::nullopt, std::nullopt, DeviceModel::simulated, true},
        {"ring picked", disconnectedState(), PhoneSdkRuntimeState{}, DeviceModel::r1, true},
        {"camera glasses saved, g2 picked", disconnectedState(), saved(DeviceModel::vorlenLive), DeviceModel::g2,
         false},
        {"nimo saved, camera glasses picked", disconnectedState(), saved(DeviceModel::nimo), DeviceModel::vorlenLive,
         true},
        {"camera glasses connected, ar99 picked",
         connectedState(80, false, WifiStatus::disconnected(), HotspotStatus::disabled(), live), PhoneSdkRuntimeState{},
         DeviceModel::ar99, false},
    };
    for (const auto& c : pickedCases)
        EXPECT_EQ(glassesInHandLackCamera(c.glasses, c.phone, c.picked), c.lacks) << c.name;
}

TEST(GlassesPredicates, CameraGlassesByModelOrName)
{
    ConnectedGlassesInfo info;
    // No model is set, so the name alone has to identify the camera glasses, here in capitals and
    // with a suffix.
    info.bluetoothName = "VORLEN LIVE 1A2B";
    EXPECT_TRUE(
        isVorlenLiveRuntime(connectedState(1, false, WifiStatus::disconnected(), HotspotStatus::disabled(), info)));
    // Name and model are both changed, since a name left over from above could still match by
    // itself.
    info.bluetoothName = "G1_L_1234";
    info.deviceModel = DeviceModel::g1;
    EXPECT_FALSE(
        isVorlenLiveRuntime(connectedState(1, false, WifiStatus::disconnected(), HotspotStatus::disabled(), info)));
    EXPECT_FALSE(isVorlenLiveRuntime(disconnectedState()));
    EXPECT_FALSE(isGlassesConnected(std::nullopt));
}

TEST(GlassesPredicates, BoolValueReadsBooleansAndNumbersOnly)
{
    // The word "true" is text and must not be read as a boolean, whereas the numbers 0 and 2 read
    // as false and true.
    MessageDictionary d{{"t", "true"}, {"zero", 0}, {"two", 2}, {"b", true}};
    EXPECT_FALSE(boolValue(d, "t"));
    EXPECT_EQ(boolValue(d, "zero"), false);
    EXPECT_EQ(boolValue(d, "two"), true);
    EXPECT_EQ(boolValue(d, "b"), true);
    EXPECT_FALSE(boolValue(d, "missing"));
}

TEST(GlassesPredicates, SummaryOfDictionaries)
{
    EXPECT_EQ(summarize(MessageDictionary::object()), "empty update");
    // Only three entries are shown; the fourth is dropped without a sign that more followed.
    // Strings appear without quotes.
    EXPECT_EQ(summarize(MessageDictionary{{"a", 1}, {"b", "x"}, {"c", true}, {"d", 4}}), "a: 1, b: x, c: true");
}

TEST(HotspotPasswordSetting, DefaultsAndOverrides)
{
    vorlen::test::TempDir dir;
    // The settings file lies in a fresh directory, so values stored elsewhere cannot hide the
    // built-in default. Being declared after the directory, the object is also destroyed before
    // it.
    Defaults defaults(dir.path() / "defaults.json");
    EXPECT_EQ(defaultHotspotPasswordSetting(defaults), "36925814");
    // A stored value replaces the built-in one at the next read through the same object.
    defaults.setString(defaultHotspotPasswordKey, "11223344");
    EXPECT_EQ(defaultHotspotPasswordSetting(defaults), "11223344");
}

// The RSSI tile of connected glasses whose link reports no strength gives the scan's reading of those very glasses,
// by model and listed name; a strength the link reports, and the camera glasses' link, always come first.
TEST(StatusLabels, TheScansSignalStandsInOnlyForTheConnectedGlassesWhoseLinkReportsNone)
{
    // Builds connected glasses that all carry the same listed name, so the cases differ in model
    // and link strength alone.
    const auto glasses = [](DeviceModel model, std::optional<std::int64_t> linkDbm) {
        ConnectedGlassesInfo info;
        info.bluetoothName = "NIMO_A1B2";
        info.deviceModel = model;
        auto state = connectedState(80, false, WifiStatus::disconnected(), HotspotStatus::disabled(), info);
        // Takes a copy of the Connected alternative, changes its signal and wraps it in a new
        // state. std::get throws if another alternative is held, but connectedState builds this
        // one in every call.
        auto connected = std::get<GlassesRuntimeState::Connected>(state.value());
        connected.signal = SignalState{linkDbm, linkDbm ? std::optional<std::int64_t>(1000) : std::nullopt};
        return std::optional(GlassesRuntimeState(connected));
    };
    // Each other entry is a near miss for the NIMO glasses: the right name under another model, or
    // the right model under another name. The wrong NIMO entry is also the strongest at -40, so
    // choosing by strength would not yield the -55 wanted. The last entry matches the camera
    // glasses exactly, which shows that they are left out on purpose and not for want of a
    // listing.
    const std::vector<ScanSignal> scanned{{DeviceModel::ar99, "NIMO_A1B2", -70, 0},
                                          {DeviceModel::nimo, "NIMO_C3D4", -40, 0},
                                          {DeviceModel::nimo, "NIMO_A1B2", -55, 0},
                                          {DeviceModel::vorlenLive, "NIMO_A1B2", -65, 0}};
    struct Case {
        const char* what;
        DeviceModel model;
        std::optional<std::int64_t> linkDbm;
        std::optional<std::int64_t> shown;
    } cases[] = {
        {"their own listing, among others", DeviceModel::nimo, std::nullopt, -55},
        {"a strength their link reports", DeviceModel::nimo, -61, std::nullopt},
        {"the camera glasses' link", DeviceModel::vorlenLive, std::nullopt, std::nullopt},
        {"a model the scan did not list under that name", DeviceModel::g2, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = scanSignalInPlaceOfLink(glasses(c.model, c.linkDbm), std::nullopt, scanned);
        EXPECT_EQ(found ? std::optional(found->rssi) : std::nullopt, c.shown) << c.what;
    }
    // Without connected glasses there is no model or name to match, so even a full scan list gives
    // nothing.
    EXPECT_EQ(scanSignalInPlaceOfLink(disconnectedState(), std::nullopt, scanned), std::nullopt) << "glasses away";
}

} // namespace
} // namespace vorlen::example
