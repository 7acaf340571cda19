#include "core/ExampleStorage.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"

#include <cstdlib>

namespace vorlen::example {

std::string rawValue(ExampleStreamProtocol protocol)
{
    switch (protocol) {
    case ExampleStreamProtocol::rtmp:
        return "rtmp";
    case ExampleStreamProtocol::srt:
        return "srt";
    case ExampleStreamProtocol::webrtc:
        return "webrtc";
    }
    return "webrtc";
}

std::optional<ExampleStreamProtocol> exampleStreamProtocolFromRawValue(const std::string& text)
{
    if (text == "rtmp")
        return ExampleStreamProtocol::rtmp;
    if (text == "srt")
        return ExampleStreamProtocol::srt;
    if (text == "webrtc")
        return ExampleStreamProtocol::webrtc;
    return std::nullopt;
}

// "<computer-ip>" is left for the user to replace with the address of the computer that runs the media server.
std::string defaultUrl(ExampleStreamProtocol protocol)
{
    switch (protocol) {
    case ExampleStreamProtocol::rtmp:
        return "rtmp://<computer-ip>:1935/live/vorlen-live";
    case ExampleStreamProtocol::srt:
        return "srt://<computer-ip>:8890?streamid=publish:vorlen-live";
    case ExampleStreamProtocol::webrtc:
        return "http://<computer-ip>:8889/vorlen-live/whip";
    }
    return "";
}

std::string inputLabel(ExampleStreamProtocol protocol)
{
    switch (protocol) {
    case ExampleStreamProtocol::rtmp:
        return "RTMP";
    case ExampleStreamProtocol::srt:
        return "SRT";
    case ExampleStreamProtocol::webrtc:
        return "WHIP";
    }
    return "WHIP";
}

const std::vector<ExampleStreamProtocol>& allStreamProtocols()
{
    static const std::vector<ExampleStreamProtocol> all{ExampleStreamProtocol::rtmp, ExampleStreamProtocol::srt,
                                                        ExampleStreamProtocol::webrtc};
    return all;
}

const std::set<std::string>& defaultStreamUrls()
{
    static const std::set<std::string> urls = [] {
        std::set<std::string> out;
        for (auto protocol : allStreamProtocols())
            out.insert(defaultUrl(protocol));
        return out;
    }();
    return urls;
}

std::string defaultWebhookUrl()
{
    return "http://<computer-ip>:8787/upload";
}

std::optional<Device> loadPersistedDefaultDevice(const Defaults& defaults)
{
    auto model = defaults.string(DefaultDeviceStorage::modelKey);
    if (!model || model->empty())
        return std::nullopt;
    auto name = defaults.string(DefaultDeviceStorage::nameKey);
    if (!name || name->empty())
        return std::nullopt;
    auto identifier = defaults.string(DefaultDeviceStorage::identifierKey);
    if (identifier && identifier->empty())
        identifier.reset();
    return Device(deviceModelFromDeviceType(std::string_view(*model)), *name, identifier, std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

void savePersistedDefaultDevice(Defaults& defaults, const std::optional<Device>& device)
{
    if (device && !device->name().empty()) {
        defaults.setInteger(DefaultDeviceStorage::versionKey, 1);
        defaults.setString(DefaultDeviceStorage::modelKey, deviceType(device->model()));
        defaults.setString(DefaultDeviceStorage::nameKey, device->name());
        defaults.setString(DefaultDeviceStorage::identifierKey, device->identifier().value_or(""));
        defaults.setDouble(DefaultDeviceStorage::savedAtKey, static_cast<double>(Clock::wallMillis()) / 1000.0);
        return;
    }
    defaults.remove(DefaultDeviceStorage::versionKey);
    defaults.remove(DefaultDeviceStorage::modelKey);
    defaults.remove(DefaultDeviceStorage::nameKey);
    defaults.remove(DefaultDeviceStorage::identifierKey);
    defaults.remove(DefaultDeviceStorage::savedAtKey);
}

namespace {

// One text under a version and the time it was saved: an empty text or a record of another version is none.
struct SavedText {
    const char* versionKey;
    const char* valueKey;
    const char* savedAtKey;
};

std::optional<std::string> loadSavedText(const Defaults& defaults, const SavedText& keys)
{
    if (defaults.integer(keys.versionKey).value_or(0) != 1)
        return std::nullopt;
    auto value = defaults.string(keys.valueKey);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

void saveSavedText(Defaults& defaults, const SavedText& keys, const std::optional<std::string>& value)
{
    if (value && !value->empty()) {
        defaults.setInteger(keys.versionKey, 1);
        defaults.setString(keys.valueKey, *value);
        defaults.setDouble(keys.savedAtKey, static_cast<double>(Clock::wallMillis()) / 1000.0);
        return;
    }
    defaults.remove(keys.versionKey);
    defaults.remove(keys.valueKey);
    defaults.remove(keys.savedAtKey);
}

constexpr SavedText ringKeys{PairedRingStorage::versionKey, PairedRingStorage::nameKey, PairedRingStorage::savedAtKey};
constexpr SavedText recordingKeys{VideoRecordingStorage::versionKey, VideoRecordingStorage::requestIdKey,
                                  VideoRecordingStorage::savedAtKey};

} // namespace

std::optional<std::string> loadPersistedRingName(const Defaults& defaults)
{
    return loadSavedText(defaults, ringKeys);
}

void savePersistedRingName(Defaults& defaults, const std::optional<std::string>& name)
{
    saveSavedText(defaults, ringKeys, name);
}

std::optional<std::string> loadPersistedVideoRecordingId(const Defaults& defaults)
{
    return loadSavedText(defaults, recordingKeys);
}

void savePersistedVideoRecordingId(Defaults& defaults, const std::optional<std::string>& requestId)
{
    saveSavedText(defaults, recordingKeys, requestId);
}

PersistedCloudUrls loadPersistedCloudUrls(const Defaults& defaults)
{
    PersistedCloudUrls out;
    if (defaults.integer(CloudUrlStorage::versionKey).value_or(0) != 1)
        return out;
    if (auto protocol = defaults.string(CloudUrlStorage::streamProtocolKey))
        out.streamProtocol = exampleStreamProtocolFromRawValue(*protocol);
    out.streamUrl = defaults.string(CloudUrlStorage::streamUrlKey);
    out.webhookUrl = defaults.string(CloudUrlStorage::webhookUrlKey);
    return out;
}

void savePersistedCloudUrls(Defaults& defaults, ExampleStreamProtocol protocol, const std::string& streamUrl,
                            const std::string& webhookUrl)
{
    defaults.setInteger(CloudUrlStorage::versionKey, 1);
    defaults.setString(CloudUrlStorage::streamProtocolKey, rawValue(protocol));
    defaults.setString(CloudUrlStorage::streamUrlKey, streamUrl);
    defaults.setString(CloudUrlStorage::webhookUrlKey, webhookUrl);
    defaults.setDouble(CloudUrlStorage::savedAtKey, static_cast<double>(Clock::wallMillis()) / 1000.0);
}

EnvironmentReader processEnvironment()
{
    return [](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str()))
            return std::string(value);
        return std::nullopt;
    };
}

} // namespace vorlen::example
