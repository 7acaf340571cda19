#include "vorlen/internal/BluetoothSdkAnalyticsHost.hpp"

#include "vorlen/platform/HostInfo.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;
using Host = BluetoothSdkAnalyticsHost;

HostBundle bundle(json info)
{
    HostBundle b;
    b.info = std::move(info);
    return b;
}

TEST(AnalyticsHost, VersionsAreTrimmedStrings)
{
    auto props = Host::resolve(bundle(json{{"CFBundleShortVersionString", "  2.4.1\n"}, {"CFBundleVersion", 77}}));
    EXPECT_EQ(props.appVersion, "2.4.1");
    EXPECT_FALSE(props.appBuild);
    auto p = props.properties();
    EXPECT_EQ(p["app_version"], "2.4.1");
    EXPECT_FALSE(p.contains("app_build"));
    EXPECT_FALSE(Host::resolve(bundle(json{{"CFBundleVersion", " \t"}})).appBuild);
}

TEST(AnalyticsHost, NothingOptionalGivesTwoKeys)
{
    auto p = Host::resolve(bundle(json::object())).properties();
    EXPECT_EQ(p, (json{{"app_build_type", HostInfo::buildType()}, {"app_install_source", "unknown"}}));
}

TEST(AnalyticsHost, InstallSource)
{
    EXPECT_EQ(Host::installSource(true, true, "receipt"), "simulator");
    EXPECT_EQ(Host::installSource(false, true, "sandboxReceipt"), "adhoc_or_dev");
    EXPECT_EQ(Host::installSource(false, false, "sandboxReceipt"), "testflight");
    EXPECT_EQ(Host::installSource(false, false, "receipt"), "app_store");
    EXPECT_EQ(Host::installSource(false, false, "Receipt"), "unknown");
    EXPECT_EQ(Host::installSource(false, false, std::nullopt), "unknown");
}

TEST(AnalyticsHost, EnvironmentNames)
{
    using Opt = std::optional<std::string>;
    struct Case {
        Opt in, out;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"  Staging\n", "staging"},
        {"qa_", "qa_"},
        {"qa-", "qa-"},
        {"prod-2", "prod-2"},
        {"_qa", std::nullopt},
        {"-qa", std::nullopt},
        {"my env", std::nullopt},
        {"café", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {std::string(32, 'a'), std::string(32, 'a')},
        {std::string(33, 'a'), std::nullopt},
        {"ÀB", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Host::normalizedEnvironment(c.in), c.out) << c.in.value_or("<none>");
    auto p = Host::resolve(bundle(json{{"VorlenBluetoothSdkAnalyticsEnvironment", "-bad"}})).properties();
    EXPECT_FALSE(p.contains("app_environment"));
    p = Host::resolve(bundle(json{{"VorlenBluetoothSdkAnalyticsEnvironment", " QA "}})).properties();
    EXPECT_EQ(p["app_environment"], "qa");
}

TEST(AnalyticsHost, MainBundleComesFromHostInfo)
{
    HostInfo::setOverride(json{{"CFBundleIdentifier", "com.example.host"}, {"CFBundleVersion", "12"}});
    auto main = HostBundle::main();
    EXPECT_EQ(main.bundleIdentifier(), "com.example.host");
    EXPECT_EQ(Host::resolve(main).appBuild, "12");
    HostInfo::clearOverride();
}

} // namespace
} // namespace vorlen
