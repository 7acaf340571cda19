/*
 * Keeps one category of settings and status as a JSON dictionary and reads it through typed
 * accessors, in two forms: an update answers nullopt for what it does not carry, while a status
 * fills the gap with a default. Both normalise their dictionary on construction, so accessors work
 * on one spelling of the keys. New state comes from laying an update over a status with
 * applying(), which returns a new status and leaves the old one as it was. Accessors look their
 * key up in the dictionary on each call and cache nothing.
 */
#pragma once

#include "vorlen/types/Device.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/PhotoSize.hpp"
#include "vorlen/types/WifiScanResult.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// Rewrites "searchResults" in Device's dictionary form and moves a flag under "gallery_mode" to
// "galleryModeEnabled"; every other key passes through.
MessageDictionary normalizedBluetoothValues(MessageDictionary values);

// A partial set of "bluetooth" category entries, normalised like the view; every member is optional.
class BluetoothStatusUpdate {
public:
    // Carries no entries, so applying it changes nothing.
    BluetoothStatusUpdate();
    // Explicit, so a raw dictionary cannot slip into applying() without the caller naming the
    // update type.
    explicit BluetoothStatusUpdate(MessageDictionary values);

    // Holds every entry, also those without an accessor below. applying() merges from here, so a
    // key unknown to this class still reaches the status.
    const MessageDictionary& values() const { return values_; }
    std::string description() const;

    // For the accessors here nullopt means that the update says nothing usable about the key,
    // which is different from false, zero or an empty string. Use these to see what changed, and
    // BluetoothStatus for the value in force.
    std::optional<bool> searching() const { return flag("searching"); }
    std::optional<bool> searchingController() const { return flag("searchingController"); }
    std::optional<bool> systemMicUnavailable() const { return flag("systemMicUnavailable"); }
    std::optional<bool> micEnabled() const { return flag("micEnabled"); }
    std::optional<std::string> currentMic() const { return text("currentMic"); }
    std::optional<std::vector<std::string>> micRanking() const
    {
        return optionalStringListValue(values_, "micRanking");
    }
    std::optional<std::vector<Device>> searchResults() const;
    std::optional<std::vector<WifiScanResult>> wifiScanResults() const;
    std::optional<std::vector<std::string>> lastLog() const { return optionalStringListValue(values_, "lastLog"); }
    std::optional<bool> otherBtConnected() const { return flag("otherBtConnected"); }
    std::optional<std::string> defaultWearable() const { return text("default_wearable"); }
    std::optional<std::string> pendingWearable() const { return text("pending_wearable"); }
    std::optional<std::string> deviceName() const { return text("device_name"); }
    std::optional<std::string> deviceAddress() const { return text("device_address"); }
    std::optional<std::string> defaultController() const { return text("default_controller"); }
    std::optional<std::string> pendingController() const { return text("pending_controller"); }
    std::optional<std::string> controllerDeviceName() const { return text("controller_device_name"); }
    std::optional<bool> screenDisabled() const { return flag("screen_disabled"); }
    std::optional<std::string> preferredMic() const { return text("preferred_mic"); }
    std::optional<bool> sensingEnabled() const { return flag("sensing_enabled"); }
    std::optional<bool> powerSavingMode() const { return flag("power_saving_mode"); }
    std::optional<std::int64_t> brightness() const { return number("brightness"); }
    std::optional<bool> autoBrightness() const { return flag("auto_brightness"); }
    std::optional<std::int64_t> dashboardHeight() const { return number("dashboard_height"); }
    std::optional<std::int64_t> dashboardDepth() const { return number("dashboard_depth"); }
    std::optional<std::int64_t> headUpAngle() const { return number("head_up_angle"); }
    std::optional<bool> contextualDashboard() const { return flag("contextual_dashboard"); }
    // An update built from {gallery_mode: true} answers true here, although the constructor has
    // already moved the flag to the other key.
    std::optional<bool> galleryModeEnabled() const;
    // Legacy size names are accepted here, unlike the view.
    std::optional<ButtonPhotoSize> buttonPhotoSize() const;
    std::optional<std::int64_t> buttonMaxRecordingTime() const { return number("button_max_recording_time"); }
    std::optional<std::int64_t> buttonVideoWidth() const { return number("button_video_width"); }
    std::optional<std::int64_t> buttonVideoHeight() const { return number("button_video_height"); }
    std::optional<std::int64_t> buttonVideoFrameRate() const { return number("button_video_fps"); }
    std::optional<bool> shouldSendPcm() const { return flag("should_send_pcm"); }
    std::optional<bool> shouldSendLc3() const { return flag("should_send_lc3"); }
    std::optional<bool> shouldSendTranscript() const { return flag("should_send_transcript"); }
    std::optional<bool> localSttFallbackActive() const { return flag("local_stt_fallback_active"); }
    std::optional<bool> shouldSendBootingMessage() const { return flag("shouldSendBootingMessage"); }

private:
    // These three pass the lookup's nullopt straight on. Adding a default here would make an
    // absent entry look like a reported one.
    std::optional<bool> flag(std::string_view key) const { return optionalBoolValue(values_, key); }
    std::optional<std::int64_t> number(std::string_view key) const { return optionalIntValue(values_, key); }
    std::optional<std::string> text(std::string_view key) const { return optionalStringValue(values_, key); }

    // Always a JSON object in normalised form, because the constructors are the only members that
    // set it.
    JsonValue values_;
};

