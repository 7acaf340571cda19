#include "SdkRequestFixture.hpp"
#include "AwaitedCall.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/types/PhotoRequest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;

namespace {

class Camera : public SdkRequestFixture {
protected:
    static PhotoRequest photoRequest(nlohmann::json params) { return PhotoRequest::fromParams(params); }
    std::shared_ptr<CallOutcome<PhotoResponseEvent>> photo(nlohmann::json params)
    {
        auto request = photoRequest(std::move(params));
        return start<PhotoResponseEvent>([this, request] { return Access::photo(*sdk, request); });
    }
    static void answerPhoto(const std::string& id)
    {
        Bridge::sendPhotoResponse({{"requestId", id}, {"success", true}, {"uploadUrl", "https://uploads.example/p"}});
    }
};

} // namespace

TEST_F(Camera, PhotoResolvesOnTheGlassesSuccessUnderTheTrimmedIdentifier)
{
    driver->answer("requestPhoto", [](const ScriptedCommand& c) { answerPhoto(c.requestId); });
    auto outcome = photo({{"requestId", "  p-1\n"}});
    loop.poll();
    ASSERT_TRUE(outcome->value) << outcome->message.value_or("");
    EXPECT_EQ(outcome->value->requestId(), "p-1");
    EXPECT_EQ(driver->last("requestPhoto")->requestId, "p-1");
    EXPECT_EQ(Access::photoEntries(*sdk), 0u);
}

TEST_F(Camera, PhotoWithoutIdentifierGetsAGeneratedOne)
{
    auto outcome = photo({{"requestId", "   "}});
    ASSERT_NE(driver->last("requestPhoto"), nullptr);
    EXPECT_EQ(driver->last("requestPhoto")->requestId.rfind("photo-", 0), 0u);
    answerPhoto(driver->last("requestPhoto")->requestId);
    loop.poll();
    EXPECT_TRUE(outcome->value);
}

TEST_F(Camera, PhotoErrorsAndTimeOuts)
{
    Bridge::sendPhotoError("nobody", "x", "y"); // nobody waits: nothing changes
    auto failed = photo({{"requestId", "p-err"}});
    Bridge::sendPhotoResponse({{"requestId", "p-err"}, {"success", false}, {"errorMessage", "Lens covered."}});
    loop.poll();
    EXPECT_EQ(failed->code, "photo_request_failed");
    EXPECT_EQ(failed->message, "Lens covered.");
    auto coded = photo({{"requestId", "p-code"}});
    Bridge::sendPhotoError("p-code", "camera_busy", "Camera busy.");
    loop.poll();
    EXPECT_EQ(coded->code, "camera_busy");
    EXPECT_EQ(coded->message, "Camera busy.");

    struct Case {
        bool thumbnail;
        std::chrono::milliseconds wait;
    };
    for (const auto& c : {Case{false, 30000ms}, Case{true, 110000ms}}) {
        SCOPED_TRACE(c.thumbnail ? "thumbnail" : "plain");
        auto outcome = photo({{"requestId", "p-slow"}, {"presend_thumbnail", c.thumbnail}});
        loop.advance(c.wait - 1ms);
        EXPECT_FALSE(outcome->done);
        loop.advance(1ms);
        EXPECT_EQ(outcome->code, "request_timeout");
        EXPECT_EQ(outcome->message, "photo request p-slow timed out waiting for glasses response.");
        EXPECT_EQ(Access::photoEntries(*sdk), 0u);
    }
}

// The reply can reach only one of two calls under one identifier: the earlier one ends at once instead of waiting out
// its time-out, and the newer one keeps its entry and gets the reply.
TEST_F(Camera, AReusedIdentifierEndsTheEarlierCallAtOnceAndDeliversTheNewerOnesReply)
{
    auto first = photo({{"requestId", "same"}});
    loop.advance(10s);
    auto second = photo({{"requestId", "same"}});
    loop.poll();
    EXPECT_EQ(first->code, "request_replaced");
    EXPECT_EQ(first->message, "photo request same was replaced by a newer request with the same identifier.");
    EXPECT_FALSE(second->done);
    EXPECT_EQ(Access::photoEntries(*sdk), 1u);
    answerPhoto("same");
    loop.poll();
    ASSERT_TRUE(second->value);
    EXPECT_EQ(Access::photoEntries(*sdk), 0u);

    auto firstWarmUp = start<CameraStatusEvent>([this] { return Access::warmUp(*sdk, std::string("w-same")); });
    auto secondWarmUp = start<CameraStatusEvent>([this] { return Access::warmUp(*sdk, std::string("w-same")); });
    loop.poll();
    EXPECT_EQ(firstWarmUp->code, "request_replaced");
    EXPECT_EQ(firstWarmUp->message, "camera warm up w-same was replaced by a newer request with the same identifier.");
    Bridge::sendCameraStatus({{"requestId", "w-same"}, {"state", "ready"}});
    loop.poll();
    EXPECT_TRUE(secondWarmUp->value);
    EXPECT_EQ(Access::cameraEntries(*sdk), 0u);
}

TEST_F(Camera, PhotoRequestsNeverLogTheirTokenOrUploadAddress)
{
    LogCapture log;
    auto outcome = photo({{"requestId", "p-log"},
                          {"webhookUrl", "https://user:pass-SECRET@uploads.example/hook"},
                          {"authToken", "token-SECRET"}});
    loop.advance(31s);
    EXPECT_TRUE(outcome->done);
    EXPECT_TRUE(log.contains("VorlenBluetoothSdk.requestPhoto requestId=p-log"));
    EXPECT_FALSE(log.contains("SECRET"));
}

