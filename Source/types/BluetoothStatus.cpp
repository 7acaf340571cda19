/*
 * Brings "bluetooth" dictionaries into one normal form and implements the accessors and merges
 * that need more than a plain key lookup. Each constructor sends its dictionary through
 * normalizedBluetoothValues, so the accessors always start from a JSON object. Changes never touch
 * an existing status: withDefaultDevice builds an update, applying copies the entries and overlays
 * it, and the copy is normalised again as it becomes the new status.
 */
#include "vorlen/types/BluetoothStatus.hpp"

#include <nlohmann/json.hpp>

#include "vorlen/types/DescriptionText.hpp"

#include <algorithm>

namespace vorlen {

namespace {

std::vector<Device> devicesFrom(const std::vector<MessageDictionary>& list)
{
    std::vector<Device> devices;
    for (const auto& element : list) {
        // Entries that Device cannot read are dropped, so three entries with one unreadable give
        // two devices; order is kept.
        if (auto device = Device::fromValues(element)) {
            devices.push_back(std::move(*device));
        }
    }
    return devices;
}

std::vector<WifiScanResult> scanResultsFrom(const std::vector<MessageDictionary>& list)
{
    std::vector<WifiScanResult> results;
    results.reserve(list.size());
    for (const auto& element : list) {
        results.push_back(WifiScanResult::fromValues(element));
    }
    return results;
}

} // namespace

MessageDictionary normalizedBluetoothValues(MessageDictionary values)
{
    // Null, an array or a scalar becomes an empty object, since the keyed assignments below and in
    // applying() need one.
    if (!values.is_object()) {
        values = MessageDictionary::object();
    }
    // Only a list made entirely of dictionaries is rewritten; anything else stays as it was.
    const auto* results = dictionaryEntry(values, "searchResults");
    // An empty array passes all_of and is rewritten as an empty array. One element that is no
    // dictionary leaves the whole list untouched.
    if (results != nullptr && results->is_array() &&
        std::all_of(results->begin(), results->end(), [](const auto& e) { return e.is_object(); })) {
        auto rewritten = MessageDictionary::array();
        for (const auto& device : devicesFrom(dictionaryListValue(values, "searchResults"))) {
            rewritten.push_back(device.dictionary());
        }
        values["searchResults"] = std::move(rewritten);
    }
    // The moved flag wins over a "galleryModeEnabled" already there: {gallery_mode: false,
    // galleryModeEnabled: true} becomes {galleryModeEnabled: false}. A value boolValue cannot read
    // stays under its old key.
    if (const auto gallery = boolValue(values, "gallery_mode")) {
        values["galleryModeEnabled"] = *gallery;
        values.erase("gallery_mode");
    }
    return values;
}

std::optional<std::vector<Device>> BluetoothStatusUpdate::searchResults() const
{
    const auto list = optionalDictionaryListValue(values_.get(), "searchResults");
    // Keeps "no list in this update" (nullopt) apart from "an empty list", which tells the
    // receiver that there are no results.
    return list ? std::optional(devicesFrom(*list)) : std::nullopt;
}

std::optional<std::vector<WifiScanResult>> BluetoothStatusUpdate::wifiScanResults() const
{
    const auto list = optionalDictionaryListValue(values_.get(), "wifiScanResults");
    return list ? std::optional(scanResultsFrom(*list)) : std::nullopt;
}

std::optional<bool> BluetoothStatusUpdate::galleryModeEnabled() const
{
    if (const auto value = optionalBoolValue(values_.get(), "gallery_mode")) {
        return value;
    }
    return optionalBoolValue(values_.get(), "galleryModeEnabled");
}

std::optional<ButtonPhotoSize> BluetoothStatusUpdate::buttonPhotoSize() const
{
    const auto text = optionalStringValue(values_.get(), "button_photo_size");
    return text ? std::optional(buttonPhotoSizeFromNormalizedRawValue(text)) : std::nullopt;
}

std::string BluetoothStatusUpdate::description() const
{
    return describeDictionary(values_.get());
}

std::vector<Device> BluetoothStatus::searchResults() const
{
    return devicesFrom(dictionaryListValue(values_.get(), "searchResults"));
}

std::vector<WifiScanResult> BluetoothStatus::wifiScanResults() const
{
    return scanResultsFrom(dictionaryListValue(values_.get(), "wifiScanResults"));
}

bool BluetoothStatus::galleryModeEnabled() const
{
    if (const auto value = boolValue(values_.get(), "gallery_mode")) {
        return *value;
    }
    return flag("galleryModeEnabled", true);
}

ButtonPhotoSize BluetoothStatus::buttonPhotoSize() const
{
    const auto text = stringValue(values_.get(), "button_photo_size");
    // Both a missing size and a name that buttonPhotoSizeFromRawValue does not know end as medium.
    return text ? buttonPhotoSizeFromRawValue(*text).value_or(ButtonPhotoSize::medium) : ButtonPhotoSize::medium;
}

std::optional<Device> BluetoothStatus::defaultDevice() const
{
    const auto wearable = defaultWearable();
    // The wearable type alone decides whether there is a default device; an empty name still gives
    // one, and an empty address becomes an absent identifier. The remaining fields are not stored
    // by withDefaultDevice, so they come back as nullopt.
    if (wearable.empty()) {
        return std::nullopt;
    }
    auto address = deviceAddress();
    return Device(deviceModelFromDeviceType(wearable), deviceName(),
                  address.empty() ? std::nullopt : std::optional(std::move(address)), std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

BluetoothStatus BluetoothStatus::applying(const BluetoothStatusUpdate& update) const
{
    auto merged = values_.get();
    // The merge is one level deep: an update's list or object replaces the stored one whole, and
    // keys the update lacks keep their value. {brightness: 50, searching: true} with {brightness:
    // 70} gives {brightness: 70, searching: true}.
    for (const auto& [key, value] : update.values().items()) {
        merged[key] = value;
    }
    return BluetoothStatus(std::move(merged));
}

BluetoothStatus BluetoothStatus::withDefaultDevice(const std::optional<Device>& device) const
{
    // Clearing writes empty strings because applying() can overwrite keys but not remove them;
    // defaultDevice() reads an empty wearable as no device. All three keys are written together so
    // that no name or address of the previous device survives.
    MessageDictionary update = {
        {"default_wearable", device ? std::string(deviceType(device->model())) : std::string()},
        {"device_name", device ? device->name() : std::string()},
        {"device_address", device ? device->identifier().value_or("") : std::string()},
    };
    return applying(BluetoothStatusUpdate(std::move(update)));
}

std::string BluetoothStatus::description() const
{
    return describeDictionary(values_.get());
}

BluetoothStatusUpdate::BluetoothStatusUpdate() : BluetoothStatusUpdate(MessageDictionary::object()) {}

BluetoothStatus::BluetoothStatus() : BluetoothStatus(MessageDictionary::object()) {}

BluetoothStatusUpdate::BluetoothStatusUpdate(MessageDictionary values)
    : values_(normalizedBluetoothValues(std::move(values)))
{
}
BluetoothStatus::BluetoothStatus(MessageDictionary values) : values_(normalizedBluetoothValues(std::move(values))) {}

} // namespace vorlen
