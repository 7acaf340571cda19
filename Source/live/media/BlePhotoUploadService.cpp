/*
 * Turns a photo received over Bluetooth into a JPEG, keeping its IMU text, and then posts it to a
 * webhook or saves it on the phone. Both ways go through inBackground(): the conversion runs on a
 * serial worker, and its result returns to the runtime's loop, where the finishing step logs and
 * calls back. The conversion code collects its log lines in the result instead of logging them
 * itself. The finishing steps wait in finishers_, which belongs to the service, so a result that
 * arrives after its end is dropped.
 */
#include "vorlen/live/media/BlePhotoUploadService.hpp"

#include "vorlen/live/wire/VorlenLiveMessageText.hpp"

#include "vorlen/internal/TextRules.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/platform/image/Exif.hpp"
#include "vorlen/platform/image/ImageDecoder.hpp"
#include "vorlen/platform/image/JpegEncoder.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/RandomUuid.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace vorlen::live {
namespace {

constexpr std::uint8_t kExifMarker[] = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};
constexpr std::uint16_t kUserComment = 0x9286;
constexpr std::uint16_t kExifIfdPointer = 0x8769;
// Exif nests one IFD below the first; a few levels more cover every real file.
constexpr int kMaxIfdDepth = 4;
// The kit reads a few metadata keys of the webhook's answer, or shows it in an error: a larger answer (a portal's
// page, a stream) is no webhook's, and one that never ends must not fill the phone.
constexpr std::size_t kWebhookAnswerLimit = 16 * 1024;
// A webhook that keeps trickling its answer would restart the idle time-out for ever.
constexpr auto kUploadTotalTimeout = std::chrono::seconds(120);

std::string tag(std::string_view message)
{
    return std::string(BlePhotoUploadService::TAG) + ": " + std::string(message);
}

// The caller must have checked that both bytes exist. With le the first byte is the low one: 2A 00
// reads as 42, and as 10752 without it.
std::uint32_t readU16(std::span<const std::uint8_t> d, std::size_t at, bool le)
{
    return le ? (d[at] | d[at + 1] << 8) : (d[at] << 8 | d[at + 1]);
}

std::uint32_t readU32(std::span<const std::uint8_t> d, std::size_t at, bool le)
{
    return le ? (std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 |
                 std::uint32_t{d[at + 3]} << 24)
              : (std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 | std::uint32_t{d[at + 2]} << 8 |
                 std::uint32_t{d[at + 3]});
}

std::optional<std::size_t> findBytes(std::span<const std::uint8_t> pattern, std::span<const std::uint8_t> in,
                                     std::size_t from)
{
    // The size test comes first because the subtraction would wrap for data shorter than the
    // pattern. A start too late for a full match finds nothing.
    if (in.size() < pattern.size() || from > in.size() - pattern.size())
        return std::nullopt;
    const auto it =
        std::search(in.begin() + static_cast<std::ptrdiff_t>(from), in.end(), pattern.begin(), pattern.end());
    if (it == in.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - in.begin());
}

// Looks for one tag in a TIFF directory (IFD) and in the Exif directories it points to. Offsets in
// the file count from tiff, the header's position, while ifd and at are positions in data. One
// walk serves one header, since visited keeps the directories already read.
struct IfdWalk {
    std::span<const std::uint8_t> data;
    std::size_t tiff;
    bool le;
    std::set<std::size_t> visited;

