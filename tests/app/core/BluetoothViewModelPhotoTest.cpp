#include "CameraFlowFixture.hpp"
#include "support/RawSocketClient.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace vorlen::example {
namespace {

using testing::CameraFlowTest;
using testing::tinyJpeg;
using vorlen::test::HttpFixture;
using vorlen::test::ScriptedResponse;
using namespace std::chrono_literals;

// Sends a photo to the receiver as the glasses would; true once the receiver answered 200.
bool uploadAsGlasses(TestLoop& loop, const std::string& url, std::optional<std::string> requestId,
                     const std::string& jpeg)
{
    std::string body;
    if (requestId)
        body += "--b\r\nContent-Disposition: form-data; name=\"requestId\"\r\n\r\n" + *requestId + "\r\n";
    body += "--b\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"p.jpg\"\r\nContent-Type: "
            "image/jpeg\r\n\r\n" +
            jpeg + "\r\n--b--\r\n";
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "multipart/form-data; boundary=b"}};
    request.body = body;
    std::optional<int> status;
    http::HttpClient::shared().send(std::move(request), [&](std::variant<http::Response, http::HttpError> result) {
        status = std::holds_alternative<http::Response>(result) ? std::get<http::Response>(result).status : -1;
    });
    loop.runUntil([&] { return status.has_value(); });
    loop.poll();
    return status == 200;
}

// ---- the photo request

TEST_F(CameraFlowTest, ThePhotoRequestCarriesTheTuningOfTheExposureMode)
{
    create();
    connect();
    vm->setPhotoAeExposureDivisor(3);
    vm->setPhotoIsoCap(800);
    vm->setPhotoMfnr(true);
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    vm->setPhotoExposureManual(true);
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    ASSERT_EQ(sdk->photoRequests.size(), 2u);

    const auto& automatic = sdk->photoRequests[0];
    EXPECT_EQ(automatic.requestId().rfind("photo-", 0), 0u);
    EXPECT_EQ(automatic.aeExposureDivisor(), 3);
    EXPECT_EQ(automatic.isoCap(), 800);
    EXPECT_FALSE(automatic.exposureTimeNs() || automatic.iso());
    const auto& manual = sdk->photoRequests[1];
    EXPECT_EQ(manual.exposureTimeNs(), static_cast<double>(vm->photoExposureTimeNs.get()));
    EXPECT_EQ(manual.iso(), vm->photoIso.get());
    EXPECT_FALSE(manual.aeExposureDivisor() || manual.isoCap());
    for (const auto& r : sdk->photoRequests) {
        EXPECT_TRUE(r.sound());
        EXPECT_FALSE(r.save());
        EXPECT_EQ(r.mfnr(), true);
        EXPECT_EQ(r.transferMethod(), "auto");
        EXPECT_FALSE(r.presendThumbnail() || r.localFile() || r.authToken());
        EXPECT_EQ(r.webhookUrl().value_or("").rfind("http://127.0.0.1:", 0), 0u);
    }
}

TEST_F(CameraFlowTest, AnAnswerToAnOlderCaptureIsOnlyLogged)
{
    create();
    connect();
    sdk->photoScript.silent = true;
    vm->captureAndUpload();
    loop.poll();
    loop.advance(std::chrono::milliseconds(5));
    vm->captureAndUpload();
    loop.poll();
    ASSERT_EQ(sdk->photoRequests.size(), 2u);
    const auto first = sdk->photoRequests[0].requestId();
    ASSERT_NE(first, sdk->photoRequests[1].requestId());
    sdk->photoScript.value = PhotoResponseEvent::fromValues(
        MessageDictionary{{"requestId", first}, {"success", true}, {"uploadUrl", "u"}, {"timestamp", 1}});
    sdk->photoScript.releaseOldest();
    loop.poll();
    EXPECT_EQ(count("LIVE", "ignoring stale photo " + first), 1);
    EXPECT_EQ(vm->photoPreviewDetails.get(), std::nullopt);
    EXPECT_EQ(vm->cameraStatus.get().rfind("Camera: requested phone upload (", 0), 0u);
}

TEST_F(CameraFlowTest, ErrorAnswersShowTheirCodeElseTheirMessage)
{
    create();
    connect();
    const std::vector<std::pair<MessageDictionary, std::string>> cases{
        {{{"success", false}, {"errorMessage", "lens cap"}, {"timestamp", 7}}, "lens cap"},
        {{{"success", false}, {"errorCode", "busy"}, {"errorMessage", "x"}, {"timestamp", 7}}, "busy"}};
    for (auto [values, shown] : cases) {
        SCOPED_TRACE(shown);
        loop.advance(std::chrono::milliseconds(10));
        // Answered with the identifier the request carried: an earlier test in the process may have moved the
        // virtual wall clock past this one's, so the identifier is not always the bare millisecond.
        sdk->photoScript.silent = true;
        const auto asked = sdk->photoRequests.size();
        vm->captureAndUpload();
        ASSERT_TRUE(loop.runUntil([&] { return sdk->photoRequests.size() == asked + 1; }));
        values["requestId"] = sdk->photoRequests.back().requestId();
        sdk->photoScript.value = PhotoResponseEvent::fromValues(values);
        sdk->photoScript.releaseOldest();
        ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: photo failed (" + shown + ")");
        ASSERT_TRUE(vm->photoPreviewDetails.get());
        EXPECT_EQ(vm->photoPreviewDetails.get()->error, shown);
        EXPECT_EQ(vm->photoPreviewDetails.get()->source, "Phone receiver");
    }
}

// A refused or timed-out request names its reason on the Camera tab, on both paths that ask the glasses.
TEST_F(CameraFlowTest, AFailedRequestShowsTheKitsReasonOnTheCameraTab)
{
    create();
    connect();
    const std::vector<std::pair<PhotoDestination, BluetoothSdkError>> cases{
        {PhotoDestination::thisPhone, BluetoothSdkError("request_timeout", "photo request timed out", std::nullopt)},
        {PhotoDestination::macBookServer,
         BluetoothSdkError("unsupported_device", "This command requires Vorlen Live glasses.", std::nullopt)}};
    vm->setWebhookUrl("http://127.0.0.1:9/upload");
    for (const auto& [destination, error] : cases) {
        SCOPED_TRACE(error.message());
        vm->setPhotoDestination(destination);
        sdk->photoScript.error = error;
        vm->captureAndUpload();
        ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: photo failed (" + error.message() + ")");
        EXPECT_EQ(vm->lastAction.get(), "Failed: Capture & upload - " + error.message());
    }
}

// The kit's phone-side upload puts "BLE photo upload failed: " before the upload's own "Upload failed: ..."; the
// Camera tab says the failure once, and a prefix with other words after it stays.
TEST_F(CameraFlowTest, AFailedPhoneSideUploadSaysUploadFailedOnce)
{
    create();
    connect();
    vm->setWebhookUrl("http://127.0.0.1:9/upload");
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    const std::vector<std::pair<std::string, std::string>> cases{
        {"BLE photo upload failed: Upload failed: Could not connect to the server.",
         "Upload failed: Could not connect to the server."},
        {"BLE photo upload failed: Upload failed: Upload failed with code 500: busy",
         "Upload failed with code 500: busy"},
        {"BLE photo upload failed: Failed to decode image data",
         "BLE photo upload failed: Failed to decode image data"},
        {"Upload failed: Invalid webhook URL", "Upload failed: Invalid webhook URL"},
        {"Glasses: upload failed: upload failed later", "Glasses: upload failed: upload failed later"},
    };
    for (const auto& [message, shown] : cases) {
        SCOPED_TRACE(message);
        sdk->photoScript.error = BluetoothSdkError("PHONE_UPLOAD_FAILED", message, std::nullopt);
        vm->captureAndUpload();
        ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: photo failed (" + shown + ")");
        ASSERT_TRUE(vm->photoPreviewDetails.get());
        EXPECT_EQ(vm->photoPreviewDetails.get()->state, "error");
        EXPECT_EQ(vm->photoPreviewDetails.get()->error, shown);
    }
}

