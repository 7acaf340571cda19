/*
 * Drives the view model's glasses-storage photo path against a loopback HTTP server that plays the
 * glasses' gallery. A test scripts the server's answers and the fake SDK's replies, creates the
 * view model, connects with or without a hotspot, then runs the loop until a condition holds.
 * Checks read the view model's observable status lines and events, and the requests that the
 * server, SDK, connector and opener recorded. Scripts have to be in place before the action that
 * uses them, because probes, listings and downloads follow from that action as the loop turns.
 */
#include "CameraFlowFixture.hpp"

#include <nlohmann/json.hpp>

#include <fstream>

namespace vorlen::example {
namespace {

using testing::CameraFlowTest;
using testing::tinyJpeg;
using vorlen::test::HttpFixture;
using vorlen::test::RecordedRequest;
using vorlen::test::ScriptedResponse;

// The address is loopback, so the gallery URL the view model builds from this hotspot leads to the
// test's own server. The network name turns up in joins, leaves and messages; the password is the
// text assertNoPasswordShown searches for, so the two must change together.
HotspotStatus glassesHotspot()
{
    return HotspotStatus(HotspotStatus::Enabled{"GL-1234", "pw-5678", "127.0.0.1", 2412});
}

class GalleryFlowTest : public CameraFlowTest {
protected:
    HttpFixture gallery;