    std::optional<std::string> lookup(std::size_t ifd, std::uint16_t wanted, int depth)
    {
        // A directory that points back to itself or to an earlier one would recurse for ever;
        // visited stops that, and the depth limit bounds a long chain.
        if (depth > kMaxIfdDepth || !visited.insert(ifd).second)
            return std::nullopt;
        if (ifd > data.size() || data.size() - ifd < 2)
            return std::nullopt;
        const auto n = readU16(data, ifd, le);
        for (std::size_t k = 0; k < n; ++k) {
            // Entries of 12 bytes follow the two-byte count: in a directory at 8, entry 2 starts
            // at 8 + 2 + 24 = 34. The count comes from the file, so each entry is checked against
            // the data before it is read.
            const auto e = ifd + 2 + 12 * k;
            if (data.size() < e + 12)
                return std::nullopt;
            const auto tagId = readU16(data, e, le);
            const auto type = readU16(data, e + 2, le);
            const std::uint64_t count = readU32(data, e + 4, le);
            if (tagId != wanted) {
                // The nested directory is searched at once, before the remaining entries; when it
                // has no match, the loop goes on here.
                if (tagId == kExifIfdPointer && type == 4)
                    if (auto found = lookup(tiff + readU32(data, e + 8, le), wanted, depth + 1))
                        return found;
                continue;
            }
            // A value of up to four bytes sits in the entry itself, a longer one at an offset from
            // the header. The count is taken as bytes, which holds for text. 64-bit sums keep
            // large counts and offsets from wrapping before the range check.
            std::uint64_t at = count <= 4 ? e + 8 : tiff + std::uint64_t{readU32(data, e + 8, le)};
            std::uint64_t take = count;
            // A UserComment begins with eight bytes that name its character code. With a count of
            // 20 the text is the 12 bytes after them.
            if (wanted == kUserComment && count > 8) {
                at += 8;
                take -= 8;
            }
            if (at + take > data.size())
                return std::nullopt;
            std::string text(reinterpret_cast<const char*>(data.data() + at), static_cast<std::size_t>(take));
            // Text in another encoding is refused here, since the result goes on into logs and the
            // new Exif data as UTF-8.
            if (!MessageText::isValidUtf8(text))
                return std::nullopt;
            // NUL padding is cut at both ends, but not inside. A value of nothing but NULs is
            // found and empty, which ends the search, unlike a missing tag.
            const auto first = text.find_first_not_of('\0');
            if (first == std::string::npos)
                return std::string();
            return text.substr(first, text.find_last_not_of('\0') - first + 1);
        }
        return std::nullopt;
    }
};

void logAll(const std::vector<std::string>& lines)
{
    for (const auto& line : lines)
        Bridge::log(line);
}

} // namespace

bool BlePhotoUploadService::isJpeg(std::span<const std::uint8_t> d)
{
    return d.size() >= 2 && d[0] == 0xFF && d[1] == 0xD8;
}

bool BlePhotoUploadService::isAvifData(std::span<const std::uint8_t> d)
{
    // Looks at the major brand alone: a file that lists "avif" just among its compatible brands is
    // not taken for one, and decodeImage() then decodes it whole.
    return d.size() >= 12 && std::equal(d.begin() + 4, d.begin() + 8, "ftyp") &&
           std::equal(d.begin() + 8, d.begin() + 12, "avif");
}

bool BlePhotoUploadService::containsExifMarker(std::span<const std::uint8_t> d)
{
    return findBytes(kExifMarker, d, 0).has_value();
}

std::string BlePhotoUploadService::describeContainer(std::span<const std::uint8_t> d)
{
    if (isJpeg(d))
        return "jpeg";
    if (d.size() >= 12 && std::equal(d.begin() + 4, d.begin() + 8, "ftyp")) {
        std::string brand;
        // Bytes outside ASCII become "?", so that any brand can go into a log line.
        for (std::size_t i = 8; i < 12; ++i)
            brand.push_back(d[i] < 0x80 ? static_cast<char>(d[i]) : '?');
        return "iso_bmff/ftyp=" + brand;
    }
    return "unknown";
}