// ---- the media server path

TEST_F(CameraFlowTest, UnusableMediaAddressesAreRefusedBeforeAnyRequest)
{
    create();
    connect();
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    struct Case {
        std::string url, message;
    };
    const std::vector<Case> cases{
        {"   ", "Enter the cloud server media upload URL."},
        {defaultWebhookUrl(), "Replace <computer-ip> with the cloud server IP."},
        {"ftp://10.0.0.2/upload", "Enter a valid http:// or https:// media upload URL."},
        {"Http:10.0.0.2/upload", "Enter a valid http:// or https:// media upload URL."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        vm->setWebhookUrl(c.url);
        vm->captureAndUpload();
        ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: " + c.message);
        EXPECT_EQ(vm->lastAction.get(), "Failed: Capture & upload - " + c.message);
    }
    EXPECT_TRUE(sdk->photoRequests.empty());

    // Chosen with an unusable address in the field, the destination says what is wrong with it, as a capture would.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        vm->setPhotoDestination(PhotoDestination::thisPhone);
        vm->setWebhookUrl(c.url);
        vm->setPhotoDestination(PhotoDestination::macBookServer);
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: " + c.message);
    }

    // A working address typed after a refusal takes the refusal's line away; the destination chosen again with it
    // asks for nothing more.
    vm->setWebhookUrl("http://10.0.0.2:8787/upload");
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: ready to upload to the media server");
    vm->setPhotoDestination(PhotoDestination::thisPhone);
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: ready to upload to the media server");
    // An unrelated line stays as it is.
    vm->cameraStatus = "Camera: uploaded photo";
    vm->setWebhookUrl("http://10.0.0.3:8787/upload");
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: uploaded photo");
    // A check's outcome speaks of the address it checked: another one typed takes it away, usable or not.
    const struct {
        const char* checked;
        const char* typed;
        const char* shown;
    } checks[] = {
        {"Camera: webhook test failed: This app could not GET http://127.0.0.1:9/", "http://10.0.0.4:8787/upload",
         "Camera: ready to upload to the media server"},
        {"Camera: webhook reachable (10.0.0.4)", "http://10.0.0.5:8787/upload",
         "Camera: ready to upload to the media server"},
        {"Camera: webhook reachable (10.0.0.5)", "ftp://10.0.0.5/upload",
         "Camera: Enter a valid http:// or https:// media upload URL."},
        {"Camera: media server check failed: http://127.0.0.1:8787/ is this app's own photo receiver, not a media "
         "server. Enter the media server's upload URL.",
         "http://127.0.0.1:8790/upload", "Camera: ready to upload to the media server"},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.checked);
        vm->cameraStatus = c.checked;
        vm->cameraVideoStatus = std::string(c.checked);
        vm->setWebhookUrl(c.typed);
        EXPECT_EQ(vm->cameraStatus.get(), c.shown);
        // The video card's line, where the video start's check is told, gives way too.
        EXPECT_NE(vm->cameraVideoStatus.get(), std::optional<std::string>(c.checked));
    }

    // The check asked the server's root, as the wait for a video's upload record does: its outcome holds while the
    // root typed is the same, whatever the path.
    const struct {
        const char* line;
        const char* before;
        const char* typed;
        bool kept;
    } roots[] = {
        {"Camera: webhook test failed: This app could not GET http://127.0.0.1:1/", "http://127.0.0.1:1/upload",
         "http://127.0.0.1:1/upload2", true},
        {"Camera: webhook reachable (10.0.0.4)", "http://10.0.0.4:8787/upload", " http://10.0.0.4:8787/other", true},
        {"Camera: media server check failed: This app could not GET http://127.0.0.1:8799/",
         "http://127.0.0.1:8799/upload", "http://127.0.0.1:8799/v2/upload", true},
        {"Camera: webhook test failed: This app could not GET http://127.0.0.1:1/", "http://127.0.0.1:1/upload",
         "http://127.0.0.1:2/upload", false},
        {"Camera: timed out waiting for local server video upload", "http://127.0.0.1:8799/upload",
         "http://127.0.0.1:8799/upload2", true},
        {"Camera: timed out waiting for local server video upload", "http://127.0.0.1:8799/upload",
         "http://127.0.0.1:8790/upload", false},
    };
    for (const auto& c : roots) {
        SCOPED_TRACE(std::string(c.line) + " then " + c.typed);
        vm->setWebhookUrl(c.before);
        vm->cameraStatus = c.line;
        vm->cameraVideoStatus = std::string(c.line);
        vm->setWebhookUrl(c.typed);
        EXPECT_EQ(vm->cameraStatus.get(), c.kept ? c.line : "Camera: ready to upload to the media server");
        EXPECT_EQ(vm->cameraVideoStatus.get() == std::optional<std::string>(c.line), c.kept);
    }
}

TEST_F(CameraFlowTest, MediaServerPollWaitsFortyFiveSecondsAndLogsSparingly)
{
    HttpFixture server;
    server.start();
    create();
    connect();
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    vm->setWebhookUrl(" " + server.url("/upload") + " ");
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 1; }));
    const auto id = sdk->photoRequests.at(0).requestId();
    EXPECT_EQ(sdk->photoRequests[0].webhookUrl(), server.url("/upload"));
    const auto first = server.requests().at(0);
    EXPECT_EQ(first.path, "/uploads/" + id + ".json");
    EXPECT_EQ(first.target.find("?poll="), first.path.size());
    const auto started = Clock::now();
    for (std::size_t n = 2; n <= 45; ++n)
        ASSERT_TRUE(drive([&] { return server.requestCount() == n; })) << n;
    EXPECT_EQ(count("LIVE", "waiting for upload " + id), 5);
    ASSERT_TRUE(drive([&] { return vm->cameraStatus.get() == "Camera: timed out waiting for local server upload"; }));
    const auto elapsed = Clock::now() - started;
    EXPECT_GE(elapsed, std::chrono::seconds(45));
    EXPECT_LE(elapsed, std::chrono::milliseconds(45100)) << "one second after each of the 45 attempts";
    loop.advance(std::chrono::seconds(5));
    EXPECT_EQ(server.requestCount(), 45u);
    // The identifier is kept: a disconnect still reports the photo as cut off.
    disconnect();
    EXPECT_EQ(vm->cameraStatus.get(), "Disconnected before photo upload completed");
}

