/*
 * Checks how HostInfo answers property lookups from an override, from VORLEN_HOST_ environment
 * variables or from build-time values, and how it answers device questions from uname or a device
 * override. Overrides and environment variables belong to the whole process, so the tests share
 * them and rely on the fixture to clear them. The typed readers give no value when the stored one
 * has another shape.
 */
#include "vorlen/platform/HostInfo.hpp"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace vorlen;
using nlohmann::json;

namespace {

struct HostInfoTest : ::testing::Test {
    // Clearing happens in the destructor so that it also runs after a failed ASSERT; otherwise one
    // test's override or variables would decide what the next test reads.
    ~HostInfoTest() override
    {
        HostInfo::clearOverride();
        HostInfo::clearDeviceOverride();
        ::unsetenv("VORLEN_HOST_CFBundleShortVersionString");
        ::unsetenv("VORLEN_HOST_VorlenBluetoothSdkAnalyticsDisabled");
        ::unsetenv("VORLEN_HOST_UIBackgroundModes");
        ::unsetenv("VORLEN_HOST_CFBundleVersion");
    }
};

TEST_F(HostInfoTest, OverrideReplacesTheWholePropertyList)
{
    ::setenv("VORLEN_HOST_CFBundleVersion", "77", 1);
    // The variable set above says 77, yet the build number below reads 42: an override wins over
    // the environment.
    HostInfo::setOverride(json{{"CFBundleShortVersionString", " 1.2.3\n"},
                               {"CFBundleVersion", 42},
                               {"VorlenBluetoothSdkAnalyticsDisabled", true},
                               {"UIBackgroundModes", json::array({"audio", "bluetooth-central"})}});

    EXPECT_EQ(HostInfo::string(HostInfo::shortVersionKey), " 1.2.3\n"); // raw: trimming is the reader's rule
    EXPECT_EQ(HostInfo::value(HostInfo::buildNumberKey), json(42));
    EXPECT_FALSE(HostInfo::string(HostInfo::buildNumberKey)); // a number is not a string
    EXPECT_EQ(HostInfo::boolean(HostInfo::analyticsDisabledKey), true);
    EXPECT_EQ(HostInfo::stringList(HostInfo::backgroundModesKey),
              (std::vector<std::string>{"audio", "bluetooth-central"}));
    EXPECT_FALSE(HostInfo::value(HostInfo::analyticsEnvironmentKey));

    // An empty object still counts as an override, so the 77 in the environment stays out of the
    // dictionary too.
    HostInfo::setOverride(json::object());
    EXPECT_FALSE(HostInfo::value(HostInfo::backgroundModesKey)); // build-time values are hidden as well
    EXPECT_EQ(HostInfo::dictionary(), json::object());
}

TEST_F(HostInfoTest, EnvironmentAndBuildTimeValues)
{
    // Relies on the variable not being set yet: the single entry is the build-time value, which
    // the variable set below then replaces.
    EXPECT_EQ(HostInfo::stringList(HostInfo::backgroundModesKey), std::vector<std::string>{"bluetooth-central"});

    ::setenv("VORLEN_HOST_CFBundleShortVersionString", "2.0", 1); // stays text, not the number 2
    ::setenv("VORLEN_HOST_CFBundleVersion", "105", 1);
    ::setenv("VORLEN_HOST_VorlenBluetoothSdkAnalyticsDisabled", "true", 1);
    ::setenv("VORLEN_HOST_UIBackgroundModes", "[\"audio\"]", 1);
    // Variables hold only text, so the content decides the reading: 2.0 and 105 stay strings, true
    // reads as a boolean, and a JSON array in brackets reads as a list.
    EXPECT_EQ(HostInfo::string(HostInfo::shortVersionKey), "2.0");
    EXPECT_EQ(HostInfo::string(HostInfo::buildNumberKey), "105");
    EXPECT_EQ(HostInfo::boolean(HostInfo::analyticsDisabledKey), true);
    EXPECT_EQ(HostInfo::stringList(HostInfo::backgroundModesKey), std::vector<std::string>{"audio"});

    auto all = HostInfo::dictionary();
    EXPECT_EQ(all["CFBundleShortVersionString"], "2.0");
    EXPECT_EQ(all["UIBackgroundModes"], json::array({"audio"}));

    ::setenv("VORLEN_HOST_UIBackgroundModes", "[not json", 1);
    // Text that starts like an array but does not parse is kept as a plain string, so the list
    // reader finds nothing.
    EXPECT_EQ(HostInfo::string(HostInfo::backgroundModesKey), "[not json");
    EXPECT_FALSE(HostInfo::stringList(HostInfo::backgroundModesKey));
}

TEST_F(HostInfoTest, StringListRejectsMixedLists)
{
    // One element that is not a string makes the whole list absent; it is not shortened to the
    // valid entries.
    HostInfo::setOverride(json{{"UIBackgroundModes", json::array({"bluetooth-central", 1})}});
    EXPECT_FALSE(HostInfo::stringList(HostInfo::backgroundModesKey));
}

TEST_F(HostInfoTest, DeviceComesFromUnameOrTheOverride)
{
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(HostInfo::machine(), std::string(u.machine));
    EXPECT_EQ(HostInfo::operatingSystemVersion(), std::string(u.sysname) + " " + u.release);

    // The first two fields, joined by a space, form the system version, and the fourth is the
    // machine.
    HostInfo::setDeviceOverride({"Linux", "6.1.0-test", "#1", "", "box"});
    EXPECT_FALSE(HostInfo::machine()); // empty machine reads as absent
    EXPECT_EQ(HostInfo::operatingSystemVersion(), "Linux 6.1.0-test");
    HostInfo::setDeviceOverride({"Linux", "6.1", "#1", "aarch64", "box"});
    EXPECT_EQ(HostInfo::machine(), "aarch64");
}

TEST_F(HostInfoTest, BuildTimeFacts)
{
    EXPECT_FALSE(HostInfo::stampedSdkVersion().empty());
    auto type = HostInfo::buildType();
    EXPECT_TRUE(type == "debug" || type == "release") << type;
}

} // namespace
