/*
 * Tests the check that posts the installed SDK version to a server and, if the answer calls for
 * it, shows a banner that repeats every 900 seconds. The first tests cover parsing, banner text
 * and the choice of versions without a server. The UpdateCheckServer fixture then runs the real
 * HTTP path against a local server, with banners collected in a list instead of being shown.
 * Timers run on virtual time moved by the tests, while the exchange with the server takes real
 * time.
 */
#include "vorlen/internal/BluetoothSdkUpdateCheck.hpp"

#include "support/HttpFixture.hpp"
#include "support/KitTestEnvironment.hpp"
#include "support/TempDir.hpp"
#include "vorlen/internal/BluetoothSdkInstallId.hpp"
#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/http/HttpClient.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;
using Result = BluetoothSdkUpdateCheckResult;
using Notice = BluetoothSdkUpdateNotice;
using namespace std::chrono_literals;

// The round brackets matter: they give 66 copies of '=', while braces would give a string of the
// two characters with codes 66 and '='.
const std::string rule(66, '=');
const std::string path = "/api/client/bluetooth-sdk/update-check";

TEST(UpdateNotice, UpdateAvailableBanner)
{
    auto result =
        Result::parse(R"({"status": "update_available", "latestVersion": "  3.5.0 \n", "channel": "stable"})");
    ASSERT_TRUE(result);
    // The version arrives with blanks and a line break around it and must be trimmed, since it is
    // printed inside the banner. The last field was not in the answer and stays empty.
    EXPECT_EQ(*result, (Result{"update_available", "stable", "3.5.0", std::nullopt}));
    EXPECT_EQ(Notice::banner("3.4.0", *result, "ios"),
              rule +
                  "\n"
                  "  VORLEN BLUETOOTH SDK UPDATE AVAILABLE\n"
                  "  Installed: 3.4.0    Latest: 3.5.0\n"
                  "  Update:    the VorlenBluetoothSDK Swift package at 3.5.0\n"
                  "  Running an old SDK is the most common cause of glasses issues.\n" +
                  rule);
}

TEST(UpdateNotice, UnsupportedBanner)
{
    // Unlike update_available, this status gives a banner without a latest version; the text then
    // says "unknown".
    auto result = Result::parse(R"({"status": "unsupported"})");
    ASSERT_TRUE(result);
    EXPECT_EQ(Notice::banner("3.1.0", *result, "react_native"),
              rule +
                  "\n"
                  "  VORLEN BLUETOOTH SDK 3.1.0 IS NO LONGER SUPPORTED\n"
                  "  Installed: 3.1.0    Latest: unknown\n"
                  "  Update:    bun add @vorlen/bluetooth-sdk@latest\n"
                  "  This version has known issues that are fixed in newer releases.\n"
                  "  Running an old SDK is the most common cause of glasses issues.\n" +
                  rule);
    // The surface selects the update instruction, and without a version each one falls back to
    // wording for the latest release. The Android group comes from the settings, so the expected
    // text is built from them too.
    EXPECT_EQ(Notice::updateLine("ios", std::nullopt), "the VorlenBluetoothSDK Swift package at its latest release");
    EXPECT_EQ(Notice::updateLine("android", "3.5.0"), CloudSettings::current().androidGroupId + ":bluetooth-sdk:3.5.0");
    EXPECT_EQ(Notice::updateLine("android", std::nullopt),
              CloudSettings::current().androidGroupId + ":bluetooth-sdk:<latest release>");
}

TEST(UpdateNotice, NoBanner)
{
    // An update banner needs a version that is a non-blank string, so the number 35 does not
    // count. The status must match exactly, with no change of case and no trimming, and an
    // unfamiliar one such as "current" gives nothing.
    for (const char* body :
         {R"({"status": "update_available", "latestVersion": "  "})",
          R"({"status": "update_available", "latestVersion": 35})", R"({"status": "update_available"})",
          R"({"status": "UPDATE_AVAILABLE", "latestVersion": "9"})", R"({"status": " unsupported"})",
          R"({"status": "current", "latestVersion": "9"})"}) {
        auto result = Result::parse(body);
        // These bodies do parse: a missing or wrong field is a result without a banner. Only an
        // answer that is not a JSON object, as in the last three checks, gives no result.
        ASSERT_TRUE(result) << body;
        EXPECT_FALSE(Notice::banner("3.4.0", *result, "ios")) << body;
    }
    EXPECT_FALSE(Result::parse("[]"));
    EXPECT_FALSE(Result::parse("not json"));
    EXPECT_FALSE(Result::parse(""));
}

