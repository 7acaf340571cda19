#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include "VideoStop.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKDelegate.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlen::peers {
namespace {

using namespace std::chrono_literals;
using Outcome = std::variant<http::Response, http::HttpError>;

// The kit connected to the simulated camera glasses, whose uploads a test answers by hand.
class LiveVideoUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        glasses = std::make_unique<LiveCameraGlasses>(env.world());
        // On Wi-Fi, as a recording to upload needs them.
        glasses->joinedNetwork().ssid = "Home";
        glasses->httpSend = [this](http::Request request, std::function<void(Outcome)> done) {
            requests.push_back(std::move(request));
            answers.push_back(std::move(done));
        };
        sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        loop.advance(100ms);
        sdk->connect(Device(DeviceModel::vorlenLive, glasses->name(), std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        ASSERT_TRUE(loop.advanceUntil([&] { return sdk->glasses().connected(); }, 60s));
        // The settings the kit writes once the glasses are ready go out one after another before a command does.
        loop.advance(5s);
    }
    void TearDown() override
    {
        sdk->invalidate();
        loop.advance(20min); // every waiting call ends by its time-out
        sdk.reset();
        glasses.reset();
        loop.advance(1s);
    }

    // The kit's start of a recording under `id`, answered by the glasses.
    std::shared_ptr<StopOutcome> start(std::string id)
    {
        auto out = std::make_shared<StopOutcome>();
        boost::asio::co_spawn(loop.io(), runStart(sdk, out, std::move(id)), boost::asio::detached);
        loop.advance(500ms);
        return out;
    }
    // The stop of "video-7"; the glasses stop only what they record, so it is started first when they record nothing.
    std::shared_ptr<StopOutcome> stop(std::optional<std::string> url, std::optional<std::string> token = {})
    {
        if (!glasses->recording()) {
            const auto started = start("video-7");
            EXPECT_EQ(started->status, "recording_started");
        }
        return stopAsIs(std::move(url), std::move(token));
    }
    std::shared_ptr<StopOutcome> stopAsIs(std::optional<std::string> url, std::optional<std::string> token = {})
    {
        auto out = std::make_shared<StopOutcome>();
        boost::asio::co_spawn(loop.io(), runStop(sdk, out, "video-7", std::move(url), std::move(token)),
                              boost::asio::detached);
        loop.advance(500ms);
        return out;
    }
    // The upload's answer, delivered later on the main loop as the HTTP client delivers it.
    void answer(Outcome outcome)
    {
        ASSERT_EQ(answers.size(), 1u);
        loop.io().post([done = answers.front(), outcome = std::move(outcome)] { done(outcome); });
        loop.advance(500ms);
    }

    testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    std::unique_ptr<LiveCameraGlasses> glasses;
    std::shared_ptr<VorlenBluetoothSDK> sdk;
    std::vector<http::Request> requests;
    std::vector<std::function<void(Outcome)>> answers;
};

std::optional<std::string> header(const http::Request& request, const std::string& name)
{
    for (const auto& [key, value] : request.headers)
        if (key == name)
            return value;
    return std::nullopt;
}

// The stop names an upload address: the glasses post the recording there as a multipart form and the kit's stop
// ends once they report the upload.
TEST_F(LiveVideoUpload, TheRecordingIsPostedToTheUploadAddressAndTheStopEndsWithItsReport)
{
    auto out = stop("http://127.0.0.1:8787/upload", "secret-token");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(out->done) << "the stop ended before the upload did";
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "http://127.0.0.1:8787/upload");
    EXPECT_EQ(header(request, "Authorization"), "Bearer secret-token");
    const auto type = header(request, "Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    const auto boundary = type.substr(prefix.size());
    const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"requestId\"\r\n\r\n" +
                             "video-7\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"video\"; filename=\"video-7.mp4\"\r\n" +
                             "Content-Type: video/mp4\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    ASSERT_GT(request.body.size(), head.size() + tail.size());
    EXPECT_EQ(request.body.substr(0, head.size()), head);
    EXPECT_EQ(request.body.substr(request.body.size() - tail.size()), tail);
    // An MP4: its file type box first (major brand, minor version, three compatible brands: 28 bytes).
    EXPECT_EQ(request.body.substr(head.size(), 12), std::string("\0\0\0\x1c"
                                                                "ftypisom",
                                                                12));
    // The glasses' uploader gives up on a server that stops answering.
    EXPECT_EQ(request.timeout, std::chrono::seconds(30));
    EXPECT_TRUE(request.totalTimeout.has_value());
    EXPECT_EQ(request.totalTimeout, std::optional<Clock::duration>(std::chrono::seconds(120)));
    EXPECT_EQ(request.maxBodyBytes, std::optional<std::size_t>(64 * 1024));

    http::Response ok;
    ok.status = 201;
    ok.body = R"({"ok":true,"mediaUrl":"http://127.0.0.1:8787/media/video-7.mp4"})";
    answer(ok);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->status, "recording_stopped");
    EXPECT_FALSE(out->code) << *out->message;
}