TEST_F(CameraFlowTest, MediaServerRecordPublishesThePreviewOnceReady)
{
    HttpFixture server;
    server.start();
    create();
    connect();
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    vm->setWebhookUrl(server.url("/upload"));
    std::string record;
    server.on("GET", "/uploads/", ScriptedResponse::text(404, "")); // placeholder, replaced below
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return !sdk->photoRequests.empty(); }));
    const auto id = sdk->photoRequests[0].requestId();
    const auto path = "/uploads/" + id + ".json";
    server.on("GET", path, ScriptedResponse::text(200, "")); // a 200 that is no record yet
    ASSERT_TRUE(drive([&] { return count("LIVE", "waiting for local photo server") == 1; }));
    // The poll's first look may have gone out before the route above was set (a 404, "waiting for upload"): the
    // looks below are counted from here.
    const auto seen = server.requestCount();
    // A record far larger than any upload record fails like a lost connection.
    server.on("GET", path, ScriptedResponse{.status = 200, .body = "{", .declaredLength = std::size_t{5} << 20});
    ASSERT_TRUE(drive([&] { return server.requestCount() == seen + 1; }));
    server.on("GET", path, ScriptedResponse::json(200, R"({"photoUrl":"   "})"));
    ASSERT_TRUE(drive([&] { return server.requestCount() == seen + 2; }));
    const auto photoUrl = server.url("/p.jpg");
    server.on("GET", "/p.jpg", ScriptedResponse{.headers = {{"Content-Type", "image/jpeg"}}, .body = tinyJpeg()});
    server.on("GET", path,
              ScriptedResponse::json(200, R"({"photoUrl":")" + photoUrl +
                                              R"(","fileSizeBytes":2048.7,)"
                                              R"("contentType":"image/jpeg","uploadedAt":"noon"})"));
    ASSERT_TRUE(drive([&] { return vm->photoPreviewUrl.get().has_value(); }));
    EXPECT_EQ(vm->photoPreviewUrl.get(), photoUrl);
    ASSERT_TRUE(vm->photoPreviewImage.get());
    EXPECT_EQ(vm->photoPreviewImage.get()->size().width, 4);
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: loaded photo preview");
    const auto details = vm->photoPreviewDetails.get().value();
    EXPECT_EQ(details.state, "preview");
    EXPECT_EQ(details.byteCount, 2048);
    EXPECT_EQ(details.requestId, id);
    EXPECT_EQ(details.uploadedAt, "noon");
    EXPECT_EQ(details.source, "Cloud server");
    EXPECT_EQ(vm->photoPreviewSource.get(), PhotoDestination::macBookServer);
    EXPECT_EQ(count("LIVE", "local photo ready " + photoUrl), 1);
    loop.advance(std::chrono::seconds(5));
    EXPECT_LE(server.requestCount(), seen + 5) << "the record named as pending may be asked once more at most";
    disconnect();
    EXPECT_NE(vm->cameraStatus.get(), "Disconnected before photo upload completed") << "nothing is awaited any more";
}

// Schemes are case-insensitive: an address typed "HTTP://" is taken, and the glasses are sent it, and its record asked,
// with the scheme in lower case, as the card says it.
TEST_F(CameraFlowTest, AMediaServerAddressWithACapitalSchemeIsSentInLowerCase)
{
    HttpFixture server;
    server.start();
    create();
    connect();
    const auto typed = "  HTTP" + server.url("/Upload?Key=A").substr(4) + " ";
    vm->setWebhookUrl(typed);
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: ready to upload to the media server");
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return !sdk->photoRequests.empty(); }));
    EXPECT_EQ(sdk->photoRequests[0].webhookUrl(), server.url("/Upload?Key=A"));
    const auto path = "/uploads/" + sdk->photoRequests[0].requestId() + ".json";
    ASSERT_TRUE(drive([&] { return server.requestCount() > 0; }));
    EXPECT_EQ(server.requests().at(0).path, path);
    EXPECT_EQ(vm->webhookUrl.get(), typed) << "the field keeps what was typed";
}

TEST_F(CameraFlowTest, AnOlderPollWhoseAnswerArrivesAfterANewCaptureChangesNothing)
{
    HttpFixture server;
    server.start();
    create();
    connect();
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    vm->setWebhookUrl(server.url("/upload"));
    // The first record answers late, after the second capture has begun.
    server.on("GET", "/uploads/", ScriptedResponse::text(404, ""));
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return !sdk->photoRequests.empty(); }));
    const auto first = sdk->photoRequests[0].requestId();
    server.on("GET", "/uploads/" + first + ".json",
              ScriptedResponse{.status = 200,
                               .headers = {{"Content-Type", "application/json"}},
                               .body = R"({"photoUrl":"http://127.0.0.1/old.jpg"})",
                               .delay = std::chrono::milliseconds(300)});
    loop.advance(std::chrono::milliseconds(5));
    sdk->photoScript.silent = true;
    vm->captureAndUpload();
    loop.poll();
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 1; }));
    ASSERT_TRUE(loop.runUntil([&] { return http::HttpClient::shared().activeTransfers() == 0; }));
    loop.poll();
    EXPECT_EQ(vm->photoPreviewUrl.get(), std::nullopt);
    EXPECT_EQ(count("LIVE", "local photo ready http://127.0.0.1/old.jpg"), 0);
    disconnect();
    EXPECT_EQ(vm->cameraStatus.get(), "Disconnected before photo upload completed") << "the new capture is awaited";
}

// The media server's upload records on loopback.
class MediaPollTest : public CameraFlowTest {
protected:
    void SetUp() override
    {
        server.start();
        create();
        connect();
        vm->setPhotoDestination(PhotoDestination::macBookServer);
        vm->setWebhookUrl(server.url("/upload"));
    }
    // A capture whose upload record the server answers with `record` from the poll's first look on; the glasses'
    // answer is held until the record is scripted. Gives the request identifier.
    std::string capture(const ScriptedResponse& record)
    {
        const auto captures = sdk->photoRequests.size();
        sdk->photoScript.value.reset();
        sdk->photoScript.silent = true;
        vm->captureAndUpload();
        EXPECT_TRUE(loop.runUntil([&] { return sdk->photoRequests.size() > captures; }));
        const auto id = sdk->photoRequests.back().requestId();
        server.on("GET", "/uploads/" + id + ".json", record);
        sdk->photoScript.silent = false;
        sdk->photoScript.releaseOldest();
        loop.poll();
        return id;
    }
    bool timedOut() const { return vm->cameraStatus.get() == "Camera: timed out waiting for local server upload"; }

    HttpFixture server;
};

