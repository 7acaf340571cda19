/*
 * Calls the text and list functions of the system screen directly with values built in place and
 * compares the exact strings, chips and rows that come back. Three helpers build the inputs:
 * glasses connected with or without Wi-Fi, a phone state holding scan results, and numbered
 * networks. Several tests walk a table or switch on one field at a time, so what they pin down is
 * mainly which condition wins when more than one holds. The expected strings include their units,
 * separators and arrows, so changing a wording in the functions means changing it here too.
 */
#include "ui/system/SystemState.hpp"

#include "vorlen/types/Device.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::example {
namespace {

using ::testing::ElementsAre;

// Builds glasses that are connected in any case; the argument only decides their Wi-Fi. A null
// ssid therefore means "connected glasses, no network joined", which differs from passing no
// glasses state at all.
GlassesRuntimeState connectedTo(std::optional<std::string> ssid)
{
    const auto wifi = ssid ? WifiStatus(WifiStatus::Connected{*ssid, "10.0.0.7"}) : WifiStatus::disconnected();
    // The values are positional, so they must stay in the order in which Connected takes them.
    return GlassesRuntimeState(GlassesRuntimeState::Connected{
        GlassesBatteryState{false, 50}, GlassesConnectionState::connected, ConnectedGlassesInfo{},
        FirmwareInfo{std::nullopt, std::nullopt, FirmwareSource::unknown, std::nullopt}, HotspotStatus::disabled(),
        true, SignalState{}, false, wifi});
}

// Only the scan results are filled in; the rest of the state stays value-initialized.
PhoneSdkRuntimeState scanned(std::vector<WifiScanResult> results)
{
    PhoneSdkRuntimeState state{};
    state.wifiScanResults = std::move(results);
    return state;
}

// Makes names and strengths that follow from the index, so a test can tell which entry it got.
// networks(3) gives net0 secured at -40, net1 open at -41 and net2 secured at -42.
std::vector<WifiScanResult> networks(std::size_t count)
{
    std::vector<WifiScanResult> out;
    // The cast keeps the subtraction signed: with a plain size_t the -40 would be converted to
    // unsigned and wrap to a huge number.
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({"net" + std::to_string(i), i % 2 == 0, -40 - static_cast<std::int64_t>(i), std::nullopt});
    return out;
}

TEST(SystemStateTest, FormatsPcmByteCounts)
{
    // Below 1024 the count is printed as it is. Above that, values under 10 units get one decimal
    // and larger ones none: 1536 / 1024 = 1.5, 384000 / 1024 = 375. The last two rows fix the
    // order of work: unit and decimals are chosen before rounding, so 10239 (9.999 KB) gives "10.0
    // KB" and 1048575 (1023.999 KB) gives "1024 KB", not "1.0 MB".
    const std::vector<std::pair<std::int64_t, std::string>> table{
        {512, "512 B PCM"},     {1023, "1023 B PCM"},    {1024, "1.0 KB PCM"},    {1536, "1.5 KB PCM"},
        {10240, "10 KB PCM"},   {384000, "375 KB PCM"},  {1048576, "1.0 MB PCM"}, {10485760, "10 MB PCM"},
        {10239, "10.0 KB PCM"}, {1048575, "1024 KB PCM"}};
    for (const auto& [bytes, text] : table)
        EXPECT_EQ(formatPcmBytes(bytes), text) << bytes;
}

TEST(SystemStateTest, MicrophoneStatusTakesTheFirstThatApplies)
{
    // One view is changed step by step. Flags set earlier mostly stay set, so each new text also
    // shows that the newest condition outranks those before it.
    MicrophoneView mic;
    EXPECT_EQ(microphoneStatusText(mic), "connect glasses to record");
    mic.glassesConnected = true;
    mic.glassesLackMicrophone = true;
    EXPECT_EQ(microphoneStatusText(mic), "no microphone on these glasses");
    // Taken back before going on, because the lack of a microphone would hide the plain "record"
    // text expected next.
    mic.glassesLackMicrophone = false;
    EXPECT_EQ(microphoneStatusText(mic), "record PCM from glasses");
    // A finished recording that captured nothing is no "last" recording.
    mic.lastMicDurationSeconds = 12;
    EXPECT_EQ(microphoneStatusText(mic), "record PCM from glasses");
    // Duration and bytes are now both above zero, which is what the "last" text needs. 12 seconds
    // print as 00:00:12 and 384000 bytes go through the same formatting as in the table above.
    mic.lastMicBytes = 384000;
    EXPECT_EQ(microphoneStatusText(mic), "last 00:00:12 \u00B7 375 KB PCM");
    mic.micPlaying = true;
    EXPECT_EQ(microphoneStatusText(mic), "playing last recording");
    // micPlaying is still true here, so recording wins over playing.
    mic.micRecording = true;
    EXPECT_EQ(microphoneStatusText(mic), "recording \u00B7 listening for speech");
    // With no bytes captured the text says it is listening; from then on it shows the count, and
    // 1024 moves it to KB.
    mic.pcmBytes = 512;
    EXPECT_EQ(microphoneStatusText(mic), "recording \u00B7 512 B PCM captured");
    mic.pcmBytes = 1024;
    EXPECT_EQ(microphoneStatusText(mic), "recording \u00B7 1.0 KB PCM captured");
}

// Only the kit's simulated glasses and the ring have no microphone; saved or picked while away, they still have none.
TEST(SystemStateTest, TheGlassesInHandLackAMicrophoneAwayAsWhenConnected)
{
    const std::pair<DeviceModel, bool> table[] = {
        {DeviceModel::vorlenLive, false}, {DeviceModel::g1, false}, {DeviceModel::g2, false},
        {DeviceModel::nimo, false},       {DeviceModel::ar99, false}, {DeviceModel::r1, true},
        {DeviceModel::simulated, true},
    };
    for (const auto& [model, lacks] : table) {
        // The messages below say only "saved" or "picked"; the trace adds which model failed.
        SCOPED_TRACE(static_cast<int>(model));
        PhoneSdkRuntimeState saved{};
        saved.defaultDevice = Device({.model = model, .name = "glasses", .identifier = "AA:BB"});
        // The picked model is one that has a microphone, so an answer of true can only come from
        // the saved device. The saved device thus goes before the picked one.
        EXPECT_EQ(glassesInHandLackMicrophone(std::nullopt, saved, DeviceModel::vorlenLive), lacks) << "saved";
        // With nothing saved and nothing connected, the picked model decides.
        EXPECT_EQ(glassesInHandLackMicrophone(std::nullopt, PhoneSdkRuntimeState{}, model), lacks) << "picked";
        MicrophoneView away;
        away.glassesLackMicrophone = lacks;
        // The view is not connected, yet the missing microphone is named first: connecting would
        // not help.
        EXPECT_EQ(microphoneStatusText(away), lacks ? "no microphone on these glasses" : "connect glasses to record");
    }
}

TEST(SystemStateTest, LabelsInputEntries)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> table{
        {"touch single_tap", "tap"},
        {"touch double_tap", "double tap"},
        {"touch triple_tap", "triple tap"},
        {"touch long_press", "long"},
        {"swipe forward_swipe", "swipe \u2192"},
        {"swipe backward_swipe", "swipe \u2190"},
        {"swipe up_swipe", "swipe \u2191"},
        {"swipe down_swipe", "swipe \u2193"},
        {"  TOUCH   Single_Tap \n", "tap"},
        {"button", "button"},
        {"touch   ", "touch"},
        {"Button 2: Long_Press", "2 long"},
        {"swipe->", "swipe \u2192"},
        {"touch_event x", "event x"},
        {"buttons pressed", std::nullopt},
        {"touched", std::nullopt},
        {"touch\tsingle_tap", std::nullopt},
        {"touch upright swipe", "upswipe \u2192"},
        {"swipe forward swipe then single tap", "swipe \u2192 then tap"},
    };
    for (const auto& [text, label] : table)
        EXPECT_EQ(inputLabel(text), label) << text;
    EXPECT_EQ(inputLabel(""), std::nullopt);
}

