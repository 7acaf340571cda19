#pragma once

#include "vorlen/platform/audio/AudioTypes.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlen {

enum class AudioCategory { ambient, soloAmbient, playback, record, playAndRecord, multiRoute };
std::string_view categoryName(AudioCategory category);

enum class AudioMode { standard, voiceChat, videoChat, measurement };

// Category option bits.
namespace AudioCategoryOption {
inline constexpr std::uint32_t mixWithOthers = 1;
inline constexpr std::uint32_t duckOthers = 2;
inline constexpr std::uint32_t allowBluetooth = 4;
inline constexpr std::uint32_t defaultToSpeaker = 8;
inline constexpr std::uint32_t allowBluetoothA2DP = 32;
} // namespace AudioCategoryOption

enum class AudioPortOverride { none, speaker };
enum class ApplicationState { active, inactive, background };

// The process's shared audio session. Setters that can fail throw AudioError.
// Hands-free Bluetooth inputs are listed among the available inputs only while
// the category can record (record, play-and-record, multi-route).
class AudioSession {
public:
    virtual ~AudioSession() = default;

    virtual AudioCategory category() const = 0;
    virtual AudioMode mode() const = 0;
    virtual std::uint32_t categoryOptions() const = 0;
    virtual void setCategory(AudioCategory category, AudioMode mode, std::uint32_t options) = 0;

    virtual void setActive(bool active, bool notifyOthersOnDeactivation) = 0;

    virtual AudioRoute currentRoute() const = 0;
    // Absent when the platform reports no list at all.
    virtual std::optional<std::vector<AudioPort>> availableInputs() const = 0;
    virtual std::optional<AudioPort> preferredInput() const = 0;
    virtual void setPreferredInput(const std::optional<AudioPort>& port) = 0;
    virtual void overrideOutputAudioPort(AudioPortOverride port) = 0;

    virtual bool recordPermissionGranted() const = 0;
    virtual bool isOtherAudioPlaying() const = 0;

    // The host application's state and whether it is a phone app running on a desktop.
    virtual ApplicationState applicationState() const = 0;
    virtual bool isPhoneAppOnMac() const = 0;
};

inline bool categoryCanRecord(AudioCategory c)
{
    return c == AudioCategory::record || c == AudioCategory::playAndRecord || c == AudioCategory::multiRoute;
}

} // namespace vorlen