// A media server that stalls, trickles or never ends its record: every look has a bound of its own, the poll still
// gives up on time and says so, the records are not kept, and no connection is left open.
TEST_F(MediaPollTest, ThePollEndsOnTimeAgainstServersThatNeverFinish)
{
    using Mode = ScriptedResponse::Mode;
    struct Case {
        const char* name;
        ScriptedResponse record;
    };
    const std::vector<Case> cases{
        {"silent", {.mode = Mode::neverAnswer}},
        {"trickling", {.chunks = std::vector<std::string>(2000, "{"), .pause = 5ms, .chunkedEncoding = true}},
        {"endless", {.mode = Mode::endlessBody}},
        {"closing", {.mode = Mode::closeWithoutAnswer}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto requests = server.requestCount();
        capture(c.record);
        ASSERT_FALSE(timedOut());
        const auto started = Clock::now();
        std::size_t heapGrowth = 0;
        ASSERT_TRUE(driveAgainst(
            server, [&] { return timedOut(); }, 120s, heapGrowth))
            << "heap grew by " << heapGrowth;
        EXPECT_LE(Clock::now() - started, 45500ms) << "45 one-second pauses, the looks inside them";
        EXPECT_LT(heapGrowth, 4u << 20) << "no record is kept whole";
        EXPECT_GE(server.requestCount(), requests + 2);
        EXPECT_TRUE(loop.runUntil([&] { return server.closedConnections() == server.requestCount(); }))
            << "every look's connection is closed";
        EXPECT_EQ(http::HttpClient::shared().activeTransfers(), 0u);
    }
}

// Once the glasses have answered, the poll waits for the media server's record alone: every second the camera line
// and the photo card say what is awaited and how long the poll has left, the same time on both. At its end the
// line is the time-out's and the card no longer shows the photo acknowledged: it says what never came, from which
// address, as one Console line does. A server that answers 200 with something else than an upload record (not JSON,
// or JSON that is no object) is told apart from one that never answers; the log keeps its two "waiting" lines.
TEST_F(MediaPollTest, TheWaitForTheRecordSaysWhatItAwaitsAndItsEndLeavesNoAcknowledgedCard)
{
    struct Case {
        const char* name;
        ScriptedResponse record;
        std::string awaited;
        std::string cardSays; // what the card's wait line says before the time left
        std::string missing;  // "%s" stands for the record's address
        bool loggedAsUnanswered;
    };
    const std::string otherBody = "the media server answers with a body that is not an upload record";
    const std::string otherMissing =
        "the media server answered GET %s with a body that is not an upload record, and gave no record";
    const std::vector<Case> cases{
        {"no record yet", ScriptedResponse::text(404, ""), "the media server's upload record",
         "waiting for the media server's upload record", "GET %s gave no upload record (its last answer: HTTP 404)",
         false},
        {"no answer",
         {.mode = ScriptedResponse::Mode::closeWithoutAnswer},
         "the media server to answer for its upload record",
         "waiting for the media server to answer for its upload record",
         "the media server did not answer GET %s",
         true},
        {"a body that is not JSON", ScriptedResponse::text(200, "ok"), "the media server's upload record", otherBody,
         otherMissing, true},
        {"JSON that is no object", ScriptedResponse::json(200, R"(["photoUrl","http://127.0.0.1/p.jpg"])"),
         "the media server's upload record", otherBody, otherMissing, false},
    };
    // Looks go out a second apart from the glasses' answer; the line counts down a second at a time.
    const std::vector<std::pair<std::int64_t, std::string>> told{{0, "0:45"},  {1, "0:44"},  {9, "0:36"}, {19, "0:26"},
                                                                 {29, "0:16"}, {39, "0:06"}, {44, "0:01"}};
    // "m:ss" out of "... (m:ss left)" or "..., m:ss left".
    const auto leftIn = [](const std::string& text) {
        const auto end = text.rfind(" left");
        return end == std::string::npos || end < 4 ? std::string() : text.substr(end - 4, 4);
    };
    // The card's line from the answer on, a second at a time, down to the last second of the 45.
    const std::vector<std::pair<std::int64_t, std::string>> cardTold{
        {1, "0:44"}, {10, "0:35"}, {30, "0:15"}, {44, "0:01"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto unansweredBefore = count("LIVE", "waiting for local photo server");
        const auto id = capture(c.record);
        const auto record = server.url("/uploads/" + id + ".json");
        const auto answered = Clock::now();
        std::map<std::string, std::int64_t> seen; // each line, and the whole seconds after the answer it first showed
        std::map<std::string, std::int64_t> cardSeen;
        std::set<std::string> lineTimes;
        int disagreements = 0;
        ASSERT_TRUE(drive(
            [&] {
                const auto since = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - answered).count();
                const auto& line = vm->cameraStatus.get();
                seen.emplace(line, since);
                cardSeen.emplace(vm->photoRecordWait.get().value_or(""), since);
                if (line.rfind("Camera: photo delivered; waiting for ", 0) == 0) {
                    lineTimes.insert(leftIn(line));
                    if (leftIn(line) != leftIn(vm->photoRecordWait.get().value_or("")))
                        ADD_FAILURE() << "at " << since << " s: " << line << " / "
                                      << vm->photoRecordWait.get().value_or("") << " (" << ++disagreements << ")";
                }
                return timedOut() || disagreements > 3;
            },
            60s));
        EXPECT_LE(Clock::now() - answered, 45100ms);
        EXPECT_EQ(lineTimes.size(), 45u) << "one line a second, 0:45 down to 0:01";
        for (const auto& [second, left] : told) {
            const auto line = "Camera: photo delivered; waiting for " + c.awaited + " (" + left + " left)";
            ASSERT_TRUE(seen.count(line)) << line;
            EXPECT_EQ(seen.at(line), second) << line;
        }
        for (const auto& [second, left] : cardTold) {
            const auto line = c.cardSays + ", " + left + " left";
            ASSERT_TRUE(cardSeen.count(line)) << line;
            EXPECT_EQ(cardSeen.at(line), second) << line;
        }
        EXPECT_EQ(vm->photoRecordWait.get(), std::nullopt) << "the wait has ended";
        EXPECT_EQ(count("LIVE", "waiting for local photo server") - unansweredBefore, c.loggedAsUnanswered ? 5 : 0);
        EXPECT_EQ(count("LIVE", "waiting for upload " + id), c.loggedAsUnanswered ? 0 : 5);
        auto missing = c.missing;
        missing.replace(missing.find("%s"), 2, record);
        const auto details = vm->photoPreviewDetails.get().value();
        EXPECT_EQ(details.state, "error");
        EXPECT_EQ(details.error, "Timed out waiting for the media server's upload record. The glasses reported the "
                                 "photo delivered to " +
                                     server.url("/upload") + ", but " + missing + " in 45 seconds.");
        EXPECT_EQ(details.requestId, id);
        EXPECT_EQ(details.uploadUrl, server.url("/upload"));
        EXPECT_EQ(details.source, "Cloud server");
        EXPECT_EQ(vm->photoPreviewUrl.get(), std::nullopt);
        EXPECT_EQ(count("LIVE", "photo upload timed out " + id + ": " + missing + " in 45 seconds"), 1);
        // The photo is still the one awaited: a disconnection says it never came.
        disconnect();
        EXPECT_EQ(vm->cameraStatus.get(), "Disconnected before photo upload completed");
        connect();
    }
}

// The wait line is the photo's own: a line another flow gave meanwhile stays, and a record that comes late in the
// wait still shows the photo and moves the card on.
TEST_F(MediaPollTest, TheWaitLineLeavesOtherLinesAloneAndALateRecordStillShowsThePhoto)
{
    const auto id = capture(ScriptedResponse::text(404, ""));
    const std::string waitLine = "Camera: photo delivered; waiting for the media server's upload record (";
    ASSERT_TRUE(drive([&] { return vm->cameraStatus.get() == waitLine + "0:36 left)"; }));
    const std::string other = "Camera: webhook reachable (127.0.0.1)";
    vm->cameraStatus = other;
    ASSERT_TRUE(drive([&] { return count("LIVE", "waiting for upload " + id) == 3; }));
    EXPECT_EQ(vm->cameraStatus.get(), other);
    EXPECT_EQ(vm->photoPreviewDetails.get()->state, "acknowledged");
    server.on("GET", "/p.jpg", ScriptedResponse{.headers = {{"Content-Type", "image/jpeg"}}, .body = tinyJpeg()});
    server.on("GET", "/uploads/" + id + ".json",
              ScriptedResponse::json(200, R"({"photoUrl":")" + server.url("/p.jpg") + "\"}"));
    ASSERT_TRUE(drive([&] { return vm->photoPreviewUrl.get().has_value(); }, 30s));
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: loaded photo preview");
    EXPECT_EQ(vm->photoPreviewDetails.get()->state, "preview");
    loop.advance(30s);
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: loaded photo preview");
    for (const auto& line : texts("LIVE"))
        EXPECT_NE(line.rfind("photo upload timed out", 0), 0u) << line;
}

// The glasses reported the photo delivered: its record is on the media server, not on the glasses, so a Disconnect
// fails nothing. The wait goes on with the time it had, the card still says what it awaits, and the record shows the
// photo or the wait times out as it would have, whether the glasses are away or back. A photo the glasses had not
// reported is still cut by the Disconnect.
TEST_F(MediaPollTest, ADisconnectAfterTheGlassesDeliveredThePhotoLeavesItsRecordAwaitedOnTheServer)
{
    const std::string cut = "Disconnected before photo upload completed";
    struct Case {
        const char* name;
        bool reconnects; // the glasses are back before the wait ends
        bool recordComes;
    };
    const Case cases[] = {
        {"the record comes while the glasses are away", false, true},
        {"the record comes once the glasses are back", true, true},
        {"no record while the glasses are away", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = capture(ScriptedResponse::text(404, ""));
        const auto answered = Clock::now();
        const auto until = [&](Clock::duration since) {
            return drive([&] { return Clock::now() - answered >= since; });
        };
        ASSERT_TRUE(until(5s));
        disconnect();
        EXPECT_NE(vm->cameraStatus.get(), cut);
        ASSERT_TRUE(vm->photoPreviewDetails.get());
        EXPECT_EQ(vm->photoPreviewDetails.get()->state, "acknowledged");
        EXPECT_EQ(vm->photoPreviewDetails.get()->error, std::nullopt);
        EXPECT_EQ(count("LIVE", "photo " + id + " is on the media server: its upload record is still looked for"), 1);
        const auto looks = server.requestCount();
        ASSERT_TRUE(until(10s));
        EXPECT_GE(server.requestCount(), looks + 4) << "the wait stopped looking while the glasses were away";
        // The wait keeps its own bound: ten seconds after the glasses' answer, 35 of its 45 are left.
        EXPECT_EQ(vm->photoRecordWait.get(), "waiting for the media server's upload record, 0:35 left");
        if (c.reconnects) {
            connect();
            ASSERT_TRUE(until(11s));
            EXPECT_EQ(vm->photoRecordWait.get(), "waiting for the media server's upload record, 0:34 left");
        }
        if (!c.recordComes) {
            ASSERT_TRUE(drive([&] { return timedOut(); }, 60s));
            EXPECT_LE(Clock::now() - answered, 45100ms);
            EXPECT_EQ(vm->photoPreviewDetails.get()->state, "error");
            EXPECT_NE(
                vm->photoPreviewDetails.get()->error.value_or("").find("(its last answer: HTTP 404) in 45 seconds"),
                std::string::npos)
                << vm->photoPreviewDetails.get()->error.value_or("");
            connect();
            continue;
        }
        const auto photo = "/p-" + id + ".jpg";
        server.on("GET", photo, ScriptedResponse{.headers = {{"Content-Type", "image/jpeg"}}, .body = tinyJpeg()});
        server.on("GET", "/uploads/" + id + ".json",
                  ScriptedResponse::json(200, R"({"photoUrl":")" + server.url(photo) + "\"}"));
        ASSERT_TRUE(drive([&] { return vm->photoPreviewUrl.get().has_value(); }, 30s));
        EXPECT_EQ(vm->photoPreviewUrl.get(), server.url(photo));
        EXPECT_TRUE(vm->photoPreviewImage.get());
        EXPECT_EQ(vm->photoPreviewDetails.get()->state, "preview");
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: loaded photo preview");
        EXPECT_EQ(vm->photoRecordWait.get(), std::nullopt);
        if (!c.reconnects)
            connect();
    }

    // Glasses that had not reported the photo delivered: the Disconnect cuts it, and the record is not looked for.
    sdk->photoScript.value.reset();
    sdk->photoScript.silent = true;
    vm->captureAndUpload();
    ASSERT_TRUE(
        loop.runUntil([&] { return vm->cameraStatus.get().rfind("Camera: webhook upload requested", 0) == 0; }));
    const auto looks = server.requestCount();
    disconnect();
    EXPECT_EQ(vm->cameraStatus.get(), cut);
    loop.advance(5s);
    EXPECT_EQ(server.requestCount(), looks);
    sdk->photoScript.silent = false;
}

// An upload record that names no photo address ends the capture within the poll's 45 s with that reason, not a green
// wait; the card says at the first such record what it lacks.
TEST_F(MediaPollTest, ARecordWithoutAPhotoAddressEndsThePhotoWithThatReason)
{
    for (const char* record :
         {R"({"requestId":"r","fileSizeBytes":10})", R"({"photoUrl":null})", R"({"photoUrl":"not an address"})"}) {
        SCOPED_TRACE(record);
        const auto looks = server.requestCount();
        const auto id = capture(ScriptedResponse::json(200, record));
        const auto statusUrl = server.url("/uploads/" + id + ".json");
        ASSERT_TRUE(drive([&] { return server.requestCount() > looks; }));
        ASSERT_TRUE(drive([&] { return vm->cameraStatus.get().find("yet") != std::string::npos; }, 2s));
        EXPECT_EQ(vm->cameraStatus.get(), R"(Camera: the upload record names no photo address ("photoUrl") yet)");
        const auto started = Clock::now();
        ASSERT_TRUE(drive(
            [&] { return vm->photoPreviewDetails.get() && vm->photoPreviewDetails.get()->state == "error"; }, 60s));
        EXPECT_LE(Clock::now() - started, 45100ms);
        const std::string reason =
            "the media server's upload record at " + statusUrl + R"( names no photo address ("photoUrl"))";
        EXPECT_EQ(vm->photoPreviewDetails.get()->error, reason);
        EXPECT_EQ(vm->photoPreviewDetails.get()->requestId, id);
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: photo failed (" + reason + ")");
        EXPECT_EQ(vm->photoPreviewUrl.get(), std::nullopt);
        // The request has its verdict: a disconnect no longer reports a photo cut off.
        disconnect();
        EXPECT_NE(vm->cameraStatus.get(), "Disconnected before photo upload completed");
        connect();
    }
}

// The record names the photo's address: the app fetches the photo there, and the card reads ready only with a
// picture that decodes. Anything else ends the capture with why it cannot be shown, on the card and the line alike;
// while the photo loads, the card and the line say so with the time left.
TEST_F(MediaPollTest, APhotoIsReadyOnlyOnceItsPictureDecodesElseTheCardSaysWhy)
{
    const auto jpeg = tinyJpeg();
    struct Case {
        const char* name;
        ScriptedResponse photo;
        std::string why; // empty: shown; "%s" stands for the photo's address
    };
    const std::vector<Case> cases{
        {"a JPEG", {.headers = {{"Content-Type", "image/jpeg"}}, .body = jpeg}, ""},
        {"JSON", ScriptedResponse::json(200, "{}"),
         "the media server answered GET %s with a body that is not a JPEG, PNG or AVIF picture (application/json, "
         "2 bytes)"},
        {"half a JPEG",
         {.headers = {{"Content-Type", "image/jpeg"}}, .body = jpeg.substr(0, 20)},
         "the media server answered GET %s with a body that is not a JPEG, PNG or AVIF picture (image/jpeg, 20 "
         "bytes)"},
        {"not there", ScriptedResponse::text(404, "gone"), "the media server answered GET %s with HTTP 404"},
        {"never sent",
         {.mode = ScriptedResponse::Mode::neverAnswer},
         "the media server did not send the photo at %s within 20 seconds"},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(c.name);
        const auto path = "/photos/" + std::to_string(n) + ".jpg";
        const auto photoUrl = server.url(path);
        server.on("GET", path, c.photo);
        const auto id = capture(ScriptedResponse::json(200, R"({"photoUrl":")" + photoUrl + "\"}"));
        const auto named = Clock::now();
        std::set<std::string> cardSaid;
        std::set<std::string> lineSaid;
        ASSERT_TRUE(drive(
            [&] {
                cardSaid.insert(vm->photoRecordWait.get().value_or(""));
                lineSaid.insert(vm->cameraStatus.get());
                const auto& details = vm->photoPreviewDetails.get();
                return details && (details->state == "preview" || details->state == "error");
            },
            60s));
        EXPECT_LE(Clock::now() - named, 20100ms);
        const auto details = vm->photoPreviewDetails.get().value();
        EXPECT_EQ(details.previewUrl, photoUrl);
        EXPECT_EQ(details.requestId, id);
        EXPECT_EQ(vm->photoRecordWait.get(), std::nullopt);
        if (c.why.empty()) {
            EXPECT_EQ(details.state, "preview");
            EXPECT_EQ(vm->photoPreviewUrl.get(), photoUrl);
            ASSERT_TRUE(vm->photoPreviewImage.get());
            EXPECT_EQ(vm->photoPreviewImage.get()->size().width, 4);
            EXPECT_EQ(vm->photoPreviewImage.get()->size().height, 3);
            EXPECT_EQ(vm->cameraStatus.get(), "Camera: loaded photo preview");
            EXPECT_EQ(count("LIVE", "local photo ready " + photoUrl), 1);
        } else {
            auto why = c.why;
            why.replace(why.find("%s"), 2, photoUrl);
            EXPECT_EQ(details.state, "error");
            EXPECT_EQ(details.error, "The photo could not be shown: " + why + ".");
            EXPECT_EQ(vm->photoPreviewUrl.get(), std::nullopt);
            EXPECT_EQ(vm->photoPreviewImage.get(), std::nullopt);
            EXPECT_EQ(vm->cameraStatus.get(), "Camera: photo could not be shown (" + why + ")");
            EXPECT_EQ(count("LIVE", "photo preview failed " + id + ": " + why), 1);
            EXPECT_EQ(count("LIVE", "local photo ready " + photoUrl), 0);
        }
        if (c.photo.mode == ScriptedResponse::Mode::neverAnswer) {
            EXPECT_TRUE(cardSaid.count("loading the photo from the media server, 0:20 left"));
            EXPECT_TRUE(cardSaid.count("loading the photo from the media server, 0:01 left"));
            EXPECT_TRUE(lineSaid.count("Camera: photo delivered; loading it from the media server (0:20 left)"));
            EXPECT_TRUE(lineSaid.count("Camera: photo delivered; loading it from the media server (0:01 left)"));
        }
        // The capture has its verdict: a disconnection reports no photo cut off.
        disconnect();
        EXPECT_NE(vm->cameraStatus.get(), "Disconnected before photo upload completed");
        connect();
    }
}

