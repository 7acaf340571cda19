#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorlen {

struct ReleaseChangelog {
    std::string version; // plain major.minor.patch
    std::string markdown;
    bool operator==(const ReleaseChangelog&) const = default;
};

// Release notes of this release family, newest first.
const std::vector<ReleaseChangelog>& generatedReleaseChangelogs();

struct ReleaseChangelogCatalog {
    // The notes between two versions, the target included and the start excluded, newest first.
    // Throws BluetoothSdkError "invalid_changelog_version" or "missing_changelog".
    static std::vector<ReleaseChangelog> select(const std::optional<std::string>& fromVersion = std::nullopt,
                                                const std::optional<std::string>& toVersion = std::nullopt);
    // Selection over a given table and default target (the generated ones by default).
    static std::vector<ReleaseChangelog> select(const std::optional<std::string>& fromVersion,
                                                const std::optional<std::string>& toVersion,
                                                const std::vector<ReleaseChangelog>& table,
                                                const std::string& familyBaseVersion);
};

} // namespace vorlen
