#pragma once

#include "vorlen/live/media/VorlenLiveFileTransferSession.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::live {

enum class BleIncidentLogRelayKind { firmware, logcat };

std::string_view toString(BleIncidentLogRelayKind kind);

// One reserved relay of an incident log. Shared by reference: a release removes only the very entry it is given.
struct BleIncidentLogRelayEntry {
    std::string fileBaseKey;
    std::string incidentId;
    std::string apiBaseUrl;
    BleIncidentLogRelayKind kind = BleIncidentLogRelayKind::firmware;
    double reservedAt = 0;
    std::optional<std::string> tokenOwner;
    std::optional<VorlenLiveFileTransferSession> session;
};

// A firmware log held until the logcat of its incident is up.
struct HeldBesLog {
    std::shared_ptr<BleIncidentLogRelayEntry> relay;
    std::string fileName;
    Bytes data;
    double savedAt = 0;
    bool uploadStarted = false;
    DelayedWork flush;
};

using BleIncidentLogRelayTable = std::map<std::string, std::shared_ptr<BleIncidentLogRelayEntry>>;

inline constexpr Clock::duration incidentRelayOwnershipSeconds = std::chrono::seconds(600);

// The 16-character base name the glasses give an incident's log file: the prefix, then the id without "-",
// lower-cased, padded with "0" and cut to 15 characters.
std::string incidentBleFileBase(std::string_view incidentId, std::string_view prefix);
// "iss|sub" of an access token read as a JSON Web Token; nothing when its payload cannot be read.
std::optional<std::string> coreTokenOwner(std::string_view token);
bool isIncidentRelayFileName(std::string_view fileName);

// All or nothing: throws "incident_relay_busy" when another incident held one of the keys less than 600 s ago.
void reserveIncidentRelays(BleIncidentLogRelayTable& table,
                           const std::vector<std::shared_ptr<BleIncidentLogRelayEntry>>& entries, double now);
void releaseIncidentRelay(BleIncidentLogRelayTable& table, const std::shared_ptr<BleIncidentLogRelayEntry>& entry);

// Statuses after which the cloud will not take the artifact however often it is sent.
bool isPermanentIncidentRejection(std::optional<int> status);
// Name of the stored file of an incident's held firmware log.
std::string heldBesFileName(std::string_view incidentId);
// The artifact endpoint below the cloud's base URL; the incident id is one escaped path segment, so "?", "#" or
// "../" in it cannot change the endpoint. Nothing when the base is not an absolute http(s) URL.
std::optional<std::string> incidentArtifactUrl(std::string_view apiBaseUrl, std::string_view incidentId);

} // namespace vorlen::live