struct FailedUpload {
    const char* name;
    Outcome outcome;
    const char* message; // the kit's error for the stop
};

class FailedVideoUpload : public LiveVideoUpload, public ::testing::WithParamInterface<FailedUpload> {};

TEST_P(FailedVideoUpload, AFailedUploadEndsTheStopWithTheReason)
{
    auto out = stop("http://127.0.0.1:8787/upload");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(header(requests[0], "Authorization")) << "no token, no credential";
    answer(GetParam().outcome);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->code, "video_upload_failed");
    EXPECT_EQ(out->message, GetParam().message);
}

// Glasses off Wi-Fi reach no server: nothing is posted, and the stop fails as an upload that cannot connect does.
TEST_F(LiveVideoUpload, OffWiFiNothingIsPostedAndTheStopFailsWithTheReason)
{
    glasses->joinedNetwork().ssid.reset();
    auto out = stop("http://127.0.0.1:8787/upload");
    EXPECT_TRUE(requests.empty()) << "posted off Wi-Fi";
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->code, "video_upload_failed");
    EXPECT_EQ(out->message, "Upload failed: The glasses are not on Wi-Fi");
}

http::Response answered(int status, std::string body)
{
    http::Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedVideoUpload,
    ::testing::Values(
        // A refusal reads as the status's reason phrase and what the server said, in words, never its raw body.
        FailedUpload{"refused", answered(403, R"({"ok":false,"error":"upload_credential_required"})"),
                     "Upload failed with code 403: Forbidden (upload credential required)"},
        FailedUpload{"message", answered(401, "{\"message\":\"Token expired.\\r\\n\\tSign in again.\"}"),
                     "Upload failed with code 401: Unauthorized (Token expired. Sign in again.)"},
        FailedUpload{"nestedMessage", answered(429, R"({"error":{"code":429,"message":"quota_exceeded"}})"),
                     "Upload failed with code 429: Too Many Requests (quota exceeded)"},
        FailedUpload{"page", answered(404, "<html><body><h1>404 Not Found</h1></body></html>"),
                     "Upload failed with code 404: Not Found"},
        FailedUpload{"jsonWithoutWords", answered(400, R"({"ok":false,"error":17})"),
                     "Upload failed with code 400: Bad Request"},
        FailedUpload{"jsonArray", answered(500, R"(["error","disk full"])"),
                     "Upload failed with code 500: Internal Server Error"},
        FailedUpload{"empty", answered(503, ""), "Upload failed with code 503: Service Unavailable"},
        FailedUpload{"notText", answered(500, std::string("\xff\xfe", 2)),
                     "Upload failed with code 500: Internal Server Error"},
        // A code without a phrase of its own is named by its class.
        FailedUpload{"unknownCode", answered(599, "x"), "Upload failed with code 599: Server Error"},
        // A long text is cut before the character that would cross its 512th byte, not inside it.
        FailedUpload{
            "longText",
            answered(502, "{\"error\":\"" + std::string(511, 'a') + "\xc3\xa9" + std::string(100, 'b') + "\"}"),
            "Upload failed with code 502: Bad Gateway ("
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
            "aaaaaa"
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
            "aaaaaa"
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
            "aaaaaa"
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
            "aaaaaa"
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa)"},
        FailedUpload{"timedOut", http::HttpError(http::ErrorKind::timedOut, "Operation timed out"),
                     "Upload failed: Operation timed out"},
        FailedUpload{"noServer", http::HttpError(http::ErrorKind::cannotConnect),
                     "Upload failed: Could not connect to the server."}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that names a long media address: the report is longer than one notification and still arrives.
TEST_F(LiveVideoUpload, AReportLongerThanANotificationStillEndsTheStop)
{
    auto out = stop("http://127.0.0.1:8787/upload");
    ASSERT_EQ(requests.size(), 1u);
    const auto media = "http://127.0.0.1:8787/media/" + std::string(700, 'm') + ".mp4";
    answer(answered(200, nlohmann::json{{"mediaUrl", media}}.dump()));
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->status, "recording_stopped");
    EXPECT_FALSE(out->code) << *out->message;
}

TEST_F(LiveVideoUpload, WithoutAnUploadAddressNothingIsPostedAndTheStopEndsAtOnce)
{
    auto out = stop(std::nullopt);
    EXPECT_TRUE(requests.empty());
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->status, "recording_stopped");
}

