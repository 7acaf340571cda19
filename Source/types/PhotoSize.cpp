#include "vorlen/types/PhotoSize.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/DescriptionText.hpp"
#include "vorlen/types/UnicodeText.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <mutex>
#include <random>

namespace vorlen {

namespace {

std::mutex& randomMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<std::uint32_t()>& randomSource()
{
    static std::function<std::uint32_t()> source;
    return source;
}

std::uint32_t nextRandomWord()
{
    std::lock_guard lock(randomMutex());
    if (randomSource()) {
        return randomSource()();
    }
    static std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint32_t>(engine());
}

constexpr std::array<std::string_view, 4> sizeNames{"low", "medium", "high", "max"};
constexpr std::array<std::string_view, 4> compressionNames{"none", "low", "medium", "high"};

template <typename E, std::size_t N>
std::optional<E> fromNames(const std::array<std::string_view, N>& names, std::string_view text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

} // namespace

std::string generatedCameraRequestId(std::string_view prefix)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(nextRandomWord()));
    return std::string(prefix) + "-" + std::to_string(Clock::wallMillis()) + "-" + hex;
}

void setRequestIdRandomSource(std::function<std::uint32_t()> source)
{
    std::lock_guard lock(randomMutex());
    randomSource() = std::move(source);
}

std::optional<std::string> nonBlankRequestId(const std::optional<std::string>& requestId)
{
    if (!requestId) {
        return std::nullopt;
    }
    auto trimmed = unicode::trimmed(*requestId);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::string_view rawValue(PhotoSize size)
{
    return sizeNames[static_cast<std::size_t>(size)];
}
std::string_view rawValue(ButtonPhotoSize size)
{
    return sizeNames[static_cast<std::size_t>(size)];
}
std::optional<PhotoSize> photoSizeFromRawValue(std::string_view text)
{
    return fromNames<PhotoSize>(sizeNames, text);
}
std::optional<ButtonPhotoSize> buttonPhotoSizeFromRawValue(std::string_view text)
{
    return fromNames<ButtonPhotoSize>(sizeNames, text);
}

std::string normalizeLegacyPhotoSize(const std::optional<std::string>& text)
{
    if (!text) {
        return "medium";
    }
    if (*text == "small") {
        return "low";
    }
    if (*text == "large") {
        return "high";
    }
    if (*text == "full") {
        return "max";
    }
    return *text;
}

PhotoSize photoSizeFromNormalizedRawValue(const std::optional<std::string>& text)
{
    return photoSizeFromRawValue(normalizeLegacyPhotoSize(text)).value_or(PhotoSize::medium);
}

ButtonPhotoSize buttonPhotoSizeFromNormalizedRawValue(const std::optional<std::string>& text)
{
    return buttonPhotoSizeFromRawValue(normalizeLegacyPhotoSize(text)).value_or(ButtonPhotoSize::medium);
}

std::string_view rawValue(PhotoMode mode)
{
    return mode == PhotoMode::text ? "text" : "photo";
}

std::optional<PhotoMode> photoModeFromRawValue(std::string_view text)
{
    if (text == "photo") {
        return PhotoMode::photo;
    }
    if (text == "text") {
        return PhotoMode::text;
    }
    return std::nullopt;
}

PhotoMode photoModeFromNormalizedRawValue(const std::optional<std::string>& text)
{
    return photoModeFromRawValue(text.value_or("")).value_or(PhotoMode::photo);
}

std::string_view rawValue(PhotoCompression compression)
{
    return compressionNames[static_cast<std::size_t>(compression)];
}

std::optional<PhotoCompression> photoCompressionFromRawValue(std::string_view text)
{
    return fromNames<PhotoCompression>(compressionNames, text);
}

PhotoCompression parsePhotoCompression(const nlohmann::json* value)
{
    if (value == nullptr) {
        return PhotoCompression::none;
    }
    if (value->is_string()) {
        if (auto compression = photoCompressionFromRawValue(value->get_ref<const std::string&>())) {
            return *compression;
        }
    }
    throw BluetoothSdkError("invalid_photo_compression",
                            "Invalid photo compression " + describePlainValue(*value) +
                                ". Expected none, low, medium, or high.",
                            std::nullopt);
}

PhotoCaptureDefaults PhotoCaptureDefaults::fromParams(const MessageDictionary& params)
{
    PhotoCaptureDefaults out;
    if (const auto* size = dictionaryEntry(params, "size"); size != nullptr && size->is_string()) {
        out.size = photoSizeFromNormalizedRawValue(size->get<std::string>());
    }
    out.aeExposureDivisor = optionalIntValue(params, "aeExposureDivisor");
    if (out.aeExposureDivisor && *out.aeExposureDivisor <= 1) {
        out.aeExposureDivisor.reset();
    }
    out.isoCap = optionalIntValue(params, "isoCap");
    if (out.isoCap && *out.isoCap <= 0) {
        out.isoCap.reset();
    }
    out.mfnr = optionalBoolValue(params, "mfnr");
    out.zsl = optionalBoolValue(params, "zsl");
    out.noiseReduction = optionalBoolValue(params, "noiseReduction");
    out.edgeEnhancement = optionalBoolValue(params, "edgeEnhancement");
    out.ispDigitalGain = optionalIntValue(params, "ispDigitalGain");
    out.ispAnalogGain = optionalStringValue(params, "ispAnalogGain");
    if (const auto* compress = dictionaryEntry(params, "compress")) {
        out.compress = parsePhotoCompression(compress);
    }
    out.sound = optionalBoolValue(params, "sound");
    out.resetCaptureTuning = optionalBoolValue(params, "resetCaptureTuning");
    return out;
}

} // namespace vorlen
