#pragma once

#include "vorlen/types/Device.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlen {
class Defaults;
}

namespace vorlen::example {

enum class ExampleStreamProtocol { rtmp, srt, webrtc };
std::string rawValue(ExampleStreamProtocol protocol);
std::optional<ExampleStreamProtocol> exampleStreamProtocolFromRawValue(const std::string& text);
std::string defaultUrl(ExampleStreamProtocol protocol);
// "WHIP" for webrtc, else the upper-case raw value: the address field's label.
std::string inputLabel(ExampleStreamProtocol protocol);
const std::vector<ExampleStreamProtocol>& allStreamProtocols();
// The three default addresses; built once, safe from any thread.
const std::set<std::string>& defaultStreamUrls();
// The default photo upload (webhook) address.
std::string defaultWebhookUrl();

namespace DefaultDeviceStorage {
inline constexpr const char* versionKey = "vorlen.example.defaultDevice.version";
inline constexpr const char* modelKey = "vorlen.example.defaultDevice.model";
inline constexpr const char* nameKey = "vorlen.example.defaultDevice.name";
inline constexpr const char* identifierKey = "vorlen.example.defaultDevice.identifier";
inline constexpr const char* savedAtKey = "vorlen.example.defaultDevice.savedAt";
} // namespace DefaultDeviceStorage

// The ring the user paired, by the identifier its connection is asked for with.
namespace PairedRingStorage {
inline constexpr const char* versionKey = "vorlen.example.pairedRing.version";
inline constexpr const char* nameKey = "vorlen.example.pairedRing.name";
inline constexpr const char* savedAtKey = "vorlen.example.pairedRing.savedAt";
} // namespace PairedRingStorage

namespace CloudUrlStorage {
inline constexpr const char* versionKey = "vorlen.example.cloudUrls.version";
inline constexpr const char* streamProtocolKey = "vorlen.example.cloudUrls.streamProtocol";
inline constexpr const char* streamUrlKey = "vorlen.example.cloudUrls.streamUrl";
inline constexpr const char* webhookUrlKey = "vorlen.example.cloudUrls.webhookUrl";
inline constexpr const char* savedAtKey = "vorlen.example.cloudUrls.savedAt";
} // namespace CloudUrlStorage

// The recording the app started on the camera glasses, by the request id they know it by: a stop after the app's
// restart names it, as the glasses match a stop to the recording's own id.
namespace VideoRecordingStorage {
inline constexpr const char* versionKey = "vorlen.example.videoRecording.version";
inline constexpr const char* requestIdKey = "vorlen.example.videoRecording.requestId";
inline constexpr const char* savedAtKey = "vorlen.example.videoRecording.savedAt";
} // namespace VideoRecordingStorage

struct PersistedCloudUrls {
    std::optional<ExampleStreamProtocol> streamProtocol;
    std::optional<std::string> streamUrl;
    std::optional<std::string> webhookUrl;
};

// Each record is written in one go onto what the store's file holds at that moment, so that another run of the app on
// the same settings keeps its own records; a record the file holds already is not written again, its stamp staying
// the time it was saved. The saved glasses are the exception: each save, the kit's echo at start included, is a new
// time stamp.
std::optional<Device> loadPersistedDefaultDevice(const Defaults& defaults);
// Why the saved glasses cannot be read back though the file names them (a hand-edited name that is not text, a record
// of another version, a model that is missing, empty, not text, the ring's, or one that names no model this app
// knows); none when they can, or when none are saved.
std::optional<std::string> persistedDefaultDeviceProblem(const Defaults& defaults);
// A device with a name is written (version 1) with a new time stamp; none, or an empty name, removes the five keys.
void savePersistedDefaultDevice(Defaults& defaults, const std::optional<Device>& device);
std::optional<std::string> loadPersistedRingName(const Defaults& defaults);
// Why the paired ring cannot be read back though the file names it (a hand-edited name that is not text, a named ring
// in a record of another version than the one written, or of none).
std::optional<std::string> persistedRingProblem(const Defaults& defaults);
// A name is written (version 1); none, or an empty name, removes the three keys.
void savePersistedRingName(Defaults& defaults, const std::optional<std::string>& name);
std::optional<std::string> loadPersistedVideoRecordingId(const Defaults& defaults);
// An id is written (version 1); none, or an empty id, removes the three keys.
void savePersistedVideoRecordingId(Defaults& defaults, const std::optional<std::string>& requestId);
PersistedCloudUrls loadPersistedCloudUrls(const Defaults& defaults);
void savePersistedCloudUrls(Defaults& defaults, ExampleStreamProtocol protocol, const std::string& streamUrl,
                            const std::string& webhookUrl);

// The process environment, read through a function so that tests can supply their own.
using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;
EnvironmentReader processEnvironment();
inline constexpr const char* photoWebhookUrlVariable = "VORLEN_PHOTO_WEBHOOK_URL";
inline constexpr const char* streamUrlVariable = "VORLEN_STREAM_URL";

} // namespace vorlen::example
