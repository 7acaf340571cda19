#include "vorlen/sim/peers/live/LiveVideoUpload.hpp"

#include "vorlen/platform/image/ImageDecoder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorlen::peers {
namespace {

// The boxes of an ISO base media file, read as the standard lays them out: a 32-bit size and a four-letter type.
struct Box {
    std::string type;
    std::size_t at = 0;   // the box's first byte
    std::size_t size = 0; // header included
    std::size_t body() const { return at + 8; }
};

std::uint32_t be32(const std::string& data, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<std::uint8_t>(data.at(at + i));
    return value;
}

std::vector<Box> boxesIn(const std::string& data, std::size_t from, std::size_t to)
{
    std::vector<Box> boxes;
    while (from + 8 <= to) {
        Box box{data.substr(from + 4, 4), from, be32(data, from)};
        if (box.size < 8 || from + box.size > to)
            break;
        boxes.push_back(box);
        from += box.size;
    }
    return boxes;
}

// The one box of a type among the children of `parent`, through a path of types.
std::optional<Box> find(const std::string& data, const Box& parent, const std::vector<std::string>& path,
                        std::size_t skip = 0)
{
    std::optional<Box> current = parent;
    for (const auto& type : path) {
        std::optional<Box> next;
        for (const auto& child : boxesIn(data, current->body() + skip, current->at + current->size))
            if (child.type == type)
                next = child;
        if (!next)
            return std::nullopt;
        current = next;
        skip = 0;
    }
    return current;
}

// The recording the simulated camera glasses upload is a real video: an MP4 whose movie box comes before its media,
// with one Motion-JPEG track of the test picture, a few seconds long and a few tens of kilobytes.
TEST(RecordedVideo, IsAnMp4OfMotionJpegFramesOfTheTestPicture)
{
    const auto video = recordedVideo();
    if (const char* keep = std::getenv("VORLEN_KEEP_RECORDED_VIDEO"))
        std::ofstream(keep, std::ios::binary) << video;
    EXPECT_GE(video.size(), 10u * 1024);
    EXPECT_LE(video.size(), 80u * 1024);

    const auto top = boxesIn(video, 0, video.size());
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].type, "ftyp");
    EXPECT_EQ(video.substr(8, 4), "isom");
    EXPECT_EQ(top[1].type, "moov") << "a player over HTTP would have to seek to the end first";
    EXPECT_EQ(top[2].type, "mdat");
    EXPECT_EQ(top[2].at + top[2].size, video.size());
    const Box moov = top[1];

    // mvhd (version 0): version and flags, two times, then the time scale and the duration.
    const auto mvhd = find(video, moov, {"mvhd"});
    ASSERT_TRUE(mvhd);
    const double seconds = static_cast<double>(be32(video, mvhd->body() + 16)) / be32(video, mvhd->body() + 12);
    EXPECT_GE(seconds, 2.0);
    EXPECT_LE(seconds, 5.0);

    const auto hdlr = find(video, moov, {"trak", "mdia", "hdlr"});
    ASSERT_TRUE(hdlr);
    EXPECT_EQ(video.substr(hdlr->body() + 8, 4), "vide");
    // stsd: version and flags, an entry count of 1, then the sample entry, whose type names the codec.
    const auto stsd = find(video, moov, {"trak", "mdia", "minf", "stbl", "stsd"});
    ASSERT_TRUE(stsd);
    EXPECT_EQ(be32(video, stsd->body() + 4), 1u);
    const auto entry = boxesIn(video, stsd->body() + 8, stsd->at + stsd->size);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0].type, "jpeg");
    // The visual sample entry's width and height follow 24 bytes of reserved and predefined fields.
    EXPECT_EQ(be32(video, entry[0].body() + 24), (160u << 16) | 120u);

    // Every sample lies in the media box, one chunk from the offset stco gives, each of the size stsz lists.
    const auto stsz = find(video, moov, {"trak", "mdia", "minf", "stbl", "stsz"});
    const auto stco = find(video, moov, {"trak", "mdia", "minf", "stbl", "stco"});
    const auto stts = find(video, moov, {"trak", "mdia", "minf", "stbl", "stts"});
    ASSERT_TRUE(stsz && stco && stts);
    const auto count = be32(video, stsz->body() + 8);
    EXPECT_EQ(be32(video, stts->body() + 8), count) << "every sample has a duration";
    EXPECT_GE(count, 10u);
    ASSERT_EQ(be32(video, stco->body() + 4), 1u);
    auto offset = static_cast<std::size_t>(be32(video, stco->body() + 8));
    EXPECT_EQ(offset, top[2].body());

    std::vector<int> barAt;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto size = be32(video, stsz->body() + 12 + 4 * i);
        ASSERT_LE(offset + size, video.size());
        const auto bytes = reinterpret_cast<const std::uint8_t*>(video.data() + offset);
        const auto frame = image::decodeImage(std::span(bytes, size));
        offset += size;
        ASSERT_TRUE(frame) << "sample " << i << " is no JPEG";
        ASSERT_EQ(frame->width, 160);
        ASSERT_EQ(frame->height, 120);
        // The bar: the run of dark columns across the red and green quadrants.
        int first = -1, last = -1;
        for (int x = 0; x < frame->width; ++x) {
            const auto* p = frame->pixel(x, 30);
            if (p[0] + p[1] + p[2] < 3 * 50) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        ASSERT_GE(first, 0) << "sample " << i << " shows no bar";
        EXPECT_LE(last - first, 16) << "sample " << i;
        const int darkest = (first + last) / 2;
        barAt.push_back(darkest);
        // Probes of the red and the white quadrant, away from the bar.
        const auto* red = frame->pixel(darkest < 40 ? 60 : 20, 20);
        const auto* white = frame->pixel(darkest >= 120 ? 100 : 140, 100);
        EXPECT_GT(red[0], 180) << "sample " << i;
        EXPECT_LT(red[1], 90) << "sample " << i;
        EXPECT_GT(white[0] + white[1] + white[2], 3 * 200) << "sample " << i;
    }
    EXPECT_EQ(offset, video.size());
    for (std::size_t i = 1; i < barAt.size(); ++i)
        EXPECT_GT(barAt[i], barAt[i - 1]) << "the bar stands still at frame " << i;
}

// Posted as a multipart form, the recording holds no delimiter of its own: the form has exactly its three.
TEST(RecordedVideo, HoldsNoDelimiterOfTheFormItIsPostedIn)
{
    const auto request = videoUploadRequest("http://127.0.0.1:8787/upload", "video-7", std::nullopt, recordedVideo());
    std::string type;
    for (const auto& [key, value] : request.headers)
        if (key == "Content-Type")
            type = value;
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    const auto delimiter = "--" + type.substr(prefix.size());
    int found = 0;
    for (auto at = request.body.find(delimiter); at != std::string::npos; at = request.body.find(delimiter, at + 1))
        ++found;
    EXPECT_EQ(found, 3);
}

} // namespace
} // namespace vorlen::peers
