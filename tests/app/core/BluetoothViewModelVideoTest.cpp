#include "CameraFlowFixture.hpp"
#include <nlohmann/json.hpp>

#include <set>

namespace vorlen::example {
namespace {

using testing::CameraFlowTest;
using vorlen::test::HttpFixture;
using vorlen::test::ScriptedResponse;

WifiStatus glassesWifi()
{
    return WifiStatus(WifiStatus::Connected{"Home", std::string("10.0.0.9")});
}

VideoRecordingStatusEvent videoEvent(MessageDictionary values)
{
    return VideoRecordingStatusEvent(std::move(values));
}

class VideoFlowTest : public CameraFlowTest {
protected:
    HttpFixture media;

    void SetUp() override
    {
        media.on("GET", "/", ScriptedResponse::text(200, "ok"));
        media.start();
    }
    void deliver(MessageDictionary values)
    {
        vm->didReceive(BluetoothEvent(videoEvent(std::move(values))));
        loop.poll();
    }
    void deliverUpload(MessageDictionary values)
    {
        vm->didReceive(BluetoothEvent(MediaUploadEvent(std::move(values))));
        loop.poll();
    }
    void createRecording()
    {
        create();
        connect(HotspotStatus::disabled(), glassesWifi());
        vm->setWebhookUrl(media.url("/upload"));
    }
    // A recording the card's button started and the glasses confirmed; its id.
    std::string startConfirmedRecording()
    {
        createRecording();
        sdk->videoStartScript.value =
            videoEvent({{"requestId", ""}, {"success", true}, {"status", "recording_started"}});
        vm->toggleVideoRecording();
        EXPECT_TRUE(drive([&] { return idle() && vm->videoRecording.get(); })) << "the recording did not start";
        return sdk->videoStarts.empty() ? std::string() : sdk->videoStarts.back().requestId;
    }
    // A recording the glasses started whose upload record the media server has not written; its id.
    std::string startRecordingWithoutARecord()
    {
        createRecording();
        vm->toggleVideoRecording();
        EXPECT_TRUE(drive([&] { return idle(); }));
        const auto id = sdk->videoStarts.back().requestId;
        media.on("GET", "/uploads/" + id + ".json", ScriptedResponse::text(404, ""));
        return id;
    }
};

TEST(VideoStatusWords, NineWordsAreFailuresExactly)
{
    for (const auto* word : {"not_recording", "request_id_mismatch", "service_unavailable", "json_error", "battery_low",
                             "camera_busy", "storage_unavailable", "integrity_failed", "error"})
        EXPECT_TRUE(videoStatusIsFailure(word)) << word;
    for (const auto* word : {"Error", "recording_started", "recording_status", "", "camera_busy "})
        EXPECT_FALSE(videoStatusIsFailure(word)) << word;
}

TEST_F(VideoFlowTest, StatusEventsMoveTheRecordingAsTheirTableSays)
{
    create();
    vm->setWebhookUrl(media.url("/upload"));
    // The stopped report comes while the app shows the recording and asked for no stop: the glasses ended it, and
    // the app asks for its upload at once; that stop stays unanswered here.
    sdk->videoStopScript.silent = true;
    sdk->videoStopScript.value =
        videoEvent({{"requestId", "video-1"}, {"success", true}, {"status", "recording_stopped"}});
    struct Step {
        MessageDictionary event;
        std::string status;
        bool recording;
        std::string state;
    };
    const std::vector<Step> steps{
        {{{"requestId", "video-1"}, {"success", true}, {"status", "recording_started"}},
         "Camera: recording video",
         true,
         "recording"},
        // The same event twice gives the same state.
        {{{"requestId", "video-1"}, {"success", true}, {"status", "recording_started"}},
         "Camera: recording video",
         true,
         "recording"},
        {{{"success", true}, {"status", "recording_status"}, {"data", {{"duration_ms", 1500.9}}}},
         "Camera: video recording status",
         true,
         "recording"},
        {{{"success", true}, {"status", "recording_status"}, {"data", {{"duration_ms", "1500"}}}},
         "Camera: video recording status",
         true,
         "recording"},
        {{{"requestId", "video-1"}, {"success", true}, {"status", "progress"}, {"data", {{"recording", 1}}}},
         "Camera: recording video",
         true,
         "recording"},
        {{{"requestId", "video-1"}, {"success", true}, {"status", "recording_stopped"}},
         "Camera: the glasses ended the recording by themselves; uploading it (video-1)",
         false,
         "uploading"},
        {{{"requestId", "video-1"}, {"success", true}, {"status", "progress"}, {"data", {{"recording", "true"}}}},
         "Camera: video progress",
         false,
         "uploading"},
        {{{"requestId", "video-1"}, {"success", true}, {"status", "camera_busy"}},
         "Camera: video failed (camera_busy)",
         false,
         "error"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        deliver(steps[i].event);
        EXPECT_EQ(vm->cameraStatus.get(), steps[i].status);
        EXPECT_EQ(vm->videoRecording.get(), steps[i].recording);
        const auto details = vm->videoPreviewDetails.get().value();
        EXPECT_EQ(details.state, steps[i].state);
        EXPECT_EQ(details.requestId, "video-1");
        // A duration that cannot be read keeps the one before.
        EXPECT_EQ(details.durationMs, i < 2 ? std::nullopt : std::optional<std::int64_t>(1500));
    }
    EXPECT_EQ(count("LIVE", "video status recording_started"), 2);
    EXPECT_EQ(sdk->videoStops,
              (std::vector<std::pair<std::string, std::optional<std::string>>>{{"video-1", media.url("/upload")}}));

    // A stale event changes nothing; with no video awaited any event is taken, success false included.
    deliver({{"requestId", "video-2"}, {"success", false}, {"status", "recording_status"}});
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: video failed (recording_status)");
    deliver({{"requestId", "video-3"}, {"success", false}, {"status", "recording_started"}});
    EXPECT_TRUE(vm->videoRecording.get());
    deliver({{"requestId", "video-4"}, {"success", true}, {"status", "recording_stopped"}});
    EXPECT_EQ(count("LIVE", "ignoring stale video status video-4"), 1);
    EXPECT_TRUE(vm->videoRecording.get());
}

TEST_F(VideoFlowTest, StartRefusesUnusableAddressesAndUnreachableServers)
{
    create();
    connect();
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return idle(); }));
    EXPECT_EQ(vm->cameraStatus.get(),
              "Camera: Connect the glasses to Wi-Fi from the System tab before you record video.");
    connect(HotspotStatus::disabled(), glassesWifi());
    const std::vector<std::pair<std::string, std::string>> cases{
        {defaultWebhookUrl(), "Replace <computer-ip> with the cloud server IP."},
        {" ", "Enter the cloud server media upload URL."},
        {"ftp://10.0.0.2/upload", "Enter a valid http:// or https:// media upload URL."},
    };
    for (const auto& [url, message] : cases) {
        vm->setWebhookUrl(url);
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle(); }));
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: " + message);
        // The video card, beside the button, reads ERROR with the reason.
        ASSERT_TRUE(vm->videoPreviewDetails.get());
        EXPECT_EQ(vm->videoPreviewDetails.get()->state, "error");
        EXPECT_EQ(vm->videoPreviewDetails.get()->error, message);
    }
    EXPECT_EQ(media.requestCount(), 0u);

    media.on("GET", "/", ScriptedResponse::text(500, "down"));
    vm->setWebhookUrl(media.url("/upload"));
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return idle(); }));
    const auto message = "This app reached " + media.url("/") + ", but the media server returned HTTP 500.";
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: media server check failed: " + message);
    EXPECT_EQ(vm->lastAction.get(), "Failed: Start video recording - Media server check failed: " + message);
    EXPECT_FALSE(vm->videoRecording.get());
    EXPECT_EQ(vm->videoPreviewDetails.get()->state, "error");
    EXPECT_EQ(vm->videoPreviewDetails.get()->requestId, "");
    EXPECT_TRUE(sdk->videoStarts.empty());
}

