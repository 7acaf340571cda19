#pragma once

#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/PhotoSize.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vorlen {

// One photo command from the host to the camera glasses. The request identifier is never blank: a blank or absent
// one is replaced by a generated "photo-" identifier, and surrounding white space is trimmed.
class PhotoRequest {
public:
    // What a host sets, by name: PhotoRequest({.size = PhotoSize::high, .save = true}). The defaults are those of a
    // request read from an empty message: a generated identifier, medium size, no compression, not saved, with the
    // shutter sound, no upload, no manual exposure or tuning, photo mode, "auto" transfer, no thumbnail first, no
    // local file.
    struct Options {
        std::optional<std::string> requestId{};
        PhotoSize size = PhotoSize::medium;
        std::optional<std::string> webhookUrl{};
        std::optional<std::string> authToken{};
        PhotoCompression compress = PhotoCompression::none;
        bool save = false;
        bool sound = true;
        std::optional<double> exposureTimeNs{};
        std::optional<std::int64_t> iso{};
        std::optional<std::int64_t> aeExposureDivisor{};
        std::optional<std::int64_t> isoCap{};
        std::optional<bool> noiseReduction{};
        std::optional<bool> edgeEnhancement{};
        std::optional<bool> mfnr{};
        std::optional<bool> zsl{};
        std::optional<std::int64_t> ispDigitalGain{};
        std::optional<std::string> ispAnalogGain{};
        PhotoMode mode = PhotoMode::photo;
        std::string transferMethod = "auto";
        bool presendThumbnail = false;
        bool localFile = false;
    };

    PhotoRequest() : PhotoRequest(Options{}) {}
    explicit PhotoRequest(Options options);
    PhotoRequest(std::optional<std::string> requestId, PhotoSize size, std::optional<std::string> webhookUrl,
                 std::optional<std::string> authToken, PhotoCompression compress, bool save, bool sound,
                 std::optional<double> exposureTimeNs, std::optional<std::int64_t> iso,
                 std::optional<std::int64_t> aeExposureDivisor, std::optional<std::int64_t> isoCap,
                 std::optional<bool> noiseReduction, std::optional<bool> edgeEnhancement, std::optional<bool> mfnr,
                 std::optional<bool> zsl, std::optional<std::int64_t> ispDigitalGain,
                 std::optional<std::string> ispAnalogGain, PhotoMode mode = PhotoMode::photo,
                 std::string transferMethod = "auto", bool presendThumbnail = false, bool localFile = false);

    // Throws BluetoothSdkError "invalid_photo_compression" or "invalid_photo_transfer_method".
    static PhotoRequest fromParams(const MessageDictionary& params);

    // Adds the present capture-tuning fields to the caller's dictionary.
    void appendScanFields(MessageDictionary& dictionary) const;
    PhotoRequest withRequestId(const std::string& requestId) const;
    // How long a host waits for the answer: a thumbnail first makes the photo come later.
    static constexpr std::int64_t responseTimeoutMs = 30000;
    static constexpr std::int64_t thumbnailResponseTimeoutMs = 110000;
    std::chrono::milliseconds responseTimeout() const
    {
        return std::chrono::milliseconds(presendThumbnail_ ? thumbnailResponseTimeoutMs : responseTimeoutMs);
    }
    // Keeps a manual exposure only when finite and positive, and an ISO only beside such an exposure.
    PhotoRequest routedForCapture() const;

    bool presendThumbnail() const { return presendThumbnail_; }
    const std::string& requestId() const { return requestId_; }
    PhotoSize size() const { return size_; }
    PhotoMode mode() const { return mode_; }
    const std::string& transferMethod() const { return transferMethod_; }
    const std::optional<std::string>& webhookUrl() const { return webhookUrl_; }
    const std::optional<std::string>& authToken() const { return authToken_; }
    PhotoCompression compress() const { return compress_; }
    bool save() const { return save_; }
    bool sound() const { return sound_; }
    const std::optional<double>& exposureTimeNs() const { return exposureTimeNs_; }
    const std::optional<std::int64_t>& iso() const { return iso_; }
    const std::optional<std::int64_t>& aeExposureDivisor() const { return aeExposureDivisor_; }
    const std::optional<std::int64_t>& isoCap() const { return isoCap_; }
    const std::optional<bool>& noiseReduction() const { return noiseReduction_; }
    const std::optional<bool>& edgeEnhancement() const { return edgeEnhancement_; }
    const std::optional<bool>& mfnr() const { return mfnr_; }
    const std::optional<bool>& zsl() const { return zsl_; }
    const std::optional<std::int64_t>& ispDigitalGain() const { return ispDigitalGain_; }
    const std::optional<std::string>& ispAnalogGain() const { return ispAnalogGain_; }
    bool localFile() const { return localFile_; }

private:
    bool presendThumbnail_;
    std::string requestId_;
    PhotoSize size_;
    PhotoMode mode_;
    std::string transferMethod_;
    std::optional<std::string> webhookUrl_;
    std::optional<std::string> authToken_;
    PhotoCompression compress_;
    bool save_;
    bool sound_;
    std::optional<double> exposureTimeNs_;
    std::optional<std::int64_t> iso_;
    std::optional<std::int64_t> aeExposureDivisor_;
    std::optional<std::int64_t> isoCap_;
    std::optional<bool> noiseReduction_;
    std::optional<bool> edgeEnhancement_;
    std::optional<bool> mfnr_;
    std::optional<bool> zsl_;
    std::optional<std::int64_t> ispDigitalGain_;
    std::optional<std::string> ispAnalogGain_;
    bool localFile_;
};

} // namespace vorlen
