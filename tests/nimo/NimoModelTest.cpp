#include "vorlen/nimo/Nimo.hpp"

#include "manager/ManagerTestFixture.hpp"
#include "support/BridgeRecorder.hpp"
#include "support/RecordingDriverHost.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/nimo/NimoPeer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vorlen::nimo {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;

// What the NIMO model registers beside its driver, with a recording stand-in for the driver.
class NimoModelTest : public vorlen::testing::ManagerTest {
protected:
    NimoModelTest()
    {
        installDriver();
        DriverFactory::setCreator(DeviceTypes::NIMO, [this](const DriverHostPtr&) {
            lastFake = std::make_shared<vorlen::testing::FakeDriver>("NIMO");
            return lastFake;
        });
    }
};

TEST_F(NimoModelTest, TheDashboardDepthIsClampedToZeroToTen)
{
    store().set("bluetooth", "dashboard_height", 12);
    for (auto [stored, pushed] : {std::pair{7, 7}, std::pair{12, 10}, std::pair{-3, 0}}) {
        manager().disconnect();
        store().set("bluetooth", "dashboard_depth", stored);
        manager().initSGC("NIMO");
        store().apply("glasses", "fullyBooted", true);
        loop.advance(2100ms);
        EXPECT_THAT(lastFake->calls, Contains("setDashboardPosition(12," + std::to_string(pushed) + ")")) << stored;
    }
}

// The driver asks its host whether it is the active one: audio from glasses the kit does not hold goes nowhere.
TEST(NimoHostTest, AnInactiveDriverDeliversNoMicrophoneAudio)
{
    vorlen::testing::KitTestEnvironment env;
    auto host = std::make_shared<vorlen::testing::RecordingDriverHost>();
    auto driver = Nimo::create(host);
    EXPECT_FALSE(host->isActive(*driver));
    driver->setMicEnabled(true);
    const std::vector<std::uint8_t> rightOpus{0x03, 0x00, 0x01, 0x00};
    driver->handleMicPacket(rightOpus);
    EXPECT_TRUE(host->reports.empty());
    EXPECT_TRUE(host->pcm.empty());
}

// Glasses driven with a host of their own tell that host all they report; the bridge hears none of it.
TEST(NimoHostTest, ADriverWithAHostOfItsOwnSendsItsEventsThereOnly)
{
    vorlen::testing::KitTestEnvironment env;
    vorlen::testing::BridgeRecorder bridge;
    peers::NimoPeer peer(env.world(), "NIMO_A1B2");
    peer.advertiseName();
    auto host = std::make_shared<vorlen::testing::RecordingDriverHost>();
    auto driver = Nimo::create(host);
    host->active = driver.get();

    driver->sendRgbLedControl("led-1", std::nullopt, "on", std::nullopt, 100, 100, 1);
    EXPECT_EQ(host->sent->last("rgb_led_control_response"), (nlohmann::json{{"type", "rgb_led_control_response"},
                                                                            {"requestId", "led-1"},
                                                                            {"state", "error"},
                                                                            {"errorCode", "device_not_supported"}}));

    driver->connectById("NIMO_A1B2");
    ASSERT_TRUE(env.loop().advanceUntil(
        [&] { return host->store().get("glasses", "fullyBooted") == nlohmann::json(true); }, 20s));
    env.loop().advance(4s);
    peer.sendInput(3);
    env.loop().advance(200ms);
    const auto names = host->sent->names();
    EXPECT_THAT(names, Contains("version_info"));
    EXPECT_THAT(names, Contains("battery_status"));
    const auto touch = host->sent->last("touch_event");
    ASSERT_TRUE(touch);
    EXPECT_EQ((*touch)["deviceModel"], "NIMO");
    EXPECT_EQ((*touch)["gestureName"], "single_tap");
    // The store still announces its own changes on the bridge.
    EXPECT_THAT(bridge.names(), ::testing::Each("audio_setup_changed"));
    driver->cleanup();
}

} // namespace
} // namespace vorlen::nimo