// Each newer capture cancels the older poll's look at once, so no request is left trickling behind the card.
TEST_F(MediaPollTest, ANewerCaptureCancelsTheOlderPollsLook)
{
    const ScriptedResponse trickle{
        .chunks = std::vector<std::string>(2000, " "), .pause = 5ms, .chunkedEncoding = true};
    std::size_t heapGrowth = 0;
    for (std::size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const auto closed = server.closedConnections();
        const auto requests = server.requestCount();
        capture(trickle);
        if (n > 1) { // the older look, still trickling, goes within a quarter second of the new capture
            loop.advance(300ms);
            EXPECT_TRUE(loop.runUntil([&] { return server.closedConnections() > closed; }, 2000ms));
        }
        ASSERT_TRUE(driveAgainst(
            server, [&] { return server.requestCount() > requests; }, 1s, heapGrowth));
        loop.advance(1s); // three seconds between captures in all, inside the look's own bound
    }
    EXPECT_EQ(http::HttpClient::shared().activeTransfers(), 1u) << "only the newest capture's look is out";
    EXPECT_TRUE(loop.runUntil([&] { return server.closedConnections() == server.requestCount() - 1; }));
}

// RFC 9110 section 10.2.3: a Retry-After asks the client to wait that long before it asks again; the poll waits so,
// within its own 45 s, and a wait past them ends the poll at its time.
TEST_F(MediaPollTest, ThePollHonoursRetryAfterWithinItsTime)
{
    struct Case {
        const char* retryAfter;
        std::size_t looks; // in the poll's 45 s
    };
    // 45 s of 5 s pauses: looks at 0, 5, ..., 40 s. Shorter than the poll's own pause, or no delay: once a second.
    // A date: past asks for no wait, the "never" date of year 9999 for more than the poll has.
    const std::vector<Case> cases{{"5", 9},
                                  {"0", 45},
                                  {"later", 45},
                                  {"600", 1},
                                  {"Sun, 06 Nov 1994 08:49:37 GMT", 45},
                                  {"Fri, 31 Dec 9999 23:59:59 GMT", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retryAfter);
        const auto requests = server.requestCount();
        capture(ScriptedResponse{.status = 503, .headers = {{"Retry-After", c.retryAfter}}, .body = "busy"});
        const auto started = Clock::now();
        ASSERT_TRUE(drive([&] { return timedOut(); }, 60s));
        EXPECT_LE(Clock::now() - started, 45100ms);
        EXPECT_EQ(server.requestCount() - requests, c.looks);
    }
}

