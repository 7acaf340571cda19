#include "core/ExampleStorage.hpp"

#include "core/GlassesPredicates.hpp"
#include "core/SimulatedPhoneBluetooth.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/types/DeviceTypes.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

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

namespace {

// The record is what is left alone: the rest of the file is written as ever (the glasses' echo at start, say).
std::string unreadRecordText(const Defaults& defaults, const std::string& what, const char* without,
                             const char* ownRecord)
{
    return "Defaults file " + defaults.file().string() + ": " + what + "; starting without " + without + ", " +
           ownRecord + " record left as it is";
}

// The kit reads any text it does not know as the camera glasses' model.
std::optional<DeviceModel> knownModel(const std::string& text)
{
    const auto model = deviceModelFromDeviceType(std::string_view(text));
    if (deviceType(model) != text)
        return std::nullopt;
    return model;
}

// Why the saved glasses' model cannot be read back, of a record that names glasses.
std::optional<std::string> savedModelProblem(const std::optional<std::string>& model, bool present)
{
    const auto key = std::string("the saved glasses' model (") + DefaultDeviceStorage::modelKey + ")";
    if (!present)
        return key + " is missing";
    if (!model)
        return key + " is not text";
    if (model->empty())
        return key + " is empty";
    // Picked by the picker or taken by --simulate, the ring pairs beside the glasses under its own record.
    const auto ring = [&] {
        return key + " \"" + *model +
               "\" is the ring, not glasses; the ring is paired on its own, in a record of its own";
    };
    const auto namesModel = [&](const char* where, DeviceModel known) {
        if (ControllerTypes::contains(deviceType(known)))
            return ring();
        return key + " \"" + *model + "\" is " + where + "; the file names that model \"" +
               std::string(deviceType(known)) + "\"";
    };
    if (knownModel(*model))
        return ControllerTypes::contains(*model) ? std::optional(ring()) : std::nullopt;
    // The picker's chips are labels of their own, and the likeliest hand edit; so is the word --simulate takes.
    for (int each = 0; each <= static_cast<int>(DeviceModel::r1); ++each)
        if (const auto known = static_cast<DeviceModel>(each); deviceModelLabel(known) == *model)
            return namesModel("a label of the model picker", known);
    if (const auto simulated = SimulatedPhoneBluetooth::modelOf(*model))
        return namesModel("a model word of --simulate", *simulated);
    return key + " \"" + *model + "\" is no model this app knows";
}

// The saved glasses as the record holds them, or why they cannot be read back though it names them.
struct SavedGlassesRead {
    std::optional<Device> device;
    std::optional<std::string> problem;
};

SavedGlassesRead readSavedGlasses(const Defaults& defaults)
{
    const auto said = [&](const std::string& what) {
        return SavedGlassesRead{std::nullopt, unreadRecordText(defaults, what, "saved glasses", "their")};
    };
    if (defaults.contains(DefaultDeviceStorage::nameKey) && !defaults.string(DefaultDeviceStorage::nameKey))
        return said(std::string("the saved glasses' name (") + DefaultDeviceStorage::nameKey + ") is not text");
    // An empty name is the kit's own "none saved": the rest of the record is nothing to tell of.
    const auto name = defaults.string(DefaultDeviceStorage::nameKey);
    if (!name || name->empty())
        return {};
    // The version is written, never read: a record of another one is read as ever.
    const auto model = defaults.string(DefaultDeviceStorage::modelKey);
    if (auto problem = savedModelProblem(model, defaults.contains(DefaultDeviceStorage::modelKey)))
        return said(*problem);
    auto identifier = defaults.string(DefaultDeviceStorage::identifierKey);
    if (identifier && identifier->empty())
        identifier.reset();
    return {Device(*knownModel(*model), *name, identifier, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt),
            std::nullopt};
}

} // namespace

std::optional<Device> loadPersistedDefaultDevice(const Defaults& defaults)
{
    return readSavedGlasses(defaults).device;
}

