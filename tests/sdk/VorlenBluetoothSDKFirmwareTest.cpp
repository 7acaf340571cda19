/*
 * Covers starting a firmware update, querying its status, choosing the manifest address and
 * deciding whether an update is available. Requests are started as coroutines, answered by typed
 * messages through the bridge or left to run out in virtual time, and judged by their recorded
 * outcome. The build number in the store steers most paths: when it is empty, the kit first asks
 * the glasses for their versions. The check tests also download manifests from a local HTTP
 * server, which needs real waiting besides the virtual clock.
 */
#include "SdkRequestFixture.hpp"

#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/internal/ReleaseMetadata.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "support/HttpFixture.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using FirmwareTest = SdkRequestFixture;

TEST_F(FirmwareTest, StartIsSingleFlightAndResolvedByTheAcknowledgement)
{
    // A known build number lets the start go out at once; with an empty one a version request
    // would come first.
    DeviceStore::shared().set("glasses", "buildNumber", "45");
    loop.poll();
    auto first = start<OtaStartAckEvent>(
        [this] { return sdk->startOtaUpdate(std::string("https://ota.example/version.json"), asio::use_awaitable); });
    auto second = start<OtaStartAckEvent>(
        [this] { return sdk->startOtaUpdate(std::string("https://ota.example/version.json"), asio::use_awaitable); });
    // The second call fails without waiting, while the first stays pending and is the one the
    // acknowledgement completes.
    EXPECT_EQ(second->message, "An OTA start command is already waiting for a glasses response.");
    EXPECT_EQ(driver->last("sendOtaStart")->args["url"], "https://ota.example/version.json");
    Bridge::sendTypedMessage("ota_start_ack", {{"timestamp", 1}});
    loop.poll();
    EXPECT_TRUE(first->value);
}

TEST_F(FirmwareTest, LowBatteryRejectsTheStartInAnyLetterCase)
{
    auto call = start<OtaStartAckEvent>(
        [this] { return sdk->startOtaUpdate(std::string("https://ota.example/v.json"), asio::use_awaitable); });
    // A failed status with another reason does not end the start. Only the battery reason does,
    // and both the status and the reason are matched regardless of letter case.
    Bridge::sendTypedMessage("ota_status", {{"status", "FAILED"}, {"error_message", "other"}});
    loop.poll();
    EXPECT_FALSE(call->done);
    Bridge::sendTypedMessage("ota_status", {{"status", "Failed"}, {"error_message", "Battery_Low"}});
    loop.poll();
    // The code is reported in lower case, although the message carried "Battery_Low".
    EXPECT_EQ(call->code, "battery_low");
    EXPECT_EQ(call->message, "Glasses rejected OTA start: battery_low");
}

TEST_F(FirmwareTest, LegacyBuildsTakeTheLegacyAddress)
{
    sdk->setOtaVersionUrl("https://configured.example/v.json");
    EXPECT_THROW(sdk->setOtaVersionUrl("ftp://nope"), BluetoothSdkError);
    EXPECT_EQ(sdk->getOtaVersionUrl(), "https://configured.example/v.json") << "an invalid address keeps the old one";

    struct Case {
        const char* build;
        bool legacy;
    };
    // Builds up to 38 are legacy and 39 is not. "-1" and "+12" read as numbers below 39, so they
    // are legacy too. An empty string, "abc", "+-1" and " 12" do not read as numbers and take the
    // configured address.
    for (auto c : {Case{"38", true}, Case{"39", false}, Case{"", false}, Case{"abc", false}, Case{"-1", true},
                   Case{"+12", true}, Case{"+-1", false}, Case{" 12", false}}) {
        DeviceStore::shared().set("glasses", "buildNumber", std::string(c.build));
        loop.poll();
        // The driver is shared by all cases, so each one compares with the count before its own
        // call.
        const auto startsBefore = driver->sent("sendOtaStart");
        auto call = start<OtaStartAckEvent>([this] { return sdk->startOtaUpdate(asio::use_awaitable); });
        if (std::string(c.build).empty()) {
            // An empty build number first asks for versions; that request times out, then the start is sent.
            EXPECT_EQ(driver->sent("sendOtaStart"), startsBefore);
            loop.advance(15000ms);
            loop.poll();
        }
        ASSERT_EQ(driver->sent("sendOtaStart"), startsBefore + 1) << c.build;
        const std::string expected =
            c.legacy ? OtaManifestDefaults::legacyProdOtaVersionUrl() : "https://configured.example/v.json";
        EXPECT_EQ(driver->last("sendOtaStart")->args["url"], expected) << c.build;
        // Lets this start run out before the next case; a start still waiting would make the next
        // one fail as a duplicate.
        loop.advance(15000ms);
        loop.poll();
        EXPECT_EQ(call->message, "OTA start command timed out waiting for glasses response.");
    }
}

