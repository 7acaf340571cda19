/*
 * Builds a short test recording, wraps it in an HTTP upload request and turns the outcome of that
 * upload into a report message. Frames are drawn and JPEG-encoded, then packed into an MP4 put
 * together from nested byte strings, the innermost box first, because each box begins with its own
 * size. Sending the request is left to the caller, who hands the response or error back for the
 * report. The request id ties the two together.
 */
#include "vorlen/sim/peers/live/LiveVideoUpload.hpp"

#include "vorlen/live/wire/VorlenLiveMessageText.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/image/JpegEncoder.hpp"
#include "vorlen/sim/peers/TestPicture.hpp"
#include "vorlen/sim/peers/live/UploadRefusalText.hpp"

#include <algorithm>
#include <chrono>

namespace vorlen::peers {

namespace {

// A text that the recording does not hold, so no line of it can be taken for a delimiter.
const std::string boundary = "VorlenLiveRecording7f3a";

// What a server said goes into the report in words; a long text is cut, as the glasses' report has little room.
constexpr std::size_t reportedTextBytes = 512;

// Writes a big-endian 32-bit size, a four-character type and the payload. The size counts its own
// eight header bytes: a 12-byte payload is written as 20, which is 00 00 00 14. Exactly four
// characters of the type are read, hence the trailing space in "url ".
void appendBox(std::string& out, const char* type, const std::string& payload)
{
    const auto size = static_cast<std::uint32_t>(payload.size() + 8);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((size >> shift) & 0xFF));
    out.append(type, 4);
    out += payload;
}

std::string box(const char* type, const std::string& payload)
{
    std::string out;
    appendBox(out, type, payload);
    return out;
}

// Big-endian fields of a box.
std::string be(std::uint64_t value, int bytes)
{
    // The width comes from `bytes`, not from the value: be(1000, 4) gives 00 00 03 E8, and bits
    // above the width are cut off. Fields must keep their exact width, as a reader finds the next
    // one by position.
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

std::string zeros(std::size_t count)
{
    return std::string(count, '\0');
}

// A full box's version and flags.
std::string fullBox(std::uint32_t flags = 0)
{
    return be(flags, 4);
}

// The unity transformation of the movie and track headers.
std::string unityMatrix()
{
    // Nine 32-bit fields, 36 bytes in all. The first two diagonal entries are 1.0 in 16.16 fixed
    // point, the last is 1.0 in 2.30.
    return be(0x00010000, 4) + zeros(12) + be(0x00010000, 4) + zeros(12) + be(0x40000000, 4);
}

constexpr int videoWidth = 160;
constexpr int videoHeight = 120;
constexpr int framesPerSecond = 5;
constexpr int recordedSeconds = 3;
// Ticks per second. At 5 frames per second a frame lasts 1000 / 5 = 200 ticks without a remainder,
// so 15 frames make 3000 ticks, the 3 seconds recorded. A rate that does not divide 1000 would
// shorten the duration by rounding.
constexpr std::uint32_t timescale = 1000;

// The test picture with a dark bar that crosses it, so that a player that plays shows the frames change.
std::vector<std::string> recordedFrames()
{
    std::vector<std::string> frames;
    const int count = framesPerSecond * recordedSeconds;
    for (int index = 0; index < count; ++index) {
        auto picture = quadrants(videoWidth, videoHeight);
        // Spreads the 12-pixel bar from edge to edge: with 15 frames, index 0 gives 0, index 7
        // gives 74 and index 14 gives 148, so the last bar ends at column 159. It needs at least
        // two frames, since it divides by count - 1.
        const int left = index * (videoWidth - 12) / (count - 1);
        for (int y = 0; y < videoHeight; ++y)
            for (int x = left; x < left + 12; ++x)
                std::fill_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y * picture.stride() + x * 3), 3,
                            std::uint8_t{24});
        const auto jpeg = image::encodeJpeg(picture, 0.7);
        // A frame that fails to encode still takes its place as an empty sample, so the frame
        // count and the duration hold.
        frames.emplace_back(jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string());
    }
    return frames;
}