// ---- the phone path

TEST_F(CameraFlowTest, PhoneCaptureStartsTheReceiverOnceAndShowsTheUpload)
{
    create();
    connect();
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    ASSERT_TRUE(vm->phonePhotoServerRunning.get());
    const auto address = vm->phonePhotoUploadUrl.get();
    EXPECT_EQ(address.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(count("HTTP", "phone photo receiver " + address), 1);
    const auto id = sdk->photoRequests.at(0).requestId();
    // The glasses get the receiver's address with this capture's one-time credential.
    const auto given = sdk->photoRequests.at(0).webhookUrl().value_or("");
    ASSERT_EQ(given.rfind(address + "?token=", 0), 0u) << given;
    EXPECT_EQ(given.size(), address.size() + 7 + 32);
    // The log names the address but not the credential.
    EXPECT_EQ(count("TX", "requestPhoto requestId=" + id + " webhookUrl=" + address + "?token=hidden"), 1);
    for (const auto& e : vm->events.get())
        EXPECT_EQ(e.text.find(given.substr(address.size() + 7)), std::string::npos) << e.text;
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: photo delivered to phone receiver");
    // The glasses' answer echoes the address they were given; the card shows it without the credential.
    EXPECT_EQ(vm->photoPreviewDetails.get().value().uploadUrl, address + "?token=hidden");

    // A stranger's upload to the bare address is refused by the receiver and never reaches the preview.
    EXPECT_FALSE(uploadAsGlasses(loop, address, id, tinyJpeg()));
    // Another capture's credential opens only that capture: its own photo is stored and only logged here, and it
    // stores nothing under this capture's identifier or under none.
    const auto otherCapture = address + "?token=" + receiver->issueUploadCredential("photo-1");
    EXPECT_FALSE(uploadAsGlasses(loop, otherCapture, id, tinyJpeg()));
    EXPECT_FALSE(uploadAsGlasses(loop, otherCapture, std::nullopt, tinyJpeg()));
    ASSERT_TRUE(uploadAsGlasses(loop, otherCapture, std::string("photo-1"), tinyJpeg()));
    ASSERT_TRUE(loop.runUntil([&] { return count("LIVE", "ignoring stale phone upload photo-1") == 1; }));
    EXPECT_EQ(vm->photoPreviewUrl.get(), std::nullopt);

    const auto jpeg = tinyJpeg(4, 3);
    ASSERT_TRUE(uploadAsGlasses(loop, given, id, jpeg));
    ASSERT_TRUE(loop.runUntil([&] { return vm->photoPreviewImage.get().has_value(); }));
    // The glasses' success answer came first; it is the request's verdict and stays on the card.
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: photo delivered to phone receiver");
    const auto details = vm->photoPreviewDetails.get().value();
    EXPECT_EQ(details.state, "preview");
    EXPECT_EQ(details.width, 4);
    EXPECT_EQ(details.height, 3);
    EXPECT_EQ(details.byteCount, static_cast<std::int64_t>(jpeg.size()));
    EXPECT_EQ(details.contentType, "image/jpeg");
    EXPECT_EQ(vm->photoPreviewUrl.get().value().rfind("file:///", 0), 0u);
    EXPECT_EQ(count("LIVE", "phone photo ready " + std::to_string(jpeg.size()) + " bytes"), 1);
    EXPECT_EQ(vm->photoPreviewSource.get(), PhotoDestination::thisPhone);

    // The time-out is disarmed, and the next capture reuses the receiver.
    loop.advance(std::chrono::seconds(80));
    EXPECT_EQ(count("TX", "phone photo upload timed out " + id), 0);
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    EXPECT_EQ(vm->phonePhotoUploadUrl.get(), address);
    EXPECT_EQ(count("HTTP", "phone photo receiver " + address), 1) << "the receiver is not started again";
    EXPECT_NE(vm->cameraStatus.get(), "Camera: starting phone upload receiver");

    // A new LAN address, even one that only extends the old digits, restarts the receiver under it.
    lanAddress = "127.0.0.10";
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    EXPECT_EQ(vm->phonePhotoUploadUrl.get().rfind("http://127.0.0.10:", 0), 0u) << vm->phonePhotoUploadUrl.get();
    EXPECT_EQ(sdk->photoRequests.back().webhookUrl().value_or("").rfind(vm->phonePhotoUploadUrl.get() + "?token=", 0),
              0u);
}

// The receiver's upload and the glasses' answer reach the loop from two threads, in either order; the answer is the
// request's verdict, so the card says the same whichever comes last.
TEST_F(CameraFlowTest, ThePhoneCapturesAnswerDecidesTheStatusWhicheverOfItAndTheUploadComesLast)
{
    create();
    connect();
    for (const bool uploadFirst : {true, false}) {
        SCOPED_TRACE(uploadFirst ? "upload, then answer" : "answer, then upload");
        sdk->photoScript.value.reset();
        sdk->photoScript.silent = true;
        const auto asked = sdk->photoRequests.size();
        vm->captureAndUpload();
        ASSERT_TRUE(loop.runUntil([&] { return sdk->photoRequests.size() == asked + 1; }));
        const auto id = sdk->photoRequests.back().requestId();
        const auto url = sdk->photoRequests.back().webhookUrl().value_or("");
        const auto answer = [&] {
            sdk->photoScript.silent = false;
            sdk->photoScript.releaseOldest();
            ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
        };
        const auto upload = [&] {
            ASSERT_TRUE(uploadAsGlasses(loop, url, id, tinyJpeg()));
            ASSERT_TRUE(loop.runUntil([&] { return vm->photoPreviewImage.get().has_value(); }));
        };
        if (uploadFirst) {
            ASSERT_NO_FATAL_FAILURE(upload());
            ASSERT_NO_FATAL_FAILURE(answer());
        } else {
            ASSERT_NO_FATAL_FAILURE(answer());
            ASSERT_NO_FATAL_FAILURE(upload());
        }
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: photo delivered to phone receiver");
        ASSERT_TRUE(vm->photoPreviewDetails.get());
        EXPECT_EQ(vm->photoPreviewDetails.get()->state, "preview");
        EXPECT_EQ(vm->photoPreviewDetails.get()->requestId, id);
        EXPECT_EQ(count("LIVE", "photo response " + id), 1);
    }
}

// Strangers on the Wi-Fi, one request each from forty addresses (each line of its own at the receiver), take no more
// than their share of the event log: the line of the user's photo stays.
TEST_F(CameraFlowTest, StrangersRequestsToThePhoneReceiverKeepToTheirShareOfTheLog)
{
    create();
    connect();
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    const auto address = vm->phonePhotoUploadUrl.get();
    const auto jpeg = tinyJpeg(4, 3);
    ASSERT_TRUE(uploadAsGlasses(loop, sdk->photoRequests.at(0).webhookUrl().value_or(""),
                                sdk->photoRequests.at(0).requestId(), jpeg));
    const std::string ready = "phone photo ready " + std::to_string(jpeg.size()) + " bytes";
    ASSERT_TRUE(loop.runUntil([&] { return count("LIVE", ready) == 1; }));

    const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    for (int i = 2; i < 42; ++i) {
        vorlen::test::RawSocketClient stranger(port, ("127.0.0." + std::to_string(i)).c_str());
        stranger.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        stranger.readUntilClosed();
    }
    // Each line was handed on before its answer was written.
    loop.poll();
    EXPECT_EQ(count("HTTP", "GET /health"), static_cast<int>(EventLog::strangerCapacity));
    EXPECT_EQ(count("LIVE", ready), 1);
    EXPECT_EQ(count("HTTP", "phone photo receiver " + address), 1);
}

TEST_F(CameraFlowTest, PhoneReceiverTriesTheNextPortAndReportsTheLastError)
{
    asio::io_context io;
    asio::ip::tcp::acceptor held(io, {asio::ip::make_address("127.0.0.1"), 0});
    const auto heldPort = held.local_endpoint().port();
    asio::ip::tcp::acceptor second(io, {asio::ip::make_address("127.0.0.1"), 0});
    const auto secondPort = second.local_endpoint().port();

    const auto portLines = [&] {
        std::vector<std::string> out;
        for (const auto& text : texts("HTTP"))
            if (text.rfind("photo receiver port ", 0) == 0)
                out.push_back(text);
        return out;
    };
    receiverPorts = {heldPort, 0};
    create();
    connect();
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    ASSERT_TRUE(vm->phonePhotoServerRunning.get());
    EXPECT_EQ(portLines().size(), 1u);
    EXPECT_EQ(portLines().at(0).rfind("photo receiver port " + std::to_string(heldPort) + " unavailable: ", 0), 0u);
    EXPECT_NE(vm->phonePhotoUploadUrl.get(), "http://127.0.0.1:" + std::to_string(heldPort) + "/upload");

    receiverPorts = {heldPort, secondPort};
    vm.reset();
    create();
    connect();
    const auto asked = sdk->photoRequests.size();
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    EXPECT_FALSE(vm->phonePhotoServerRunning.get());
    EXPECT_EQ(vm->phonePhotoUploadUrl.get(), "Phone receiver failed");
    const auto lines = portLines();
    ASSERT_EQ(lines.size(), 2u);
    const auto prefix = "photo receiver port " + std::to_string(secondPort) + " unavailable: ";
    ASSERT_EQ(lines.front().rfind(prefix, 0), 0u) << lines.front();
    const auto detail = lines.front().substr(prefix.size());
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: phone receiver failed: " + detail);
    EXPECT_EQ(vm->lastAction.get(), "Failed: Capture & upload - Phone photo receiver failed: " + detail);
    EXPECT_EQ(sdk->photoRequests.size(), asked);

    lanAddress.reset();
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: No LAN IP address found. Connect this computer to Wi-Fi or a "
                                      "network reachable by the glasses.");
    EXPECT_EQ(portLines().size(), 2u) << "no port is tried without an address";
}

