#include "SdkRequestFixture.hpp"

#include "internal/ReleaseMetadata.hpp"

#include <boost/asio/use_awaitable.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using FirmwareTest = SdkRequestFixture;

TEST_F(FirmwareTest, StartIsSingleFlightAndResolvedByTheAcknowledgement)
{
    DeviceStore::shared().set("glasses", "buildNumber", "45");
    loop.poll();
    auto first = start<OtaStartAckEvent>(
        [this] { return sdk->startOtaUpdate(std::string("https://ota.example/version.json"), asio::use_awaitable); });
    auto second = start<OtaStartAckEvent>(
        [this] { return sdk->startOtaUpdate(std::string("https://ota.example/version.json"), asio::use_awaitable); });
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
    Bridge::sendTypedMessage("ota_status", {{"status", "FAILED"}, {"error_message", "other"}});
    loop.poll();
    EXPECT_FALSE(call->done);
    Bridge::sendTypedMessage("ota_status", {{"status", "Failed"}, {"error_message", "Battery_Low"}});
    loop.poll();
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
    for (auto c : {Case{"38", true}, Case{"39", false}, Case{"", false}, Case{"abc", false}, Case{"-1", true},
                   Case{"+12", true}, Case{"+-1", false}, Case{" 12", false}}) {
        DeviceStore::shared().set("glasses", "buildNumber", std::string(c.build));
        loop.poll();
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
        loop.advance(15000ms);
        loop.poll();
        EXPECT_EQ(call->message, "OTA start command timed out waiting for glasses response.");
    }
}

TEST_F(FirmwareTest, CheckNeedsConnectedGlassesAndTheOfficialClient)
{
    DeviceStore::shared().set("glasses", "buildNumber", "45");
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
    loop.advance(15000ms);
    loop.poll();
    EXPECT_EQ(missing->code, "missing_glasses_version");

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
    Bridge::sendTypedMessage("ota_status", {{"status", "downloading"}});
    loop.poll();
    EXPECT_TRUE(query->value);
}

} // namespace