// An MP4 of Motion-JPEG frames: the movie box first, so that a player reading it over HTTP starts at once.
std::string motionJpegMp4(const std::vector<std::string>& frames)
{
    const auto sampleDelta = timescale / framesPerSecond;
    const auto duration = static_cast<std::uint32_t>(frames.size()) * sampleDelta;
    const auto count = static_cast<std::uint32_t>(frames.size());

    // The length is given because the text contains zero bytes, at which a plain C string would
    // end.
    const auto ftyp = box("ftyp", std::string("isom\0\0\x02\0isomiso2mp41", 20));
    const auto mvhd = box("mvhd", fullBox() + zeros(8) + be(timescale, 4) + be(duration, 4) + be(0x00010000, 4) +
                                      be(0x0100, 2) + zeros(10) + unityMatrix() + zeros(24) + be(2, 4));
    const auto tkhd = box("tkhd", fullBox(3) + zeros(8) + be(1, 4) + zeros(4) + be(duration, 4) + zeros(8) + zeros(4) +
                                      zeros(4) + unityMatrix() + be(videoWidth << 16, 4) + be(videoHeight << 16, 4));
    const auto mdhd = box("mdhd", fullBox() + zeros(8) + be(timescale, 4) + be(duration, 4) + be(0x55C4, 2) + zeros(2));
    const auto hdlr = box("hdlr", fullBox() + zeros(4) + "vide" + zeros(12) + std::string("VideoHandler", 13));
    const auto vmhd = box("vmhd", fullBox(1) + zeros(8));
    const auto dinf = box("dinf", box("dref", fullBox() + be(1, 4) + box("url ", fullBox(1))));
    // A fixed 32-byte field: a length byte (0x0c for the 12 characters of the name), the name,
    // then zero padding.
    std::string compressor = "\x0cPhoto - JPEG";
    compressor.resize(32, '\0');
    const auto sampleEntry =
        box("jpeg", zeros(6) + be(1, 2) + zeros(16) + be(videoWidth, 2) + be(videoHeight, 2) + be(0x00480000, 4) +
                        be(0x00480000, 4) + zeros(4) + be(1, 2) + compressor + be(0x18, 2) + be(0xFFFF, 2));
    const auto stsd = box("stsd", fullBox() + be(1, 4) + sampleEntry);
    // One run covers the whole track: 15 samples of 200 ticks each. The next box likewise puts all
    // samples into a single chunk, so one chunk offset is enough.
    const auto stts = box("stts", fullBox() + be(1, 4) + be(count, 4) + be(sampleDelta, 4));
    const auto stsc = box("stsc", fullBox() + be(1, 4) + be(1, 4) + be(count, 4) + be(1, 4));
    std::string sizes;
    std::string media;
    for (const auto& frame : frames) {
        sizes += be(frame.size(), 4);
        media += frame;
    }
    // The zero says that the samples have no common size, so a table with one size per frame
    // follows. Its order must match the order in which the frames were joined into `media`.
    const auto stsz = box("stsz", fullBox() + be(0, 4) + be(count, 4) + sizes);
    // The chunk offset depends on the size of the boxes before the media, which it is part of: written once with a
    // stand-in of the same size, then with the offset.
    const auto movie = [&](std::uint32_t mediaOffset) {
        const auto stco = box("stco", fullBox() + be(1, 4) + be(mediaOffset, 4));
        const auto stbl = box("stbl", stsd + stts + stsc + stsz + stco);
        const auto minf = box("minf", vmhd + dinf + stbl);
        const auto mdia = box("mdia", mdhd + hdlr + minf);
        return box("moov", mvhd + box("trak", tkhd + mdia));
    };
    // Counted from the start of the file: the two boxes before the media box plus that box's
    // 8-byte header. The offset field is four bytes wide whatever its value, so movie(0) has the
    // same size as the final movie box.
    const auto mediaOffset = static_cast<std::uint32_t>(ftyp.size() + movie(0).size() + 8);
    return ftyp + movie(mediaOffset) + box("mdat", media);
}

// Looks for the media's address in the server's answer, "mediaUrl" before "url". A body that is
// not a JSON object gives nothing, without an exception.
std::optional<std::string> namedMedia(const std::string& body)
{
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object())
        return std::nullopt;
    for (const char* key : {"mediaUrl", "url"})
        if (const auto it = answer.find(key); it != answer.end() && it->is_string() && !it->empty())
            return it->get<std::string>();
    return std::nullopt;
}

} // namespace

std::string recordedVideo()
{
    // Made once: every stop of every peer uploads the same recording.
    static const std::string recording = motionJpegMp4(recordedFrames());
    return recording;
}

http::Request videoUploadRequest(const std::string& url, const std::string& requestId,
                                 const std::optional<std::string>& authToken, const std::string& recording)
{
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.timeout = std::chrono::seconds(30);
    request.totalTimeout = std::chrono::seconds(120);
    request.maxBodyBytes = 64 * 1024;
    if (authToken && !authToken->empty())
        request.headers.emplace_back("Authorization", "Bearer " + *authToken);
    // The header names the boundary bare; in the body each delimiter line puts two dashes before
    // it, and the closing one adds two more after it.
    request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    auto& body = request.body;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"requestId\"\r\n\r\n";
    body += requestId + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"video\"; filename=\"" + requestId + ".mp4\"\r\n";
    body += "Content-Type: video/mp4\r\n\r\n";
    body += recording;
    // The line break before the closing delimiter belongs to the delimiter, not to the recording,
    // so the video bytes arrive unchanged.
    body += "\r\n--" + boundary + "--\r\n";
    return request;
}

nlohmann::json videoUploadReport(const std::string& requestId,
                                 const std::variant<http::Response, http::HttpError>& outcome)
{
    // Starts as an error and becomes a success only after both failure branches below have been
    // passed.
    nlohmann::json report = {
        {"type", "media_error"}, {"requestId", requestId}, {"mediaType", 2}, {"timestamp", Clock::wallMillis()}};
    if (const auto* error = std::get_if<http::HttpError>(&outcome)) {
        // A JSON text must be valid UTF-8, and nlohmann's dump throws by default on anything else,
        // so an empty or unreadable description is replaced by the name of the error kind.
        const bool readable = !error->description.empty() && live::MessageText::isValidUtf8(error->description);
        report["errorMessage"] =
            "Upload failed: " + (readable ? error->description : std::string(http::toString(error->kind)));
        return report;
    }
    const auto& response = std::get<http::Response>(outcome);
    // Only 2xx counts as uploaded; a redirect such as 302 is reported as a failure with its code.
    if (response.status < 200 || response.status > 299) {
        report["errorMessage"] = "Upload failed with code " + std::to_string(response.status) + ": " +
                                 uploadRefusalText(response.status, response.body, reportedTextBytes);
        return report;
    }
    report["type"] = "media_success";
    // The address is optional: a 204 with an empty body is still a success, reported without
    // "mediaUrl".
    if (auto media = namedMedia(response.body))
        report["mediaUrl"] = *media;
    return report;
}

} // namespace vorlen::peers