    // The server starts first because its port is what the inherited galleryPort receives, and
    // that has to be set before a test calls create().
    void SetUp() override
    {
        gallery.start();
        galleryPort = gallery.port();
    }
    // Must match the address the view model prints character for character, since the tests
    // compare whole status lines built from it.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(gallery.port()); }
    // Compares the path without its query, so probes such as /api/status?poll=1 and
    // /api/status?poll=2 count as requests to the same place.
    std::size_t requestsTo(const std::string& path) const
    {
        std::size_t n = 0;
        for (const auto& r : gallery.requests())
            n += r.path == path;
        return n;
    }
    // Glasses connected with their hotspot on, the gallery found ready.
    void readyForGlassesStorage()
    {
        // Scripted ahead of the destination choice, which sets off the probe. The probe stays in
        // the server's record, so later tests count it too or take a count beforehand.
        gallery.on("GET", "/api/status", ScriptedResponse::json(200, "{}"));
        create();
        connect(glassesHotspot());
        vm->setPhotoDestination(PhotoDestination::glassesStorage);
        // ASSERT macros return from the enclosing function, which is why this helper returns void;
        // a failure here ends the helper, not the test that called it.
        ASSERT_TRUE(drive([&] { return idle(); }));
        ASSERT_EQ(vm->galleryServerReachable.get(), std::optional<bool>(true));
    }
    // Runs the app's own connector rather than the fake and hands back the text of the error it
    // throws, so a test can feed the real wording through the fake. The result stays empty if
    // connect throws no ExampleActionError.
    std::string defaultJoinFailure()
    {
        GlassesHotspotConnector plain;
        std::string message;
        // The connector and the output string are passed as parameters, not captured: a coroutine
        // keeps its parameters in its own frame, while captures would die with the temporary
        // lambda. Both refer to locals here, so the coroutine has to finish within the single poll
        // below.
        Runtime::shared().spawn(
            [](GlassesHotspotConnector& c, std::string& out) -> awaitable<void> {
                try {
                    co_await c.connect("GL-1234", "pw-5678");
                } catch (const ExampleActionError& e) {
                    out = e.message();
                }
            }(plain, message),
            "join");
        loop.poll();
        return message;
    }
    // Covers the places where a join message could surface: all event texts, the gallery line and
    // the camera line.
    void assertNoPasswordShown() const
    {
        for (const auto& e : vm->events.get())
            EXPECT_EQ(e.text.find("pw-5678"), std::string::npos) << e.text;
        EXPECT_EQ(vm->galleryServerStatus.get().find("pw-5678"), std::string::npos);
        EXPECT_EQ(vm->cameraStatus.get().find("pw-5678"), std::string::npos);
    }
};

// With the hotspot already reported as enabled and the first probe answered 200, neither a hotspot
// request to the glasses nor a Wi-Fi join is needed.
TEST_F(GalleryFlowTest, AnEnabledHotspotIsProbedWithoutAHotspotRequest)
{
    readyForGlassesStorage();
    EXPECT_TRUE(sdk->hotspotRequests.empty());
    EXPECT_TRUE(connector->joins.empty());
    EXPECT_EQ(connector->leaves, std::vector<std::string>{"GL-1234"}) << "the old configuration is dropped first";
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: ready to save and preview from glasses");
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: ready at " + base());
    EXPECT_EQ(count("LIVE", "gallery server ready " + base()), 1);
    const auto probe = gallery.requests().at(0);
    EXPECT_EQ(probe.path, "/api/status");
    // rfind with position 0 is a prefix test. The poll value is left out of the comparison because
    // it is not fixed.
    EXPECT_EQ(probe.target.rfind("/api/status?poll=", 0), 0u);
    EXPECT_EQ(probe.header("Cache-Control"), "no-cache");
    assertNoPasswordShown();
}

TEST_F(GalleryFlowTest, WithoutAHotspotTheGlassesAreAskedToStartOne)
{
    gallery.on("GET", "/api/status", ScriptedResponse::json(200, "{}"));
    create();
    connect();
    // This is the glasses' answer to the hotspot request. connect() above reported no enabled
    // hotspot, so the address to probe comes from this event.
    sdk->hotspotScript.value = HotspotStatusEvent(glassesHotspot());
    vm->setPhotoDestination(PhotoDestination::glassesStorage);
    ASSERT_TRUE(drive([&] { return idle(); }));
    EXPECT_EQ(sdk->hotspotRequests, std::vector<bool>{true});
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: ready at " + base());

    // The destination is still glasses storage, so reconnecting alone starts the preparation
    // again. This time the glasses answer with a disabled hotspot: the reason goes to lastAction
    // while the gallery line stays at the step that was reached.
    sdk->hotspotScript.value = HotspotStatusEvent(HotspotStatus::disabled());
    disconnect();
    connect();
    ASSERT_TRUE(drive([&] { return idle(); }));
    EXPECT_EQ(vm->lastAction.get(), "Failed: Connect to glasses hotspot - The glasses hotspot did not turn on.");
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: starting glasses hotspot");
}

TEST_F(GalleryFlowTest, ProbeAnswersAreDescribed)
{
    create();
    connect(glassesHotspot());
    struct Case {
        ScriptedResponse answer;
        bool reachable;
        std::string status, tag;
    };
    const std::string dot = " \u00B7 ";
    // A 200 or 204 counts as reachable and a 300 does not. The item count is added when
    // total_photos is a JSON number, cut to a whole one (12.7 gives 12); the string "12" or an
    // array body drops the count but not the verdict.
    const std::vector<Case> cases{
        {ScriptedResponse::text(204, ""), true, "Gallery server: reachable", "LIVE"},
        {ScriptedResponse::text(300, ""), false, "Gallery server: HTTP 300", "TX"},
        {ScriptedResponse::json(200, R"({"total_photos":12})"), true, "Gallery server: reachable" + dot + "12 items",
         "LIVE"},
        {ScriptedResponse::json(200, R"({"total_photos":1})"), true, "Gallery server: reachable" + dot + "1 item",
         "LIVE"},
        {ScriptedResponse::json(200, R"({"total_photos":"12"})"), true, "Gallery server: reachable", "LIVE"},
        {ScriptedResponse::json(200, R"({"total_photos":12.7})"), true, "Gallery server: reachable" + dot + "12 items",
         "LIVE"},
        {ScriptedResponse::json(200, "[1,2]"), true, "Gallery server: reachable", "LIVE"},
    };
    // Running total of addresses opened: it goes 1, 1, 2, 3, 4, 5, 6 through the cases, as the
    // HTTP 300 answer must not open anything.
    std::size_t opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        gallery.on("GET", "/api/status", c.answer);
        vm->openGalleryServer();
        // Checked before the loop runs, so the call itself has to set this line.
        EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: checking " + base());
        // Relies on openGalleryServer clearing the former verdict; a leftover value would end this
        // wait at once and the checks below would read the previous case.
        ASSERT_TRUE(drive([&] { return vm->galleryServerReachable.get().has_value(); }));
        EXPECT_EQ(vm->galleryServerReachable.get(), std::optional<bool>(c.reachable));
        EXPECT_EQ(vm->galleryServerStatus.get(), c.status);
        // Events are kept newest first, so front() is the line this probe added.
        EXPECT_EQ(vm->events.get().front().tag, c.tag);
        opened += c.reachable;
        EXPECT_EQ(opener->opened.size(), opened);
    }
    EXPECT_EQ(opener->opened.back(), base());