TEST_F(CameraFlowTest, PhoneUploadTimesOutAfterSeventyFiveSecondsUnlessTheDestinationChanges)
{
    create();
    connect();
    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    const auto id = sdk->photoRequests.at(0).requestId();
    loop.advance(std::chrono::milliseconds(74999));
    EXPECT_EQ(count("TX", "phone photo upload timed out " + id), 0);
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: timed out waiting for phone upload");
    EXPECT_EQ(count("TX", "phone photo upload timed out " + id), 1);
    EXPECT_TRUE(vm->phonePhotoServerRunning.get());
    // A late upload is still taken.
    ASSERT_TRUE(uploadAsGlasses(loop, sdk->photoRequests.at(0).webhookUrl().value_or(""), id, tinyJpeg()));
    ASSERT_TRUE(loop.runUntil([&] { return vm->photoPreviewUrl.get().has_value(); }));

    vm->captureAndUpload();
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    const auto second = sdk->photoRequests.at(1).requestId();
    vm->setPhotoDestination(PhotoDestination::macBookServer);
    EXPECT_FALSE(vm->phonePhotoServerRunning.get());
    EXPECT_EQ(vm->phonePhotoUploadUrl.get(), "Phone receiver not started");
    EXPECT_FALSE(receiver->running());
    loop.advance(std::chrono::seconds(80));
    EXPECT_EQ(count("TX", "phone photo upload timed out " + second), 0);
    disconnect();
    EXPECT_EQ(vm->cameraStatus.get(), "Disconnected before photo upload completed") << "the identifier stays";
}