TEST_F(FirmwareTest, CheckNeedsConnectedGlassesAndTheOfficialClient)
{
    DeviceStore::shared().set("glasses", "buildNumber", "45");
    // The package name alone stops the check here, since the build number is present.
    DeviceStore::shared().set("glasses", "packageName", "com.other.client");
    loop.poll();
    auto foreign = start<bool>([this] { return sdk->checkForOtaUpdate(asio::use_awaitable); });
    EXPECT_EQ(foreign->code, "unofficial_client");
    EXPECT_EQ(foreign->message,
              "Cannot check OTA update because the glasses run an unofficial client (com.other.client).");

    DeviceStore::shared().set("glasses", "buildNumber", "");
    DeviceStore::shared().set("glasses", "packageName", "");
    loop.poll();
    auto missing = start<bool>([this] { return sdk->checkForOtaUpdate(asio::use_awaitable); });
    EXPECT_EQ(driver->sent("requestVersionInfo"), 1u) << "an empty build number asks the glasses first";
    // Unlike a start, which goes ahead after the version request times out, the check ends with an
    // error when the build number stays unknown.
    loop.advance(15000ms);
    loop.poll();
    EXPECT_EQ(missing->code, "missing_glasses_version");

    // Disconnecting comes last because the two cases above need connected glasses to get as far as
    // their own errors.
    ScriptedDriver::setConnected(false);
    loop.poll();
    auto offline = start<bool>([this] { return sdk->checkForOtaUpdate(asio::use_awaitable); });
    EXPECT_EQ(offline->message, "Cannot check OTA update because glasses are not connected.");
}

TEST_F(FirmwareTest, StatusQueryIsAnsweredByTheNextStatus)
{
    auto query = start<OtaQueryResult>([this] { return sdk->sendOtaQueryStatus(asio::use_awaitable); });
    auto second = start<OtaQueryResult>([this] { return sdk->sendOtaQueryStatus(asio::use_awaitable); });
    EXPECT_EQ(second->message, "An OTA status query is already waiting for a glasses response.");
    EXPECT_EQ(driver->sent("sendOtaQueryStatus"), 1u);
    // The status need not be a final one: "downloading" is enough to answer the query.
    Bridge::sendTypedMessage("ota_status", {{"status", "downloading"}});
    loop.poll();
    EXPECT_TRUE(query->value);
}

TEST_F(FirmwareTest, AddressFallsBackToTheBuiltInManifest)
{
    // The settings are static and outlive the test, so they are put back on scope exit, also when
    // an assertion returns early.
    struct Restore {
        ~Restore() { CloudSettings::reset(); }
    } restore;
    auto settings = CloudSettings::current();
    for (const char* builtIn : {"https://builtin.example/v.json", ""}) {
        // No address has been set on the kit in this test, so the built-in one decides: the first
        // pass returns it, and the empty one leaves the kit with no address at all.
        settings.otaManifestUrl = builtIn;
        CloudSettings::override(settings);
        if (*builtIn) {
            EXPECT_EQ(sdk->getOtaVersionUrl(), builtIn);
            continue;
        }
        try {
            sdk->getOtaVersionUrl();
            ADD_FAILURE() << "expected ota_manifest_unconfigured";
        } catch (const BluetoothSdkError& e) {
            EXPECT_EQ(e.code(), "ota_manifest_unconfigured");
        }
        // With the build number known, no version request delays the start, and the missing
        // address is the first thing to stop it.
        DeviceStore::shared().set("glasses", "buildNumber", "45");
        loop.poll();
        auto call = start<OtaStartAckEvent>([this] { return sdk->startOtaUpdate(asio::use_awaitable); });
        EXPECT_EQ(call->code, "ota_manifest_unconfigured") << "nothing is sent without an address";
        EXPECT_EQ(driver->sent("sendOtaStart"), 0u);
    }
}