    // With the server stopped the probe gets no HTTP answer at all, which is worded differently
    // from an error status. The event is compared by prefix because the rest is the transport's
    // own text.
    gallery.stop();
    vm->openGalleryServer();
    ASSERT_TRUE(drive([&] { return vm->galleryServerReachable.get().has_value(); }));
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: not reachable. Join Wi-Fi GL-1234 and retry.");
    EXPECT_EQ(vm->events.get().front().text.rfind("gallery server unreachable: ", 0), 0u);
}

// Open on a desktop where nothing opens the address: the hotspot card says so where Open was tapped.
TEST_F(GalleryFlowTest, AGalleryAddressNothingOpensIsSaidSo)
{
    create();
    connect(glassesHotspot());
    gallery.on("GET", "/api/status", ScriptedResponse::text(204, ""));
    opener->opens = false;
    vm->openGalleryServer();
    ASSERT_TRUE(drive([&] { return vm->galleryServerReachable.get().has_value(); }));
    // The opener records the address even when it reports failure, so this shows that the attempt
    // was made.
    EXPECT_EQ(opener->opened, std::vector<std::string>{base()});
    EXPECT_EQ(vm->galleryServerStatus.get(),
              "Gallery server: reachable, but " + base() + " could not be opened: no desktop opener (xdg-open) ran");
}

TEST_F(GalleryFlowTest, AnUnreachableGalleryIsJoinedThroughTheConnector)
{
    gallery.on("GET", "/api/status", ScriptedResponse::text(503, ""));
    // The join itself turns the 503 into a 200, so the gallery can become ready through the
    // connector and in no other way. The request count then shows when the join came: 3 failed
    // probes + 1 good one = 4.
    connector->onJoin = [&] { gallery.on("GET", "/api/status", ScriptedResponse::json(200, "{}")); };
    create();
    connect(glassesHotspot());
    vm->setPhotoDestination(PhotoDestination::glassesStorage);
    ASSERT_TRUE(drive([&] { return idle(); }));
    EXPECT_EQ(requestsTo("/api/status"), 4u) << "three probes before the join, one after";
    EXPECT_EQ(connector->joins, std::vector<std::string>{"GL-1234"});
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: ready at " + base());
    assertNoPasswordShown();

    // The app's own connector cannot join on this system and says what to do instead.
    connector->onJoin = nullptr;
    // The fake now fails with the real connector's message, so the status line below is checked
    // against the wording a user would see.
    connector->failure = defaultJoinFailure();
    EXPECT_NE(connector->failure->find("Join GL-1234 in the system's Wi-Fi settings, then tap Retry."),
              std::string::npos);
    // The earlier join left the gallery answering 200. Without this reset the new preparation
    // would find it ready and not reach the connector.
    gallery.on("GET", "/api/status", ScriptedResponse::text(503, ""));
    vm->prepareGlassesPhotoPreview();
    ASSERT_TRUE(drive([&] { return idle(); }));
    EXPECT_EQ(vm->galleryServerReachable.get(), std::optional<bool>(false));
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: connect to the glasses hotspot to enable capture");
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: " + *connector->failure);
    assertNoPasswordShown();

    // The glasses' next reports of the same hotspot (a battery level, say) leave the verdict and its reason.
    connect(glassesHotspot());
    connect(glassesHotspot());
    EXPECT_EQ(vm->galleryServerReachable.get(), std::optional<bool>(false));
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: " + *connector->failure);
}

TEST_F(GalleryFlowTest, AGallerysHttpErrorStaysWhileTheHotspotDoes)
{
    create();
    connect(glassesHotspot());
    gallery.on("GET", "/api/status", ScriptedResponse::text(404, ""));
    vm->openGalleryServer();
    ASSERT_TRUE(drive([&] { return vm->galleryServerReachable.get().has_value(); }));
    // Repeats the same hotspot and lets five seconds pass, so a fresh probe or a reset caused by
    // the repeated report would show in the two checks that follow.
    connect(glassesHotspot());
    loop.advance(std::chrono::seconds(5));
    EXPECT_EQ(vm->galleryServerReachable.get(), std::optional<bool>(false));
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: HTTP 404");
    // A hotspot switched off takes the verdict with it.
    connect(HotspotStatus::disabled());
    EXPECT_EQ(vm->galleryServerReachable.get(), std::nullopt);
    EXPECT_EQ(vm->galleryServerStatus.get().find("HTTP 404"), std::string::npos);
}

// ---- photos saved on the glasses

std::string listing(const std::string& entries)
{
    // Takes zero or more JSON objects already joined by commas; listing("") gives
    // {"data":{"photos":[]}}, a readable listing without photos.
    return R"({"data":{"photos":[)" + entries + "]}}";
}

TEST_F(GalleryFlowTest, ListingFailuresCountTowardALostGalleryAndAReadableListingRecovers)
{
    readyForGlassesStorage();
    // Both values are shared between the test and the server's handler; being atomic, they may be
    // used from different threads.
    std::atomic<int> listings{0};
    std::atomic<bool> readable{false};
    gallery.on("GET", "/api/gallery", [&](const RecordedRequest&) {
        ++listings;
        return readable ? ScriptedResponse::json(200, listing("")) : ScriptedResponse::text(404, "");
    });
    vm->captureAndUpload();
    ASSERT_TRUE(drive([&] { return listings == 1 && idle(); }));
    const auto id = sdk->photoRequests.at(0).requestId();
    // The request asks the glasses to keep the photo and carries no webhook, so the preview has to
    // come from the gallery.
    EXPECT_TRUE(sdk->photoRequests[0].save());
    EXPECT_EQ(sdk->photoRequests[0].webhookUrl(), std::nullopt);
    const auto waitingLine = "waiting for glasses photo " + id + ": Gallery server returned HTTP 404.";
    ASSERT_TRUE(drive([&] { return count("LIVE", waitingLine) == 1; }));
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: connected; waiting for " + id);
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: photo saved on glasses; waiting for preview");
    EXPECT_EQ(vm->photoPreviewDetails.get()->state, "saved");

    // Comparing the optional with false holds when it contains false, not when it is empty. The
    // first two failed listings leave the gallery connected; the third marks it lost.
    ASSERT_TRUE(drive([&] { return listings == 3 && vm->galleryServerReachable.get() == false; }));
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: Gallery server returned HTTP 404.");
    EXPECT_EQ(vm->cameraStatus.get(), "Camera: reconnect to the glasses hotspot to load the saved photo");
    EXPECT_EQ(count("LIVE", waitingLine), 1) << "attempts 1 and 2 add no line";
    // The waiting line is repeated sparingly: once with the first listing and again with the
    // tenth, so ten failures give two lines.
    ASSERT_TRUE(drive([&] { return listings == 10 && count("LIVE", waitingLine) == 2; }));

    // The listing turns readable but is still empty. That alone restores the verdict, and the view
    // model goes back to looking for the photo.
    readable = true;
    ASSERT_TRUE(drive([&] { return vm->galleryServerReachable.get() == true; }));
    EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: connected; finding " + id);
}

TEST_F(GalleryFlowTest, AfterOneHundredTwentyAttemptsTheDownloadGivesUp)
{
    readyForGlassesStorage();
    // Readable but empty, so the gallery never counts as lost and the attempts run out for want of
    // the photo.
    gallery.on("GET", "/api/gallery", ScriptedResponse::json(200, listing("")));
    vm->captureAndUpload();
    const auto started = Clock::now();
    const auto failure = "Photo was saved on the glasses, but the preview could not be downloaded from " + base() + ".";
    // The limit of 130 seconds has to exceed the 120 that the attempts take at the least, as
    // checked below.
    ASSERT_TRUE(drive([&] { return vm->cameraStatus.get() == "Camera: " + failure; }, std::chrono::seconds(130)));
    EXPECT_EQ(requestsTo("/api/gallery"), 120u);
    EXPECT_GE(Clock::now() - started, std::chrono::seconds(120));
    const auto details = vm->photoPreviewDetails.get().value();
    EXPECT_EQ(details.state, "saved");
    EXPECT_EQ(details.error, failure);
    // A disconnect while a photo is still awaited writes this very text, as
    // AnOlderCaptureThatFailsLeavesTheNewerOneAwaited shows. Its absence proves that giving up
    // also ended the wait.
    disconnect();
    EXPECT_NE(vm->cameraStatus.get(), "Disconnected before photo upload completed") << "nothing is awaited";
}

TEST_F(GalleryFlowTest, TheListedPhotoIsFetchedStoredAndShown)
{
    readyForGlassesStorage();
    const auto jpeg = tinyJpeg(6, 5);
    gallery.on("GET", "/files/a.jpg", ScriptedResponse{.status = 200, .body = jpeg});
    gallery.on("GET", "/api/photo",
               ScriptedResponse{.status = 200, .headers = {{"Content-Type", "image/x-test"}}, .body = jpeg});
    struct Case {
        std::string entry; // with %ID% for the request identifier
        std::string fetchedTarget;
        std::int64_t byteCount;
        std::string contentType;
    };
    // A relative url is fetched from the gallery, an absolute one as given, and an entry without
    // url through /api/photo with its name percent-encoded. A numeric size is cut to whole bytes
    // (2048.7 gives 2048), while the string "2048" is ignored in favour of the body's length. In
    // the last case the identifier with a leading space must not match, and the content type comes
    // from the response header.
    const std::vector<Case> cases{
        {R"({"request_id":"%ID%","name":"a.jpg","url":"/files/a.jpg","size":2048,"mime_type":"image/jpeg"})",
         "/files/a.jpg", 2048, "image/jpeg"},
        {R"({"request_id":"%ID%","name":"a.jpg","url":"%BASE%/files/a.jpg","size":2048.7})", "/files/a.jpg", 2048,
         "image/jpeg"},
        {R"({"request_id":" %ID%","name":"x.jpg"},{"request_id":"%ID%","name":"a b.jpg","size":"2048"})",
         "/api/photo?file=a%20b.jpg", static_cast<std::int64_t>(jpeg.size()), "image/x-test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fetchedTarget);
        loop.advance(std::chrono::milliseconds(10)); // a new identifier
        // Foretells the identifier the view model will make from the same clock, so the listing
        // and the glasses' answer can name it in advance. The clock must not move before
        // captureAndUpload; the assertion after the capture checks the guess.
        const auto id = "photo-" + std::to_string(Clock::wallMillis());
        // Captures copies because the handler stays registered with the server after this turn of
        // the loop has ended.
        gallery.on("GET", "/api/gallery", [id, c, base = base()](const RecordedRequest& r) {
            EXPECT_NE(r.target.find("limit=100&poll="), std::string::npos) << r.target;
            auto entry = c.entry;
            // Replaces each placeholder until none is left; this ends because the identifier does
            // not itself contain %ID%. The last case has two to fill in.
            for (std::size_t at; (at = entry.find("%ID%")) != std::string::npos;)
                entry.replace(at, 4, id);
            if (auto at = entry.find("%BASE%"); at != std::string::npos)
                entry.replace(at, 6, base);
            return ScriptedResponse::json(200, listing(entry));
        });
        sdk->photoScript.value = PhotoResponseEvent::fromValues(
            MessageDictionary{{"requestId", id}, {"success", true}, {"uploadUrl", ""}, {"timestamp", 1}});
        const auto before = gallery.requestCount();
        vm->captureAndUpload();
        loop.poll();
        ASSERT_EQ(sdk->photoRequests.back().requestId(), id);
        ASSERT_TRUE(drive([&] { return vm->photoPreviewImage.get().has_value(); }));
        const auto requests = gallery.requests();
        EXPECT_EQ(requests.back().target, c.fetchedTarget);
        EXPECT_EQ(requests.size() - before, 2u) << "one listing, one photo";
        const auto file = dir.path() / "tmp" / ("vorlen-gallery-" + id + ".jpg");
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), jpeg);
        EXPECT_EQ(vm->photoPreviewUrl.get(), "file://" + file.string());
        const auto details = vm->photoPreviewDetails.get().value();
        EXPECT_EQ(details.state, "preview");
        EXPECT_EQ(details.byteCount, c.byteCount);
        EXPECT_EQ(details.contentType, c.contentType);
        EXPECT_EQ(details.width, 6);
        EXPECT_EQ(details.height, 5);
        EXPECT_EQ(details.source, "Glasses gallery");
        EXPECT_EQ(vm->photoPreviewSource.get(), PhotoDestination::glassesStorage);
        EXPECT_EQ(vm->cameraStatus.get(), "Camera: loaded photo preview from glasses");
        EXPECT_EQ(vm->galleryServerStatus.get(), "Gallery server: downloaded " + *details.fileName);
        // Clears the preview so that the next case's wait ends on its own photo and not on this
        // one.
        vm->photoPreviewImage = std::nullopt;
    }
    // Looks at the whole folder, so a partial download left under another name would fail here.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "tmp"))
        EXPECT_EQ(entry.path().filename().string().rfind("vorlen-gallery-", 0), 0u) << "no temporary file left";
}

