#include "vorlen/types/PhotoRequest.hpp"

#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/DescriptionText.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <utility>

namespace vorlen {

namespace {

constexpr double twoTo63 = 9223372036854775808.0;

std::optional<bool> optionalBool(const MessageDictionary& params, std::string_view key)
{
    const auto* entry = dictionaryEntry(params, key);
    if (entry == nullptr || !entry->is_boolean()) {
        return std::nullopt;
    }
    return entry->get<bool>();
}

std::optional<std::string> textEntry(const MessageDictionary& params, std::string_view key)
{
    const auto* entry = dictionaryEntry(params, key);
    if (entry == nullptr || !entry->is_string()) {
        return std::nullopt;
    }
    return entry->get<std::string>();
}

// Floats below the minimum or beyond the 64-bit range read as absent rather than being converted.
template <typename Filter>
std::optional<std::int64_t> optionalInt(const MessageDictionary& params, std::string_view key, double minimum,
                                        Filter filter)
{
    const auto* entry = dictionaryEntry(params, key);
    if (entry == nullptr || !(entry->is_number() || entry->is_boolean())) {
        return std::nullopt;
    }
    if (entry->is_number_float()) {
        const double d = entry->get<double>();
        if (!std::isfinite(d) || d < minimum || d >= twoTo63 || d < -twoTo63) {
            return std::nullopt;
        }
    }
    const auto value = intValue(entry);
    if (!value || !filter(*value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> exposureTime(const MessageDictionary& params)
{
    const auto* entry = dictionaryEntry(params, "exposureTimeNs");
    if (entry == nullptr) {
        return std::nullopt;
    }
    if (entry->is_number_integer() && !entry->is_number_unsigned()) {
        const auto i = entry->get<std::int64_t>();
        return i >= 1 ? std::optional<double>(static_cast<double>(i)) : std::nullopt;
    }
    const auto d = doubleValue(entry);
    if (!d || !std::isfinite(*d) || *d <= 0) {
        return std::nullopt;
    }
    return d;
}

std::optional<std::int64_t> isoValue(const MessageDictionary& params)
{
    const auto* entry = dictionaryEntry(params, "iso");
    if (entry == nullptr) {
        return std::nullopt;
    }
    if (entry->is_number_float()) {
        // A positive float below 1 truncates to 0 and is still taken, as the glasses' own clients do.
        const double d = entry->get<double>();
        if (!std::isfinite(d) || d <= 0 || d >= twoTo63) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    const auto value = intValue(entry);
    return value && *value >= 1 ? value : std::nullopt;
}

} // namespace

PhotoRequest::PhotoRequest(std::optional<std::string> requestId, PhotoSize size, std::optional<std::string> webhookUrl,
                           std::optional<std::string> authToken, PhotoCompression compress, bool save, bool sound,
                           std::optional<double> exposureTimeNs, std::optional<std::int64_t> iso,
                           std::optional<std::int64_t> aeExposureDivisor, std::optional<std::int64_t> isoCap,
                           std::optional<bool> noiseReduction, std::optional<bool> edgeEnhancement,
                           std::optional<bool> mfnr, std::optional<bool> zsl,
                           std::optional<std::int64_t> ispDigitalGain, std::optional<std::string> ispAnalogGain,
                           PhotoMode mode, std::string transferMethod, bool presendThumbnail, bool localFile)
    : presendThumbnail_(presendThumbnail), size_(size), mode_(mode), transferMethod_(std::move(transferMethod)),
      webhookUrl_(std::move(webhookUrl)), authToken_(std::move(authToken)), compress_(compress), save_(save),
      sound_(sound), exposureTimeNs_(exposureTimeNs), iso_(iso), aeExposureDivisor_(aeExposureDivisor), isoCap_(isoCap),
      noiseReduction_(noiseReduction), edgeEnhancement_(edgeEnhancement), mfnr_(mfnr), zsl_(zsl),
      ispDigitalGain_(ispDigitalGain), ispAnalogGain_(std::move(ispAnalogGain)), localFile_(localFile)
{
    auto id = nonBlankRequestId(requestId);
    requestId_ = id ? std::move(*id) : generatedCameraRequestId("photo");
}

PhotoRequest::PhotoRequest(Options o)
    : PhotoRequest(std::move(o.requestId), o.size, std::move(o.webhookUrl), std::move(o.authToken), o.compress, o.save,
                   o.sound, o.exposureTimeNs, o.iso, o.aeExposureDivisor, o.isoCap, o.noiseReduction, o.edgeEnhancement,
                   o.mfnr, o.zsl, o.ispDigitalGain, std::move(o.ispAnalogGain), o.mode, std::move(o.transferMethod),
                   o.presendThumbnail, o.localFile)
{
}

PhotoRequest PhotoRequest::fromParams(const MessageDictionary& params)
{
    const auto sizeText = textEntry(params, "size").value_or("medium");
    const auto compress = parsePhotoCompression(dictionaryEntry(params, "compress"));

    std::string transferMethod = "auto";
    if (const auto* entry = dictionaryEntry(params, "transferMethod")) {
        const bool valid = entry->is_string() && (*entry == "auto" || *entry == "direct" || *entry == "ble");
        if (!valid) {
            throw BluetoothSdkError("invalid_photo_transfer_method",
                                    "Invalid transferMethod " + describePlainValue(*entry) +
                                        ". Expected auto, direct, or ble.",
                                    std::nullopt);
        }
        transferMethod = entry->get<std::string>();
    }

    auto authToken = textEntry(params, "authToken");
    if (authToken && authToken->empty()) {
        authToken.reset();
    }
    auto save = optionalBool(params, "save");
    if (!save) {
        save = optionalBool(params, "saveToGallery");
    }
    const auto mode = textEntry(params, "mode");

    return PhotoRequest(
        textEntry(params, "requestId"), photoSizeFromNormalizedRawValue(sizeText), textEntry(params, "webhookUrl"),
        std::move(authToken), compress, save.value_or(false), optionalBool(params, "sound").value_or(true),
        exposureTime(params), isoValue(params),
        optionalInt(params, "aeExposureDivisor", 2, [](std::int64_t v) { return v > 1; }),
        optionalInt(params, "isoCap", 1, [](std::int64_t v) { return v > 0; }), optionalBool(params, "noiseReduction"),
        optionalBool(params, "edgeEnhancement"), optionalBool(params, "mfnr"), optionalBool(params, "zsl"),
        optionalInt(params, "ispDigitalGain", -twoTo63, [](std::int64_t) { return true; }),
        textEntry(params, "ispAnalogGain"), mode ? photoModeFromNormalizedRawValue(mode) : PhotoMode::photo,
        transferMethod, optionalBool(params, "presend_thumbnail").value_or(false),
        optionalBool(params, "localFile").value_or(false));
}

void PhotoRequest::appendScanFields(MessageDictionary& dictionary) const
{
    putIfNotNil(dictionary, "aeExposureDivisor", aeExposureDivisor_);
    putIfNotNil(dictionary, "isoCap", isoCap_);
    putIfNotNil(dictionary, "noiseReduction", noiseReduction_);
    putIfNotNil(dictionary, "edgeEnhancement", edgeEnhancement_);
    putIfNotNil(dictionary, "mfnr", mfnr_);
    putIfNotNil(dictionary, "zsl", zsl_);
    putIfNotNil(dictionary, "ispDigitalGain", ispDigitalGain_);
    putIfNotNil(dictionary, "ispAnalogGain", ispAnalogGain_);
}

PhotoRequest PhotoRequest::withRequestId(const std::string& requestId) const
{
    return PhotoRequest(requestId, size_, webhookUrl_, authToken_, compress_, save_, sound_, exposureTimeNs_, iso_,
                        aeExposureDivisor_, isoCap_, noiseReduction_, edgeEnhancement_, mfnr_, zsl_, ispDigitalGain_,
                        ispAnalogGain_, mode_, transferMethod_, presendThumbnail_, localFile_);
}

PhotoRequest PhotoRequest::routedForCapture() const
{
    std::optional<double> exposure;
    if (exposureTimeNs_ && std::isfinite(*exposureTimeNs_) && *exposureTimeNs_ > 0) {
        exposure = exposureTimeNs_;
    }
    std::optional<std::int64_t> iso;
    if (exposure && iso_ && *iso_ >= 1) {
        iso = iso_;
    }
    return PhotoRequest(requestId_, size_, webhookUrl_, authToken_, compress_, save_, sound_, exposure, iso,
                        aeExposureDivisor_, isoCap_, noiseReduction_, edgeEnhancement_, mfnr_, zsl_, ispDigitalGain_,
                        ispAnalogGain_, mode_, transferMethod_, presendThumbnail_, localFile_);
}

} // namespace vorlen
