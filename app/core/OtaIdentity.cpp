/*
 * Turns the state of the glasses and their version reports into text keys, so that update
 * sessions, connections and installed versions can be compared as plain strings. Keys are the
 * available parts joined with '|', with a fixed word or no value when nothing is known. Version
 * reports can be merged piece by piece, and the versions to show are chosen from the report first
 * and the runtime state second. The functions keep no state of their own, so each result depends
 * on the arguments passed.
 */
#include "core/OtaIdentity.hpp"

#include "core/GlassesPredicates.hpp"

#include <vector>

namespace vorlen::example {

namespace {
// Separators go between parts, so "a" and "b" give "a|b". A part that was left out leaves no gap,
// and the key does not tell which one was missing.
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '|';
        out += parts[i];
    }
    return out;
}

// Tests presence, not content: an empty string that is present still takes a place, so "a", "" and
// "b" join to "a||b". addNonEmpty would give "a|b".
void addPresent(std::vector<std::string>& parts, const std::optional<std::string>& part)
{
    if (part)
        parts.push_back(*part);
}

void addNonEmpty(std::vector<std::string>& parts, const std::string& part)
{
    if (!part.empty())
        parts.push_back(part);
}
} // namespace

// Reports without a session id all share one key and so count as the same session.
std::string otaSessionKey(const OtaStatusEvent& report)
{
    return report.sessionId().empty() ? std::string("current-ota") : report.sessionId();
}

// Built from name, serial number and model, as far as they are known. Glasses that report none of
// them share the key "connected", and so does a state without connected glasses.
std::string otaConnectionKey(const std::optional<GlassesRuntimeState>& state)
{
    std::vector<std::string> parts;
    if (auto info = connectedGlassesInfo(state)) {
        addPresent(parts, info->bluetoothName);
        addPresent(parts, info->serialNumber);
        if (info->deviceModel)
            parts.emplace_back(deviceType(*info->deviceModel));
    }
    auto key = joined(parts);
    return key.empty() ? std::string("connected") : key;
}

std::string otaVersionSignature(const std::optional<GlassesRuntimeState>& state)
{
    // Must come before state->firmware(), which needs a state to be there.
    if (!isGlassesConnected(state))
        return "disconnected";
    auto device = connectedGlassesInfo(state);
    auto firmware = state->firmware();
    std::vector<std::string> parts;
    if (device)
        addPresent(parts, device->buildNumber);
    if (firmware)
        addPresent(parts, firmware->buildNumber);
    if (device)
        addPresent(parts, device->appVersion);
    // The firmware's source is added even when its version is missing, so the signature changes
    // when the source does.
    if (firmware) {
        addPresent(parts, firmware->appVersion);
        parts.emplace_back(rawValue(firmware->source));
        addPresent(parts, firmware->version);
    }
    auto key = joined(parts);
    return key.empty() ? std::string("version-unknown") : key;
}

// The parts and their order differ from otaVersionSignature, so the two can give different text
// for the same installed versions. Compare signatures of the same kind.
std::string otaVersionInfoSignature(const VersionInfoResult& info)
{
    std::vector<std::string> parts;
    addNonEmpty(parts, info.buildNumber);
    addNonEmpty(parts, info.appVersion);
    addNonEmpty(parts, info.mtkFirmwareVersion);
    addNonEmpty(parts, info.besFirmwareVersion);
    addNonEmpty(parts, info.firmwareVersion);
    auto key = joined(parts);
    return key.empty() ? std::string("version-unknown") : key;
}

// Changes when either the connection or the versions change. A signature from a version report
// takes precedence; without one, the runtime state supplies it, as in "connected|disconnected"
// when no glasses are connected.
std::string otaAutoCheckKey(const std::optional<GlassesRuntimeState>& state,
                            const std::optional<std::string>& versionInfoSignature)
{
    return otaConnectionKey(state) + "|" + versionInfoSignature.value_or(otaVersionSignature(state));
}