TEST_F(Camera, WarmUpResolvesOnReadyAndFailsOnError)
{
    auto ready = start<CameraStatusEvent>([this] { return Access::warmUp(*sdk, std::string("w-1")); });
    Bridge::sendCameraStatus({{"requestId", "w-1"}, {"state", "warming"}});
    loop.poll();
    EXPECT_FALSE(ready->done);
    Bridge::sendCameraStatus({{"requestId", "w-1"}, {"state", "READY"}});
    loop.poll();
    EXPECT_TRUE(ready->value);

    auto failed = start<CameraStatusEvent>([this] { return Access::warmUp(*sdk, std::nullopt); });
    const auto id = driver->last("warmUpCamera")->requestId;
    EXPECT_EQ(id.rfind("warm-", 0), 0u);
    Bridge::sendCameraStatus({{"requestId", id}, {"state", "error"}});
    loop.poll();
    EXPECT_EQ(failed->code, "camera_warm_up_failed");
    EXPECT_EQ(failed->message, "Camera warm-up failed.");
    EXPECT_EQ(Access::cameraEntries(*sdk), 0u);

    EXPECT_THROW(sdk->stopCameraWarmUp(" \n"), BluetoothSdkError);
    sdk->stopCameraWarmUp(" w-1 ");
    EXPECT_EQ(driver->last("stopCameraWarmUp")->requestId, "w-1");
}

TEST_F(Camera, GalleryStatusIsSingleFlight)
{
    auto first = start<GalleryStatusEvent>([this] { return Access::gallery(*sdk); });
    auto second = start<GalleryStatusEvent>([this] { return Access::gallery(*sdk); });
    EXPECT_EQ(second->code, "request_in_flight");
    EXPECT_EQ(second->message, "A gallery status query is already waiting for a glasses response.");
    loop.advance(15s);
    EXPECT_EQ(first->code, "request_timeout");
    auto third = start<GalleryStatusEvent>([this] { return Access::gallery(*sdk); });
    Bridge::sendTypedMessage("gallery_status", {{"photos", 3}, {"videos", 1}});
    loop.poll();
    ASSERT_TRUE(third->value) << third->message.value_or("");
    EXPECT_EQ(third->value->photos(), 3);
}

TEST_F(Camera, ACancelledPhotoCallRemovesItsEntryAndALateReplyChangesNothing)
{
    AwaitedCall<PhotoResponseEvent> call;
    call.start(Access::photo(*sdk, photoRequest({{"requestId", "p-cancel"}})));
    loop.poll();
    ASSERT_EQ(Access::photoEntries(*sdk), 1u);
    call.cancel();
    loop.poll();
    EXPECT_EQ(call.code, "request_cancelled");
    EXPECT_EQ(call.message, "photo request p-cancel was cancelled.");
    EXPECT_EQ(Access::photoEntries(*sdk), 0u);
    answerPhoto("p-cancel");
    loop.poll();
    EXPECT_FALSE(call.value);
}

TEST_F(Camera, WarmUpTimesOutOrFailsAtOnceWithoutCameraGlasses)
{
    auto silent = start<CameraStatusEvent>([this] { return Access::warmUp(*sdk, std::string("w-2")); });
    loop.advance(15s - 1ms);
    EXPECT_FALSE(silent->done);
    loop.advance(1ms);
    EXPECT_EQ(silent->code, "request_timeout");
    EXPECT_EQ(silent->message, "camera warm up w-2 timed out waiting for glasses response.");

    DeviceManager::shared()->setSgc(nullptr);
    auto refused = start<CameraStatusEvent>([this] { return Access::warmUp(*sdk, std::string("w-3")); });
    EXPECT_EQ(refused->code, "unsupported_device");
    EXPECT_EQ(refused->message, "This command requires Vorlen Live glasses.");
    EXPECT_EQ(Access::cameraEntries(*sdk), 0u);
    EXPECT_THROW(sdk->stopCameraWarmUp("w-3"), BluetoothSdkError);
}

TEST_F(Camera, AReleasedKitStillEndsTheCallsItHasWaiting)
{
    std::vector<std::string> codes;
    auto failure = [&codes](std::exception_ptr error) {
        try {
            if (error)
                std::rethrow_exception(error);
            codes.push_back("ok");
        } catch (const BluetoothSdkError& e) {
            codes.push_back(e.code());
        }
    };
    sdk->requestPhoto(PhotoRequest::fromParams({{"requestId", "p-release"}}),
                      [failure](std::exception_ptr e, PhotoResponseEvent) { failure(e); });
    sdk->setGalleryModeEnabled(true, [failure](std::exception_ptr e, SettingsAckEvent) { failure(e); });
    loop.poll();
    std::weak_ptr<VorlenBluetoothSDK> weak = sdk;
    sdk.reset();
    EXPECT_FALSE(weak.expired()) << "a waiting operation keeps the kit alive";
    loop.advance(15s);
    EXPECT_EQ(codes, std::vector<std::string>{"request_timeout"});
    loop.advance(15s);
    EXPECT_EQ(codes, (std::vector<std::string>{"request_timeout", "request_timeout"}));
    loop.poll();
    EXPECT_TRUE(weak.expired());
}