TEST(SystemStateTest, ChipsShowTheThreeNewestInputs)
{
    // The placeholder stands in whenever no input is found, both for an empty log and for one that
    // holds only other entries.
    EXPECT_THAT(recentInputChips({}), ElementsAre(InputChipModel{"waiting", "--", "waiting"}));
    EXPECT_THAT(recentInputChips({ExampleEvent("t", "TX", "Scan Wi-Fi")}),
                ElementsAre(InputChipModel{"waiting", "--", "waiting"}));

    // Newest first; entries that are not inputs take no place.
    const std::vector<ExampleEvent> events{
        ExampleEvent("t", "LIVE", "touch single_tap"),     ExampleEvent("t", "TX", "Connect"),
        ExampleEvent("t", "LIVE", "touch single_tap"),     ExampleEvent("t", "LIVE", "swipe up_swipe"),
        ExampleEvent("t", "LIVE", "button 1: long_press"), ExampleEvent("t", "LIVE", "touch double_tap")};
    // Position counts inputs only: events 0, 2 and 3 become chips 0, 1 and 2, and the remaining
    // two inputs are cut off. The first string joins position and label, which keeps two equal
    // taps apart. The "1s" to "3s" follow the position too, since every event here has the same
    // time.
    EXPECT_THAT(recentInputChips(events),
                ElementsAre(InputChipModel{"0-tap", "1s", "tap"}, InputChipModel{"1-tap", "2s", "tap"},
                            InputChipModel{"2-swipe \u2191", "3s", "swipe \u2191"}));
}

