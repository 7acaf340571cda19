/*
 * Checks how photo and video preview records are built and then carried forward: each call on an
 * existing record yields a new one, which is compared with the record it came from. The photo
 * tests start from a record whose fields are all filled, so a field that is lost or overwritten
 * shows up as a difference. The video test runs as a chain from pending through failed and retried
 * to done, so each step also proves what it inherits from the one before.
 */
#include "core/PreviewDetails.hpp"

#include <gtest/gtest.h>

namespace vorlen::example {
namespace {

// Fills every field so that carried-over values can be told from absent ones. The values go in by
// position and many of them are strings, so two swapped strings would still compile and only the
// comparisons below would notice. The caller picks the state alone, because that is what the
// acknowledgement rule depends on.
PhotoPreviewDetails fullPhoto(const std::string& state)
{
    return PhotoPreviewDetails{2048,
                               std::string("image/jpeg"),
                               std::string("old error"),
                               std::string("IMG_1.jpg"),
                               480,
                               std::string("http://server/p.jpg"),
                               std::string("photo-1"),
                               "Cloud server",
                               state,
                               11,
                               std::string("http://server/upload"),
                               std::string("2026-01-01"),
                               640};
}

TEST(PhotoPreviewDetails, WaitingAndFailedHoldOnlyTheirFields)
{
    const auto waiting = PhotoPreviewDetails::waiting("Phone receiver");
    EXPECT_EQ(waiting.source, "Phone receiver");
    EXPECT_EQ(waiting.state, "acknowledged");
    // The chain asks whether any optional is present, not what it holds, so a byte count of 0
    // would fail it as surely as 2048. A failure tells that some field was set, but not which one.
    EXPECT_FALSE(waiting.byteCount || waiting.contentType || waiting.error || waiting.fileName || waiting.height ||
                 waiting.previewUrl || waiting.requestId || waiting.timestamp || waiting.uploadUrl ||
                 waiting.uploadedAt || waiting.width);

    const auto failed = PhotoPreviewDetails::failed("photo-2", "Glasses gallery", "busy", 99);
    EXPECT_EQ(failed.requestId, "photo-2");
    EXPECT_EQ(failed.source, "Glasses gallery");
    EXPECT_EQ(failed.error, "busy");
    EXPECT_EQ(failed.timestamp, 99);
    EXPECT_EQ(failed.state, "error");
    EXPECT_FALSE(failed.previewUrl || failed.uploadUrl || failed.fileName || failed.byteCount);
}

TEST(PhotoPreviewDetails, AcknowledgedKeepsAShownPreviewOrSavedPhoto)
{
    // The state stored before the acknowledgement, and the one wanted after it.
    struct Case {
        std::string stored;
        std::string expected;
    };
    // Only the exact words "preview" and "saved" survive. "Preview" with a capital becomes
    // "acknowledged", which pins the comparison as case-sensitive.
    const Case cases[] = {
        {"preview", "preview"},           {"saved", "saved"},          {"error", "acknowledged"},
        {"acknowledged", "acknowledged"}, {"Preview", "acknowledged"}, {"", "acknowledged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto before = fullPhoto(c.stored);
        // With nullopt as the file name, the stored IMG_1.jpg has to stay, while the request id,
        // source, timestamp and upload URL are replaced.
        const auto after = before.acknowledged("photo-9", "Phone receiver", 77, "http://phone/upload", std::nullopt);
        EXPECT_EQ(after.state, c.expected);
        EXPECT_EQ(after.requestId, "photo-9");
        EXPECT_EQ(after.source, "Phone receiver");
        EXPECT_EQ(after.timestamp, 77);
        EXPECT_EQ(after.uploadUrl, "http://phone/upload");
        EXPECT_EQ(after.fileName, before.fileName);
        // An acknowledgement does not clear an earlier error: "old error" is still there even when
        // the state moves from "error" to "acknowledged".
        EXPECT_EQ(after.error, before.error);
        EXPECT_EQ(after.previewUrl, before.previewUrl);
        EXPECT_EQ(after.byteCount, before.byteCount);
        EXPECT_EQ(after.uploadedAt, before.uploadedAt);
        EXPECT_EQ(after.width, before.width);
    }
    // The other half of the file name rule: a name that is given replaces the stored one.
    const auto named = fullPhoto("error").acknowledged("p", "s", 1, "u", std::string("IMG_2.jpg"));
    EXPECT_EQ(named.fileName, "IMG_2.jpg");
}

TEST(PhotoPreviewDetails, UploadedReplacesOnlyWhatItIsGiven)
{
    const auto before = fullPhoto("error");
    // Only the preview URL and the source are named here; the members left out take their
    // defaults, which the call reads as "keep what is stored". Designated initializers must follow
    // the declaration order of the members.
    const auto bare = before.uploaded({.previewUrl = "file:///tmp/p.jpg", .source = "Phone receiver"});
    EXPECT_EQ(bare.previewUrl, "file:///tmp/p.jpg");
    EXPECT_EQ(bare.source, "Phone receiver");
    // The state was "error" and none was passed, so the upload itself moves the record to
    // "preview".
    EXPECT_EQ(bare.state, "preview");
    // The old error text outlives a successful upload, so a reader has to go by the state and not
    // by the presence of an error.
    EXPECT_EQ(bare.error, "old error");
    EXPECT_EQ(bare.byteCount, before.byteCount);
    EXPECT_EQ(bare.contentType, before.contentType);
    EXPECT_EQ(bare.fileName, before.fileName);
    EXPECT_EQ(bare.height, before.height);
    EXPECT_EQ(bare.requestId, before.requestId);
    EXPECT_EQ(bare.timestamp, before.timestamp);
    EXPECT_EQ(bare.uploadUrl, before.uploadUrl);
    EXPECT_EQ(bare.uploadedAt, before.uploadedAt);
    EXPECT_EQ(bare.width, before.width);

    const auto full = before.uploaded({.byteCount = 5,
                                       .contentType = std::string("image/png"),
                                       .fileName = std::string("b.png"),
                                       .height = 2,
                                       .previewUrl = "u",
                                       .requestId = std::string("photo-3"),
                                       .source = "Cloud server",
                                       .uploadedAt = std::string("now"),
                                       .width = 3});
    // Comparing an optional with a plain value also proves presence, since an empty optional
    // equals no value.
    EXPECT_EQ(full.byteCount, 5);
    EXPECT_EQ(full.contentType, "image/png");
    EXPECT_EQ(full.fileName, "b.png");
    EXPECT_EQ(full.height, 2);
    EXPECT_EQ(full.requestId, "photo-3");
    EXPECT_EQ(full.uploadedAt, "now");
    EXPECT_EQ(full.width, 3);
    // The timestamp stays at 11 even in the fullest update.
    EXPECT_EQ(full.timestamp, before.timestamp);

    EXPECT_EQ(before.withState("saved").state, "saved");
    EXPECT_EQ(before.withState("saved").previewUrl, before.previewUrl);
}

TEST(VideoPreviewDetails, PendingAndUpdated)
{
    const auto pending = VideoPreviewDetails::pending("video-1", "recording", "http://server/upload");
    EXPECT_EQ(pending.requestId, "video-1");
    EXPECT_EQ(pending.state, "recording");
    EXPECT_EQ(pending.uploadUrl, "http://server/upload");
    // The source is not an argument of pending, which sets it by itself; the later updates carry
    // it along unchanged.
    EXPECT_EQ(pending.source, "Cloud server");
    EXPECT_FALSE(pending.byteCount || pending.contentType || pending.durationMs || pending.error || pending.mediaUrl ||
                 pending.previewUrl || pending.status || pending.timestamp || pending.uploadedAt);

    const auto failed =
        pending.updated({.error = std::string("busy"), .state = "error", .status = std::string("failed")});
    EXPECT_EQ(failed.error, "busy");
    EXPECT_EQ(failed.status, "failed");

    // An absent error clears the stored one; other absent fields stay.
    const auto retried = failed.updated({.durationMs = 1500, .state = "uploading", .timestamp = 4});
    EXPECT_FALSE(retried.error);
    // Status follows the ordinary rule, so it still reads "failed" while the state has already
    // moved on to "uploading".
    EXPECT_EQ(retried.status, "failed");
    EXPECT_EQ(retried.durationMs, 1500);
    EXPECT_EQ(retried.timestamp, 4);
    EXPECT_EQ(retried.state, "uploading");
    EXPECT_EQ(retried.requestId, "video-1");
    EXPECT_EQ(retried.uploadUrl, "http://server/upload");
    EXPECT_EQ(retried.source, "Cloud server");

    const auto done = retried.updated({.byteCount = 9,
                                       .contentType = std::string("video/mp4"),
                                       .mediaUrl = std::string("m"),
                                       .previewUrl = std::string("p"),
                                       .requestId = std::string("video-2"),
                                       .state = "preview",
                                       .uploadUrl = std::string("u2"),
                                       .uploadedAt = std::string("t")});
    EXPECT_EQ(done.byteCount, 9);
    EXPECT_EQ(done.contentType, "video/mp4");
    EXPECT_EQ(done.mediaUrl, "m");
    EXPECT_EQ(done.previewUrl, "p");
    EXPECT_EQ(done.requestId, "video-2");
    EXPECT_EQ(done.uploadUrl, "u2");
    EXPECT_EQ(done.uploadedAt, "t");
    // No duration was given in this last step, so 1500 comes from the retried record, two steps
    // after the failure.
    EXPECT_EQ(done.durationMs, 1500);
    EXPECT_EQ(done.source, "Cloud server");
}

} // namespace
} // namespace vorlen::example