// The app's own photo receiver answers the check's GET but refuses every upload without its one-time credential:
// a video sent there is certain to be lost, so the start is refused before anything is sent or recorded.
TEST_F(VideoFlowTest, StartRefusesTheAppsOwnPhotoReceiverAsTheMediaServer)
{
    lanAddress = std::string("192.0.2.20");
    create();
    connect(HotspotStatus::disabled(), glassesWifi());
    vm->testWebhook(); // photos go to this phone: this starts the receiver
    ASSERT_TRUE(vm->phonePhotoServerRunning.get());
    const auto receiverUrl = vm->phonePhotoUploadUrl.get();
    const auto port =
        receiverUrl.substr(receiverUrl.rfind(':') + 1, receiverUrl.rfind('/') - receiverUrl.rfind(':') - 1);
    for (const auto& host : {std::string("192.0.2.20"), std::string("127.0.0.1"), std::string("localhost")}) {
        const auto url = "http://" + host + ":" + port + "/upload";
        SCOPED_TRACE(url);
        const auto logged = vm->events.get().size();
        vm->setWebhookUrl(url);
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle(); }));
        const auto message = "http://" + host + ":" + port +
                             "/ is this app's own photo receiver, not a media server. Enter the media server's "
                             "upload URL.";
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: media server check failed: " + message);
        EXPECT_EQ(vm->lastAction.get(), "Failed: Start video recording - Media server check failed: " + message);
        ASSERT_TRUE(vm->videoPreviewDetails.get());
        EXPECT_EQ(vm->videoPreviewDetails.get()->state, "error");
        EXPECT_EQ(vm->videoPreviewDetails.get()->error, message);
        EXPECT_FALSE(vm->videoRecording.get());
        // Nothing reached the receiver: it logs every request that shows no credential.
        for (auto i = logged; i < vm->events.get().size(); ++i)
            EXPECT_NE(vm->events.get()[i].tag, "HTTP") << vm->events.get()[i].text;
    }
    EXPECT_TRUE(sdk->videoStarts.empty());

    // A media server on this machine, on another port, is still checked and used.
    vm->setWebhookUrl(media.url("/upload"));
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return idle(); }));
    EXPECT_EQ(sdk->videoStarts.size(), 1u) << vm->cameraStatus.get();
}

TEST_F(VideoFlowTest, StopWaitsForTheUploadThenPollsWithItsGeneration)
{
    createRecording();
    sdk->videoStartScript.value =
        videoEvent({{"requestId", ""}, {"success", true}, {"status", "recording_started"}, {"timestamp", 1}});
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return idle(); }));
    ASSERT_EQ(sdk->videoStarts.size(), 1u);
    const auto& start = sdk->videoStarts[0];
    const auto id = start.requestId;
    EXPECT_EQ(id.rfind("video-", 0), 0u);
    EXPECT_TRUE(start.save && start.sound);
    EXPECT_EQ(start.maxRecordingTimeMinutes, 1);
    EXPECT_EQ(start.width + start.height + start.fps, 0);
    EXPECT_TRUE(vm->videoRecording.get());
    EXPECT_EQ(vm->videoPreviewUrl.get(), std::nullopt);
    EXPECT_EQ(count("LIVE", "app reached media server for video " + media.url("/")), 1);

    const auto path = "/uploads/" + id + ".json";
    media.on("GET", path, ScriptedResponse::text(404, ""));
    sdk->videoStopScript.silent = true;
    sdk->videoStopScript.value = videoEvent({{"requestId", id}, {"success", true}, {"status", "recording_stopped"}});
    vm->toggleVideoRecording();
    loop.poll();
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: stopping video and uploading (" + id + ")");
    EXPECT_EQ(sdk->videoStops.at(0), std::make_pair(id, std::optional<std::string>(media.url("/upload"))));
    deliverUpload(
        {{"type", "media_success"}, {"requestId", id}, {"mediaType", 2}, {"mediaUrl", "m.mp4"}, {"timestamp", 5}});
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: video uploaded; loading preview");
    loop.advance(std::chrono::seconds(5));
    EXPECT_EQ(media.requestCount(), 1u) << "no poll before the stop answers";

    sdk->videoStopScript.releaseOldest();
    // The stop's answer says "Camera: video stopped; waiting for upload preview" again; once the first look has found
    // no record, the line says what is awaited and the poll's whole bound.
    ASSERT_TRUE(drive([&] { return vm->cameraStatus.get() != "Camera: video stopped; waiting for upload preview"; }));
    EXPECT_EQ(vm->cameraStatus.get(),
              "Camera: video uploaded; waiting for the media server's upload record (3:00 left)");
    EXPECT_EQ(media.requestCount(), 2u);
    media.on("GET", path, ScriptedResponse::json(200, R"({"mediaType":"video","url":"http://127.0.0.1/v.mp4"})"));
    ASSERT_TRUE(drive([&] { return vm->videoPreviewUrl.get().has_value(); }));
    EXPECT_EQ(vm->videoPreviewUrl.get(), "http://127.0.0.1/v.mp4");
    EXPECT_EQ(vm->videoPreviewDetails.get()->mediaUrl, "http://127.0.0.1/v.mp4");
    EXPECT_EQ(vm->videoPreviewDetails.get()->state, "preview");
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: loaded video preview");

    // A success event after the preview keeps it.
    deliverUpload({{"type", "media_success"}, {"requestId", id}, {"mediaType", 2}, {"timestamp", 9}});
    EXPECT_EQ(vm->videoPreviewDetails.get()->state, "preview");
    EXPECT_EQ(vm->videoPreviewDetails.get()->timestamp, 9);
    deliverUpload({{"type", "media_success"}, {"requestId", id}, {"mediaType", 1}});
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: video uploaded; loading preview") << "a photo event changes nothing";
}

// An address typed with a capital scheme is checked, handed to the glasses and shown with the scheme in lower case.
TEST_F(VideoFlowTest, ARecordingToAnAddressWithACapitalSchemeUsesItInLowerCase)
{
    createRecording();
    vm->setWebhookUrl("Http" + media.url("/upload").substr(4));
    vm->testWebhook(true);
    ASSERT_TRUE(drive([&] { return vm->cameraStatus.get() == "Camera: webhook reachable (127.0.0.1)"; }))
        << vm->cameraStatus.get();
    EXPECT_EQ(count("LIVE", "webhook reachable " + media.url("/")), 1);

    sdk->videoStartScript.value =
        videoEvent({{"requestId", ""}, {"success", true}, {"status", "recording_started"}, {"timestamp", 1}});
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return idle(); }));
    ASSERT_EQ(sdk->videoStarts.size(), 1u) << vm->cameraStatus.get();
    EXPECT_EQ(count("LIVE", "app reached media server for video " + media.url("/")), 1);
    EXPECT_EQ(vm->videoPreviewDetails.get()->uploadUrl, media.url("/upload"));
    const auto id = sdk->videoStarts[0].requestId;
    sdk->videoStopScript.value = videoEvent({{"requestId", id}, {"success", true}, {"status", "recording_stopped"}});
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return !sdk->videoStops.empty(); }));
    EXPECT_EQ(sdk->videoStops.at(0), std::make_pair(id, std::optional<std::string>(media.url("/upload"))));
}

// A stop the glasses refuse as nothing recording had nothing to upload, and the Camera line says so; any other
// refusal of the stop is an upload that failed.
TEST_F(VideoFlowTest, AStopThatFindsNothingRecordingSaysSoAndNoUploadFailed)
{
    createRecording();
    const std::vector<std::pair<BluetoothSdkError, std::string>> cases{
        {BluetoothSdkError("not_recording", "The glasses are not recording.", std::nullopt),
         "Camera: video stop found nothing recording; no video to upload"},
        {BluetoothSdkError("video_upload_failed", "Upload failed with code 500: busy", std::nullopt),
         "Camera: video upload failed (Upload failed with code 500: busy)"},
    };
    for (const auto& [error, status] : cases) {
        SCOPED_TRACE(error.code());
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle(); }));
        ASSERT_TRUE(vm->videoRecording.get());
        sdk->videoStopScript.error = error;
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle(); }));
        EXPECT_EQ(vm->cameraStatus.get(), status);
        EXPECT_FALSE(vm->videoRecording.get());
        EXPECT_EQ(vm->videoPreviewDetails.get().value().error, error.message());
        EXPECT_EQ(vm->lastAction.get(), "Failed: Stop & upload video - " + error.message());
    }
}

