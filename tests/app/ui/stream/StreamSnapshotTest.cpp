#include "ui/StateSnapshot.hpp"

#include "app/AppTestSupport.hpp"
#include "app/core/FakeExampleSdk.hpp"
#include "core/BluetoothViewModel.hpp"
#include "support/TempDir.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::example {
namespace {

class StreamSnapshotTest : public ::testing::Test {
protected:
    TestLoop loop;
    vorlen::test::TempDir dir;
    Defaults defaults{dir.path() / "defaults.json"};
    std::shared_ptr<testing::FakeExampleSdk> sdk = std::make_shared<testing::FakeExampleSdk>();
    std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
    std::shared_ptr<BluetoothViewModel> vm;

    void SetUp() override
    {
        auto env = fakeKitEnvironment(sdk, defaults, dir.path());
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
    // No glasses, no stream: no uptime is counted, and the config row says why none came.
    EXPECT_EQ(s["uptimeText"].toString(), "no uptime: no glasses connected");
    EXPECT_EQ(s["directStreamWhipUrl"].toString(), "Phone receiver not started");
    const auto rows = s["resolvedConfigRows"].toList();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toMap()["label"].toString(), "Status");
    EXPECT_EQ(rows[0].toMap()["value"].toString(), "No glasses connected");
}

TEST_F(StreamSnapshotTest, ServerModeWithTheTemplateAddressHintsAndFocusesAndTheSampleFollowsTheFrameRate)
{
    vm->setStreamCloudServerEnabled(true);
    loop.poll();
    vm->setStreamFps(20);
    auto s = stream();
    EXPECT_TRUE(s["streamCloudServerEnabled"].toBool());
    EXPECT_TRUE(s["setupHint"].toString().startsWith("Local WebRTC setup: "));
    EXPECT_TRUE(s["focusStreamUrlOnTap"].toBool());
    EXPECT_EQ(s["streamFps"].toLongLong(), 20);
    EXPECT_TRUE(s["sdkCall"].toString().contains("request.video->fps = 20;"));

    vm->copyText(s["sdkCall"].toString().toStdString());
    EXPECT_EQ(QString::fromStdString(pasteboard->string()), s["sdkCall"].toString());
}

} // namespace
} // namespace vorlen::example