TEST_F(FirmwareTest, Ar99CommandsNeedConnectedAr99Glasses)
{
    // These commands report errors by throwing from the call itself. A call that returns normally
    // is recorded as a failure too.
    const auto expectError = [](const std::function<void()>& call, const std::string& code,
                                const std::string& message) {
        try {
            call();
            ADD_FAILURE() << "expected " << code;
        } catch (const BluetoothSdkError& e) {
            EXPECT_EQ(e.code(), code);
            EXPECT_EQ(e.message(), message);
        }
    };
    expectError([this] { sdk->startAr99OtaFromFile("/tmp/fw.bin"); }, "unsupported_device",
                "This command requires AR99 glasses.");
    expectError([this] { sdk->sendAr99FactoryReset(); }, "unsupported_device", "This command requires AR99 glasses.");
    const auto callsBefore = driver->calls.size();
    sdk->cancelAr99Ota();
    EXPECT_EQ(driver->calls.size(), callsBefore) << "cancelling does nothing with other glasses";

    // The driver is unchanged and still not an AR99 one, yet the error now names the connection:
    // that is checked before the kind of glasses.
    ScriptedDriver::setConnected(false);
    loop.poll();
    expectError([this] { sdk->startAr99OtaFromFile("/tmp/fw.bin"); }, "glasses_not_connected",
                "Cannot start AR99 OTA because glasses are not connected.");
    expectError([this] { sdk->sendAr99FactoryReset(); }, "glasses_not_connected",
                "Cannot factory reset AR99 because glasses are not connected.");
}

// The check against a manifest served on the loopback address.
class FirmwareCheckTest : public FirmwareTest {
protected:
    // Build 41 is the baseline for the checks: a manifest with version code 42 offers an update
    // and one with 41 does not.
    FirmwareCheckTest()
    {
        server.start();
        sdk->setOtaVersionUrl(server.url("/version.json"));
        DeviceStore::shared().set("glasses", "buildNumber", "41");
        loop.poll();
    }
    void serve(const std::string& manifest) { server.on("GET", "/version.json", test::ScriptedResponse::json(200, manifest)); }
    std::shared_ptr<CallOutcome<bool>> check()
    {
        return start<bool>([this] { return sdk->checkForOtaUpdate(asio::use_awaitable); });
    }
    // Lets the manifest download finish and the check go on with it; virtual time stands still.
    void awaitManifest(std::size_t requests = 1)
    {
        // The server keeps its requests for the whole test, so the caller passes the running
        // total, 2 for a second check. Waiting for no active transfer as well makes sure the
        // answer has been received, not just the request sent.
        ASSERT_TRUE(loop.runUntil(
            [&] { return server.requests().size() >= requests && http::HttpClient::shared().activeTransfers() == 0; },
            5000ms));
        loop.poll();
    }

    test::HttpFixture server;
};

TEST_F(FirmwareCheckTest, ManifestDecidesWithoutWaitingWhenItNeedsNoFirmwareVersion)
{
    struct Case {
        const char* manifest;
        bool update;
    };
    // Counts the manifests fetched so far, so the second pass waits for its own request and not
    // for the first one.
    std::size_t served = 0;
    for (auto c : {Case{R"({"versionCode": 42})", true}, Case{R"({"versionCode": 41})", false}}) {
        serve(c.manifest);
        auto call = check();
        awaitManifest(++served);
        ASSERT_TRUE(call->done) << c.manifest << ": no firmware version to wait for";
        ASSERT_TRUE(call->value) << call->message.value_or("");
        EXPECT_EQ(*call->value, c.update) << c.manifest;
    }
    EXPECT_EQ(server.requests().back().path, "/version.json");
}

TEST_F(FirmwareCheckTest, AsksForVersionsFirstWhenTheBuildNumberIsMissing)
{
    // Undoes the build number set by the fixture, which would otherwise let the manifest be
    // fetched straight away.
    DeviceStore::shared().set("glasses", "buildNumber", "");
    loop.poll();
    serve(R"({"versionCode": 42})");
    auto call = check();
    ASSERT_EQ(driver->sent("requestVersionInfo"), 1u);
    EXPECT_TRUE(server.requests().empty()) << "the manifest is read only once the build number is known";
    // The empty package name in the answer does not count as an unofficial client, so the check
    // goes on.
    Bridge::sendTypedMessage("version_info", {{"buildNumber", "41"}, {"packageName", ""}});
    loop.poll();
    awaitManifest();
    ASSERT_TRUE(call->value) << call->message.value_or("");
    EXPECT_TRUE(*call->value) << "build 41 from the answer against 42";
    EXPECT_EQ(DeviceStore::shared().get("glasses", "buildNumber").value_or(json()), json(""))
        << "the fresh versions are not stored";
}