TEST_F(VideoFlowTest, ADisconnectOrAFailedUploadEndsTheUploadPoll)
{
    const auto id = startRecordingWithoutARecord();
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return media.requestCount() == 2; }));
    disconnect();
    // The glasses had reported the upload: only the record's wait was cut, and that is no failed upload.
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: video uploaded; the app looks for its upload record again once camera "
                                      "glasses are back (2:59 left)");
    EXPECT_EQ(vm->videoPreviewDetails.get()->state, "uploaded");
    EXPECT_EQ(vm->videoPreviewDetails.get()->error, std::nullopt);
    loop.advance(std::chrono::seconds(10));
    EXPECT_EQ(media.requestCount(), 2u);

    connect(HotspotStatus::disabled(), glassesWifi());
    loop.advance(std::chrono::milliseconds(10));
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return idle(); }));
    const auto second = sdk->videoStarts.at(1).requestId;
    deliverUpload({{"type", "media_error"}, {"requestId", "video-old"}, {"mediaType", 2}});
    EXPECT_EQ(count("LIVE", "ignoring stale video upload video-old"), 1);
    deliverUpload({{"type", "media_error"}, {"requestId", second}, {"mediaType", 2}});
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: video upload failed (upload failed)");
    EXPECT_EQ(vm->videoPreviewDetails.get()->error, "upload failed");
    EXPECT_EQ(count("LIVE", "video upload failed "), 1);
    EXPECT_FALSE(vm->videoRecording.get());
    vm->toggleVideoRecording(); // nothing awaited: a new start, not a stop
    ASSERT_TRUE(drive([&] { return idle(); }));
    EXPECT_EQ(sdk->videoStarts.size(), 3u);
}

// A recording the link goes from: an unpair stops it at the glasses first and the card shows it stopped, not uploaded;
// a plain disconnect cannot stop it, the glasses record on, and the card says so and that a connect stops and uploads
// it, with no error; an unpair after that disconnect leaves no connect to offer. None leaves it "recording".
TEST_F(VideoFlowTest, ARecordingLeftByAnUnpairOrADisconnectIsShownEnded)
{
    struct Case {
        const char* name;
        bool unpair;
        std::size_t stops; // sent to the glasses, without an upload address
        std::string state;
        std::optional<std::string> error;
        std::string cameraStatus;
        std::optional<std::string> note; // under the button
        bool awayFirst = false;          // the link went before the Unpair
    };
    const Case cases[] = {
        {"unpair", true, 1, "stopped", std::nullopt, "Camera: video recording stopped before unpair",
         "The Unpair stopped this recording; it was not uploaded."},
        {"disconnect", false, 0, "disconnected", std::nullopt,
         "Camera: disconnected during the recording; the glasses may still be recording",
         "Disconnected during the recording: the glasses may still be recording. Connect them to stop and upload it."},
        // Nothing reaches glasses away: no connect is left to stop them by, only a new pairing.
        {"unpair while away", true, 0, "disconnected", std::nullopt, "Camera: no glasses paired",
         "Unpaired while away during the recording: the glasses may record on up to its 1-minute limit. Pair them "
         "again to stop and upload it.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        createRecording();
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle() && vm->videoRecording.get(); }));
        const auto id = sdk->videoStarts.back().requestId;
        const auto stopsBefore = sdk->videoStops.size();
        if (c.awayFirst)
            disconnect();
        if (c.unpair) {
            vm->unpair();
            ASSERT_TRUE(drive([&] { return idle(); }));
        } else {
            disconnect();
        }
        ASSERT_EQ(sdk->videoStops.size() - stopsBefore, c.stops);
        if (c.stops) {
            EXPECT_EQ(sdk->videoStops.back(), (std::pair<std::string, std::optional<std::string>>(id, std::nullopt)));
        }
        EXPECT_FALSE(vm->videoRecording.get());
        ASSERT_TRUE(vm->videoPreviewDetails.get());
        EXPECT_EQ(vm->videoPreviewDetails.get()->state, c.state);
        EXPECT_EQ(vm->videoPreviewDetails.get()->error, c.error);
        EXPECT_EQ(vm->cameraStatus.get(), c.cameraStatus);
        EXPECT_EQ(vm->videoEndNote.get(), c.note);
    }
}

// The line an unpair's stop left is of the glasses unpaired: glasses paired and connected after it get the line any
// connected glasses get.
TEST_F(VideoFlowTest, TheUnpairsStopLineGivesWayOnceGlassesAreConnectedAgain)
{
    createRecording();
    const auto connectedLine = vm->cameraStatus.get();
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return idle() && vm->videoRecording.get(); }));
    vm->unpair();
    ASSERT_TRUE(drive([&] { return idle(); }));
    disconnect();
    ASSERT_EQ(vm->cameraStatus.get(), "Camera: video recording stopped before unpair");
    connect(HotspotStatus::disabled(), glassesWifi());
    EXPECT_EQ(vm->cameraStatus.get(), connectedLine);
}

