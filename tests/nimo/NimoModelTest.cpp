#include "vorlen/nimo/Nimo.hpp"

#include "manager/ManagerTestFixture.hpp"
#include "support/RecordingDriverHost.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"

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

} // namespace
} // namespace vorlen::nimo