std::optional<std::string> persistedDefaultDeviceProblem(const Defaults& defaults)
{
    return readSavedGlasses(defaults).problem;
}

namespace {

double secondsNow()
{
    return static_cast<double>(Clock::wallMillis()) / 1000.0;
}

enum class Stamp {
    whenChanged, // a record the file holds already keeps the time it was saved
    always,      // every save is a new time stamp
};

// A record's fields and the time it was saved, written in one go onto what the file holds now.
void saveRecord(Defaults& defaults, Defaults::Changes fields, const char* savedAtKey, Stamp stamp = Stamp::whenChanged)
{
    defaults.update([&](const nlohmann::json& values) {
        const bool held = stamp == Stamp::whenChanged && values.contains(savedAtKey) &&
                          values.at(savedAtKey).is_number() &&
                          std::all_of(fields.begin(), fields.end(), [&](const auto& field) {
                              return values.contains(field.first) && values.at(field.first) == *field.second;
                          });
        if (held)
            return Defaults::Changes{};
        fields[savedAtKey] = secondsNow();
        return std::move(fields);
    });
}

void removeRecord(Defaults& defaults, std::initializer_list<const char*> keys)
{
    defaults.update([&](const nlohmann::json&) {
        Defaults::Changes changes;
        for (const char* key : keys)
            changes[key] = std::nullopt;
        return changes;
    });
}

} // namespace

void savePersistedDefaultDevice(Defaults& defaults, const std::optional<Device>& device)
{
    if (device && !device->name().empty()) {
        saveRecord(defaults,
                   {{DefaultDeviceStorage::versionKey, 1},
                    {DefaultDeviceStorage::modelKey, std::string(deviceType(device->model()))},
                    {DefaultDeviceStorage::nameKey, device->name()},
                    {DefaultDeviceStorage::identifierKey, device->identifier().value_or("")}},
                   DefaultDeviceStorage::savedAtKey, Stamp::always);
        return;
    }
    removeRecord(defaults,
                 {DefaultDeviceStorage::versionKey, DefaultDeviceStorage::modelKey, DefaultDeviceStorage::nameKey,
                  DefaultDeviceStorage::identifierKey, DefaultDeviceStorage::savedAtKey});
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
        saveRecord(defaults, {{keys.versionKey, 1}, {keys.valueKey, *value}}, keys.savedAtKey);
        return;
    }
    removeRecord(defaults, {keys.versionKey, keys.valueKey, keys.savedAtKey});
}

constexpr SavedText ringKeys{PairedRingStorage::versionKey, PairedRingStorage::nameKey, PairedRingStorage::savedAtKey};
constexpr SavedText recordingKeys{VideoRecordingStorage::versionKey, VideoRecordingStorage::requestIdKey,
                                  VideoRecordingStorage::savedAtKey};

} // namespace

std::optional<std::string> loadPersistedRingName(const Defaults& defaults)
{
    return loadSavedText(defaults, ringKeys);
}

std::optional<std::string> persistedRingProblem(const Defaults& defaults)
{
    const auto said = [&](const std::string& what) {
        return unreadRecordText(defaults, what, "the paired ring", "its");
    };
    if (!defaults.contains(PairedRingStorage::nameKey))
        return std::nullopt;
    const auto name = defaults.string(PairedRingStorage::nameKey);
    if (!name)
        return said(std::string("the paired ring's name (") + PairedRingStorage::nameKey + ") is not text");
    // A ring named by a record this app did not write (another version, or none) is not asked for.
    if (!name->empty() && defaults.integer(PairedRingStorage::versionKey) != 1)
        return said(std::string("the paired ring's record (") + PairedRingStorage::versionKey +
                    ") is not of version 1");
    return std::nullopt;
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
    saveRecord(defaults,
               {{CloudUrlStorage::versionKey, 1},
                {CloudUrlStorage::streamProtocolKey, rawValue(protocol)},
                {CloudUrlStorage::streamUrlKey, streamUrl},
                {CloudUrlStorage::webhookUrlKey, webhookUrl}},
               CloudUrlStorage::savedAtKey);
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