// Tries every marker in turn, because the same bytes may also occur by chance in picture data. The
// TIFF header starts six bytes after the marker; a false match fails the byte order or number
// test, and the search goes on.
std::optional<std::string> BlePhotoUploadService::readImuJsonFromTiff(std::span<const std::uint8_t> d)
{
    std::size_t s = 0;
    for (;;) {
        if (d.size() < s + 6)
            return std::nullopt;
        const auto marker = findBytes(kExifMarker, d, s);
        if (!marker)
            return std::nullopt;
        const auto i = *marker;
        const auto t = i + 6;
        // The marker's six bytes and the eight of the TIFF header must be there before the header
        // is read.
        if (d.size() < i + 14)
            return std::nullopt;
        // Set before any "continue", so that each round starts behind the last marker and the loop
        // ends.
        s = i + 1;
        bool le = false;
        if (d[t] == 'I' && d[t + 1] == 'I')
            le = true;
        else if (!(d[t] == 'M' && d[t + 1] == 'M'))
            continue;
        // TIFF writes 42 after the byte order mark, in that byte order.
        if (readU16(d, t + 2, le) != 42)
            continue;
        IfdWalk walk{d, t, le, {}};
        if (auto text = walk.lookup(t + readU32(d, t + 4, le), kUserComment, 0))
            return text;
    }
}

// Cuts the file at its last Exif marker when that lies inside the first top-level media box, and
// writes the box's size anew. Whatever does not fit this layout comes back unchanged, so the
// caller can compare sizes to see whether anything was cut.
Bytes BlePhotoUploadService::stripAvifExifTail(std::span<const std::uint8_t> d)
{
    const Bytes unchanged(d.begin(), d.end());
    std::optional<std::size_t> last;
    // The last marker is the one to cut at: an earlier match would take more of the picture data
    // with it.
    for (auto at = findBytes(kExifMarker, d, 0); at; at = findBytes(kExifMarker, d, *at + 1))
        last = at;
    if (!last)
        return unchanged;
    std::size_t o = 0;
    while (d.size() - o >= 8) {
        const std::size_t size = readU32(d, o, false);
        // Sizes 0 and 1 have special meanings in this format (up to the end of the file, and a
        // 64-bit size); they end the walk like a size that overruns the data. This also keeps o
        // moving forward.
        if (size < 8 || size > d.size() - o)
            return unchanged;
        if (!std::equal(d.begin() + static_cast<std::ptrdiff_t>(o + 4), d.begin() + static_cast<std::ptrdiff_t>(o + 8),
                        "mdat")) {
            o += size;
            continue;
        }
        const auto m = *last;
        if (m < o + 8 || m >= o + size || m - (o + 8) < 1)
            return unchanged;
        // For a box at 100 with its marker at 900, k is 792 and the new size 800. The result then
        // ends at 900, without the rest of the box or anything behind it.
        const auto k = m - (o + 8);
        Bytes out(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(o));
        const auto boxSize = static_cast<std::uint32_t>(k + 8);
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(boxSize >> 24), static_cast<std::uint8_t>(boxSize >> 16),
                    static_cast<std::uint8_t>(boxSize >> 8), static_cast<std::uint8_t>(boxSize), 'm', 'd', 'a', 't'});
        out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(o + 8),
                   d.begin() + static_cast<std::ptrdiff_t>(o + 8 + k));
        return out;
    }
    return unchanged;
}

std::string BlePhotoUploadService::describeExifAttribute(const std::optional<std::string>& value)
{
    if (!value)
        return "null";
    if (value->empty())
        return "empty";
    // Counted and cut in graphemes, so the preview does not split a character; 100 of them show as
    // len=100 with the first 80 and an ellipsis.
    const auto length = unicode::graphemeCount(*value);
    const auto preview = length <= 80 ? *value : prefixGraphemes(*value, 80) + "\u2026";
    return "len=" + std::to_string(length) + " preview=\"" + preview + "\"";
}