// A photo the glasses acknowledged that will not come, because the wait for the phone upload ran out or the glasses
// disconnected: the card no longer shows it acknowledged under the line that says so. An upload to the phone that
// comes after all still shows the photo, with no error left on it.
TEST_F(CameraFlowTest, AnAcknowledgedPhotoThatWillNotComeLeavesNoAcknowledgedCard)
{
    HttpFixture server; // answers 404 for every record
    server.start();
    const std::string cut = "Disconnected before photo upload completed";
    struct Case {
        const char* name;
        PhotoDestination destination;
        bool disconnects; // else the phone upload's 75 s run out
    };
    const Case cases[] = {
        {"phone upload not in time", PhotoDestination::thisPhone, false},
        {"disconnected before the phone upload", PhotoDestination::thisPhone, true},
    };
    create();
    vm->setWebhookUrl(server.url("/upload"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect();
        vm->setPhotoDestination(c.destination);
        sdk->photoScript.value.reset(); // the glasses answer this capture, not the last
        vm->captureAndUpload();
        ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
        ASSERT_TRUE(vm->photoPreviewDetails.get());
        ASSERT_EQ(vm->photoPreviewDetails.get()->state, "acknowledged");
        const auto request = sdk->photoRequests.back();
        if (c.disconnects) {
            loop.advance(5s);
            disconnect();
            EXPECT_EQ(vm->cameraStatus.get(), cut);
            EXPECT_EQ(vm->photoPreviewDetails.get().value().error, cut);
        } else {
            loop.advance(75s);
            EXPECT_EQ(vm->cameraStatus.get(), "Camera: timed out waiting for phone upload");
            EXPECT_EQ(vm->photoPreviewDetails.get().value().error,
                      "Timed out waiting for the phone upload: the phone receiver at " + vm->phonePhotoUploadUrl.get() +
                          " got no photo in 75 seconds.");
        }
        EXPECT_EQ(vm->photoPreviewDetails.get()->state, "error");
        EXPECT_EQ(vm->photoPreviewDetails.get()->requestId, request.requestId());
        if (c.destination != PhotoDestination::thisPhone)
            continue;
        ASSERT_TRUE(uploadAsGlasses(loop, request.webhookUrl().value_or(""), request.requestId(), tinyJpeg()));
        ASSERT_TRUE(loop.runUntil([&] { return vm->photoPreviewUrl.get().has_value(); }));
        EXPECT_EQ(vm->photoPreviewDetails.get()->state, "preview");
        EXPECT_EQ(vm->photoPreviewDetails.get()->error, std::nullopt);
    }
}

TEST_F(CameraFlowTest, TestWebhookWithThePhoneDestinationStartsTheReceiver)
{
    create();
    vm->testWebhook();
    ASSERT_TRUE(vm->phonePhotoServerRunning.get());
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: phone receiver ready at " + vm->phonePhotoUploadUrl.get());
    EXPECT_EQ(vm->lastAction.get(), "Requested: Test webhook");
}

// ---- destinations

TEST_F(CameraFlowTest, DestinationSwitchesRememberWhereGlassesStorageReturnsTo)
{
    create();
    struct Step {
        PhotoDestination asked, expected;
        std::string status;
    };
    // The field holds the placeholder address: the media server's line says what to change in it.
    const std::string placeholder = "Camera: Replace <computer-ip> with the cloud server IP.";
    const std::vector<Step> steps{
        {PhotoDestination::thisPhone, PhotoDestination::thisPhone, "Camera: phone receiver will start before capture"},
        {PhotoDestination::macBookServer, PhotoDestination::macBookServer, placeholder},
        {PhotoDestination::glassesStorage, PhotoDestination::glassesStorage, "Camera: preparing glasses hotspot"},
        {PhotoDestination::thisPhone, PhotoDestination::macBookServer, placeholder},
        {PhotoDestination::glassesStorage, PhotoDestination::glassesStorage, "Camera: preparing glasses hotspot"},
        {PhotoDestination::macBookServer, PhotoDestination::macBookServer, placeholder},
        {PhotoDestination::thisPhone, PhotoDestination::thisPhone, "Camera: phone receiver will start before capture"},
    };
    const std::string hotspotLeft = "Camera: the glasses were not connected, so their hotspot was not switched off; "
                                    "once they are back, switch it off on the System tab if it is on";
    // A preview the phone's receiver gave stays, said to be from there, whatever is chosen since.
    vm->photoPreviewUrl = "file:///tmp/p.jpg";
    vm->photoPreviewSource = PhotoDestination::thisPhone;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        vm->cameraStatus = "unchanged";
        vm->setPhotoDestination(steps[i].asked);
        loop.poll();
        EXPECT_EQ(vm->photoDestination.get(), steps[i].expected);
        // No glasses are connected: leaving their storage says instead that their hotspot was not switched off.
        const bool leftGlasses = i > 0 && steps[i - 1].expected == PhotoDestination::glassesStorage;
        EXPECT_EQ(vm->cameraStatus.get(), i == 0 ? "unchanged" : leftGlasses ? hotspotLeft : steps[i].status);
        EXPECT_EQ(vm->photoPreviewUrl.get(), "file:///tmp/p.jpg");
        EXPECT_EQ(vm->photoPreviewSource.get(), PhotoDestination::thisPhone);
    }
    EXPECT_EQ(count("TX", "Disable glasses photo hotspot"), 2);
    EXPECT_EQ(count("TX", "Connect to glasses hotspot"), 0) << "no preparation without glasses";
    EXPECT_TRUE(sdk->hotspotRequests.empty());
    EXPECT_TRUE(connector->leaves.empty());
}

TEST_F(CameraFlowTest, LeavingGlassesStorageLeavesTheHotspotAndTurnsItOff)
{
    create();
    connect(HotspotStatus(HotspotStatus::Enabled{"GL-1234", "pw-5678", "127.0.0.1", 2412}));
    vm->photoDestination = PhotoDestination::glassesStorage;
    sdk->hotspotScript.value = HotspotStatusEvent(HotspotStatus::disabled());
    vm->setPhotoDestination(PhotoDestination::thisPhone);
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: hotspot off");
    EXPECT_EQ(vm->galleryServerReachable.get(), std::nullopt);
    EXPECT_EQ(connector->leaves, std::vector<std::string>{"GL-1234"});
    EXPECT_EQ(sdk->hotspotRequests, std::vector<bool>{false});
    EXPECT_EQ(vm->lastAction.get(), "Requested: Disable glasses photo hotspot");
}

// Glasses away hear nothing of the switch-off, and keep their hotspot across the link: the action says at once that
// nothing was sent, on the Last action row, in the Console and on the photo card where the switch was tapped; the
// gallery server's line claims no hotspot off that nobody knows of.
TEST_F(CameraFlowTest, LeavingGlassesStorageWhileTheGlassesAreAwaySaysTheSwitchOffWasNotSent)
{
    create();
    connect(HotspotStatus(HotspotStatus::Enabled{"GL-1234", "pw-5678", "127.0.0.1", 2412}));
    vm->photoDestination = PhotoDestination::glassesStorage;
    disconnect();
    vm->setPhotoDestination(PhotoDestination::thisPhone);
    ASSERT_TRUE(loop.runUntil([&] { return idle(); }));
    const std::string words = "The glasses are not connected, so their hotspot was not switched off. Once they are "
                              "back, switch it off on the System tab if it is on.";
    EXPECT_EQ(vm->lastAction.get(), "Failed: Disable glasses photo hotspot - " + words);
    EXPECT_EQ(count("TX", "Disable glasses photo hotspot failed: " + words), 1);
    EXPECT_EQ(vm->photoDestination.get(), PhotoDestination::thisPhone) << "the switch's change is kept";
    EXPECT_TRUE(sdk->hotspotRequests.empty());
    const std::string line = "Camera: the glasses were not connected, so their hotspot was not switched off; once "
                             "they are back, switch it off on the System tab if it is on";
    EXPECT_EQ(vm->cameraStatus.get(), line);
    EXPECT_EQ(vm->cameraPhotoStatus.get(), line);
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: connect glasses first");
}

} // namespace
} // namespace vorlen::example