// Camera glasses that come back are asked whether they still record. An answer that says so takes the recording
// up again, under the name the app knew it by and with the time the glasses say it ran; one that says they do not
// means they ended it meanwhile and keep it, so its stop goes at once and fetches its upload; any other answer, and
// the same answer as the kit's event, leave the card as the disconnection left it.
TEST_F(VideoFlowTest, GlassesThatComeBackAreAskedWhetherTheyStillRecord)
{
    struct Case {
        const char* name;
        std::optional<MessageDictionary> data; // of the glasses' answer
        std::optional<BluetoothSdkError> error;
        bool recording;
        std::string logged;
        bool fetched = false; // the recording's stop goes at once, with the upload address
    };
    const std::string notRecording = "video recording status: the glasses are not recording";
    const std::string timedOut = "query video recording status q-1 timed out waiting for glasses response.";
    const Case cases[] = {
        {"not recording", MessageDictionary{{"recording", false}}, std::nullopt, false, notRecording, true},
        {"no data", std::nullopt, std::nullopt, false, notRecording},
        {"recording as text", MessageDictionary{{"recording", "true"}}, std::nullopt, false, notRecording},
        {"unanswered", std::nullopt, BluetoothSdkError("request_timeout", timedOut, std::nullopt), false,
         "video recording status not read: " + timedOut},
        {"recording", MessageDictionary{{"recording", true}, {"duration_ms", 12000.7}}, std::nullopt, true, ""},
    };
    createRecording();
    sdk->videoStartScript.value =
        videoEvent({{"requestId", ""}, {"success", true}, {"status", "recording_started"}, {"timestamp", 1}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle() && vm->videoRecording.get(); }));
        const auto id = sdk->videoStarts.back().requestId;
        disconnect();
        const auto lost = vm->videoPreviewDetails.get().value();
        const auto lostStatus = vm->cameraStatus.get();
        MessageDictionary answer{
            {"requestId", "q-1"}, {"success", true}, {"status", "recording_status"}, {"timestamp", 7}};
        if (c.data)
            answer["data"] = *c.data;
        sdk->videoQueryScript.value = videoEvent(answer);
        sdk->videoQueryScript.error = c.error;
        const auto asked = sdk->videoQueries.size();
        const auto stopsBefore = sdk->videoStops.size();
        connect(HotspotStatus::disabled(), glassesWifi());
        ASSERT_TRUE(drive([&] { return sdk->videoQueries.size() == asked + 1; }));
        loop.poll();
        EXPECT_EQ(sdk->videoQueries.back().rfind("video-status-", 0), 0u) << sdk->videoQueries.back();
        if (c.fetched) {
            ASSERT_TRUE(drive([&] { return idle(); }));
            EXPECT_EQ(sdk->videoStops.size(), stopsBefore + 1);
            EXPECT_EQ(sdk->videoStops.back(), std::make_pair(id, std::optional<std::string>(media.url("/upload"))));
            EXPECT_EQ(count("LIVE", "the glasses ended video " + id + " while the phone was away"), 1);
            EXPECT_EQ(vm->videoEndNote.get(), "The glasses ended the recording while the phone was disconnected.");
            const auto now = vm->videoPreviewDetails.get().value();
            EXPECT_EQ(now.requestId, id);
            EXPECT_EQ(now.state, "uploading");
            EXPECT_EQ(now.error, std::nullopt);
            continue;
        }
        EXPECT_EQ(sdk->videoStops.size(), stopsBefore);
        if (!c.recording) {
            answer["requestId"] = sdk->videoQueries.back();
            deliver(answer);
            EXPECT_FALSE(vm->videoRecording.get());
            EXPECT_EQ(vm->cameraStatus.get(), lostStatus);
            const auto now = vm->videoPreviewDetails.get().value();
            EXPECT_EQ(now.state, lost.state);
            EXPECT_EQ(now.error, lost.error);
            EXPECT_EQ(now.requestId, lost.requestId);
            EXPECT_GE(count("LIVE", c.logged), 1);
            continue;
        }
        EXPECT_TRUE(vm->videoRecording.get());
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: the glasses are still recording (" + id + ")");
        EXPECT_EQ(count("LIVE", "the glasses are still recording " + id), 1);
        const auto details = vm->videoPreviewDetails.get().value();
        EXPECT_EQ(details.state, "recording");
        EXPECT_EQ(details.requestId, id);
        EXPECT_EQ(details.error, std::nullopt);
        EXPECT_EQ(details.durationMs, 12000);
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle(); }));
        EXPECT_EQ(sdk->videoStops.back(), std::make_pair(id, std::optional<std::string>(media.url("/upload"))));
    }

    // An answer that comes once the glasses have gone again tells nothing of them.
    sdk->videoQueryScript.silent = true;
    sdk->videoQueryScript.error.reset();
    disconnect();
    connect(HotspotStatus::disabled(), glassesWifi());
    ASSERT_EQ(sdk->videoQueryScript.waiting.size(), 1u);
    disconnect();
    const auto statusBefore = vm->cameraStatus.get();
    sdk->videoQueryScript.releaseOldest();
    loop.poll();
    EXPECT_FALSE(vm->videoRecording.get());
    EXPECT_EQ(vm->cameraStatus.get(), statusBefore);
}

// Glasses that end a recording by themselves report it stopped under its id, unasked: the card leaves "recording"
// at once, says why in words, and the app sends the stop that has the glasses upload what they recorded; the upload
// then goes on as after a tap on Stop. Whether the recording met its one-minute limit comes from the duration the
// glasses report, else from the app's own count.
TEST_F(VideoFlowTest, ARecordingTheGlassesEndedThemselvesIsFetchedAtOnceAndTheCardSaysWhy)
{
    struct Case {
        const char* name;
        std::chrono::seconds ran; // before the glasses' report
        std::optional<std::int64_t> reportedMs;
        std::string said; // the start of the status line and, with a full stop, the card's note
    };
    const Case cases[] = {
        {"reported at its limit", std::chrono::seconds(59), 60000,
         "the glasses ended the recording at its 1-minute limit"},
        {"at its limit by the app's count", std::chrono::seconds(61), std::nullopt,
         "the glasses ended the recording at its 1-minute limit"},
        {"before its limit", std::chrono::seconds(20), 20000, "the glasses ended the recording by themselves"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = startConfirmedRecording();
        ASSERT_TRUE(vm->videoRecording.get());
        loop.advance(c.ran);
        sdk->videoStopScript.silent = true;
        sdk->videoStopScript.value =
            videoEvent({{"requestId", id}, {"success", true}, {"status", "recording_stopped"}});
        MessageDictionary report{{"requestId", id}, {"success", true}, {"status", "recording_stopped"}};
        if (c.reportedMs)
            report["data"] = {{"recording", false}, {"duration_ms", *c.reportedMs}};
        const auto stopsBefore = sdk->videoStops.size();
        deliver(report);

        EXPECT_FALSE(vm->videoRecording.get());
        EXPECT_EQ(vm->activeAction.get(), "Stop & upload video");
        ASSERT_EQ(sdk->videoStops.size(), stopsBefore + 1);
        EXPECT_EQ(sdk->videoStops.back(), std::make_pair(id, std::optional<std::string>(media.url("/upload"))));
        std::string note = c.said + ".";
        note[0] = 'T';
        EXPECT_EQ(vm->videoEndNote.get(), note);
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: " + c.said + "; uploading it (" + id + ")");
        auto details = vm->videoPreviewDetails.get().value();
        EXPECT_EQ(details.state, "uploading");
        EXPECT_EQ(details.error, std::nullopt);

        // The glasses answer the stop and upload; the record the server then writes shows the video.
        const auto path = "/uploads/" + id + ".json";
        media.on("GET", path, ScriptedResponse::json(200, R"({"mediaType":"video","url":"http://127.0.0.1/v.mp4"})"));
        sdk->videoStopScript.silent = false;
        sdk->videoStopScript.value = videoEvent({{"requestId", id},
                                                 {"success", true},
                                                 {"status", "recording_stopped"},
                                                 {"data", {{"recording", false}, {"duration_ms", 60000}}}});
        sdk->videoStopScript.releaseOldest();
        ASSERT_TRUE(drive([&] { return vm->videoPreviewUrl.get().has_value(); }));
        EXPECT_EQ(sdk->videoStops.size(), stopsBefore + 1) << "one stop for one recording";
        EXPECT_EQ(vm->videoPreviewDetails.get()->state, "preview");
        EXPECT_EQ(vm->videoEndNote.get(), note) << "the card still says why the recording ended";
        EXPECT_EQ(vm->lastAction.get(), "Requested: Stop & upload video");

        // The next recording has a note of its own, if any.
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle() && vm->videoRecording.get(); }));
        EXPECT_EQ(vm->videoEndNote.get(), std::nullopt);
        sdk->videoStopScript.value.reset();
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle(); }));
        vm.reset();
        loop.poll();
    }
}

