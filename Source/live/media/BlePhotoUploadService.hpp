#pragma once

#include "vorlen/platform/Base64.hpp"
#include "vorlen/platform/SerialWorker.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"
#include "vorlen/platform/image/Bitmap.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {
class Runtime;
namespace http {
class HttpClient;
}
} // namespace vorlen

namespace vorlen::live {

// Turns a photo the glasses sent over Bluetooth into a JPEG and posts it to the host's webhook or writes it on the
// phone. The conversion runs on the service's own worker, one photo at a time; every callback runs on the main loop,
// and the callbacks stay there, so none is ever destroyed on the worker. Main loop only.
class BlePhotoUploadService {
public:
    static constexpr const char* TAG = "BlePhotoUploadService";

    using OnUploaded = std::function<void(const std::string& requestId, const std::string& responseBody)>;
    using OnSaved =
        std::function<void(const std::string& requestId, const std::filesystem::path& file, std::size_t bytes)>;
    using OnError = std::function<void(const std::string& requestId, const std::string& error)>;

    // Callbacks run on `runtime`; webhook uploads go through `http`.
    BlePhotoUploadService(Runtime& runtime, http::HttpClient& http);
    // Drops the photos not yet begun and waits for the one being converted; none of their callbacks is called.
    ~BlePhotoUploadService();
    BlePhotoUploadService(const BlePhotoUploadService&) = delete;
    BlePhotoUploadService& operator=(const BlePhotoUploadService&) = delete;

    void processAndUploadPhoto(Bytes imageData, std::string requestId, std::string webhookUrl,
                               std::optional<std::string> authToken, OnUploaded onSuccess, OnError onError);
    void processAndSavePhoto(Bytes imageData, std::string requestId, std::filesystem::path directory, OnSaved onSaved,
                             OnError onError);

    // The JPEG for the phone side; nothing with the error's description in `error`. Runs off the main loop, so its
    // log lines are gathered for the caller to write there.
    static std::optional<Bytes> convertToJpegPreservingExif(const Bytes& imageData, std::string& error,
                                                            std::vector<std::string>& logLines);

    static bool isJpeg(std::span<const std::uint8_t> data);
    static bool isAvifData(std::span<const std::uint8_t> data);
    static bool containsExifMarker(std::span<const std::uint8_t> data);
    static std::string describeContainer(std::span<const std::uint8_t> data);
    // The UserComment (0x9286) of the first readable TIFF block after an Exif marker; each IFD is visited once.
    static std::optional<std::string> readImuJsonFromTiff(std::span<const std::uint8_t> data);
    // The IMU text a photo carries: its EXIF UserComment, else its ImageDescription, else what the TIFF scan finds.
    // Log lines are gathered as in the conversion.
    static std::optional<std::string> readImuJsonFromImageData(std::span<const std::uint8_t> data,
                                                               std::vector<std::string>& logLines);
    static std::string describeExifAttribute(const std::optional<std::string>& value);
    // Decodes the photo, an AVIF without its Exif tail when that can be cut off.
    static std::optional<image::Bitmap> decodeImage(std::span<const std::uint8_t> data,
                                                    std::vector<std::string>& logLines);
    // The AVIF file without the Exif item at the end of its first media box, when that can be cut off cleanly.
    static Bytes stripAvifExifTail(std::span<const std::uint8_t> data);

    static std::string multipartBody(std::string_view boundary, std::string_view requestId,
                                     std::span<const std::uint8_t> jpeg);
    // Scheme, host and port only: a webhook address may carry credentials in its user part, path or query.
    static std::string loggableUrl(std::string_view url);

private:
    // What the worker made of one photo: the JPEG or an error, the file written, and the lines to log on the loop.
    struct Converted {
        std::optional<Bytes> jpeg;
        std::string error;
        std::vector<std::string> lines;
        std::filesystem::path file;
    };
    struct Finishers;
    // Runs `work` on the worker and then `finish` with its result on the loop; only `work` reaches the worker.
    void inBackground(std::function<Converted()> work, std::function<void(Converted)> finish);

    Runtime& runtime_;
    http::HttpClient& http_;
    std::shared_ptr<Finishers> finishers_;
    std::unique_ptr<SerialWorker> worker_;
};

// Writes to a temporary file beside `path` and renames it over, so a reader never sees half a file. On failure
// `error` names the file and the system's reason ("No space left on device").
bool writeFileAtomically(const std::filesystem::path& path, const Bytes& data, std::string& error);

} // namespace vorlen::live