// Typed read-only view over the "bluetooth" category: phone-side settings (snake_case) and status (camelCase).
class BluetoothStatus {
public:
    // Starts from an empty dictionary, so each accessor returns its default: brightness() is 50
    // and defaultDevice() is absent.
    BluetoothStatus();
    explicit BluetoothStatus(MessageDictionary values);

    // The reference belongs to this object. Copy the dictionary when the status is a temporary,
    // such as the result of applying().
    const MessageDictionary& values() const { return values_; }
    // Entries of the update win over stored ones. The result must be kept by the caller, since
    // this object does not change.
    BluetoothStatus applying(const BluetoothStatusUpdate& update) const;
    // Records the default glasses, or clears them for an absent device.
    BluetoothStatus withDefaultDevice(const std::optional<Device>& device) const;
    std::string description() const;

    // A default hides whether the entry was there: false here means either a stored false or no
    // usable value. The key and its type must match the accessor of the same name in
    // BluetoothStatusUpdate, or a merged entry would be read differently.
    bool searching() const { return flag("searching", false); }
    bool searchingController() const { return flag("searchingController", false); }
    bool systemMicUnavailable() const { return flag("systemMicUnavailable", false); }
    bool micEnabled() const { return flag("micEnabled", false); }
    std::string currentMic() const { return text("currentMic", ""); }
    std::vector<std::string> micRanking() const { return stringListValue(values_, "micRanking"); }
    std::vector<Device> searchResults() const;
    std::vector<WifiScanResult> wifiScanResults() const;
    std::vector<std::string> lastLog() const { return stringListValue(values_, "lastLog"); }
    bool otherBtConnected() const { return flag("otherBtConnected", false); }
    // An empty string stands for no default glasses, and withDefaultDevice() writes exactly that
    // to clear them. defaultDevice() depends on this convention.
    std::string defaultWearable() const { return text("default_wearable", ""); }
    std::string pendingWearable() const { return text("pending_wearable", ""); }
    std::string deviceName() const { return text("device_name", ""); }
    std::string deviceAddress() const { return text("device_address", ""); }
    std::string defaultController() const { return text("default_controller", ""); }
    std::string pendingController() const { return text("pending_controller", ""); }
    std::string controllerDeviceName() const { return text("controller_device_name", ""); }
    bool screenDisabled() const { return flag("screen_disabled", false); }
    // Unlike the other text entries, a missing preference has a meaningful default instead of the
    // empty string.
    std::string preferredMic() const { return text("preferred_mic", "auto"); }
    // On unless stored otherwise, so a fresh status reports it as enabled; the same holds for the
    // other flags whose fallback is true.
    bool sensingEnabled() const { return flag("sensing_enabled", true); }
    bool powerSavingMode() const { return flag("power_saving_mode", false); }
    // The number is returned as the lookup reads it; no range is applied in this class, so callers
    // that need limits must set their own.
    std::int64_t brightness() const { return number("brightness", 50); }
    bool autoBrightness() const { return flag("auto_brightness", true); }
    std::int64_t dashboardHeight() const { return number("dashboard_height", 4); }
    std::int64_t dashboardDepth() const { return number("dashboard_depth", 2); }
    std::int64_t headUpAngle() const { return number("head_up_angle", 30); }
    bool contextualDashboard() const { return flag("contextual_dashboard", true); }
    // True when neither spelling of the key gives a value, whereas the update answers nullopt in
    // that case.
    bool galleryModeEnabled() const;
    ButtonPhotoSize buttonPhotoSize() const;
    std::int64_t buttonMaxRecordingTime() const { return number("button_max_recording_time", 10); }
    // Width, height and frame rate fall back one by one, not as a set: a stored width of 1920 with
    // no height reads as 1920 by 720. Store width and height together to keep the intended shape.
    std::int64_t buttonVideoWidth() const { return number("button_video_width", 1280); }
    std::int64_t buttonVideoHeight() const { return number("button_video_height", 720); }
    std::int64_t buttonVideoFrameRate() const { return number("button_video_fps", 30); }
    bool shouldSendPcm() const { return flag("should_send_pcm", false); }
    bool shouldSendLc3() const { return flag("should_send_lc3", false); }
    bool shouldSendTranscript() const { return flag("should_send_transcript", false); }
    bool localSttFallbackActive() const { return flag("local_stt_fallback_active", false); }
    bool shouldSendBootingMessage() const { return flag("shouldSendBootingMessage", true); }
    // Assembled anew from the wearable, name and address entries on each call, so it follows
    // whatever update was applied last.
    std::optional<Device> defaultDevice() const;

private:
    // The fallback replaces only an empty lookup result; a stored false stays false even where the
    // fallback is true.
    bool flag(std::string_view key, bool fallback) const { return boolValue(values_, key).value_or(fallback); }
    std::int64_t number(std::string_view key, std::int64_t fallback) const
    {
        // Zero is a value like any other here: a stored brightness of 0 reads as 0, not as the
        // fallback of 50.
        return intValue(dictionaryEntry(values_, key)).value_or(fallback);
    }
    std::string text(std::string_view key, std::string_view fallback) const
    {
        // The fallback is copied into an owning string, so the result does not depend on the
        // lifetime of the view passed in.
        return stringValue(values_, key).value_or(std::string(fallback));
    }

    // Set by the constructors alone and always an object, which lets applying() assign keys on a
    // copy without checking its type.
    JsonValue values_;
};

} // namespace vorlen
