/*
 * Checks that a notification counts only within the session it was captured in. begin opens a
 * session for a peripheral, capture hands out that session's token on arrival, and current tells
 * at delivery whether the token still holds. The last test covers turning two flags into Bluetooth
 * options.
 */
#include "vorlen/live/link/VorlenLiveNotificationIngress.hpp"

#include "vorlen/live/link/VorlenLiveConnectionOptions.hpp"

#include <gtest/gtest.h>

namespace vorlen::live {
namespace {

std::shared_ptr<const void> peripheral()
{
    // Each call allocates a new object with the same value 0, so two peripherals differ only by
    // identity.
    return std::make_shared<int>(0);
}

TEST(NotificationIngressTest, OnlyTheCurrentSessionsSourcePasses)
{
    VorlenLiveNotificationIngress ingress;
    const auto glasses = peripheral(), other = peripheral();
    const auto began = ingress.begin(glasses);
    ASSERT_TRUE(began);
    const auto captured = ingress.capture(glasses);
    ASSERT_TRUE(captured);
    EXPECT_EQ(*captured, *began);
    EXPECT_TRUE(ingress.current(*captured));
    EXPECT_EQ(ingress.capture(other), std::nullopt);
    EXPECT_EQ(ingress.capture(nullptr), std::nullopt);
}

// Captured before a disconnect, delivered after the same glasses reconnected: dropped.
TEST(NotificationIngressTest, ATokenOfAnEndedSessionNeverComesBack)
{
    VorlenLiveNotificationIngress ingress;
    const auto glasses = peripheral();
    ingress.begin(glasses);
    const auto before = *ingress.capture(glasses);
    // Beginning with null ends the session: it yields no token, and both the old token and new
    // captures fail.
    EXPECT_EQ(ingress.begin(nullptr), std::nullopt);
    EXPECT_FALSE(ingress.current(before));
    EXPECT_EQ(ingress.capture(glasses), std::nullopt);
    ingress.begin(glasses);
    // The pointer is the same as before, so a token must identify the session, not just the
    // peripheral.
    EXPECT_FALSE(ingress.current(before));
    EXPECT_TRUE(ingress.current(*ingress.capture(glasses)));
}

TEST(NotificationIngressTest, APeripheralThatIsGoneIsNoLongerTheSource)
{
    VorlenLiveNotificationIngress ingress;
    auto glasses = peripheral();
    const auto token = *ingress.begin(glasses);
    // This drops the test's only reference, and current must notice without another begin.
    glasses.reset();
    EXPECT_FALSE(ingress.current(token));
}

// The Bluetooth queue captures while the main thread starts sessions; every token is of a real session.
TEST(ConnectionOptionsTest, NothingWhenBothFlagsAreOff)
{
    EXPECT_EQ(VorlenLiveConnectionOptions::coreBluetoothOptions(false, false), std::nullopt);
    const auto both = VorlenLiveConnectionOptions::coreBluetoothOptions(true, true);
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->requiresAncs);
    EXPECT_TRUE(both->enableTransportBridging);
    const auto bridging = VorlenLiveConnectionOptions::coreBluetoothOptions(false, true);
    // One flag is enough to get options.
    EXPECT_FALSE(bridging->requiresAncs);
    EXPECT_TRUE(bridging->enableTransportBridging);
    EXPECT_TRUE(VorlenLiveConnectionOptions::coreBluetoothOptions(true)->requiresAncs);
}

} // namespace
} // namespace vorlen::live
