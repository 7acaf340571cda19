#include "NetworkFixture.hpp"

#include "vorlen/types/VideoRecordingRequest.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

using namespace vorlen;
using namespace vorlen::testing;

namespace {

// The glasses' link refuses the write of a request's command: the call ends with that error, and the request it
// had registered goes with it, so the next call of its kind is sent and waits for its own answer.
class RefusedCommand : public NetworkFixture {
protected:
    using Call = std::function<awaitable<std::monostate>(VorlenBluetoothSDK&)>;

    std::shared_ptr<CallOutcome<std::monostate>> call(const Call& c)
    {
        return start<std::monostate>([this, c] { return c(*sdk); });
    }

    template <typename T> static Call waitFor(std::function<awaitable<T>(VorlenBluetoothSDK&)> c)
    {
        return [c](VorlenBluetoothSDK& sdk) -> awaitable<std::monostate> {
            co_await c(sdk);
            co_return std::monostate{};
        };
    }
};

TEST_F(RefusedCommand, LeavesNoRequestBehind)
{
    // The glasses support correlated forget and saved-networks answers.
    versionInfo({{"sid", "S1"}, {"wifiForgetResultVersion", 1}, {"savedWifiNetworksVersion", 1}});
    struct Case {
        const char* command;
        Call call;
    };
    const std::vector<Case> cases = {
        {"stopStream", waitFor<StreamStatusEvent>([](auto& sdk) { return sdk.stopStream(asio::use_awaitable); })},
        {"requestVersionInfo",
         waitFor<VersionInfoResult>([](auto& sdk) { return sdk.requestVersionInfo(asio::use_awaitable); })},
        {"forgetWifiNetwork",
         waitFor<WifiForgetResult>([](auto& sdk) { return sdk.forgetWifiNetwork("Home", asio::use_awaitable); })},
        {"requestSavedWifiNetworks",
         waitFor<SavedWifiNetworksResult>([](auto& sdk) { return sdk.getSavedWifiNetworks(asio::use_awaitable); })},
        {"startVideoRecording", waitFor<VideoRecordingStatusEvent>([](auto& sdk) {
             return sdk.startVideoRecording(VideoRecordingRequest({.requestId = "video-1"}), asio::use_awaitable);
         })},
        {"requestWifiScan",
         waitFor<std::vector<WifiScanResult>>([](auto& sdk) { return sdk.requestWifiScan(asio::use_awaitable); })},
        {"sendWifiCredentials", waitFor<WifiStatusEvent>([](auto& sdk) {
             return sdk.sendWifiCredentials("Home", "secret", asio::use_awaitable);
         })},
        {"sendHotspotState",
         waitFor<HotspotStatusEvent>([](auto& sdk) { return sdk.setHotspotState(true, asio::use_awaitable); })},
        {"queryGalleryStatus",
         waitFor<GalleryStatusEvent>([](auto& sdk) { return sdk.queryGalleryStatus(asio::use_awaitable); })},
        {"sendOtaQueryStatus",
         waitFor<OtaQueryResult>([](auto& sdk) { return sdk.sendOtaQueryStatus(asio::use_awaitable); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        driver->failures[c.command] =
            std::make_exception_ptr(BluetoothSdkError("write_refused", "The link refused the write.", std::nullopt));
        const auto refused = call(c.call);
        EXPECT_EQ(refused->code, "write_refused");
        EXPECT_EQ(Access::waitingRequests(*sdk), 0u) << "nothing stays registered";
        driver->failures.clear();
        const auto next = call(c.call);
        EXPECT_FALSE(next->done) << next->code.value_or("") << ": " << next->message.value_or("");
        EXPECT_EQ(driver->sent(c.command), 1u);
        loop.advance(std::chrono::minutes(1)); // the next call ends by its time-out
    }
}

// A forget or saved-networks request parked until the glasses say what they support is sent from inside the
// delivery of their version answer. A link that refuses that write ends the parked call with its error at once; the
// answer still reaches everything else that waits for it: the other parked request is sent and a version request
// completes.
TEST_F(RefusedCommand, WhenSentOnTheCapabilitiesItEndsOnlyItsOwnCall)
{
    const Call forget =
        waitFor<WifiForgetResult>([](auto& sdk) { return sdk.forgetWifiNetwork("Home", asio::use_awaitable); });
    const Call saved =
        waitFor<SavedWifiNetworksResult>([](auto& sdk) { return sdk.getSavedWifiNetworks(asio::use_awaitable); });
    const Call version =
        waitFor<VersionInfoResult>([](auto& sdk) { return sdk.requestVersionInfo(asio::use_awaitable); });
    struct Case {
        const char* refused;
        const char* other;
    };
    int session = 0;
    for (const auto& c : {Case{"forgetWifiNetwork", "requestSavedWifiNetworks"},
                          Case{"requestSavedWifiNetworks", "forgetWifiNetwork"}}) {
        SCOPED_TRACE(c.refused);
        // A new session: what the glasses support is unknown again, so both requests park.
        Bridge::sendTypedMessage("wifi_protocol_session_ready", {{"sid", "S" + std::to_string(++session)}});
        loop.poll();
        driver->failures[c.refused] =
            std::make_exception_ptr(BluetoothSdkError("write_refused", "The link refused the write.", std::nullopt));
        const auto otherSent = driver->sent(c.other);
        const auto parkedForget = call(forget);
        const auto parkedSaved = call(saved);
        const auto versionCall = call(version);
        ASSERT_FALSE(parkedForget->done);
        ASSERT_FALSE(parkedSaved->done);
        EXPECT_NO_THROW(Bridge::sendTypedMessage(
            "version_info",
            {{"versionInfoType", "version_info"}, {"wifiForgetResultVersion", 1}, {"savedWifiNetworksVersion", 1}}));
        loop.poll();
        const auto& refused = std::string(c.refused) == "forgetWifiNetwork" ? parkedForget : parkedSaved;
        const auto& other = refused == parkedForget ? parkedSaved : parkedForget;
        EXPECT_EQ(refused->code, "write_refused");
        EXPECT_FALSE(other->done) << other->code.value_or("");
        EXPECT_EQ(driver->sent(c.other), otherSent + 1);
        EXPECT_TRUE(versionCall->done && !versionCall->code) << versionCall->code.value_or("");
        driver->failures.clear();
    }
}

} // namespace
