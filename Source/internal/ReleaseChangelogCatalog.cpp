/*
 * Picks the release notes that lie between two versions from a table ordered newest first. select
 * reduces its arguments to plain major.minor.patch with baseVersion, makes sure the target has an
 * entry, then filters the table with compareVersions. The result keeps the table's order,
 * whichever direction the change goes. The short overload supplies the built-in table and the
 * family base version.
 */
#include "vorlen/internal/ReleaseChangelogCatalog.hpp"

#include "vorlen/internal/ReleaseMetadata.hpp"
#include "vorlen/internal/TextRules.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <charconv>
#include <cstdint>

namespace vorlen {

namespace {

// With keepEmpty, "3..0" gives three pieces, the middle one empty, so baseVersion can refuse it;
// without it the empty piece is dropped and later numbers move up.
std::vector<std::string> split(const std::string& text, char sep, bool keepEmpty)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(sep, start);
        auto piece = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (keepEmpty || !piece.empty())
            pieces.push_back(piece);
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return pieces;
}

std::string baseVersion(const std::string& version, const std::string& label)
{
    auto trimmed = trimmedWhitespace(version);
    auto core = trimmed.substr(0, trimmed.find_first_of("-+"));
    auto pieces = split(core, '.', true);
    bool valid = pieces.size() == 3;
    for (const auto& piece : pieces) {
        valid = valid && !piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos &&
                (piece == "0" || piece.front() != '0');
    }
    if (!valid)
        throw BluetoothSdkError("invalid_changelog_version",
                                label + " must be a semantic version such as 3.1.0, 3.1.0-dev.4, or 3.1.0-beta.2.",
                                std::nullopt);
    return core;
}

// Text that is not a whole number, or does not fit in 64 bits, counts as 0 instead of failing.
std::int64_t number(const std::string& piece)
{
    std::string_view digits = piece;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || piece.substr(0, 2) == "+-")
        return 0;
    return value;
}

// Sign orders the two versions; only the first three numbers count.
int compareVersions(const std::string& a, const std::string& b)
{
    auto pa = split(a, '.', false);
    auto pb = split(b, '.', false);
    // Numbers are compared, not text, so 3.10.0 comes after 3.9.0. A missing part counts as 0,
    // which makes "3.1" equal to "3.1.0".
    for (std::size_t i = 0; i < 3; ++i) {
        auto x = i < pa.size() ? number(pa[i]) : 0;
        auto y = i < pb.size() ? number(pb[i]) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace

// New entries go at the top: select returns them in this order and may take the first one as the
// default target. Versions must be plain, without a suffix, because they are matched as text. The
// family base version needs an entry here, or a call without a target throws "missing_changelog".
const std::vector<ReleaseChangelog>& generatedReleaseChangelogs()
{
    static const std::vector<ReleaseChangelog> table = {
        {"3.5.0", "- Release notes for this version are still being written."},
        {"3.4.1", "- **Streaming**: Stream status now reports the reconnect attempt that recovered the stream.\n"
                  "- **Wi-Fi**: Saved networks load reliably after the glasses reconnect."},
        {"3.4.0", "- **Firmware updates**: The SDK checks MTK and BES firmware in one update check.\n"
                  "- **Video**: Recordings report their upload result before the stop completes.\n"
                  "- **Microphone**: LC3 frames can be requested at a chosen frame size."},
        {"3.3.0", "- **Hotspot**: Hotspot status includes the glasses' local address.\n"
                  "- **Photos**: Photos can be delivered to a webhook with an auth token."},
        {"3.2.1", "- **Connection**: Stale Bluetooth bonds are detected and the user is prompted to forget them."},
        {"3.2.0", "**Display glasses**\n"
                  "- Text and dashboards render on more display glasses models.\n"
                  "- The simulated glasses log every display command."},
        {"3.1.1", "- **Scanning**: A scan that finds glasses already connected to the phone says so."},
        {"3.1.0", "- **Camera**: Camera warm-up shortens the delay of the first photo.\n"
                  "- **LED**: The RGB LED can be controlled from the SDK."},
    };
    return table;
}

std::vector<ReleaseChangelog> ReleaseChangelogCatalog::select(const std::optional<std::string>& fromVersion,
                                                              const std::optional<std::string>& toVersion)
{
    return select(fromVersion, toVersion, generatedReleaseChangelogs(), GeneratedReleaseMetadata::familyBaseVersion());
}

std::vector<ReleaseChangelog> ReleaseChangelogCatalog::select(const std::optional<std::string>& fromVersion,
                                                              const std::optional<std::string>& toVersion,
                                                              const std::vector<ReleaseChangelog>& table,
                                                              const std::string& familyBaseVersion)
{
    std::string defaultTarget = familyBaseVersion;
    if (defaultTarget.empty() && !table.empty())
        defaultTarget = table.front().version;
    // With no target given and none to fall back on, there is nothing to select. An explicit
    // target carries on and throws below if the table lacks it.
    if (defaultTarget.empty() && !toVersion)
        return {};
    auto target = baseVersion(toVersion.value_or(defaultTarget), "toVersion");
    bool found = false;
    for (const auto& entry : table)
        found = found || entry.version == target;
    // Only the target must be in the table; the start may be a version without notes, since it
    // serves merely as a bound.
    if (!found)
        throw BluetoothSdkError("missing_changelog", "No changelog is bundled for target version " + target + ".",
                                std::nullopt);

    std::vector<ReleaseChangelog> selected;
    // Without a start there is no range, so the result is the target's own notes alone.
    if (!fromVersion) {
        for (const auto& entry : table)
            if (entry.version == target)
                selected.push_back(entry);
        return selected;
    }
    auto start = baseVersion(*fromVersion, "fromVersion");
    // The sign gives the direction. Going from 3.2.0 to 3.4.0 takes 3.4.0, 3.3.0 and 3.2.1; going
    // back from 3.4.0 to 3.2.0 takes 3.3.0, 3.2.1 and 3.2.0. Both leave out the start and include
    // the target.
    int order = compareVersions(target, start);
    for (const auto& entry : table) {
        bool take = false;
        // Equal base versions, such as 3.4.0-dev.1 and 3.4.0, would make the range empty, so the
        // target's notes are returned instead.
        if (order == 0)
            take = entry.version == target;
        else if (order > 0)
            take = compareVersions(entry.version, start) > 0 && compareVersions(entry.version, target) <= 0;
        else
            take = compareVersions(entry.version, start) < 0 && compareVersions(entry.version, target) >= 0;
        if (take)
            selected.push_back(entry);
    }
    return selected;
}

} // namespace vorlen
