/*
 * Checks which native notification configurations are refused and with which error case, first on
 * the free validation functions and then through the SDK facade. Expected refusals go through one
 * helper that turns the thrown error into its case, so the tests compare enum values and not
 * message text. Together the facade tests pin the order of the checks: the duration first, then a
 * connection, then support by the glasses.
 */
#include "VorlenBluetoothSDKFixture.hpp"

#include "vorlen/sdk/NativeNotificationSettings.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;

namespace {

// Runs the call and hands back the case of the error it threw. An exception of another type is not
// caught here and fails the test through GoogleTest.
NativeNotificationError::Case refusal(const std::function<void()>& call)
{
    try {
        call();
    } catch (const NativeNotificationError& e) {
        return e.errorCase();
    }
    // ADD_FAILURE records the failure without leaving the function, so the value returned next is
    // a mere filler: a test that expects unsupported still fails when nothing was thrown.
    ADD_FAILURE() << "nothing thrown";
    return NativeNotificationError::Case::unsupported;
}

NativeNotificationConfig withDuration(std::int64_t seconds)
{
    NativeNotificationConfig config;
    config.enabled = true;
    config.durationSeconds = seconds;
    return config;
}

class NativeNotifications : public FacadeTest {
protected:
    NativeNotifications() { makeKit(); }
};

} // namespace

TEST(NativeNotificationConfigTest, DurationsOutsideOneToThirtySecondsAreRefused)
{
    for (std::int64_t bad : {-1, 0, 31, 600})
        EXPECT_EQ(refusal([&] { validate(withDuration(bad)); }), NativeNotificationError::Case::invalidDuration) << bad;
    for (std::int64_t good : {1, 5, 30})
        EXPECT_NO_THROW(validate(withDuration(good))) << good;
}

TEST(NativeNotificationConfigTest, TheNotificationServiceCheckTestsTheDurationFirst)
{
    // Both faults are present at first, a duration of 40 and a blocked app, so the reported case
    // shows which check runs first. Setting 10 uncovers the blocked app refusal, and emptying the
    // list lets the same configuration pass.
    auto config = withDuration(40);
    config.blockedApps = {"com.example.chat"};
    EXPECT_EQ(refusal([&] { validateForAncs(config); }), NativeNotificationError::Case::invalidDuration);
    config.durationSeconds = 10;
    EXPECT_EQ(refusal([&] { validateForAncs(config); }), NativeNotificationError::Case::unsupported);
    config.blockedApps.clear();
    EXPECT_NO_THROW(validateForAncs(config));
}

TEST(NativeNotificationConfigTest, TheUnavailableStatusNestsTheDefaultConfiguration)
{
    EXPECT_EQ(dictionary(NativeNotificationStatus::unavailable()),
              (nlohmann::json{{"supported", false},
                              {"source", "unsupported"},
                              {"authorization", "unknown"},
                              {"state", "unavailable"},
                              {"config",
                               {{"enabled", false},
                                {"autoDisplay", true},
                                {"durationSeconds", 5},
                                {"doNotDisturb", false},
                                {"blockedApps", nlohmann::json::array()}}},
                              {"error", ""}}));
}

TEST_F(NativeNotifications, TheDurationIsCheckedBeforeTheGlasses)
{
    // No glasses are connected here, so notConnected would come back if the connection were looked
    // at before the duration.
    EXPECT_EQ(refusal([&] { sdk->configureNativeNotifications(withDuration(0)); }),
              NativeNotificationError::Case::invalidDuration);
    EXPECT_EQ(refusal([&] { sdk->configureNativeNotifications(withDuration(31)); }),
              NativeNotificationError::Case::invalidDuration);
}

TEST_F(NativeNotifications, WithoutGlassesConfiguringFailsAndTheStatusIsUnavailable)
{
    EXPECT_EQ(refusal([&] { sdk->configureNativeNotifications(withDuration(5)); }),
              NativeNotificationError::Case::notConnected);
    EXPECT_EQ(dictionary(sdk->getNativeNotificationStatus()), dictionary(NativeNotificationStatus::unavailable()));
}

TEST_F(NativeNotifications, GlassesWithoutTheFeatureRefuseIt)
{
    sdk->connectSimulated();
    loop.poll();
    // Without this stop, a failed simulated connection would show up below as a puzzling
    // notConnected in place of unsupported.
    ASSERT_TRUE(DeviceManager::shared()->sgc());
    EXPECT_EQ(refusal([&] { sdk->configureNativeNotifications(withDuration(5)); }),
              NativeNotificationError::Case::unsupported);
    EXPECT_EQ(dictionary(sdk->getNativeNotificationStatus()), dictionary(NativeNotificationStatus::unavailable()));
}