// The order decides which text wins: the decoder's UserComment, its ImageDescription, then a scan
// of the raw bytes. The scan also runs when the decoder could not read the properties at all.
std::optional<std::string> BlePhotoUploadService::readImuJsonFromImageData(std::span<const std::uint8_t> data,
                                                                           std::vector<std::string>& logLines)
{
    if (const auto info = image::readImageInfo(data)) {
        logLines.push_back(tag("ImageIO EXIF UserComment=" + describeExifAttribute(info->userComment) +
                               ", ImageDescription=" + describeExifAttribute(info->imageDescription)));
        if (info->userComment && !info->userComment->empty())
            return info->userComment;
        if (info->imageDescription && !info->imageDescription->empty())
            return info->imageDescription;
    } else {
        logLines.push_back(tag("ImageIO: could not read properties"));
    }
    if (containsExifMarker(data)) {
        if (auto text = readImuJsonFromTiff(data)) {
            logLines.push_back(tag("Read IMU UserComment via TIFF scan (" +
                                   std::to_string(unicode::graphemeCount(*text)) + " chars)"));
            return text;
        }
    }
    return std::nullopt;
}

std::optional<image::Bitmap> BlePhotoUploadService::decodeImage(std::span<const std::uint8_t> input,
                                                                std::vector<std::string>& logLines)
{
    if (isAvifData(input) && containsExifMarker(input)) {
        const auto stripped = stripAvifExifTail(input);
        // An equal size means that nothing was cut, and decoding the copy would just repeat the
        // decode below.
        if (stripped.size() < input.size()) {
            logLines.push_back(tag("Stripped Exif metadata item for decode: " + std::to_string(input.size()) + " -> " +
                                   std::to_string(stripped.size()) + " bytes"));
            // A file whose Exif item does not end its media box loses picture data to the cut; it decodes whole.
            if (auto bitmap = image::decodeImage(stripped))
                return bitmap;
        }
    }
    return image::decodeImage(input);
}

// Runs on the worker. A missing result comes with a text in error, which the finishing steps pass
// to the caller's error callback.
std::optional<Bytes> BlePhotoUploadService::convertToJpegPreservingExif(const Bytes& input, std::string& error,
                                                                        std::vector<std::string>& logLines)
{
    const auto log = [&](std::string line) { logLines.push_back(std::move(line)); };
    const bool marker = containsExifMarker(input);
    log(tag("BLE image diagnostics: size=" + std::to_string(input.size()) +
            " bytes, container=" + describeContainer(input) + ", rawHasExifMarker=" + (marker ? "true" : "false")));
    // A JPEG keeps its bytes, and with them whatever Exif data it holds; decoding and encoding it
    // again would lose quality.
    if (isJpeg(input)) {
        log(tag("BLE relay pass-through: input already JPEG (" + std::to_string(input.size()) +
                " bytes), skipping decode/re-encode"));
        return input;
    }
    // Read from the untouched input, since decodeImage() may cut the Exif item off its own copy.
    const auto imu = readImuJsonFromImageData(input, logLines);
    auto bitmap = decodeImage(input, logLines);
    if (!bitmap) {
        error = "Failed to decode image data";
        return std::nullopt;
    }
    log(tag("Decoded image to bitmap: " + std::to_string(bitmap->width) + "x" + std::to_string(bitmap->height)));
    // The IMU text goes into the one encode: upright pixels, orientation 1 and the UserComment, nothing else.
    std::optional<image::ExifProperties> exif;
    if (imu && !imu->empty()) {
        exif.emplace();
        exif->userComment = *imu;
        // A trial run of the Exif block: if the text cannot be packed, the photo fails here
        // instead of going out without it.
        if (!image::exif::app1Payload(*exif, bitmap->width, bitmap->height)) {
            error = "Failed to decode image data";
            return std::nullopt;
        }
    }
    auto jpeg = image::encodeJpeg(*bitmap, 0.9, exif);
    if (!jpeg) {
        error = "Failed to convert image to JPEG";
        return std::nullopt;
    }
    if (exif)
        log(tag("Re-attached IMU EXIF UserComment on output JPEG (" + std::to_string(unicode::graphemeCount(*imu)) +
                " chars)"));
    else
        log(tag("No IMU from ImageIO (container=" + describeContainer(input) +
                ", rawHasExifMarker=" + (marker ? "true" : "false") + ")"));
    return jpeg;
}