TEST(UpdateCheck, CheckableVersionsAndSurfaces)
{
    EXPECT_FALSE(BluetoothSdkUpdateCheck::isCheckable(std::nullopt));
    EXPECT_FALSE(BluetoothSdkUpdateCheck::isCheckable("unknown"));
    // The version is trimmed before it is compared, but case counts: "Unknown" is taken for a real
    // version.
    EXPECT_FALSE(BluetoothSdkUpdateCheck::isCheckable("  unknown \n"));
    EXPECT_FALSE(BluetoothSdkUpdateCheck::isCheckable(" \t"));
    EXPECT_TRUE(BluetoothSdkUpdateCheck::isCheckable("Unknown"));
    EXPECT_EQ(BluetoothSdkUpdateCheck::surface("react_native"), "react_native");
    // Surface names must match exactly too; a different case or an unfamiliar name falls back to
    // ios.
    EXPECT_EQ(BluetoothSdkUpdateCheck::surface("React_Native"), "ios");
    EXPECT_EQ(BluetoothSdkUpdateCheck::surface("flutter"), "ios");
}

TEST(UpdateCheck, TestBuildHasNoEndpoint)
{
    EXPECT_EQ(CloudSettings::builtIn().updateCheckUrl, "");
    EXPECT_EQ(CloudSettings::builtIn().postHogHost, "");
    EXPECT_EQ(CloudSettings::builtIn().postHogApiKey, "");
}

// Sends through the real post function, so transfer limits and time-outs are part of what is
// tested.
class UpdateCheckServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        auto settings = CloudSettings::current();
        settings.updateCheckUrl = server.url(path);
        CloudSettings::override(settings);
        // The blanks around the version and the capitals of QA are there to be normalised; the
        // body test expects "2.0" and "qa".
        bundle.info = json{{"CFBundleIdentifier", "com.example.host"},
                           {"CFBundleShortVersionString", " 2.0 "},
                           {"VorlenBluetoothSdkAnalyticsEnvironment", "QA"}};
    }
    void TearDown() override
    {
        // The notifier holds a pointer to this fixture, so the check goes before the fixture does.
        check.reset();
        server.stop();
        CloudSettings::reset();
    }

    // Replaces the previous check, and banners from successive checks gather in the same list.
    std::shared_ptr<BluetoothSdkUpdateCheck> makeCheck(std::optional<std::string> version = "3.4.0")
    {
        check = BluetoothSdkUpdateCheck::create(
            "ios", std::move(version), bundle, BluetoothSdkUpdateCheck::post,
            [this](const std::string& banner, const Result&) { notices.push_back(banner); });
        return check;
    }

    // Waits in real time for the exchange with the server to finish on the main loop.
    void settle(std::size_t requests = 1)
    {
        // Lets the posted request start before waiting for it.
        loop.poll();
        // The number is the total since the server started, not the number of new requests, so a
        // second exchange in one test must ask for 2.
        ASSERT_TRUE(server.waitForRequests(requests));
        loop.runUntil([&] { return http::HttpClient::shared().activeTransfers() == 0; }, 5000ms);
        // Runs what the finished transfer left on the loop, such as the handling of the answer,
        // before the caller looks at the notices.
        loop.poll();
    }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    test::HttpFixture server;
    HostBundle bundle;
    std::shared_ptr<BluetoothSdkUpdateCheck> check;
    std::vector<std::string> notices;
};

TEST_F(UpdateCheckServer, OnePostWithTheBodyAndABannerThatRepeats)
{
    server.on("POST", path,
              test::ScriptedResponse::json(200, R"({"status":"update_available","latestVersion":"3.5.0"})"));
    makeCheck()->start();
    settle();

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    auto body = json::parse(requests[0].body);
    // Compares the whole body, so a field added to the request must be added here as well.
    EXPECT_EQ(body, (json{{"install_id", BluetoothSdkInstallId::get()},
                          {"app_identifier", "com.example.host"},
                          {"app_build_type", HostInfo::buildType()},
                          {"app_install_source", "unknown"},
                          {"sdk_version", "3.4.0"},
                          {"sdk_platform", "ios"},
                          {"sdk_surface", "ios"},
                          {"os_platform", "ios"},
                          {"os_version", HostInfo::operatingSystemVersion()},
                          {"app_version", "2.0"},
                          {"app_environment", "qa"}}));
    EXPECT_TRUE(body["install_id"].get<std::string>().starts_with("vorlen-bt-sdk-"));

    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], *Notice::banner("3.4.0", Result{"update_available", "", "3.5.0", std::nullopt}, "ios"));
    // The interval is 900 s: after 899 nothing is added, and one second later the second banner
    // comes. The next 900 bring the third.
    loop.advance(899s);
    EXPECT_EQ(notices.size(), 1u);
    loop.advance(1s);
    EXPECT_EQ(notices.size(), 2u);
    loop.advance(900s);
    EXPECT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2], notices[0]);
    EXPECT_EQ(server.requestCount(), 1u); // only the banner repeats

    check->stop();
    // Two full intervals pass after the stop without a banner, so the timer is really gone.
    loop.advance(1800s);
    EXPECT_EQ(notices.size(), 3u);
}