TEST_F(GalleryFlowTest, BadOrOversizedPhotosFailTheAttemptWithoutAFile)
{
    readyForGlassesStorage();
    struct Case {
        ScriptedResponse photo;
        // Empty where the exact wording is not checked; that case still has to log a waiting line
        // for the photo.
        std::string failure;
    };
    // The last answer declares 65 * 1024 * 1024 = 68157440 bytes but carries one, so the oversized
    // case needs no large body.
    std::vector<Case> cases{
        {ScriptedResponse::text(500, "no"), "Gallery server returned HTTP 500."},
        {ScriptedResponse::text(200, "not an image"), "The downloaded glasses photo is not a JPEG image."},
        {ScriptedResponse{.status = 200, .body = "x", .declaredLength = std::size_t{65} * 1024 * 1024}, ""},
    };
    for (auto& c : cases) {
        gallery.on("GET", "/a.jpg", c.photo);
        loop.advance(std::chrono::milliseconds(10));
        const auto expected = "photo-" + std::to_string(Clock::wallMillis());
        gallery.on("GET", "/api/gallery",
                   ScriptedResponse::json(
                       200, listing(R"({"request_id":")" + expected + R"(","name":"a.jpg","url":"/a.jpg"})")));
        sdk->photoScript.value = PhotoResponseEvent::fromValues(
            MessageDictionary{{"requestId", expected}, {"success", true}, {"uploadUrl", ""}, {"timestamp", 1}});
        vm->captureAndUpload();
        ASSERT_TRUE(drive([&] { return idle(); }));
        const auto id = sdk->photoRequests.back().requestId();
        const auto prefix = "waiting for glasses photo " + id + ": ";
        // The failed download is logged with the same prefix as a failed listing, and the text
        // after it varies by case, so the wait looks for the prefix.
        ASSERT_TRUE(drive([&] {
            for (const auto& text : texts("LIVE"))
                if (text.rfind(prefix, 0) == 0)
                    return true;
            return false;
        }));
        if (!c.failure.empty()) {
            EXPECT_EQ(count("LIVE", prefix + c.failure), 1);
        }
        EXPECT_EQ(vm->galleryServerReachable.get(), std::optional<bool>(true)) << "a readable listing keeps it";
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "tmp" / ("vorlen-gallery-" + id + ".jpg")));
    }
}