TEST_F(FirmwareCheckTest, WaitsForTheBesVersionTheManifestNeeds)
{
    // The version code equals the installed build, so the result rests on the BES version alone.
    serve(R"({"versionCode": 41, "bes_firmware": {"version": "B2"}})");
    auto call = check();
    awaitManifest();
    loop.advance(300ms);
    EXPECT_FALSE(call->done) << "the BES version has not been reported yet";
    // The version arrives while the check is waiting, and the next 100 ms are enough for the check
    // to notice it.
    DeviceStore::shared().set("glasses", "besFirmwareVersion", "B2");
    loop.advance(100ms);
    loop.poll();
    ASSERT_TRUE(call->value) << call->message.value_or("");
    EXPECT_FALSE(*call->value) << "the reported version is the manifest's";
}

TEST_F(FirmwareCheckTest, BesWaitEndsAtItsDeadlineOrOnDisconnection)
{
    serve(R"({"versionCode": 41, "bes_firmware": {"version": "B2"}})");
    auto silent = check();
    awaitManifest(1);
    // 4.9 s is still inside the wait, and 100 ms more brings it to the 5 s deadline.
    loop.advance(4900ms);
    EXPECT_FALSE(silent->done);
    loop.advance(100ms);
    loop.poll();
    ASSERT_TRUE(silent->value) << "after 5 s the check goes on with the empty version";

    auto dropped = check();
    // The first check already fetched the manifest once, so this one is awaited as the second
    // request.
    awaitManifest(2);
    loop.advance(200ms);
    // The connection is lost 200 ms into the wait; the check ends with an error within the next
    // 100 ms instead of using up its 5 s.
    ScriptedDriver::setConnected(false);
    loop.advance(100ms);
    loop.poll();
    EXPECT_EQ(dropped->code, "glasses_not_connected");
    EXPECT_EQ(dropped->message, "Cannot check OTA update because glasses disconnected.");
}

TEST_F(FirmwareCheckTest, WithoutAnUpdateAnOfferedMtkDowngradeCounts)
{
    struct Restore {
        ~Restore() { CloudSettings::reset(); }
    } restore;
    auto settings = CloudSettings::current();
    // The downgrade records come from the same local server, under their own path.
    settings.mtkDowngradeRecordBaseUrl = server.url("/fw/");
    CloudSettings::override(settings);
    const std::string current = "20240518";
    const std::string target = "20240517";
    DeviceStore::shared().set("glasses", "mtkFirmwareVersion", current);
    loop.poll();
    // Version code 41 offers no update, and the target firmware 20240517 is older than the current
    // 20240518, which leaves a downgrade as the only possible offer.
    serve(json{{"versionCode", 41}, {"mtk_full_ota", {{"end_firmware", target}}}}.dump());
    // The record is looked up by both versions, current first, here
    // mtk_ota_downgrade_20240518_20240517.json.
    const std::string record = "/fw/mtk_ota_downgrade_" + current + "_" + target + ".json";
    const json good{{"start_firmware", current},
                    {"end_firmware", target},
                    {"url", "https://fw.test/d.zip"},
                    {"sha256", std::string(64, 'a')},
                    {"size", 10}};
    for (bool offered : {true, false}) {
        // The body is the same in both passes; only the status differs. With 200 the check says
        // yes, and with 404 it says no without failing.
        server.on("GET", record, test::ScriptedResponse::json(offered ? 200 : 404, good.dump()));
        auto call = check();
        // Two downloads can follow each other here, the manifest and then the record, so the test
        // waits for the call itself to finish.
        ASSERT_TRUE(loop.runUntil([&] { return call->done; }, 5000ms));
        ASSERT_TRUE(call->value) << call->message.value_or("");
        EXPECT_EQ(*call->value, offered);
    }
    EXPECT_EQ(server.requests().back().path, record);
}

} // namespace