// The placeholder waits for an input only while glasses are connected to send one; inputs already logged stay.
TEST(SystemStateTest, CardChipsSayWhenNoGlassesAreThereToWaitOn)
{
    const InputChipModel waiting{"waiting", "--", "waiting"};
    const InputChipModel away{"away", "", "no glasses connected"};
    const InputChipModel tap{"0-tap", "1s", "tap"};
    const std::vector<ExampleEvent> none{ExampleEvent("t", "TX", "Disconnect")};
    const std::vector<ExampleEvent> one{ExampleEvent("t", "TX", "Disconnect"),
                                        ExampleEvent("t", "LIVE", "touch single_tap")};
    const struct {
        const char* name;
        // A reference, so the vectors must outlive the table; both are locals declared before it.
        const std::vector<ExampleEvent>& events;
        bool connected;
        InputChipModel chip;
    } cases[] = {
        {"connected, no input", none, true, waiting},
        {"away, no input", none, false, away},
        {"connected, an input", one, true, tap},
        {"away, an input from before", one, false, tap},
    };
    for (const auto& c : cases)
        EXPECT_THAT(inputsCardChips(c.events, c.connected), ElementsAre(c.chip)) << c.name;
}

TEST(SystemStateTest, CaptionsEveryGesture)
{
    std::vector<std::string> captions;
    for (const auto gesture : allTouchGestures)
        captions.push_back(touchGestureCaption(gesture));
    // ElementsAre checks number and order as well, so a gesture added to allTouchGestures or moved
    // within it fails here until its caption is listed.
    EXPECT_THAT(captions, ElementsAre("Single Tap", "Double Tap", "Triple Tap", "Long Press", "Forward Swipe",
                                      "Backward Swipe", "Up Swipe", "Down Swipe"));
}

TEST(SystemStateTest, WifiListDropsTheJoinedNetworkOnly)
{
    // Six entries in all: net0, net1, net2, home, one without a name, and net0 again. Taking out
    // "home" leaves five, with the nameless one at index 3 and the second net0 at index 4.
    auto results = networks(3);
    results.push_back({"home", true, -30, std::nullopt});
    results.push_back({"", false, -70, std::nullopt});
    results.push_back({"net0", true, -45, std::nullopt});
    const auto all = allWifiScanResults(connectedTo("home"), scanned(results));
    // Asserted rather than expected, because the lines below index up to 4.
    ASSERT_EQ(all.size(), 5u);
    // Duplicates and empty names stay, in the kit's order.
    EXPECT_EQ(all[0].ssid, "net0");
    EXPECT_EQ(all[4].ssid, "net0");
    // "Unknown" is made only for the row; the entry itself keeps its empty name.
    EXPECT_EQ(wifiScanRowName(all[3]), "Unknown");
    EXPECT_EQ(wifiScanRowSub(all[3]), "open \u00B7 -70 dBm");
    EXPECT_EQ(wifiScanRowSub(all[0]), "secured \u00B7 -40 dBm");
    // With no network joined nothing is dropped, not even the entry whose name is empty.
    EXPECT_EQ(allWifiScanResults(connectedTo(std::nullopt), scanned(results)).size(), 6u);
    EXPECT_TRUE(allWifiScanResults(std::nullopt, std::nullopt).empty());
}

TEST(SystemStateTest, WifiListCollapsesAtThree)
{
    struct Case {
        std::size_t networks;
        bool expanded;
        std::size_t visible;
        bool more;
        std::string caption;
    };
    // Up to three networks are shown without a button. Four collapsed show three and hide 4 - 3 =
    // 1, hence the singular; five hide two.
    const std::vector<Case> table{
        {0, false, 0, false, ""},
        {1, false, 1, false, ""},
        {3, false, 3, false, ""},
        {4, false, 3, true, "Show 1 more network"},
        {5, false, 3, true, "Show 2 more networks"},
        {5, true, 5, true, "Show fewer networks"},
        // An expanded card whose list shrank stays expanded without the button.
        {2, true, 2, false, ""},
    };
    for (const auto& c : table) {
        const auto view = wifiListView(networks(c.networks), c.expanded);
        EXPECT_EQ(view.visible.size(), c.visible) << c.networks;
        EXPECT_EQ(view.moreAvailable, c.more) << c.networks;
        // The caption counts only where the button is offered, so rows without one leave it empty
        // and unchecked.
        if (c.more) {
            EXPECT_EQ(wifiShowMoreCaption(c.expanded, view.hiddenCount), c.caption) << c.networks;
        }
    }
    EXPECT_EQ(wifiSubtitle(0), "0 networks nearby");
    EXPECT_EQ(wifiSubtitle(1), "1 network nearby");
    EXPECT_EQ(wifiSubtitle(2), "2 networks nearby");
}

