#include "SdkRequestFixture.hpp"

#include "vorlen/platform/Log.hpp"
#include "vorlen/types/RgbLedRequest.hpp"
#include "vorlen/types/VideoRecordingRequest.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vorlen;
using namespace vorlen::testing;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using VideoCall = std::shared_ptr<CallOutcome<VideoRecordingStatusEvent>>;
using LedCall = std::shared_ptr<CallOutcome<RgbLedControlResponseEvent>>;

class Media : public SdkRequestFixture {
protected:
    VideoCall startVideo(const std::string& id)
    {
        VideoRecordingRequest request(id, true, false, 5, 1920, 1080, 30);
        return start<VideoRecordingStatusEvent>(
            [this, request] { return sdk->startVideoRecording(request, asio::use_awaitable); });
    }
    VideoCall stopVideo(const std::string& id, std::optional<std::string> webhook = std::nullopt,
                        std::optional<std::string> token = std::nullopt)
    {
        return start<VideoRecordingStatusEvent>(
            [this, id, webhook, token] { return sdk->stopVideoRecording(id, webhook, token, asio::use_awaitable); });
    }
    VideoCall queryVideo(const std::string& id)
    {
        return start<VideoRecordingStatusEvent>(
            [this, id] { return sdk->queryVideoRecordingStatus(id, asio::use_awaitable); });
    }
    LedCall led(const std::string& id)
    {
        RgbLedRequest request{id, std::nullopt, RgbLedAction::on, RgbLedColor::red, 500, 250, 3};
        return start<RgbLedControlResponseEvent>(
            [this, request] { return sdk->rgbLedControl(request, asio::use_awaitable); });
    }
    void videoStatus(const std::string& id, bool success, const std::string& status, json extra = json::object())
    {
        extra["requestId"] = id;
        extra["success"] = success;
        extra["status"] = status;
        Bridge::sendVideoRecordingStatus(extra);
        loop.poll();
    }
    void upload(const std::string& id, bool success, int mediaType = 2, json extra = json::object())
    {
        extra["requestId"] = id;
        extra["mediaType"] = mediaType;
        Bridge::sendMediaUploadEvent(success ? "media_success" : "media_error", extra);
        loop.poll();
    }
    void ledAnswer(json values)
    {
        Bridge::sendTypedMessage("rgb_led_control_response", values);
        loop.poll();
    }
};

} // namespace

