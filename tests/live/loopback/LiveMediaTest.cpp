#include "live/LiveMediaFixture.hpp"

#include "support/HeapUsage.hpp"
#include "support/HttpFixture.hpp"
#include "vorlen/live/media/BlePhotoUploadService.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include <nlohmann/json.hpp>

#include <algorithm>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::HttpFixture;
using test::ScriptedResponse;

constexpr std::int64_t kNow = 1'704'200'645'000;
constexpr const char* kImg = "I000645000";

class PhotoUploadTest : public LiveMediaFixture {
protected:
    PhotoUploadTest() { server.start(); }
    ~PhotoUploadTest() override { server.stop(); }

    void requestAndDeliver(const PhotoRequest& request, const Bytes& jpeg)
    {
        Clock::setWallMillis(kNow);
        const auto before = sent("take_photo").size();
        driver->requestPhoto(request);
        ASSERT_TRUE(loop.advanceUntil([&] { return sent("take_photo").size() > before; }, 5s));
        const auto responses = eventsNamed("photo_response").size();
        sendPhoto(kImg, request.requestId(), jpeg);
        ASSERT_TRUE(loop.runUntil([&] { return eventsNamed("photo_response").size() > responses; }, 10s));
    }

    HttpFixture server;
};

TEST_F(PhotoUploadTest, APhotoOverGattReachesTheWebhook)
{
    connect();
    server.on("POST", "/hook", ScriptedResponse::json(201, R"({"photoUrl":null,"size":123,"statusUrl":"s","x":1})"));
    const auto jpeg = fakeJpeg(1500);
    // Credentials in the address stay out of the log.
    const auto hook = "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/hook?key=k1";
    requestAndDeliver(photo("req-w", hook, "tok-1"), jpeg);

    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
    const auto type = request.header("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type.rfind(prefix, 0), 0u);
    const auto boundary = type.substr(prefix.size());
    EXPECT_EQ(boundary.size(), 36u);
    const std::string expected =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"requestId\"\r\n\r\nreq-w\r\n" + "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"source\"\r\n\r\nble_transfer\r\n" + "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"req-w.jpg\"\r\n" +
        "Content-Type: image/jpeg\r\n\r\n" + std::string(jpeg.begin(), jpeg.end()) + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(request.body, expected);

    const auto response = eventsNamed("photo_response").back();
    EXPECT_EQ(response["state"], "success");
    EXPECT_EQ(response["uploadUrl"], hook);
    EXPECT_EQ(response["size"], 123);
    EXPECT_EQ(response["statusUrl"], "s");
    EXPECT_FALSE(response.contains("photoUrl"));
    EXPECT_FALSE(response.contains("x"));
    EXPECT_TRUE(log.contains("LIVE: Uploading photo to webhook: http://127.0.0.1:" + std::to_string(server.port())));
    for (const auto& line : log.messages())
        if (line.rfind("LIVE: ", 0) == 0 || line.rfind(BlePhotoUploadService::TAG, 0) == 0) {
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        }
}

TEST_F(PhotoUploadTest, RefusedUploadsAndADriverGoneMeanwhile)
{
    connect();
    server.once("POST", "/hook", ScriptedResponse::text(500, "busy"));
    const auto hook = server.url("/hook");
    requestAndDeliver(photo("req-500", hook), fakeJpeg(900));
    auto response = eventsNamed("photo_response").back();
    EXPECT_EQ(response["errorCode"], "PHONE_UPLOAD_FAILED");
    EXPECT_EQ(response["errorMessage"], "BLE photo upload failed: Upload failed: Upload failed with code 500: busy");
    EXPECT_FALSE(server.requests()[0].header("Authorization")); // no token, no header

    requestAndDeliver(photo("req-bad-url", "ftp://nowhere/x"), fakeJpeg(900));
    response = eventsNamed("photo_response").back();
    EXPECT_EQ(response["errorMessage"], "BLE photo upload failed: Upload failed: Invalid webhook URL");

    // The photo was delivered: its success reaches the host although the driver was released during the upload.
    auto slow = ScriptedResponse::json(200, "{}");
    slow.delay = 100ms; // the driver goes meanwhile
    server.on("POST", "/slow", slow);
    Clock::setWallMillis(kNow);
    driver->requestPhoto(photo("req-late", server.url("/slow")));
    ASSERT_TRUE(loop.advanceUntil([&] { return sent("take_photo").size() == 3; }, 5s));
    sendPhoto(kImg, "req-late", fakeJpeg(900));
    ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() == 2; }, 10s)); // the bad address made none
    std::weak_ptr<VorlenLive> weak = driver;
    DeviceManager::resetShared();
    driver.reset();
    loop.advance(1s);
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(loop.runUntil([&] { return eventsNamed("photo_response").back()["requestId"] == "req-late"; }, 10s));
    EXPECT_EQ(eventsNamed("photo_response").back()["state"], "success");
}