// Uses build number, then app version, as the overload for version reports does, so equal values
// from either source give equal identities. Blank-free emptiness matters here: empty strings are
// skipped, and nothing usable gives no value instead of a placeholder that could match another.
std::optional<std::string> otaAppIdentity(const std::optional<GlassesRuntimeState>& state)
{
    auto device = connectedGlassesInfo(state);
    if (!device)
        return std::nullopt;
    std::vector<std::string> parts;
    if (device->buildNumber)
        addNonEmpty(parts, *device->buildNumber);
    if (device->appVersion)
        addNonEmpty(parts, *device->appVersion);
    auto key = joined(parts);
    return key.empty() ? std::nullopt : std::optional<std::string>(key);
}

std::optional<std::string> otaAppIdentity(const VersionInfoResult& info)
{
    std::vector<std::string> parts;
    addNonEmpty(parts, info.buildNumber);
    addNonEmpty(parts, info.appVersion);
    auto key = joined(parts);
    return key.empty() ? std::nullopt : std::optional<std::string>(key);
}

// The newer part wins field by field and its empty fields are filled from what was kept: kept
// build "12" with app "1.0", merged with a part holding just app "1.1", gives build "12" and app
// "1.1". An empty field therefore cannot clear an earlier value.
VersionInfoResult mergedVersionInfo(const std::optional<VersionInfoResult>& kept, const VersionInfoResult& part)
{
    if (!kept)
        return part;
    auto out = part;
    const auto keep = [](std::string& into, const std::string& earlier) {
        if (into.empty())
            into = earlier;
    };
    keep(out.androidVersion, kept->androidVersion);
    keep(out.firmwareVersion, kept->firmwareVersion);
    keep(out.besFirmwareVersion, kept->besFirmwareVersion);
    keep(out.mtkFirmwareVersion, kept->mtkFirmwareVersion);
    keep(out.buildNumber, kept->buildNumber);
    keep(out.otaVersionUrl, kept->otaVersionUrl);
    keep(out.appVersion, kept->appVersion);
    keep(out.packageName, kept->packageName);
    return out;
}

// Trims white space at both ends and treats blank text as no value: " 1.2\n" gives "1.2", and "  "
// gives nothing, which lets resolveVorlenLiveVersions go on to its next source.
std::optional<std::string> versionValue(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    const char* space = " \t\r\n\v\f";
    auto first = text->find_first_not_of(space);
    if (first == std::string::npos)
        return std::nullopt;
    // Cannot fail here, as a character that is not white space was already found.
    auto last = text->find_last_not_of(space);
    return text->substr(first, last - first + 1);
}

// Each version is settled separately, so one may come from the report and another from the state.
// With no glasses connected all stay empty, even if an earlier report is passed in.
VorlenLiveVersions resolveVorlenLiveVersions(const std::optional<GlassesRuntimeState>& state,
                                             const std::optional<VersionInfoResult>& info)
{
    VorlenLiveVersions out;
    if (!isGlassesConnected(state))
        return out;
    auto device = connectedGlassesInfo(state);
    auto firmware = state->firmware();
    if (info)
        out.appVersion = versionValue(info->appVersion);
    if (!out.appVersion && device)
        out.appVersion = versionValue(device->appVersion);
    if (!out.appVersion && firmware)
        out.appVersion = versionValue(firmware->appVersion);
    if (info)
        out.besFirmwareVersion = versionValue(info->besFirmwareVersion);
    // The state carries one firmware version with its source, so it may stand in just for the chip
    // that source names; otherwise a bes version could be shown as an mtk one.
    if (!out.besFirmwareVersion && firmware && firmware->source == FirmwareSource::bes)
        out.besFirmwareVersion = versionValue(firmware->version);
    if (info)
        out.mtkFirmwareVersion = versionValue(info->mtkFirmwareVersion);
    if (!out.mtkFirmwareVersion && firmware && firmware->source == FirmwareSource::mtk)
        out.mtkFirmwareVersion = versionValue(firmware->version);
    return out;
}

// Hides an idle report unless it carries an error text; every other status is shown, with or
// without one.
bool isDisplayableOtaStatus(const OtaStatusEvent& report)
{
    return !(report.status() == "idle" && (!report.errorMessage() || report.errorMessage()->empty()));
}

} // namespace vorlen::example
