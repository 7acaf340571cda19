/*
 * Runs a real BluetoothViewModel over a fake SDK and checks the stream area's snapshot, the map of
 * texts and flags a screen would show. Each test pushes glasses states, events or settings into
 * the view model, polls the loop where work may be queued, then takes a new snapshot. A snapshot
 * is a value and does not follow later changes, so it has to be taken again after each step.
 */
#include "ui/StateSnapshot.hpp"

#include "app/AppTestSupport.hpp"
#include "app/core/FakeExampleSdk.hpp"
#include "core/BluetoothViewModel.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/types/BluetoothEvent.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::example {
namespace {

class StreamSnapshotTest : public ::testing::Test {
protected:
    TestLoop loop;
    vorlen::test::TempDir dir;
    // Built from dir's path, so dir must stay declared above it; members are destroyed in reverse,
    // so the folder also outlives defaults.
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<testing::FakeExampleSdk> sdk = std::make_shared<testing::FakeExampleSdk>();
    std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
    std::shared_ptr<BluetoothViewModel> vm;

    void SetUp() override
    {
        auto env = fakeKitEnvironment(sdk, defaults, dir.path());
        // Set before env is moved into the view model, so that the test and the view model share
        // one pasteboard and copied text can be read back.
        env.pasteboard = pasteboard;
        vm = BluetoothViewModel::create(std::move(env));
        loop.poll();
    }
    QVariantMap stream() { return areaSnapshot(*vm, StateArea::stream); }
};

TEST_F(StreamSnapshotTest, AFreshAppOffersThePhoneModeWithItsButtonDisabledUntilGlassesAreOnWifi)
{
    auto s = stream();
    EXPECT_TRUE(s["directPhoneWebRtc"].toBool());
    EXPECT_EQ(s["streamProtocol"].toString(), "webrtc");
    EXPECT_EQ(s["streamInputLabel"].toString(), "WHIP");
    EXPECT_TRUE(s["streamButtonDisabled"].toBool());
    EXPECT_FALSE(s["wifiRequired"].toBool()); // no glasses: the offline notice, not the Wi-Fi one
    EXPECT_TRUE(s["setupHint"].toString().isEmpty());
    EXPECT_FALSE(s["focusStreamUrlOnTap"].toBool());
    // Nothing is paired: every line asks for a pair, none for a connection.
    EXPECT_EQ(s["previewBadge"].toString().toStdString(), "OFFLINE");
    EXPECT_EQ(s["previewDetail"].toString().toStdString(), "Pair glasses to stream");
    EXPECT_EQ(s["streamButtonTitle"].toString().toStdString(), "Pair glasses first");
    EXPECT_EQ(s["streamStatus"].toString().toStdString(), "Pair glasses first to start streaming.");
    // No glasses, no stream: no uptime is counted, and the config row says why none came.
    EXPECT_EQ(s["uptimeText"].toString(), "no uptime: no glasses connected");
    EXPECT_EQ(s["directStreamWhipUrl"].toString(), "Phone receiver not started");
    const auto rows = s["resolvedConfigRows"].toList();
    // An ASSERT, because rows[0] below would be out of range on an empty list.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toMap()["label"].toString(), "Status");
    EXPECT_EQ(rows[0].toMap()["value"].toString(), "No glasses connected");
}

// The kit reads the glasses off Wi-Fi until they tell it otherwise: at each connection the tab says their Wi-Fi is
// being checked, with the button still off, and only a report of no network asks to connect them to one.
TEST_F(StreamSnapshotTest, TheGlassesWifiIsCheckedAtEachConnectionUntilTheyReportIt)
{
    // Gathers the four texts in a fixed order (badge, detail, button title, status line), so one
    // comparison shows whether they agree.
    const auto words = [](const QVariantMap& s) {
        return std::vector<std::string>{
            s["previewBadge"].toString().toStdString(), s["previewDetail"].toString().toStdString(),
            s["streamButtonTitle"].toString().toStdString(), s["streamStatus"].toString().toStdString()};
    };
    // The second pass starts after a reported lack of Wi-Fi and a disconnect; it fails if that
    // earlier report is still believed on reconnection.
    for (const char* connection : {"first connection", "reconnection"}) {
        SCOPED_TRACE(connection);
        // This state already carries a disconnected Wi-Fi status, yet it must read as not known:
        // the same value counts as a report only when it arrives as an event below.
        vm->didUpdateGlasses(
            connectedGlassesState(DeviceModel::vorlenLive, HotspotStatus::disabled(), WifiStatus::disconnected()));
        loop.poll();
        auto s = stream();
        EXPECT_TRUE(s["wifiChecking"].toBool());
        EXPECT_FALSE(s["wifiRequired"].toBool());
        EXPECT_TRUE(s["streamButtonDisabled"].toBool());
        EXPECT_EQ(words(s), (std::vector<std::string>{"CHECKING WI-FI", "Checking glasses Wi-Fi...",
                                                      "Checking glasses Wi-Fi...", "Checking glasses Wi-Fi..."}));

        vm->didReceive(BluetoothEvent(WifiStatusEvent(WifiStatus::disconnected())));
        loop.poll();
        s = stream();
        EXPECT_FALSE(s["wifiChecking"].toBool());
        EXPECT_TRUE(s["wifiRequired"].toBool());
        EXPECT_TRUE(s["streamButtonDisabled"].toBool());
        EXPECT_EQ(words(s), (std::vector<std::string>{
                                "NO WI-FI", "Connect glasses to Wi-Fi to stream", "Connect glasses to Wi-Fi",
                                "Connect the glasses to Wi-Fi from the System tab before you start streaming."}));

        // Dropping the link must also end the Wi-Fi check, leaving a plain offline badge.
        vm->didUpdateGlasses(
            GlassesRuntimeState(GlassesRuntimeState::Disconnected{GlassesConnectionState::disconnected}));
        loop.poll();
        s = stream();
        EXPECT_FALSE(s["wifiChecking"].toBool());
        EXPECT_EQ(s["previewBadge"].toString().toStdString(), "OFFLINE");
    }
}

TEST_F(StreamSnapshotTest, ServerModeWithTheTemplateAddressHintsAndFocusesAndTheSampleFollowsTheFrameRate)
{
    vm->setStreamCloudServerEnabled(true);
    loop.poll();
    // No poll follows, so the new frame rate has to show in the next snapshot at once, both as
    // streamFps and inside the sample code.
    vm->setStreamFps(20);
    auto s = stream();
    EXPECT_TRUE(s["streamCloudServerEnabled"].toBool());
    EXPECT_TRUE(s["setupHint"].toString().startsWith("Local WebRTC setup: "));
    EXPECT_TRUE(s["focusStreamUrlOnTap"].toBool());
    EXPECT_EQ(s["streamFps"].toLongLong(), 20);
    EXPECT_TRUE(s["sdkCall"].toString().contains("request.video->fps = 20;"));

    // Copies the sample exactly as the snapshot gave it; the pasteboard must hold the same text,
    // line breaks included.
    vm->copyText(s["sdkCall"].toString().toStdString());
    EXPECT_EQ(QString::fromStdString(pasteboard->string()), s["sdkCall"].toString());
}

} // namespace
} // namespace vorlen::example