// The boundary must be the one in the request's Content-Type header. The reserve covers the
// picture and the short text around it, so the large append seldom needs a second allocation.
std::string BlePhotoUploadService::multipartBody(std::string_view boundary, std::string_view requestId,
                                                 std::span<const std::uint8_t> jpeg)
{
    const std::string b(boundary);
    const std::string id(requestId);
    std::string body;
    body.reserve(jpeg.size() + 512);
    body += "--" + b + "\r\n";
    body += "Content-Disposition: form-data; name=\"requestId\"\r\n\r\n";
    body += id + "\r\n";
    body += "--" + b + "\r\n";
    body += "Content-Disposition: form-data; name=\"source\"\r\n\r\n";
    body += "ble_transfer\r\n";
    body += "--" + b + "\r\n";
    body += "Content-Disposition: form-data; name=\"photo\"; filename=\"" + id + ".jpg\"\r\n";
    body += "Content-Type: image/jpeg\r\n\r\n";
    body.append(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    // The line break before the closing boundary belongs to the boundary, not to the picture.
    body += "\r\n--" + b + "--\r\n";
    return body;
}

// Leaves out what may hold secrets: the path, the query and the user part, so "user:pw@host" is
// logged as "host". The last "@" counts, as the user part might contain one too.
std::string BlePhotoUploadService::loggableUrl(std::string_view url)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return "(unparsed address)";
    const auto start = schemeEnd + 3;
    auto authority = url.substr(start, url.find_first_of("/?#", start) - start);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    return std::string(url.substr(0, start)) + std::string(authority);
}

// The service holds the one lasting reference; posted work has a weak one. The map is used on the
// loop without a lock.
struct BlePhotoUploadService::Finishers {
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::function<void(Converted)>> byJob;
};

BlePhotoUploadService::BlePhotoUploadService(Runtime& runtime, http::HttpClient& http)
    : runtime_(runtime), http_(http), finishers_(std::make_shared<Finishers>()),
      worker_(std::make_unique<SerialWorker>("ble-photo", SerialWorker::AtStop::dropQueued))
{
}

BlePhotoUploadService::~BlePhotoUploadService()
{
    // Stopped while the other members still exist; jobs still in the queue are dropped, and their
    // callbacks go with finishers_.
    worker_->stop();
}

// Call it on the loop. The callback stays in the map and just its number travels with the job, so
// what it captured is neither used nor destroyed on the worker.
void BlePhotoUploadService::inBackground(std::function<Converted()> work, std::function<void(Converted)> finish)
{
    const auto job = ++finishers_->next;
    finishers_->byJob.emplace(job, std::move(finish));
    worker_->post(
        [loop = runtime_.handle(), finishers = std::weak_ptr<Finishers>(finishers_), job, work = std::move(work)] {
            // work() runs here on the worker, while the loop's task is being built; the loop gets
            // the finished result.
            loop.post([finishers, job, converted = work()]() mutable {
                const auto owner = finishers.lock();
                if (!owner)
                    return;
                // Taken out of the map before the call, so it runs once and may itself start
                // another job.
                auto finish = owner->byJob.extract(job);
                if (!finish.empty())
                    finish.mapped()(std::move(converted));
            });
        });
}