TEST(SystemStateTest, HotspotAndDebuggingTexts)
{
    EXPECT_EQ(hotspotSubtitle(std::nullopt, false, true), "connect glasses to toggle");
    EXPECT_EQ(hotspotSubtitle(connectedTo(std::nullopt), true, false), "disabled");
    // Leaving out the second argument gives the text for glasses that do have a hotspot.
    EXPECT_EQ(galleryUrlLine(std::nullopt), "Enable hotspot to expose local gallery access");
    // Glasses without a hotspot have nothing to enable: the line says where the gallery server runs.
    EXPECT_EQ(galleryUrlLine(std::nullopt, false), "No gallery server: it runs on the hotspot of Vorlen Live glasses");
    // An address that is present is shown as it is, even with the flag false.
    EXPECT_EQ(galleryUrlLine(std::string("http://192.168.43.1:8089"), false), "http://192.168.43.1:8089");
    // Three rules in order: glasses without the feature (last argument false) come first, then
    // glasses not connected, and only then the on, off or unknown value.
    EXPECT_EQ(wifiAdbStatusText(false, false, true), "connect glasses first");
    EXPECT_EQ(wifiAdbStatusText(true, false, true), "Wireless debugging off (default)");
    // Glasses keep wireless debugging across a reconnection and never report it: until a switch succeeds it is not
    // known, whatever the app believed before.
    EXPECT_EQ(wifiAdbStatusText(true, std::nullopt, true),
              "Wireless debugging: unknown (the glasses do not report it)");
    EXPECT_EQ(wifiAdbStatusText(false, std::nullopt, true), "connect glasses first");
    EXPECT_EQ(wifiAdbStatusText(true, std::nullopt, false), "no Wi-Fi ADB on these glasses");
    EXPECT_EQ(wifiAdbStatusText(true, true, true), "Wireless debugging enabled (Vorlen Live)");
    // Glasses without Wi-Fi have no wireless debugging, whatever the last switch said.
    EXPECT_EQ(wifiAdbStatusText(true, false, false), "no Wi-Fi ADB on these glasses");
    EXPECT_EQ(wifiAdbStatusText(true, true, false), "no Wi-Fi ADB on these glasses");
    // Connecting would not bring it to glasses in hand without it.
    EXPECT_EQ(wifiAdbStatusText(false, false, false), "no Wi-Fi ADB on these glasses");
    EXPECT_EQ(wifiAdbStatusText(false, true, false), "no Wi-Fi ADB on these glasses");
    // Busy is recognized by the name of the running action, so these strings must match the names
    // the actions are started under.
    EXPECT_TRUE(isWifiAdbBusy(std::string("Enable Wi-Fi ADB")));
    EXPECT_TRUE(isWifiAdbBusy(std::string("Disable Wi-Fi ADB")));
    EXPECT_FALSE(isWifiAdbBusy(std::string("Scan Wi-Fi")));
    EXPECT_FALSE(isWifiAdbBusy(std::nullopt));
}

// A kit that cannot switch Wi-Fi debugging gives one reason on every model, paired or not; a kit that can leaves the
// reason to the glasses in hand.
TEST(SystemStateTest, WifiDebuggingHasOneReasonWhereTheKitCannotSwitchIt)
{
    const std::string kitLacks =
        "Wi-Fi ADB cannot be switched from this build of the app: its kit has no wireless debugging.";
    // The kit is asked first, then whether anything is paired, then the glasses. In the last row
    // both later reasons hold and "No glasses paired" wins. An empty reason means that none of the
    // three applies.
    const struct {
        bool glassesLackIt;
        bool kitProvidesIt;
        bool nothingPaired;
        std::string reason;
    } cases[] = {
        {false, false, false, kitLacks},
        {true, false, false, kitLacks},
        {false, false, true, kitLacks},
        {true, false, true, kitLacks},
        {false, true, false, ""},
        {true, true, false, "These glasses have no Wi-Fi ADB: wireless debugging needs Vorlen Live glasses."},
        {false, true, true, "No glasses paired: wireless debugging needs Vorlen Live glasses."},
        {true, true, true, "No glasses paired: wireless debugging needs Vorlen Live glasses."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wifiAdbUnavailableReason(c.glassesLackIt, c.kitProvidesIt, c.nothingPaired), c.reason)
            << "lacks " << c.glassesLackIt << ", kit " << c.kitProvidesIt << ", none paired " << c.nothingPaired;
}

} // namespace
} // namespace vorlen::example
