// Firmware manifests as the cloud serves them: any bytes decode or fail with the manifest's own error, and the
// checks the kit runs on a decoded manifest answer or fail with the kit's error, never anything else.
#include "support/FuzzSupport.hpp"
#include "vorlen/internal/OtaManifest.hpp"
#include "vorlen/internal/OtaManifestChecker.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using namespace vorlen;

namespace {

// The versions the glasses might report, taken from the manifest itself so that the comparisons meet.
std::vector<std::string> versionsNamedIn(const OtaManifest& manifest)
{
    std::vector<std::string> out{"", "20250101", "20250101.3", "44"};
    if (manifest.mtkPatches)
        for (const auto& patch : *manifest.mtkPatches) {
            out.push_back(patch.startFirmware);
            if (patch.endFirmware)
                out.push_back(*patch.endFirmware);
        }
    if (manifest.mtkFullOta && manifest.mtkFullOta->endFirmware)
        out.push_back(*manifest.mtkFullOta->endFirmware);
    if (manifest.besFirmware && manifest.besFirmware->version)
        out.push_back(*manifest.besFirmware->version);
    // The pairs below grow with the square; a few versions meet every comparison path.
    if (out.size() > 12)
        out.resize(12);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OtaManifest manifest;
    try {
        manifest = OtaManifest::decode(std::span<const std::uint8_t>(data, size));
    } catch (const OtaManifestDecodingError&) {
        return 0;
    }
    (void)OtaManifestChecker::hasMtkPatches(manifest);
    (void)OtaManifestChecker::hasBesFirmware(manifest);
    const auto versions = versionsNamedIn(manifest);
    // A downgrade record from the firmware host has the same shape of keys; read the document as one too.
    const auto record = nlohmann::json::parse(fuzz::text(data, size), nullptr, false);
    for (const auto& current : versions) {
        (void)OtaManifestChecker::mtkDowngradeTarget(manifest, current);
        try {
            (void)OtaManifestChecker::hasUpdate(current, current, current, manifest);
        } catch (const BluetoothSdkError&) {
        }
        // Past a valid build number, so that the firmware checks behind it are reached too.
        try {
            (void)OtaManifestChecker::hasUpdate("44", current, current, manifest);
        } catch (const BluetoothSdkError&) {
        }
        (void)OtaManifestChecker::hasMtkUpdate(manifest.mtkPatches, manifest.mtkFullOta, current);
        for (const auto& target : versions)
            (void)OtaManifestChecker::isValidDowngradeRecord(record, current, target);
        for (const auto& other : versions)
            fuzz::check(
                !(OtaManifestChecker::isNewerMtk(current, other) && OtaManifestChecker::isNewerMtk(other, current)),
                "of two firmware versions at most one is newer");
    }
    return 0;
}