// Webhooks (or portals in front of them) that never finish their answer: the photo is reported failed within the
// upload's bound, the phone holds a few kilobytes of the answer at most, and the connection is closed.
TEST_F(PhotoUploadTest, AWebhookThatStallsTricklesOrNeverEndsFailsThePhotoInTime)
{
    using Mode = ScriptedResponse::Mode;
    struct Case {
        const char* name;
        ScriptedResponse answer;
        const char* error;
        Clock::duration within;
    };
    const std::vector<Case> cases{
        // The idle limit of 30 s, then the total of 120 s (each measured to the next 2 s step).
        {"silent", {.mode = Mode::neverAnswer}, "The request timed out.", 32s},
        {"trickling",
         {.chunks = std::vector<std::string>(20'000, "x"), .pause = 5ms, .chunkedEncoding = true},
         "The request timed out.",
         122s},
        // Ended by the cap, before any time limit could end it (the steps race the answer's bytes).
        {"endless", {.mode = Mode::endlessBody}, "The response is larger than the request allows.", 29s},
        // One that takes the upload and closes without a word fails it at once.
        {"closing", {.mode = Mode::closeWithoutAnswer}, "The network connection was lost.", 2s},
    };
    connect();
    std::size_t closedBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "/hook", c.answer);
        const std::string id = std::string("req-") + c.name;
        Clock::setWallMillis(kNow);
        const auto asked = sent("take_photo").size();
        driver->requestPhoto(photo(id, server.url("/hook")));
        ASSERT_TRUE(loop.advanceUntil([&] { return sent("take_photo").size() > asked; }, 5s));
        const auto responses = eventsNamed("photo_response").size();
        const auto requests = server.requestCount();
        sendPhoto(kImg, id, fakeJpeg(900));
        ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() > requests; }, 10s));

        const auto began = Clock::now();
        const auto heapBefore = testing::heapInUse();
        std::size_t heapPeak = heapBefore;
        const auto reported = [&] {
            heapPeak = std::max(heapPeak, testing::heapInUse());
            return eventsNamed("photo_response").size() > responses;
        };
        // Each step waits for the server to write more (or for the verdict), so idle time never passes unseen.
        while (!reported() && Clock::now() - began < 200s && heapPeak - heapBefore < (64u << 20)) {
            const auto written = server.bytesWritten();
            loop.runUntil([&] { return reported() || server.bytesWritten() > written; }, 50ms);
            loop.advance(2s);
        }
        ASSERT_TRUE(reported()) << "heap grew by " << (heapPeak - heapBefore) << " bytes";
        EXPECT_LE(Clock::now() - began, c.within);
        EXPECT_LT(heapPeak - heapBefore, 4u << 20) << "the answer is not kept";
        const auto response = eventsNamed("photo_response").back();
        EXPECT_EQ(response["requestId"], id);
        EXPECT_EQ(response["errorCode"], "PHONE_UPLOAD_FAILED");
        EXPECT_EQ(response["errorMessage"], std::string("BLE photo upload failed: Upload failed: ") + c.error);
        EXPECT_TRUE(loop.runUntil([&] { return server.closedConnections() > closedBefore; }));
        closedBefore = server.closedConnections();
        EXPECT_EQ(http::HttpClient::shared().activeTransfers(), 0u);
    }
    // An upload that failed is only reported: nothing of it is written on the phone.
    EXPECT_FALSE(std::filesystem::exists(Paths::caches() / "vorlen_local_photos"));
}

// The webhook's answer is taken up to 16 KiB, whether its length is declared or it comes in chunks; one byte more
// fails the photo before the kit reads a key of it.
TEST_F(PhotoUploadTest, AWebhookAnswerOfSixteenKibIsTakenAndOneByteMoreFails)
{
    constexpr std::size_t limit = 16 * 1024;
    // A JSON object of exactly `length` bytes, its padding last.
    const auto answerOf = [](std::size_t length) {
        const std::string head = R"({"size":7,"pad":")", tail = R"("})";
        return head + std::string(length - head.size() - tail.size(), 'p') + tail;
    };
    const auto inChunks = [](const std::string& body) {
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < body.size(); at += 1000)
            chunks.push_back(body.substr(at, 1000));
        return ScriptedResponse{.status = 200,
                                .headers = {{"Content-Type", "application/json"}},
                                .chunks = chunks,
                                .chunkedEncoding = true};
    };
    struct Case {
        const char* name;
        ScriptedResponse answer;
        bool taken;
    };
    const std::vector<Case> cases{
        {"declared, at the cap", ScriptedResponse::json(200, answerOf(limit)), true},
        {"declared, one byte over", ScriptedResponse::json(200, answerOf(limit + 1)), false},
        {"chunked, at the cap", inChunks(answerOf(limit)), true},
        {"chunked, one byte over", inChunks(answerOf(limit + 1)), false},
    };
    connect();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = "/hook" + std::to_string(++n);
        server.on("POST", path, c.answer);
        const auto id = "req-cap-" + std::to_string(n);
        requestAndDeliver(photo(id, server.url(path)), fakeJpeg(900));
        const auto response = eventsNamed("photo_response").back();
        EXPECT_EQ(response["requestId"], id);
        if (c.taken) {
            EXPECT_EQ(response["state"], "success");
            EXPECT_EQ(response["size"], 7);
        } else {
            EXPECT_EQ(response["errorCode"], "PHONE_UPLOAD_FAILED");
            EXPECT_EQ(response["errorMessage"],
                      "BLE photo upload failed: Upload failed: The response is larger than the request allows.");
        }
    }
}

} // namespace
} // namespace vorlen::live