// Real glasses name a recording by the request id it was started with: a stop under another id ("video-8" for the
// recording of "video-7") is refused with their word for it, stops and posts nothing, and the recording runs on until
// a stop names its own id.
TEST_F(LiveVideoUpload, AStopUnderAnotherIdThanTheRecordingsIsRefusedAndTheRecordingRunsOn)
{
    auto started = start("video-7");
    ASSERT_TRUE(started->done);
    ASSERT_EQ(glasses->recording(), std::optional<std::string>("video-7"));

    auto other = std::make_shared<StopOutcome>();
    boost::asio::co_spawn(loop.io(), runStop(sdk, other, "video-8", "http://127.0.0.1:8787/upload", std::nullopt),
                          boost::asio::detached);
    loop.advance(500ms);
    ASSERT_TRUE(other->done);
    EXPECT_EQ(other->code, "request_id_mismatch");
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(glasses->recording(), std::optional<std::string>("video-7"));

    auto own = stop(std::nullopt);
    ASSERT_TRUE(own->done);
    EXPECT_EQ(own->status, "recording_stopped");
    EXPECT_EQ(glasses->recording(), std::nullopt);
}

// Glasses that hold nothing under the stop's id, because no recording began, because the one that ended at its
// longest time has been stopped already or because that one had another id, refuse a stop with their word for it
// and a reason in words, and post nothing even when the stop names an upload address.
TEST_F(LiveVideoUpload, AStopWithNothingRecordingIsRefusedInWordsAndPostsNothing)
{
    struct Case {
        const char* name;
        std::function<void()> before;
        std::optional<std::string> url;
    };
    const auto endAtLongestTime = [&](const char* id) {
        ASSERT_EQ(start(id)->status, "recording_started");
        loop.advance(61s); // past the one minute the start asked for
        ASSERT_EQ(glasses->recording(), std::nullopt);
    };
    const Case cases[] = {
        {"neverStarted", [] {}, "http://127.0.0.1:8787/upload"},
        {"neverStartedNoAddress", [] {}, std::nullopt},
        {"endedAtItsLongestTimeAndStoppedAlready",
         [&] {
             endAtLongestTime("video-7");
             ASSERT_EQ(stopAsIs(std::nullopt)->status, "recording_stopped");
         },
         "http://127.0.0.1:8787/upload"},
        {"endedAtItsLongestTimeUnderAnotherId", [&] { endAtLongestTime("video-6"); }, "http://127.0.0.1:8787/upload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.before());
        auto out = stopAsIs(c.url);
        ASSERT_TRUE(out->done);
        EXPECT_FALSE(out->status);
        EXPECT_EQ(out->code, "not_recording");
        EXPECT_EQ(out->message, "The glasses are not recording.");
        EXPECT_TRUE(requests.empty());
    }
}

// What the kit hands its host of the glasses' recording reports.
class RecordingReports : public VorlenBluetoothSDKDelegate {
public:
    void didReceive(VorlenBluetoothSDK&, const BluetoothEvent& event) override
    {
        if (const auto* status = std::get_if<VideoRecordingStatusEvent>(&event.payload()))
            reports.push_back(status->values());
    }
    std::vector<MessageDictionary> reports;
};

// Real glasses end a recording at the longest time its start asked for, by themselves: the phone is told at once
// under the recording's id, and the recording is kept, so that the stop the phone then sends uploads the minute
// recorded and ends as the stop of a running recording does.
TEST_F(LiveVideoUpload, ARecordingEndedAtItsLongestTimeIsReportedAndItsStopUploadsIt)
{
    auto reports = std::make_shared<RecordingReports>();
    sdk->setDelegate(reports);
    ASSERT_EQ(start("video-7")->status, "recording_started");
    reports->reports.clear();
    loop.advance(59s);
    EXPECT_EQ(glasses->recording(), std::optional<std::string>("video-7"));
    EXPECT_TRUE(reports->reports.empty());
    loop.advance(2s);
    EXPECT_EQ(glasses->recording(), std::nullopt);
    EXPECT_EQ(glasses->endedRecording(), std::optional<std::string>("video-7"));
    ASSERT_EQ(reports->reports.size(), 1u);
    const auto& report = reports->reports[0];
    EXPECT_EQ(report.value("requestId", ""), "video-7");
    EXPECT_EQ(report.value("success", false), true);
    EXPECT_EQ(report.value("status", ""), "recording_stopped");
    EXPECT_EQ(report.value("details", ""), "The recording reached its 1-minute limit.");
    const auto data = report.value("data", nlohmann::json::object());
    EXPECT_EQ(data.value("recording", true), false);
    EXPECT_EQ(data.value("duration_ms", 0), 60000);
    EXPECT_TRUE(requests.empty()) << "nothing is uploaded before a stop names an address";

    auto out = stopAsIs("http://127.0.0.1:8787/upload");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, "http://127.0.0.1:8787/upload");
    EXPECT_NE(requests[0].body.find("filename=\"video-7.mp4\""), std::string::npos);
    EXPECT_FALSE(out->done) << "the stop ended before the upload did";
    answer(answered(200, R"({"ok":true})"));
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->status, "recording_stopped");
    EXPECT_FALSE(out->code) << *out->message;
    EXPECT_EQ(glasses->endedRecording(), std::nullopt);
}