TEST_F(GalleryFlowTest, ANewCaptureWhileTheListingIsOutEndsTheOlderDownloadQuietly)
{
    readyForGlassesStorage();
    const auto jpeg = tinyJpeg();
    gallery.on("GET", "/a.jpg", ScriptedResponse{.status = 200, .body = jpeg});
    const auto first = "photo-" + std::to_string(Clock::wallMillis());
    auto answer =
        ScriptedResponse::json(200, listing(R"({"request_id":")" + first + R"(","name":"a.jpg","url":"/a.jpg"})"));
    // Holds the listing's answer back for 200 ms, long enough for the second capture to start
    // while it is still out.
    answer.delay = std::chrono::milliseconds(200);
    gallery.on("GET", "/api/gallery", answer);
    vm->captureAndUpload();
    loop.poll();
    ASSERT_EQ(sdk->photoRequests.back().requestId(), first);
    // Two requests mean the readiness probe and the first listing, so the listing has reached the
    // server.
    ASSERT_TRUE(loop.runUntil([&] { return gallery.requestCount() >= 2; }));
    loop.advance(std::chrono::milliseconds(10));
    // Set after the first capture was answered, so just the second stays without a reply and its
    // "saving" line remains to be checked.
    sdk->photoScript.silent = true;
    vm->captureAndUpload();
    loop.poll();
    ASSERT_TRUE(loop.runUntil([&] { return http::HttpClient::shared().activeTransfers() == 0; }));
    // One more turn after the transfer has ended gives the older download the chance to go on. The
    // listing does name its photo, so a request for /a.jpg would betray that it did.
    loop.poll();
    EXPECT_EQ(requestsTo("/a.jpg"), 0u);
    EXPECT_EQ(vm->photoPreviewImage.get().has_value(), false);
    EXPECT_EQ(vm->cameraStatus.get().rfind("Camera: saving photo on glasses (", 0), 0u);
}