TEST_F(Media, EachVideoCommandCompletesOnlyOnItsOwnStatusAndFailsOnASuccessFalse)
{
    struct Case {
        std::string name;
        std::string expected; // the status that completes it
        std::string label;    // names it in its time-out
        std::function<VideoCall(const std::string&)> call;
    };
    const Case cases[] = {
        {"start", "recording_started", "start video recording", [this](const auto& id) { return startVideo(id); }},
        {"stop", "recording_stopped", "stop video recording", [this](const auto& id) { return stopVideo(id); }},
        {"query", "recording_status", "query video recording status",
         [this](const auto& id) { return queryVideo(id); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ok = c.call(c.name + "-ok");
        videoStatus(c.name + "-ok", true, c.name == "start" ? "recording_stopped" : "recording_started");
        EXPECT_FALSE(ok->done) << "another command's status leaves the call waiting";
        videoStatus(c.name + "-ok", true, c.expected);
        ASSERT_TRUE(ok->value) << ok->message.value_or("");
        EXPECT_EQ(ok->value->status(), c.expected);

        auto refused = c.call(c.name + "-no");
        videoStatus(c.name + "-no", false, c.expected, {{"details", "Storage full."}});
        EXPECT_EQ(refused->code, c.expected);
        EXPECT_EQ(refused->message, "Storage full.");

        auto bare = c.call(c.name + "-bare");
        videoStatus(c.name + "-bare", false, "");
        EXPECT_EQ(bare->code, "video_recording_failed");
        EXPECT_EQ(bare->message, "Video recording command failed.");

        auto silent = c.call(c.name + "-late");
        loop.advance(15s - 1ms);
        EXPECT_FALSE(silent->done);
        loop.advance(1ms);
        EXPECT_EQ(silent->code, "request_timeout");
        EXPECT_EQ(silent->message, c.label + " " + c.name + "-late timed out waiting for glasses response.");
        EXPECT_EQ(Access::videoEntries(*sdk), 0u);
    }
}

TEST_F(Media, VideoCommandsCheckIdentifierAndConnectionBeforeSending)
{
    struct Case {
        std::function<VideoCall()> call;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {[&] { return startVideo(""); }, "missing_request_id", "requestId is required to start video recording."},
        {[&] { return stopVideo(""); }, "missing_request_id", "requestId is required to stop video recording."},
        {[&] { return queryVideo(" \n\u00a0"); }, "missing_request_id", // a no-break space is blank too
         "requestId is required to query video recording status."},
    };
    for (const auto& c : cases) {
        auto outcome = c.call();
        EXPECT_EQ(outcome->code, c.code);
        EXPECT_EQ(outcome->message, c.message);
    }
    EXPECT_TRUE(driver->commands.empty());

    // Start and stop refuse only the empty text: a blank identifier is sent as it is.
    auto blank = startVideo("  ");
    EXPECT_FALSE(blank->done);
    ASSERT_NE(driver->last("startVideoRecording"), nullptr);
    EXPECT_EQ(driver->last("startVideoRecording")->requestId, "  ");
    EXPECT_EQ(driver->last("startVideoRecording")->args["maxRecordingTimeMinutes"], 5);

    ScriptedDriver::setConnected(false);
    auto offline = stopVideo("v-1");
    EXPECT_EQ(offline->code, "glasses_not_connected");
    EXPECT_EQ(offline->message, "Cannot stop video recording because glasses are not connected.");
}

TEST_F(Media, ASecondVideoCommandUnderAWaitingIdentifierIsRefused)
{
    auto first = startVideo("v-1");
    for (auto second : {startVideo("v-1"), stopVideo("v-1"), queryVideo("v-1")}) {
        EXPECT_EQ(second->code, "request_in_flight");
        EXPECT_EQ(second->message, "A video recording command is already waiting for requestId v-1.");
    }
    EXPECT_EQ(driver->commands.size(), 1u);
    videoStatus("v-1", true, "recording_started");
    EXPECT_TRUE(first->value);
}

TEST_F(Media, AStopWithWebhookEndsTheSameWhicheverOfStatusAndUploadComesFirst)
{
    std::vector<std::string> results;
    for (bool uploadFirst : {true, false}) {
        const std::string id = uploadFirst ? "up-first" : "status-first";
        LogCapture log;
        auto call = stopVideo(id, "https://hooks.example/u?sig=SECRET", "token-SECRET");
        EXPECT_EQ(driver->last("stopVideoRecording")->args["authToken"], "token-SECRET");
        if (uploadFirst) {
            upload(id, true);
            EXPECT_FALSE(call->done);
            videoStatus(id, true, "recording_stopped", {{"details", "done"}});
        } else {
            videoStatus(id, true, "recording_stopped", {{"details", "done"}});
            EXPECT_FALSE(call->done) << "the upload is still outstanding";
            upload(id, true);
        }
        ASSERT_TRUE(call->value) << call->message.value_or("");
        results.push_back(call->value->status() + "|" + call->value->details().value_or(""));
        EXPECT_FALSE(log.contains("SECRET"));
    }
    EXPECT_EQ(results[0], "recording_stopped|done");
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(Access::videoEntries(*sdk), 0u);
}

TEST_F(Media, AStopWithWebhookFailsOnAnUploadErrorAndWaitsTenMinutes)
{
    auto failed = stopVideo("v-err", "https://hooks.example/u");
    videoStatus("v-err", true, "recording_stopped");
    upload("v-err", true, 1); // a photo upload does not count
    EXPECT_FALSE(failed->done);
    upload("v-err", false, 2, {{"errorMessage", "HTTP 500"}});
    EXPECT_EQ(failed->code, "video_upload_failed");
    EXPECT_EQ(failed->message, "HTTP 500");

    auto slow = stopVideo("v-slow", "https://hooks.example/u");
    videoStatus("v-slow", true, "recording_stopped");
    loop.advance(600s - 1ms);
    EXPECT_FALSE(slow->done);
    loop.advance(1ms);
    EXPECT_EQ(slow->code, "request_timeout");
    EXPECT_EQ(slow->message, "stop video recording v-slow timed out waiting for glasses response.");

    // A webhook of blanks asks for no upload: the plain 15 s wait, and the blanks still reach the glasses.
    auto blank = stopVideo("v-blank", "   ");
    EXPECT_EQ(driver->last("stopVideoRecording")->args["webhookUrl"], "   ");
    loop.advance(15s);
    EXPECT_EQ(blank->code, "request_timeout");
}

TEST_F(Media, LedResolvesOnSuccessAndRejectsWithTheGlassesCode)
{
    auto ok = led("l-1");
    const auto* sent = driver->last("sendRgbLedControl");
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->args,
              (json{{"action", "on"}, {"color", "red"}, {"onDurationMs", 500}, {"offDurationMs", 250}, {"count", 3}}));
    ledAnswer({{"requestId", "l-1"}, {"state", "success"}});
    EXPECT_TRUE(ok->value);

    struct Case {
        json answer;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {{{"state", "error"}, {"errorCode", "led_busy"}}, "led_busy", "led_busy"},
        {json::object(), "rgb_led_control_failed", "RGB LED command failed."},
    };
    for (const auto& c : cases) {
        auto failed = led("l-2");
        auto answer = c.answer;
        answer["requestId"] = "l-2";
        ledAnswer(answer);
        EXPECT_EQ(failed->code, c.code);
        EXPECT_EQ(failed->message, c.message);
    }

    auto silent = led("l-3");
    loop.advance(15s);
    EXPECT_EQ(silent->code, "request_timeout");
    EXPECT_EQ(silent->message, "RGB LED command l-3 timed out waiting for glasses response.");
    EXPECT_EQ(Access::ledEntries(*sdk), 0u);
}

TEST_F(Media, AReusedLedIdentifierEndsTheEarlierCallAndLeavesTheNewerCallItsReply)
{
    auto first = led("same");
    loop.advance(10s);
    auto second = led("same");
    loop.poll();
    EXPECT_EQ(first->code, "request_replaced");
    EXPECT_EQ(first->message, "RGB LED command same was replaced by a newer request with the same identifier.");
    loop.advance(5s); // when the first call's time-out would have come
    EXPECT_FALSE(second->done);
    EXPECT_EQ(Access::ledEntries(*sdk), 1u);
    ledAnswer({{"requestId", "same"}, {"state", "success"}});
    EXPECT_TRUE(second->value);
    EXPECT_EQ(Access::ledEntries(*sdk), 0u);
}
