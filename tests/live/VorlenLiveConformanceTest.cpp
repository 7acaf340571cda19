#include "LiveMediaFixture.hpp"

#include "vorlen/utils/DeviceStore.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <gmock/gmock.h>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class ConformanceTest : public LiveMediaFixture {};

// The camera glasses have no display: every display, dashboard and head-up call ends without touching the link,
// and a bitmap counts as shown.
TEST_F(ConformanceTest, DisplayCallsChangeNothingAndBitmapsReportSuccess)
{
    connect();
    loop.advance(31s); // past the first heartbeat
    const auto before = peer->received().size();
    const auto state = DeviceStore::shared().get("glasses", "audioSetup");

    std::optional<bool> bitmap;
    std::optional<bool> layoutBitmap;
    bool textsDone = false;
    asio::co_spawn(
        loop.io(),
        [&]() -> awaitable<void> {
            co_await driver->sendText("hello");
            co_await driver->sendTextWall("wall");
            co_await driver->sendDoubleTextWall("top", "bottom");
            textsDone = true;
            bitmap = co_await driver->displayBitmap("AAAA", 0, 0, 10, 10);
            layoutBitmap = co_await driver->drawLayoutBitmap("AAAA", 0, 0, 10, 10, "e1", std::nullopt);
        },
        asio::detached);
    driver->setBrightness(50, true);
    driver->clearDisplay();
    driver->showDashboard();
    driver->setDashboardPosition(3, 4);
    driver->setHeadUpAngle(20);
    driver->getBatteryStatus();
    loop.advance(1s);

    EXPECT_TRUE(textsDone);
    EXPECT_EQ(bitmap, std::optional<bool>(true));
    EXPECT_EQ(layoutBitmap, std::optional<bool>(true));
    EXPECT_EQ(peer->received().size(), before);
    EXPECT_EQ(DeviceStore::shared().get("glasses", "audioSetup"), state);

    // What the protocol reads of the camera glasses.
    EXPECT_EQ(driver->type(), "Vorlen Live");
    EXPECT_TRUE(driver->hasMic());
    EXPECT_TRUE(driver->publishesAudioSetup());
    EXPECT_FALSE(driver->isMicSuspendedForAudio());
    // Nor do the camera glasses have these families.
    EXPECT_FALSE(driver->capability<SilentModeCapability>());
    EXPECT_FALSE(driver->capability<ControllerRelayCapability>());
}

} // namespace
} // namespace vorlen::live