void BlePhotoUploadService::processAndUploadPhoto(Bytes imageData, std::string requestId, std::string webhookUrl,
                                                  std::optional<std::string> authToken, OnUploaded onSuccess,
                                                  OnError onError)
{
    // Holds copies, because it is called long after this function has returned.
    auto fail = [onError, requestId](const std::string& error) {
        Bridge::log(tag("Error processing BLE photo for requestId: " + requestId + ", error: " + error));
        if (onError)
            onError(requestId, error);
    };
    inBackground(
        [data = std::move(imageData)] {
            Converted out;
            out.lines.push_back(
                tag("Processing BLE photo for upload. Image size: " + std::to_string(data.size()) + " bytes"));
            out.jpeg = convertToJpegPreservingExif(data, out.error, out.lines);
            if (out.jpeg)
                out.lines.push_back(
                    tag("Converted to JPEG for upload. Size: " + std::to_string(out.jpeg->size()) + " bytes"));
            return out;
        },
        [=, this](Converted converted) {
            // The worker's lines are logged first, so they stand ahead of the outcome, also when
            // the conversion failed.
            logAll(converted.lines);
            if (!converted.jpeg) {
                fail(converted.error);
                return;
            }
            const auto schemeEnd = webhookUrl.find("://");
            const auto scheme = schemeEnd == std::string::npos ? std::string() : webhookUrl.substr(0, schemeEnd);
            if ((scheme != "http" && scheme != "https") || webhookUrl.size() <= schemeEnd + 3) {
                Bridge::log("LIVE: Invalid webhook URL: " + loggableUrl(webhookUrl));
                fail("Upload failed: Invalid webhook URL");
                return;
            }
            const auto boundary = randomUuidString();
            http::Request request;
            request.method = "POST";
            request.url = webhookUrl;
            request.timeout = std::chrono::seconds(30);
            request.totalTimeout = kUploadTotalTimeout;
            request.maxBodyBytes = kWebhookAnswerLimit;
            if (authToken && !authToken->empty())
                request.headers.emplace_back("Authorization", "Bearer " + *authToken);
            request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
            request.body = multipartBody(boundary, requestId, *converted.jpeg);
            Bridge::log("LIVE: Uploading photo to webhook: " + loggableUrl(webhookUrl));
            // The answer's callback uses copies and no member, so it does not depend on the
            // service still being there.
            http_.send(std::move(request), [=](std::variant<http::Response, http::HttpError> result) {
                if (const auto* error = std::get_if<http::HttpError>(&result)) {
                    fail(std::string("Upload failed: ") + error->what());
                    return;
                }
                const auto& response = std::get<http::Response>(result);
                if (response.status < 200 || response.status > 299) {
                    fail("Upload failed: Upload failed with code " + std::to_string(response.status) + ": " +
                         (MessageText::isValidUtf8(response.body) ? response.body : "No response body"));
                    return;
                }
                Bridge::log("LIVE: Upload successful. Response code: " + std::to_string(response.status));
                Bridge::log(tag("Photo uploaded successfully for requestId: " + requestId));
                // The upload counts as done even when the answer is not valid UTF-8; the callback
                // then gets an empty text.
                if (onSuccess)
                    onSuccess(requestId, MessageText::isValidUtf8(response.body) ? response.body : std::string());
            });
        });
}

void BlePhotoUploadService::processAndSavePhoto(Bytes imageData, std::string requestId, std::filesystem::path directory,
                                                OnSaved onSaved, OnError onError)
{
    inBackground(
        [data = std::move(imageData), directory] {
            Converted out;
            out.jpeg = convertToJpegPreservingExif(data, out.error, out.lines);
            if (!out.jpeg)
                return out;
            std::error_code ec;
            // With an error code this does not throw, and a directory that already exists is no
            // error.
            std::filesystem::create_directories(directory, ec);
            if (ec) {
                out.error = ec.message();
                return out;
            }
            std::string id = randomUuidString();
            std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::toupper(c); });
            out.file = directory / ("photo_" + id + ".jpg");
            // Written on the worker, so a slow disk does not hold up the loop.
            writeFileAtomically(out.file, *out.jpeg, out.error);
            return out;
        },
        [=](Converted converted) {
            logAll(converted.lines);
            // After a failed write the JPEG is still set, so the error text has to be tested as
            // well.
            if (!converted.error.empty() || !converted.jpeg) {
                Bridge::log(tag("Error saving BLE photo for requestId: " + requestId + ", error: " + converted.error));
                if (onError)
                    onError(requestId, converted.error);
                return;
            }
            Bridge::log(tag("Saved BLE photo on the phone for requestId: " + requestId + " (" +
                            std::to_string(converted.jpeg->size()) + " bytes)"));
            if (onSaved)
                onSaved(requestId, converted.file, converted.jpeg->size());
        });
}

} // namespace vorlen::live