// A stopped report that answers a stop of the app's own (a tap on Stop, an unpair) is that stop's answer: nothing
// more is sent, and the card gets no note. Glasses that no longer hold a recording they ended say so plainly.
TEST_F(VideoFlowTest, OnlyAStoppedReportNobodyAskedForFetchesTheRecording)
{
    struct Case {
        const char* name;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"tapped Stop", [&] { vm->toggleVideoRecording(); }},
        {"unpair", [&] { vm->unpair(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = startConfirmedRecording();
        ASSERT_TRUE(vm->videoRecording.get());
        sdk->videoStopScript.silent = true;
        sdk->videoStopScript.value =
            videoEvent({{"requestId", id}, {"success", true}, {"status", "recording_stopped"}});
        const auto stopsBefore = sdk->videoStops.size();
        c.stop();
        loop.poll();
        ASSERT_EQ(sdk->videoStops.size(), stopsBefore + 1);
        deliver({{"requestId", id}, {"success", true}, {"status", "recording_stopped"}});
        EXPECT_EQ(sdk->videoStops.size(), stopsBefore + 1);
        EXPECT_EQ(vm->videoEndNote.get(), std::nullopt);
        release(sdk->videoStopScript);
        sdk->videoStopScript = Scripted<VideoRecordingStatusEvent>{std::nullopt};
        vm.reset();
        loop.poll();
    }

    const auto id = startConfirmedRecording();
    ASSERT_TRUE(vm->videoRecording.get());
    sdk->videoStopScript.error = BluetoothSdkError("not_recording", "The glasses are not recording.", std::nullopt);
    deliver({{"requestId", id}, {"success", true}, {"status", "recording_stopped"}});
    ASSERT_TRUE(drive([&] { return idle(); }));
    EXPECT_EQ(vm->cameraStatus.get(),
              "Camera: the glasses hold no video of the recording they ended; nothing to upload");
    EXPECT_EQ(vm->videoPreviewDetails.get()->state, "error");
    EXPECT_EQ(vm->videoPreviewDetails.get()->error, "The glasses hold no video of this recording to upload.");
    EXPECT_EQ(vm->videoEndNote.get(), "The glasses ended the recording by themselves.");
}

// The glasses know a recording by the id it was started with and match a stop to it. The app keeps that id in its
// settings, so that after a restart it takes up the recording under it and stops it under it; once the recording
// has ended, a recording found later is one the app knows nothing of.
TEST_F(VideoFlowTest, ARecordingKeepsItsIdAcrossARestartUntilItHasEnded)
{
    const auto restart = [&](std::optional<std::int64_t> recordingMs) {
        MessageDictionary data{{"recording", recordingMs.has_value()}};
        if (recordingMs)
            data["duration_ms"] = *recordingMs;
        sdk->videoQueryScript.value =
            videoEvent({{"requestId", "q"}, {"success", true}, {"status", "recording_status"}, {"data", data}});
        vm.reset();
        loop.poll();
        const auto asked = sdk->videoQueries.size();
        createRecording();
        return drive([&] { return sdk->videoQueries.size() == asked + 1; });
    };
    struct Case {
        const char* name;
        // Ends the recording the app took up again after its restart.
        std::function<void(const std::string& id)> end;
    };
    const Case cases[] = {
        {"stopped from the card",
         [&](const std::string& id) {
             sdk->videoStopScript.value =
                 videoEvent({{"requestId", id}, {"success", true}, {"status", "recording_stopped"}});
             vm->toggleVideoRecording();
             ASSERT_TRUE(drive([&] { return idle(); }));
             EXPECT_EQ(sdk->videoStops.back().first, id);
         }},
        {"ended at the glasses while the app was away",
         [&](const std::string&) { ASSERT_TRUE(restart(std::nullopt)); }},
        {"a failure the glasses report for it",
         [&](const std::string& id) {
             deliver({{"requestId", id}, {"success", false}, {"status", "storage_unavailable"}});
             EXPECT_FALSE(vm->videoRecording.get());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = startConfirmedRecording();
        ASSERT_TRUE(vm->videoRecording.get());

        ASSERT_TRUE(restart(40000));
        EXPECT_TRUE(vm->videoRecording.get());
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: the glasses are still recording (" + id + ")");
        ASSERT_TRUE(vm->videoPreviewDetails.get());
        EXPECT_EQ(vm->videoPreviewDetails.get()->requestId, id);
        // A second restart before it ended still knows it.
        ASSERT_TRUE(restart(45000));
        EXPECT_EQ(vm->videoPreviewDetails.get()->requestId, id);
        ASSERT_NO_FATAL_FAILURE(c.end(id));

        ASSERT_TRUE(restart(1000));
        const auto query = sdk->videoQueries.back();
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: the glasses are still recording (" + query + ")");
        EXPECT_EQ(vm->videoPreviewDetails.get()->requestId, query);
        // The next case starts from glasses that record nothing.
        restart(std::nullopt);
        vm.reset();
        loop.poll();
    }
}

// The card runs the recording's time on from what the glasses last reported, by the app's clock, and takes each
// new report as the truth; the time goes once the recording has ended.
TEST_F(VideoFlowTest, TheRecordingsTimeRunsOnFromWhatTheGlassesReport)
{
    using std::chrono::seconds;
    createRecording();
    EXPECT_EQ(vm->videoRecordingElapsedMs.get(), std::nullopt);
    sdk->videoStartScript.value = videoEvent({{"requestId", ""}, {"success", true}, {"status", "recording_started"}});
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return idle() && vm->videoRecording.get(); }));
    const auto id = sdk->videoStarts.back().requestId;
    const auto elapsed = [&] { return vm->videoRecordingElapsedMs.get().value_or(-1); };
    // The timer ticks four times a second: the shown time is at most a quarter second behind.
    const auto expectNear = [&](std::int64_t ms) {
        EXPECT_LE(elapsed(), ms);
        EXPECT_GE(elapsed(), ms - 250);
    };
    const auto report = [&](std::int64_t ms) {
        deliver({{"requestId", id},
                 {"success", true},
                 {"status", "recording_status"},
                 {"data", {{"recording", true}, {"duration_ms", ms}}}});
    };
    const auto before = elapsed();
    EXPECT_GE(before, 0);
    loop.advance(seconds(3));
    expectNear(before + 3000);

    report(20000);
    EXPECT_EQ(elapsed(), 20000);
    loop.advance(seconds(3));
    expectNear(23000);
    // A report behind the app's count puts it back.
    report(21000);
    EXPECT_EQ(elapsed(), 21000);
    loop.advance(seconds(40));
    expectNear(61000);
    // The start's answer repeated (without a duration) moves nothing.
    deliver({{"requestId", id}, {"success", true}, {"status", "recording_started"}});
    expectNear(61000);

    sdk->videoStopScript.value = videoEvent({{"requestId", id}, {"success", true}, {"status", "recording_stopped"}});
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return idle(); }));
    loop.advance(seconds(1));
    EXPECT_EQ(vm->videoRecordingElapsedMs.get(), std::nullopt);
    const auto stopped = vm->videoPreviewDetails.get().value();
    EXPECT_EQ(stopped.durationMs, 21000) << "the glasses' last figure stays in the details";
}

TEST_F(VideoFlowTest, AVideoPollTimesOutAfterOneHundredEightyAttempts)
{
    createRecording();
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return idle(); }));
    const auto id = sdk->videoStarts.at(0).requestId;
    vm->toggleVideoRecording();
    ASSERT_TRUE(
        drive([&] { return vm->cameraStatus.get() == "Camera: timed out waiting for local server video upload"; },
              std::chrono::seconds(400)));
    EXPECT_EQ(media.requestCount(), 181u) << "the check and 180 record requests";
    EXPECT_EQ(count("LIVE", "waiting for video upload " + id), 19);
    EXPECT_EQ(vm->videoPreviewDetails.get()->error,
              "Timed out waiting for local server upload. The glasses reported the video uploaded to " +
                  media.url("/upload") + ", but GET " + media.url("/uploads/" + id + ".json") +
                  " gave no upload record naming the video's address (its last answer: HTTP 404) in 3 minutes.");
    disconnect();
    EXPECT_NE(vm->cameraStatus.get(), "Disconnected before video upload completed");
}

// The upload reached the server, as the glasses' report says, and only the record never came: the time-out says so,
// A record server that stalls, trickles or never ends: the video poll still gives up within the 3 minutes its card
// names, holds no record whole and leaves no connection open.
TEST_F(VideoFlowTest, AVideoPollEndsInItsThreeMinutesAgainstServersThatNeverFinish)
{
    using Mode = ScriptedResponse::Mode;
    struct Case {
        const char* name;
        ScriptedResponse record;
    };
    const std::vector<Case> cases{
        {"silent", {.mode = Mode::neverAnswer}},
        {"trickling",
         {.chunks = std::vector<std::string>(2000, "{"),
          .pause = std::chrono::milliseconds(5),
          .chunkedEncoding = true}},
        {"endless", {.mode = Mode::endlessBody}},
    };
    createRecording();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle(); }));
        const auto id = sdk->videoStarts.back().requestId;
        media.on("GET", "/uploads/" + id + ".json", c.record);
        const auto closed = media.closedConnections();
        const auto started = Clock::now();
        vm->toggleVideoRecording();
        std::size_t heapGrowth = 0;
        ASSERT_TRUE(driveAgainst(
            media, [&] { return vm->cameraStatus.get() == "Camera: timed out waiting for local server video upload"; },
            std::chrono::seconds(400), heapGrowth, std::chrono::seconds(1)))
            << "heap grew by " << heapGrowth;
        EXPECT_LE(Clock::now() - started, std::chrono::seconds(181));
        EXPECT_LT(heapGrowth, 4u << 20);
        EXPECT_NE(vm->videoPreviewDetails.get()->error.value_or("").find(" in 3 minutes."), std::string::npos);
        const auto path = "/uploads/" + id + ".json";
        const auto all = media.requests();
        const auto looks = static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }));
        EXPECT_GE(looks, 2u);
        // Each look's connection is closed; the reachability check's may stay kept alive.
        EXPECT_TRUE(loop.runUntil([&] { return media.closedConnections() >= closed + looks; }));
        EXPECT_EQ(http::HttpClient::shared().activeTransfers(), 0u);
    }
}