TEST_F(UpdateCheckServer, OtherStatusesGiveNothing)
{
    // 204 last: the body a 204 may not carry is left on the kept-alive connection.
    for (int status : {500, 201, 204}) {
        // The body would give a banner if it were read. Only status 200 counts, and not even 201
        // will do.
        server.clearScripts();
        server.on("POST", path,
                  test::ScriptedResponse::json(status, R"({"status":"update_available","latestVersion":"3.5.0"})"));
        // The server's count grows over the rounds, so each round waits for one more than it has
        // seen.
        auto before = server.requestCount();
        makeCheck()->start();
        settle(before + 1);
        // One interval shows that no repeating timer was set up either.
        loop.advance(900s);
        EXPECT_TRUE(notices.empty()) << status;
    }
}

TEST_F(UpdateCheckServer, StopBeforeTheAnswerDropsIt)
{
    server.on("POST", path, test::ScriptedResponse::json(200, R"({"status":"unsupported"})"));
    makeCheck()->start();
    // The loop has not turned since start(), so the stop comes before any answer can be handled.
    check->stop();
    settle();
    EXPECT_EQ(server.requestCount(), 1u); // stopping does not hold back the request
    loop.advance(1800s);
    EXPECT_TRUE(notices.empty());
}

TEST_F(UpdateCheckServer, SecondStartGivesNoSecondNotice)
{
    server.on("POST", path, test::ScriptedResponse::json(200, R"({"status":"unsupported"})"));
    makeCheck()->start();
    settle();
    check->start();
    // The second start does post again, but its answer shows no banner because one is already
    // repeating.
    settle(2);
    EXPECT_EQ(notices.size(), 1u);
    loop.advance(900s);
    // One banner is added per interval. Had the second start set up its own timer, there would be
    // three.
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(UpdateCheckServer, UncheckableVersionSendsNothing)
{
    // A version that cannot be compared makes the check pointless, so start() ends before any
    // request is made.
    makeCheck("unknown")->start();
    makeCheck(std::nullopt)->start();
    loop.poll();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(UpdateCheckServer, SilentServerTimesOutQuietly)
{
    test::ScriptedResponse silent;
    silent.mode = test::ScriptedResponse::Mode::neverAnswer;
    server.on("POST", path, silent);
    makeCheck()->start();
    loop.poll();
    ASSERT_TRUE(server.waitForRequests(1));
    // The limit for the whole exchange is 5 s of virtual time. The request has already arrived, so
    // it is the wait for the answer that is cut off.
    loop.advance(5s);
    loop.runUntil([&] { return http::HttpClient::shared().activeTransfers() == 0; }, 5000ms);
    EXPECT_EQ(http::HttpClient::shared().activeTransfers(), 0u);
    EXPECT_TRUE(notices.empty());
}

TEST_F(UpdateCheckServer, AnswerBeyondOneMebibyteIsRefusedAsItArrives)
{
    // Valid JSON, padded past the cap: refused, however good its content.
    server.on("POST", path,
              test::ScriptedResponse::json(200, R"({"status":"unsupported"})" + std::string(1024 * 1024, ' ')));
    // The body is 24 + 1048576 = 1048600 bytes, 24 over the cap. The padding is blank, so without
    // the cap it would parse and give a banner.
    makeCheck()->start();
    settle();
    EXPECT_TRUE(notices.empty());

    // An endless answer ends too, without waiting for the time-out.
    server.clearScripts();
    server.on("POST", path, test::ScriptedResponse{.mode = test::ScriptedResponse::Mode::endlessBody});
    makeCheck()->start();
    // No virtual time is advanced here, so it is the size cap that has to end the transfer.
    settle(2);
    EXPECT_EQ(http::HttpClient::shared().activeTransfers(), 0u);
    EXPECT_TRUE(notices.empty());
}

TEST_F(UpdateCheckServer, ReleasedCheckGivesNoNotice)
{
    // The answer comes after the release, whatever the machine's load.
    auto answer = test::ScriptedResponse::json(200, R"({"status":"unsupported"})");
    answer.delay = 200ms;
    server.on("POST", path, answer);
    makeCheck()->start();
    loop.poll();
    ASSERT_TRUE(server.waitForRequests(1));
    // The pointer returned by makeCheck() was a temporary, so this gives up the test's last
    // reference while the request is in flight. The pending answer must not lead to a notice.
    check.reset();
    // The transfer is allowed to run to its end, so that a late answer really does arrive before
    // the list is examined.
    loop.runUntil([&] { return http::HttpClient::shared().activeTransfers() == 0; }, 5000ms);
    loop.poll();
    EXPECT_TRUE(notices.empty());
}

} // namespace
} // namespace vorlen
