#include "vorlen/types/PhotoResponse.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/TestLoop.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(PhotoResponse, SuccessDecodingAndValues)
{
    const auto r = PhotoResponse::fromValues(
        {{"state", "SUCCESS"}, {"requestId", "p1"}, {"mimeType", "image/jpeg"}, {"bytes", 2048}, {"timestamp", 7}});
    ASSERT_TRUE(r.success());
    EXPECT_EQ(r.success()->uploadUrl, "");
    EXPECT_EQ(r.success()->contentType, "image/jpeg");
    EXPECT_EQ(r.success()->fileSizeBytes, 2048);
    EXPECT_EQ(r.values(), (json{{"state", "success"},
                                {"requestId", "p1"},
                                {"uploadUrl", ""},
                                {"timestamp", 7},
                                {"contentType", "image/jpeg"},
                                {"fileSizeBytes", 2048}}));
    EXPECT_EQ(PhotoResponse::fromValues(r.values()), r);
    EXPECT_EQ(r.description(), "PhotoResponse(requestId: p1, state: success)");

    EXPECT_TRUE(PhotoResponse::fromValues({{"success", true}}).isSuccess());
    EXPECT_TRUE(PhotoResponse::fromValues({{"success", 1}}).isSuccess());
    EXPECT_FALSE(PhotoResponse::fromValues({{"success", "true"}}).isSuccess());
    EXPECT_TRUE(PhotoResponse::fromValues({{"state", "error"}, {"success", true}}).isSuccess());
    EXPECT_FALSE(PhotoResponse::fromValues({{"photoUrl", ""}, {"success", true}}).values().contains("photoUrl"));
}

TEST(PhotoResponse, ErrorDecodingAndTimestamps)
{
    const auto e = PhotoResponse::fromValues({{"state", "failed"}, {"errorCode", "E"}, {"error", "boom"}});
    ASSERT_TRUE(e.error());
    EXPECT_EQ(e.error()->errorCode, "E");
    EXPECT_EQ(e.error()->errorMessage, "boom");
    EXPECT_EQ(PhotoResponse::fromValues(json::object()).error()->errorMessage, "Unknown photo error");
    EXPECT_FALSE(PhotoResponse::fromValues({{"errorCode", ""}}).values().contains("errorCode"));

    TestLoop loop;
    Clock::setWallMillis(99'000);
    struct Case {
        json timestamp;
        std::int64_t expected;
    };
    const Case cases[] = {{1234.9, 1234},
                          {-1234.9, -1234},
                          {"1234", 99'000},
                          {std::numeric_limits<double>::infinity(), 99'000},
                          {1e300, 99'000}};
    for (const auto& c : cases) {
        EXPECT_EQ(PhotoResponse::fromValues({{"timestamp", c.timestamp}}).timestamp(), c.expected)
            << c.timestamp.dump();
    }
    const auto a = PhotoResponse::fromValues({{"timestamp", 1}});
    const auto b = PhotoResponse::fromValues({{"timestamp", 2}});
    EXPECT_NE(a, b);
}

TEST(PhotoEvents, TypesAndOnDemandMembers)
{
    EXPECT_EQ(PhotoResponseEvent::fromValues({{"type", "x"}}).values()["type"], "photo_response");
    EXPECT_EQ(PhotoResponseEvent::fromValues({{"requestId", "r"}}).description(),
              "PhotoResponseEvent(requestId: r, state: error)");

    TestLoop loop;
    Clock::setWallMillis(1'000);
    const PhotoStatusEvent status(json{{"type", "photo_response"}, {"resolvedConfig", json::array()}});
    EXPECT_EQ(status.values()["type"], "photo_status");
    EXPECT_FALSE(status.resolvedConfig());
    const auto first = status.timestamp();
    loop.advance(std::chrono::milliseconds(3));
    EXPECT_GT(status.timestamp(), first);
    EXPECT_EQ(status.description(), "PhotoStatusEvent(requestId: , status: )");
    EXPECT_EQ(CameraStatusEvent(json{{"state", "ready"}}).description(),
              "CameraStatusEvent(requestId: , state: ready)");

    const GalleryStatusEvent empty(json::object());
    EXPECT_EQ(empty.description(), "GalleryStatusEvent(total: 0, photos: 0, videos: 0)");
    EXPECT_FALSE(empty.totalSize() || empty.cameraBusyReason() || empty.hasContent() || empty.cameraBusy());
    EXPECT_EQ(GalleryStatusEvent(json{{"total_size", 5000}}).totalSize(), 5000);
    EXPECT_EQ(GalleryStatusEvent(json{{"totalSize", "1"}, {"total_size", 5000}}).totalSize(), 5000);

    const GalleryStatusEvent reason(json{{"camera_busy", "recording"}});
    EXPECT_FALSE(reason.cameraBusy());
    EXPECT_EQ(reason.cameraBusyReason(), "recording");
    const GalleryStatusEvent busy(json{{"camera_busy", true}, {"has_content", 1}});
    EXPECT_TRUE(busy.cameraBusy());
    EXPECT_TRUE(busy.hasContent());
    EXPECT_FALSE(busy.cameraBusyReason());
    EXPECT_EQ(GalleryStatusEvent(json{{"cameraBusyReason", ""}, {"camera_busy", "x"}}).cameraBusyReason(), "");
}

} // namespace
} // namespace vorlen
