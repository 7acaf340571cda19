#pragma once

#include "core/ExampleEvent.hpp"
#include "vorlen/types/OtaStatusEvent.hpp"
#include "vorlen/types/VersionInfoResult.hpp"
#include "vorlen/types/VorlenBluetoothState.hpp"

#include <optional>
#include <string>

namespace vorlen::example {

// Identity strings by which the firmware-update flow recognises a session, a connection and a version state;
// each joins its parts with "|".
std::string otaSessionKey(const OtaStatusEvent& report);
std::string otaConnectionKey(const std::optional<GlassesRuntimeState>& state);
std::string otaVersionSignature(const std::optional<GlassesRuntimeState>& state);
std::string otaVersionInfoSignature(const VersionInfoResult& info);
std::string otaAutoCheckKey(const std::optional<GlassesRuntimeState>& state,
                            const std::optional<std::string>& versionInfoSignature);
std::optional<std::string> otaAppIdentity(const std::optional<GlassesRuntimeState>& state);
std::optional<std::string> otaAppIdentity(const VersionInfoResult& info);
// The versions known once `part` is taken in: its non-empty version fields replace those of `kept`. The glasses tell
// their versions in parts, each naming only some of them.
VersionInfoResult mergedVersionInfo(const std::optional<VersionInfoResult>& kept, const VersionInfoResult& part);
// Trimmed of white space and line breaks; nothing when that leaves nothing.
std::optional<std::string> versionValue(const std::optional<std::string>& text);
VorlenLiveVersions resolveVorlenLiveVersions(const std::optional<GlassesRuntimeState>& state,
                                             const std::optional<VersionInfoResult>& info);
// False exactly for an "idle" report without an error message.
bool isDisplayableOtaStatus(const OtaStatusEvent& report);

} // namespace vorlen::example
