#include "vorlen/g2/G2Driver.hpp"

#include "g2/G2InboundFixture.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vorlen::g2 {
namespace {

using peers::g2::wire::writeFields;

TEST_F(G2InboundTest, InvalidNotificationSettingsAreRefusedBeforeAnythingHappens)
{
    connect();
    using Case = NativeNotificationError::Case;
    const std::pair<NativeNotificationConfig, Case> cases[] = {
        {{true, true, 0, false, {}}, Case::invalidDuration},
        {{true, true, 31, false, {}}, Case::invalidDuration},
        {{true, true, 5, false, {"com.x"}}, Case::unsupported},
    };
    const auto epoch = driver->notificationEpoch();
    for (const auto& [config, expected] : cases) {
        try {
            driver->configureNativeNotifications(config);
            ADD_FAILURE() << "accepted " << config.durationSeconds;
        } catch (const NativeNotificationError& e) {
            EXPECT_EQ(e.errorCase(), expected);
        }
    }
    EXPECT_TRUE(sent(notification).empty());
    EXPECT_TRUE(named("native_notification_status").empty());
    EXPECT_EQ(driver->notificationEpoch(), epoch);
    EXPECT_FALSE(driver->getNativeNotificationStatus().config.enabled);
}

TEST_F(G2InboundTest, NotificationStatusFollowsBootAndAuthorisation)
{
    auto status = driver->getNativeNotificationStatus();
    EXPECT_TRUE(status.supported);
    EXPECT_EQ(status.source, "ancs");
    EXPECT_EQ(status.authorization, "unknown");
    EXPECT_EQ(status.state, "unavailable");
    driver->configureNativeNotifications({true, true, 7, true, {}});
    ASSERT_EQ(named("native_notification_status").size(), 1u);
    EXPECT_EQ(named("native_notification_status")[0]["state"], "unavailable");

    // Completion sends the stored settings; the arms have not authorised the phone's notifications.
    connect();
    driver->configureNativeNotifications({true, false, 7, true, {}});
    auto messages = sent(notification);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].varint(1), 1);
    EXPECT_EQ(at(messages[0].fields, {3, 1}), 0);
    EXPECT_EQ(at(messages[0].fields, {3, 2}), 0);
    EXPECT_EQ(at(messages[0].fields, {3, 3}), 7);
    EXPECT_EQ(at(messages[0].fields, {3, 5}), 1);
    auto published = named("native_notification_status").back();
    EXPECT_EQ(published["state"], "submitted");
    EXPECT_EQ(published["authorization"], "not_authorized");
    EXPECT_EQ(published["config"]["durationSeconds"], 7);
    EXPECT_EQ(published["config"]["autoDisplay"], false);

    // The arm's authorisation arriving applies the settings again, now switched on.
    pair.right().peripheral().setAncsAuthorized(true);
    env.loop().poll();
    messages = sent(notification);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(at(messages[1].fields, {3, 1}), 1);
    EXPECT_EQ(named("native_notification_status").back()["authorization"], "authorized");
    EXPECT_TRUE(sent(notification, true).empty());

    driver->configureNativeNotifications({false, true, 5, false, {}});
    EXPECT_EQ(named("native_notification_status").back()["state"], "disabled");
}

TEST_F(G2InboundTest, OnlyTheNewestSettingsReachTheGlassesAndOnlyTheirRejectionCounts)
{
    connect();
    driver->configureNativeNotifications({true, true, 3, false, {}});
    driver->configureNativeNotifications({true, true, 9, false, {}});
    const auto messages = sent(notification);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(at(messages[0].fields, {3, 3}), 9);
    const auto current = *messages[0].varint(2);
    const auto reject = [&](std::int32_t magic) {
        send(notification, writeFields({{1, 161}, {2, magic}, {5, writeFields({{1, 1}, {2, 3}})}}));
    };

    const auto published = named("native_notification_status").size();
    reject((current + 255) % 256);
    EXPECT_EQ(named("native_notification_status").size(), published);
    EXPECT_EQ(driver->getNativeNotificationStatus().state, "submitted");
    EXPECT_TRUE(log.contains("G2: NOTIFICATION service — COMM_RSP"));

    reject(current);
    auto status = named("native_notification_status").back();
    EXPECT_EQ(status["state"], "failed");
    EXPECT_EQ(status["error"], "configuration_rejected_3");

    driver->configureNativeNotifications({true, true, 9, false, {}});
    status = named("native_notification_status").back();
    EXPECT_EQ(status["state"], "submitted");
    EXPECT_EQ(status["error"], "");
}

} // namespace
} // namespace vorlen::g2