// and tells a record server that never answered from one that answered without the record.
TEST_F(VideoFlowTest, AVideoPollTimeOutSaysTheUploadArrivedAndWhatDidNotCome)
{
    createRecording();
    vm->toggleVideoRecording();
    ASSERT_TRUE(drive([&] { return idle(); }));
    const auto id = sdk->videoStarts.at(0).requestId;
    const auto record = media.url("/uploads/" + id + ".json");
    media.on("GET", "/uploads/" + id + ".json", ScriptedResponse{.mode = ScriptedResponse::Mode::closeWithoutAnswer});
    vm->toggleVideoRecording();
    deliverUpload({{"type", "media_success"}, {"requestId", id}, {"mediaType", 2}, {"timestamp", 5}});
    ASSERT_TRUE(
        drive([&] { return vm->cameraStatus.get() == "Camera: timed out waiting for local server video upload"; },
              std::chrono::seconds(400)));
    const auto error = vm->videoPreviewDetails.get()->error.value_or("");
    EXPECT_EQ(error, "Timed out waiting for local server upload. The glasses reported the video uploaded to " +
                         media.url("/upload") + ", but the media server did not answer GET " + record +
                         " in 3 minutes.");
    EXPECT_EQ(vm->videoPreviewDetails.get()->state, "error");
    EXPECT_FALSE(vm->videoRecording.get());
}

// The glasses have reported the upload, so the poll waits for the media server's record alone: every second the
// camera line and the video card say what is awaited (the card: what the last look found) and how long the poll has
// left, and the poll ends within the three minutes it named, with its reason on the card and one Console line.
TEST_F(VideoFlowTest, TheWaitForTheUploadRecordSaysWhatItAwaitsAndHowLongItHasLeft)
{
    struct Case {
        const char* name;
        ScriptedResponse record;
        std::string awaited;
        std::string cardSays; // what the card's wait says before the time left
        std::string missing;  // "%s" stands for the record's address
    };
    const std::string otherBody = "the media server answers with a body that is not an upload record";
    const std::vector<Case> cases{
        {"no record yet", ScriptedResponse::text(404, ""), "the media server's upload record",
         "waiting for the media server's upload record",
         "GET %s gave no upload record naming the video's address (its last answer: HTTP 404)"},
        {"no answer",
         {.mode = ScriptedResponse::Mode::closeWithoutAnswer},
         "the media server to answer for its upload record",
         "waiting for the media server to answer for its upload record",
         "the media server did not answer GET %s"},
        // A 200 whose body is no upload record is the server's answer, not its silence.
        {"a body that is not JSON", ScriptedResponse::text(200, "ok"), "the media server's upload record", otherBody,
         "the media server answered GET %s with a body that is not an upload record, and gave no record naming the "
         "video's address"},
        {"JSON that is no object", ScriptedResponse::json(200, R"("ok")"), "the media server's upload record",
         otherBody,
         "the media server answered GET %s with a body that is not an upload record, and gave no record naming the "
         "video's address"},
        {"a record that names no video", ScriptedResponse::json(200, R"({"mediaType":"photo","url":"http://h/p.jpg"})"),
         "the media server's upload record", "the upload record names no video address yet",
         "GET %s gave no upload record naming the video's address"},
    };
    // The card's wait from the first look on, down to the last second of the 180.
    const std::vector<std::pair<std::int64_t, std::string>> cardTold{
        {0, "3:00"}, {1, "2:59"}, {99, "1:21"}, {179, "0:01"}};
    // Looks go out one second apart from the stop's answer; the line counts down a second at a time.
    const std::vector<std::pair<std::int64_t, std::string>> told{
        {0, "3:00"}, {1, "2:59"}, {9, "2:51"}, {19, "2:41"}, {99, "1:21"}, {169, "0:11"}, {179, "0:01"}};
    const std::string timedOut = "Camera: timed out waiting for local server video upload";
    createRecording();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle(); }));
        const auto id = sdk->videoStarts.back().requestId;
        const auto record = media.url("/uploads/" + id + ".json");
        media.on("GET", "/uploads/" + id + ".json", c.record);
        const auto stopped = Clock::now();
        vm->toggleVideoRecording();
        std::map<std::string, std::int64_t> seen; // each line, and the whole seconds after the stop it first showed
        std::map<std::string, std::int64_t> cardSeen;
        ASSERT_TRUE(drive(
            [&] {
                const auto since = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - stopped).count();
                seen.emplace(vm->cameraStatus.get(), since);
                cardSeen.emplace(vm->videoRecordWait.get().value_or(""), since);
                return vm->cameraStatus.get() == timedOut;
            },
            std::chrono::seconds(400)));
        EXPECT_LE(Clock::now() - stopped, std::chrono::seconds(181));
        for (const auto& [second, left] : cardTold) {
            const auto said = c.cardSays + ", " + left + " left";
            ASSERT_TRUE(cardSeen.count(said)) << said;
            EXPECT_EQ(cardSeen.at(said), second) << said;
        }
        EXPECT_EQ(vm->videoRecordWait.get(), std::nullopt) << "the wait has ended";
        std::set<std::string> times; // "m:ss" of each wait line
        for (const auto& [line, at] : seen)
            if (line.rfind("Camera: video uploaded; waiting for ", 0) == 0 && line.size() > 11)
                times.insert(line.substr(line.size() - 10, 4));
        EXPECT_EQ(times.size(), 180u) << "one line a second, 3:00 down to 0:01";
        for (const auto& [second, left] : told) {
            const auto line = "Camera: video uploaded; waiting for " + c.awaited + " (" + left + " left)";
            ASSERT_TRUE(seen.count(line)) << line;
            EXPECT_EQ(seen.at(line), second) << line;
        }
        auto missing = c.missing;
        missing.replace(missing.find("%s"), 2, record);
        EXPECT_EQ(count("LIVE", "video upload timed out " + id + ": " + missing + " in 3 minutes"), 1);
        EXPECT_NE(vm->videoPreviewDetails.get()->error.value_or("").find(missing + " in 3 minutes."),
                  std::string::npos);
    }
}

