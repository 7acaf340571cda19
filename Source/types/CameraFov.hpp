#pragma once

#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/types/GlassesInputEvents.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Format of button video recordings; not validated.
struct VideoRecordingDefaults {
    std::int64_t width;
    std::int64_t height;
    std::int64_t fps;
};

// Where the crop window sits when the field of view is narrowed; raw values 0, 1, 2.
enum class CameraRoiPosition : std::int64_t { center = 0, bottom = 1, top = 2 };

std::int64_t rawValue(CameraRoiPosition position);
std::string_view label(CameraRoiPosition position);
std::optional<CameraRoiPosition> cameraRoiPositionFromRawValue(std::int64_t raw);
// center for absent or any unknown number.
CameraRoiPosition cameraRoiPositionFrom(std::optional<std::int64_t> raw);

// A field of view, clamped to 62..118 degrees at creation.
class CameraFov {
public:
    static constexpr std::int64_t minFov = 62;
    static constexpr std::int64_t maxFov = 118;
    static constexpr std::int64_t defaultFov = 118;
    static constexpr std::int64_t narrowFov = 82;
    static constexpr std::int64_t standardFov = 102;
    static constexpr CameraRoiPosition defaultRoiPosition = CameraRoiPosition::center;

    // Presets at 82, 102 and 118 degrees, centred.
    static const CameraFov& narrow();
    static const CameraFov& standard();
    static const CameraFov& wide();

    CameraFov(std::int64_t fov, CameraRoiPosition roiPosition);

    std::int64_t fov() const { return fov_; }
    CameraRoiPosition roiPosition() const { return roiPosition_; }
    // "fov" and "roi_position" (the position's number).
    std::map<std::string, std::int64_t> value() const;

    friend bool operator==(const CameraFov&, const CameraFov&) = default;

private:
    std::int64_t fov_;
    CameraRoiPosition roiPosition_;
};

// The field of view the glasses confirmed, as reported (not clamped).
struct CameraFovResult {
    std::string requestId;
    std::int64_t fov;
    CameraRoiPosition roiPosition;
    std::int64_t timestamp;

    // "requestId", "fov", "roiPosition" (the label) and "timestamp".
    MessageDictionary values() const;
    std::string description() const;

    // Throws BluetoothSdkError for an error acknowledgement ("camera_fov_failed" unless the glasses name a code) and
    // for one that was not applied to the hardware ("camera_fov_not_applied").
    static CameraFovResult fromAck(const SettingsAckEvent& ack, const CameraFov& fallback);
};

} // namespace vorlen