// A recording stopped before its longest time is over: the glasses report no end at that time, hold nothing for a
// stop and upload nothing more; a later recording still ends at its own longest time.
TEST_F(LiveVideoUpload, ARecordingStoppedBeforeItsLongestTimeReportsNoEndAtThatTime)
{
    auto reports = std::make_shared<RecordingReports>();
    sdk->setDelegate(reports);
    ASSERT_EQ(start("video-7")->status, "recording_started");
    loop.advance(10s);
    auto out = stopAsIs("http://127.0.0.1:8787/upload");
    ASSERT_EQ(requests.size(), 1u);
    answer(answered(200, R"({"ok":true})"));
    ASSERT_TRUE(out->done);
    ASSERT_EQ(out->status, "recording_stopped");
    reports->reports.clear();
    const auto sentBefore = glasses->peer().sent().size();

    loop.advance(2min);
    EXPECT_TRUE(reports->reports.empty()) << reports->reports.front().dump();
    EXPECT_EQ(glasses->peer().sent().size(), sentBefore) << "the glasses spoke of a recording already stopped";
    EXPECT_EQ(glasses->endedRecording(), std::nullopt);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(stopAsIs("http://127.0.0.1:8787/upload")->code, "not_recording");

    ASSERT_EQ(start("video-8")->status, "recording_started");
    loop.advance(61s);
    EXPECT_EQ(glasses->endedRecording(), std::optional<std::string>("video-8"));
    ASSERT_FALSE(reports->reports.empty());
    EXPECT_EQ(reports->reports.back().value("requestId", ""), "video-8");
    EXPECT_EQ(reports->reports.back().value("details", ""), "The recording reached its 1-minute limit.");
}

// The phone away when the recording reached its longest time hears nothing of it; back, it asks, learns that
// nothing records, and its stop still uploads what was recorded. A new start in place of that stop lets it go.
TEST_F(LiveVideoUpload, ARecordingEndedWhileThePhoneWasAwayIsKeptForItsStop)
{
    ASSERT_EQ(start("video-7")->status, "recording_started");
    const auto sentBefore = glasses->peer().sent().size();
    sdk->disconnect();
    ASSERT_TRUE(loop.advanceUntil([&] { return !glasses->peer().isConnected(); }, 30s));
    loop.advance(70s);
    EXPECT_EQ(glasses->endedRecording(), std::optional<std::string>("video-7"));
    EXPECT_EQ(glasses->peer().sent().size(), sentBefore) << "the glasses spoke to no one";

    sdk->connect(Device(DeviceModel::vorlenLive, glasses->name(), std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(loop.advanceUntil([&] { return sdk->glasses().connected(); }, 60s));
    loop.advance(5s);
    std::optional<MessageDictionary> data;
    boost::asio::co_spawn(
        loop.io(),
        [&]() -> awaitable<void> {
            const auto event = co_await sdk->queryVideoRecordingStatus("q-1", boost::asio::use_awaitable);
            data = event.data();
        },
        boost::asio::detached);
    loop.advance(500ms);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->value("recording", true), false);

    auto out = stopAsIs("http://127.0.0.1:8787/upload");
    ASSERT_EQ(requests.size(), 1u);
    answer(answered(200, R"({"ok":true})"));
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->status, "recording_stopped");

    ASSERT_EQ(start("video-8")->status, "recording_started");
    loop.advance(61s);
    ASSERT_EQ(glasses->endedRecording(), std::optional<std::string>("video-8"));
    ASSERT_EQ(start("video-9")->status, "recording_started");
    EXPECT_EQ(glasses->endedRecording(), std::nullopt);
}

// An upload that ends after the glasses went reports nothing and harms nothing.
TEST_F(LiveVideoUpload, AnUploadEndingAfterTheGlassesWentIsDropped)
{
    auto out = stop("http://127.0.0.1:8787/upload");
    ASSERT_EQ(requests.size(), 1u);
    auto done = answers.front();
    glasses.reset();
    loop.advance(1s);
    done(answered(200, "{}"));
    loop.advance(1s);
    EXPECT_FALSE(out->done && out->status) << "a stop reported done by glasses that are gone";
}

} // namespace
} // namespace vorlen::peers