// A disconnection cuts the wait for the record, as it cuts every video request. The record needs no glasses, so once
// camera glasses are back and record nothing the app looks for it again, and the line the disconnection left gives
// way: to the record, to a new recording the Start button begins, or to the glasses' own line. A photo's line is not
// overwritten by the wait, and glasses without a camera take nothing of it up.
TEST_F(VideoFlowTest, ADisconnectionDuringTheRecordWaitGivesWayOnceCameraGlassesAreBack)
{
    // The first look was made: 179 of the 180 are left.
    const std::string cut =
        "Camera: video uploaded; the app looks for its upload record again once camera glasses are back (2:59 left)";
    const auto waitLine = [](const std::string& left) {
        return "Camera: video uploaded; waiting for the media server's upload record (" + left + " left)";
    };
    struct Case {
        const char* name;
        std::function<void(const std::string& id)> moveOn;
    };
    const std::vector<Case> cases{
        {"the record comes",
         [&](const std::string& id) {
             media.on("GET", "/uploads/" + id + ".json",
                      ScriptedResponse::json(200, R"({"videoUrl":"http://127.0.0.1/)" + id + R"(.mp4"})"));
             ASSERT_TRUE(drive([&] { return vm->videoPreviewUrl.get().has_value(); }));
             EXPECT_EQ(vm->videoPreviewUrl.get(), "http://127.0.0.1/" + id + ".mp4");
             EXPECT_EQ(vm->videoPreviewDetails.get()->state, "preview");
             EXPECT_EQ(vm->cameraStatus.get(), "Camera: loaded video preview");
         }},
        {"a new recording",
         [&](const std::string& id) {
             const auto stops = sdk->videoStops.size();
             vm->toggleVideoRecording();
             ASSERT_TRUE(drive([&] { return idle(); }));
             EXPECT_EQ(sdk->videoStops.size(), stops) << "the uploaded video was stopped again";
             ASSERT_NE(sdk->videoStarts.back().requestId, id);
             EXPECT_TRUE(vm->videoRecording.get());
             // The fake glasses answer the start with the status "recording".
             EXPECT_EQ(vm->cameraStatus.get(), "Camera: video recording");
             EXPECT_EQ(vm->videoPreviewDetails.get()->requestId, sdk->videoStarts.back().requestId);
             const auto looks = media.requestCount();
             loop.advance(std::chrono::seconds(15));
             EXPECT_EQ(media.requestCount(), looks) << "the wait the recording superseded looked on";
         }},
        {"a photo's line",
         [&](const std::string&) {
             vm->testWebhook(); // photos go to this phone: its receiver starts
             const auto photoLine = vm->cameraStatus.get();
             ASSERT_EQ(photoLine.rfind("Camera: phone receiver ready at ", 0), 0u) << photoLine;
             loop.advance(std::chrono::seconds(15));
             EXPECT_EQ(vm->cameraStatus.get(), photoLine);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = startRecordingWithoutARecord();
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return vm->cameraStatus.get() == waitLine("3:00"); }));
        disconnect();
        EXPECT_EQ(vm->cameraStatus.get(), cut);
        EXPECT_EQ(vm->videoPreviewDetails.get()->state, "uploaded");
        EXPECT_EQ(vm->videoPreviewDetails.get()->error, std::nullopt);
        const auto looks = media.requestCount();
        loop.advance(std::chrono::seconds(10));
        EXPECT_EQ(media.requestCount(), looks) << "the poll looked on while the glasses were away";

        // Glasses without a camera record no video: nothing of the wait is taken up beside them.
        vm->didUpdateGlasses(connectedGlassesState(DeviceModel::g1, HotspotStatus::disabled(), glassesWifi()));
        loop.advance(std::chrono::seconds(10));
        EXPECT_EQ(media.requestCount(), looks);
        EXPECT_EQ(vm->cameraStatus.get(), cut);
        disconnect();

        const auto asked = sdk->videoQueries.size();
        connect(HotspotStatus::disabled(), glassesWifi());
        ASSERT_TRUE(
            drive([&] { return vm->cameraStatus.get().rfind("Camera: video uploaded; waiting for ", 0) == 0; }));
        EXPECT_EQ(sdk->videoQueries.size(), asked + 1) << "the glasses were not asked first whether they record";
        EXPECT_EQ(count("LIVE", "looking again for video upload " + id), 1);
        EXPECT_EQ(vm->cameraStatus.get(), waitLine("2:59"));
        EXPECT_EQ(vm->videoPreviewDetails.get()->state, "uploading");
        EXPECT_EQ(vm->videoPreviewDetails.get()->error, std::nullopt);
        EXPECT_GT(media.requestCount(), looks);
        ASSERT_NO_FATAL_FAILURE(c.moveOn(id));
    }
}

// The wait for the record has one cap, 180 looks a second apart from the stop's answer. A disconnection keeps the
// looks it has left, the time the glasses are away counts for nothing, and their return takes the wait up with those
// looks: the line says the time that is truly left, at the cut and after, and the wait ends with 180 looks in all.
TEST_F(VideoFlowTest, ARecordWaitCutByADisconnectionGoesOnWithTheLooksItHadLeft)
{
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        Clock::duration cutAfter; // after the first look
        std::string left;         // looks made at 0, 1, 2, ... s: those begun are spent
        std::int64_t seconds;     // the same time as the card's value
    };
    const std::vector<Case> cases{
        {"right after the first look", milliseconds(0), "2:59", 179},
        {"a minute in", milliseconds(60500), "1:59", 119}, // looks at 0..60 s made: 119 left
        {"in its last second", milliseconds(179500), "0:00", 0},
    };
    const std::string timedOut = "Camera: timed out waiting for local server video upload";
    createRecording();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle(); }));
        const auto id = sdk->videoStarts.back().requestId;
        const auto path = "/uploads/" + id + ".json";
        media.on("GET", path, ScriptedResponse::text(404, ""));
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] {
            return vm->cameraStatus.get() ==
                   "Camera: video uploaded; waiting for the media server's upload record (3:00 left)";
        }));
        EXPECT_EQ(vm->videoRecordSecondsLeft.get(), 180);
        loop.advance(c.cutAfter);
        disconnect();
        const auto cutLine = "Camera: video uploaded; the app looks for its upload record again once camera glasses "
                             "are back (" +
                             c.left + " left)";
        EXPECT_EQ(vm->cameraStatus.get(), cutLine);
        // The card keeps the wait's time too, and says why it stands still.
        const auto paused = "wait for its upload record paused while camera glasses are away (once back they are asked "
                            "first whether they record on), " +
                            c.left + " left";
        EXPECT_EQ(vm->videoRecordWait.get(), paused);
        EXPECT_EQ(vm->videoRecordSecondsLeft.get(), c.seconds);
        // Away longer than the whole cap: nothing times out meanwhile.
        loop.advance(std::chrono::minutes(5));
        EXPECT_EQ(vm->cameraStatus.get(), cutLine);
        EXPECT_EQ(vm->videoPreviewDetails.get()->state, "uploaded");
        EXPECT_EQ(vm->videoRecordWait.get(), paused);
        EXPECT_EQ(vm->videoRecordSecondsLeft.get(), c.seconds);

        connect(HotspotStatus::disabled(), glassesWifi());
        const auto resumed = Clock::now();
        std::set<std::string> seen;
        std::set<std::string> cardSeen;
        ASSERT_TRUE(drive([&] {
            seen.insert(vm->cameraStatus.get());
            cardSeen.insert(vm->videoRecordWait.get().value_or(""));
            return vm->cameraStatus.get() == timedOut;
        }));
        if (c.left != "0:00") {
            EXPECT_TRUE(seen.count("Camera: video uploaded; waiting for the media server's upload record (" + c.left +
                                   " left)"));
            EXPECT_TRUE(cardSeen.count("waiting for the media server's upload record, " + c.left + " left"));
        }
        EXPECT_EQ(vm->videoRecordWait.get(), std::nullopt) << "the wait has ended";
        EXPECT_EQ(vm->videoRecordSecondsLeft.get(), std::nullopt);
        const auto all = media.requests();
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; }), 180);
        const int leftSeconds = std::stoi(c.left.substr(0, 1)) * 60 + std::stoi(c.left.substr(2));
        EXPECT_LE(Clock::now() - resumed, std::chrono::seconds(leftSeconds + 1));
        // The server answered before the cut: what never came is the record, whatever the looks after it, and its
        // last answer is told even when no look came after the cut.
        EXPECT_EQ(count("LIVE", "video upload timed out " + id + ": GET " + media.url(path) +
                                    " gave no upload record naming the video's address (its last answer: HTTP 404) "
                                    "in 3 minutes"),
                  1);
    }
}

