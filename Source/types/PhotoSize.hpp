#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// "{prefix}-{wall clock ms}-{8 upper-case hex digits}", the digits freshly drawn (the first group of a random
// version 4 UUID).
std::string generatedCameraRequestId(std::string_view prefix);
// Replaces the random source of request identifiers (tests); an empty function restores the system source.
void setRequestIdRandomSource(std::function<std::uint32_t()> source);

// The identifier trimmed of white space and line breaks; absent when nothing is left.
std::optional<std::string> nonBlankRequestId(const std::optional<std::string>& requestId);

enum class PhotoSize { low, medium, high, max };
// The same cases for photos taken with the glasses' own button.
enum class ButtonPhotoSize { low, medium, high, max };

std::string_view rawValue(PhotoSize size);
std::string_view rawValue(ButtonPhotoSize size);
std::optional<PhotoSize> photoSizeFromRawValue(std::string_view text);
std::optional<ButtonPhotoSize> buttonPhotoSizeFromRawValue(std::string_view text);
// Older size names: "small" -> "low", "large" -> "high", "full" -> "max", absent -> "medium"; others unchanged.
std::string normalizeLegacyPhotoSize(const std::optional<std::string>& text);
// Legacy names mapped, then the raw value; medium for anything else.
PhotoSize photoSizeFromNormalizedRawValue(const std::optional<std::string>& text);
ButtonPhotoSize buttonPhotoSizeFromNormalizedRawValue(const std::optional<std::string>& text);

enum class PhotoMode { photo, text };

std::string_view rawValue(PhotoMode mode);
std::optional<PhotoMode> photoModeFromRawValue(std::string_view text);
// "text" gives text; anything else, absent included, photo.
PhotoMode photoModeFromNormalizedRawValue(const std::optional<std::string>& text);

enum class PhotoCompression { none, low, medium, high };

std::string_view rawValue(PhotoCompression compression);
std::optional<PhotoCompression> photoCompressionFromRawValue(std::string_view text);
// Absent gives none; a raw value text gives its case; anything else throws BluetoothSdkError
// "invalid_photo_compression".
PhotoCompression parsePhotoCompression(const nlohmann::json* value);

// Capture settings of the glasses' button photos; an absent field leaves that setting unchanged.
struct PhotoCaptureDefaults {
    std::optional<PhotoSize> size;
    std::optional<bool> mfnr;
    std::optional<bool> zsl;
    std::optional<bool> noiseReduction;
    std::optional<bool> edgeEnhancement;
    std::optional<std::int64_t> ispDigitalGain;
    std::optional<std::string> ispAnalogGain;
    std::optional<std::int64_t> aeExposureDivisor;
    std::optional<std::int64_t> isoCap;
    std::optional<PhotoCompression> compress;
    std::optional<bool> sound;
    std::optional<bool> resetCaptureTuning;

    // Throws BluetoothSdkError "invalid_photo_compression" for an unusable "compress" entry.
    static PhotoCaptureDefaults fromParams(const MessageDictionary& params);
};

} // namespace vorlen