TEST_F(GalleryFlowTest, AnOlderCaptureThatFailsLeavesTheNewerOneAwaited)
{
    readyForGlassesStorage();
    sdk->photoScript.silent = true;
    vm->captureAndUpload();
    loop.poll();
    // Identifiers come from the clock in milliseconds, so moving it gives the second capture one
    // of its own.
    loop.advance(std::chrono::milliseconds(10));
    vm->captureAndUpload();
    loop.poll();
    ASSERT_EQ(sdk->photoScript.waiting.size(), 2u);
    sdk->photoScript.error = BluetoothSdkError("request_timeout", "photo request timed out", std::nullopt);
    // Ends the first capture with the error set above and leaves the second waiting. The failure
    // reaches lastAction, but the camera line belongs to the newer capture.
    sdk->photoScript.releaseOldest();
    loop.poll();
    EXPECT_EQ(vm->lastAction.get(), "Failed: Capture & upload - photo request timed out");
    EXPECT_EQ(vm->cameraStatus.get().rfind("Camera: saving photo on glasses (", 0), 0u) << "the newer capture's line";
    // The disconnect text appears because the newer photo is still awaited; had the older failure
    // cleared the wait, it would be missing.
    disconnect();
    EXPECT_EQ(vm->cameraStatus.get(), "Disconnected before photo upload completed");
}

TEST_F(GalleryFlowTest, CaptureNeedsAReachableGallery)
{
    create();
    connect();
    // Written straight to the property: setPhotoDestination would start preparing the gallery, and
    // this test needs the destination without that step.
    vm->photoDestination = PhotoDestination::glassesStorage;
    // A marker text, so the check below can tell that a refused capture leaves the camera line
    // alone.
    vm->cameraStatus = "before";
    vm->captureAndUpload();
    ASSERT_TRUE(drive([&] { return idle(); }));
    EXPECT_EQ(vm->lastAction.get(), "Failed: Capture & upload - Connect to the glasses hotspot before capturing.");
    EXPECT_EQ(vm->cameraStatus.get(), "before");
    EXPECT_TRUE(sdk->photoRequests.empty());
}

} // namespace
} // namespace vorlen::example