// The kit's stop waits up to ten minutes for the glasses to report the recording stopped and the video uploaded, in
// either order. Meanwhile the video card says which report is still awaited and how long the kit has left, and once
// the stop has ended, by its answer or its failure, it says nothing more of it.
TEST_F(VideoFlowTest, TheStopsWaitForTheGlassesSaysWhatItAwaitsAndHowLongItHasLeft)
{
    using std::chrono::seconds;
    const auto said = [](const std::string& awaited, const std::string& left) {
        return "Waiting for the glasses to " + awaited + " (" + left + " left)";
    };
    const std::string both = "stop the recording and upload it to the media server";
    struct Case {
        const char* name;
        bool stoppedFirst;
        bool fails;
    };
    const Case cases[] = {{"stopped, then uploaded", true, false},
                          {"uploaded, then stopped", false, false},
                          {"the kit gives up", true, true}};
    createRecording();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm->toggleVideoRecording();
        ASSERT_TRUE(drive([&] { return idle(); }));
        const auto id = sdk->videoStarts.back().requestId;
        media.on("GET", "/uploads/" + id + ".json", ScriptedResponse::text(404, ""));
        sdk->videoStopScript.silent = true;
        sdk->videoStopScript.value =
            videoEvent({{"requestId", id}, {"success", true}, {"status", "recording_stopped"}});
        sdk->videoStopScript.error.reset();
        if (c.fails)
            sdk->videoStopScript.error = BluetoothSdkError(
                "request_timeout", "stop video recording " + id + " timed out waiting for glasses response.",
                std::nullopt);
        vm->toggleVideoRecording();
        loop.poll();
        EXPECT_EQ(vm->videoStopWait.get(), said(both, "10:00"));
        loop.advance(seconds(61));
        EXPECT_EQ(vm->videoStopWait.get(), said(both, "8:59"));
        const auto stopped = [&] { deliver({{"requestId", id}, {"success", true}, {"status", "recording_stopped"}}); };
        const auto uploaded = [&] {
            deliverUpload({{"type", "media_success"}, {"requestId", id}, {"mediaType", 2}, {"mediaUrl", "m.mp4"}});
        };
        if (c.stoppedFirst)
            stopped();
        else
            uploaded();
        EXPECT_EQ(
            vm->videoStopWait.get(),
            said(c.stoppedFirst ? "upload the video to the media server" : "report the recording stopped", "8:59"));
        loop.advance(seconds(538));
        EXPECT_EQ(vm->videoStopWait.get().value_or("").find("(0:01 left)") != std::string::npos, true)
            << vm->videoStopWait.get().value_or("");
        if (!c.fails)
            c.stoppedFirst ? uploaded() : stopped();
        sdk->videoStopScript.releaseOldest();
        ASSERT_TRUE(drive([&] { return idle(); }));
        EXPECT_EQ(vm->videoStopWait.get(), std::nullopt);
        loop.advance(seconds(2));
        EXPECT_EQ(vm->videoStopWait.get(), std::nullopt);
        if (c.fails) {
            EXPECT_EQ(vm->cameraStatus.get(), "Camera: video upload failed (stop video recording " + id +
                                                  " timed out waiting for glasses response.)");
        } else {
            sdk->videoStopScript.silent = false;
            media.on("GET", "/uploads/" + id + ".json",
                     ScriptedResponse::json(200, R"({"videoUrl":"http://127.0.0.1/v.mp4"})"));
            ASSERT_TRUE(drive([&] { return vm->videoPreviewUrl.get().has_value(); }));
        }
        sdk->videoStopScript.silent = false;
    }
}

// The kit's stop waits for the glasses' upload report; a disconnection meanwhile ends the card's wait with its own
// verdict. A report that comes after all is taken up while the card still shows that video; a late failure, or any
// answer once a new recording is under way, is only told on the Console.
TEST_F(VideoFlowTest, AStopThatEndsAfterADisconnectionOverwritesNothingItNoLongerOwns)
{
    const std::string cut = "Disconnected before video upload completed";
    const std::string timedOut = "timed out waiting for glasses response.";
    struct Case {
        const char* name;
        bool fails;
        bool newRecording; // started once the glasses are back, before the stop ends
    };
    const Case cases[] = {
        {"upload reported", false, false},
        {"stop failed", true, false},
        {"upload reported during a new recording", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = startRecordingWithoutARecord();
        sdk->videoStopScript.silent = true;
        sdk->videoStopScript.value =
            videoEvent({{"requestId", id}, {"success", true}, {"status", "recording_stopped"}});
        sdk->videoStopScript.error.reset();
        if (c.fails)
            sdk->videoStopScript.error = BluetoothSdkError("request_timeout", timedOut, std::nullopt);
        vm->toggleVideoRecording();
        loop.poll();
        disconnect();
        ASSERT_EQ(vm->cameraStatus.get(), cut);
        // Back, the glasses are asked whether they record, and answer that they do not.
        const std::string notRecording = "video recording status: the glasses are not recording";
        const auto answered = count("LIVE", notRecording);
        connect(HotspotStatus::disabled(), glassesWifi());
        ASSERT_TRUE(drive([&] { return count("LIVE", notRecording) == answered + 1; }));
        if (c.newRecording) {
            loop.advance(std::chrono::seconds(1)); // a new id, from a later millisecond
            vm->toggleVideoRecording();
            ASSERT_TRUE(drive([&] { return sdk->videoStarts.back().requestId != id && vm->videoRecording.get(); }));
        }
        const auto lineBefore = vm->cameraStatus.get();
        const auto looks = media.requestCount();
        sdk->videoStopScript.releaseOldest();
        ASSERT_TRUE(drive([&] { return idle(); }));
        loop.advance(std::chrono::seconds(2));
        if (!c.fails && !c.newRecording) {
            // Two seconds into the poll's three minutes.
            EXPECT_EQ(vm->cameraStatus.get(),
                      "Camera: video uploaded; waiting for the media server's upload record (2:58 left)");
            EXPECT_EQ(vm->videoPreviewDetails.get()->state, "uploading");
            EXPECT_EQ(vm->videoPreviewDetails.get()->error, std::nullopt);
            EXPECT_GT(media.requestCount(), looks);
            continue;
        }
        EXPECT_EQ(vm->cameraStatus.get(), lineBefore);
        EXPECT_EQ(vm->videoRecording.get(), c.newRecording);
        EXPECT_EQ(media.requestCount(), looks);
        if (c.fails) {
            EXPECT_EQ(vm->videoPreviewDetails.get()->error, cut);
            EXPECT_EQ(count("LIVE", "video stop " + id + " failed after the recording was given up: " + timedOut), 1);
        } else {
            EXPECT_NE(vm->videoPreviewDetails.get()->requestId, id);
            EXPECT_EQ(count("LIVE", "video stop " + id + " answered after the recording was given up"), 1);
        }
    }
}

// In video mode the webhook test checks the address the recording will upload to, also while photos go to the
// phone; in photo mode that destination still starts the phone's receiver.
TEST_F(VideoFlowTest, TheVideoWebhookTestChecksTheTypedAddressWhateverThePhotosDestination)
{
    createRecording();
    ASSERT_EQ(vm->photoDestination.get(), PhotoDestination::thisPhone);
    vm->testWebhook(true);
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: testing local webhook");
    ASSERT_TRUE(loop.runUntil([&] { return vm->cameraStatus.get() != "Camera: testing local webhook"; }));
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: webhook reachable (127.0.0.1)");
    EXPECT_EQ(count("LIVE", "webhook reachable " + media.url("/")), 1);
    EXPECT_FALSE(vm->phonePhotoServerRunning.get()) << "the phone's receiver takes no video";

    // What the recording is refused for is what the test says.
    media.on("GET", "/", ScriptedResponse::text(404, "no"));
    vm->testWebhook(true);
    ASSERT_TRUE(loop.runUntil([&] { return vm->cameraStatus.get() != "Camera: testing local webhook"; }));
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: webhook test failed: This app reached " + media.url("/") +
                                          ", but the media server returned HTTP 404.");

    vm->testWebhook();
    EXPECT_TRUE(vm->phonePhotoServerRunning.get());
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: phone receiver ready at " + vm->phonePhotoUploadUrl.get());
}

} // namespace
} // namespace vorlen::example
