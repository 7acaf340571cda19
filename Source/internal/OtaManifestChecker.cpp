/*
 * Decides from a decoded manifest whether the app, the MTK firmware or the BES firmware on the
 * glasses should change. hasUpdate asks the three in that order and stops at the first yes.
 * hasMtkDowngrade is a separate path that hasUpdate does not take: it derives a target from the
 * manifest, obtains the record for that pair of versions and accepts it only if
 * isValidDowngradeRecord agrees. MTK versions pass through normalizeMtk before they are compared.
 * A bad build number, app pin or BES entry throws BluetoothSdkError, while MTK data that does not
 * qualify just counts as no update.
 */
#include "vorlen/internal/OtaManifestChecker.hpp"

#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/internal/HttpUrl.hpp"
#include "vorlen/internal/TextRules.hpp"
#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <regex>

namespace vorlen {

namespace {

// Eight digits, optionally followed by a dot and one to nine digits: "20240115" and "20240115.2"
// pass, "20240115." and "2024" do not. The length limits also keep both numbers well inside 64
// bits when isNewerMtk parses them.
const std::regex& mtkPattern()
{
    static const std::regex re(R"(^[0-9]{8}(\.[0-9]{1,9})?$)");
    return re;
}

// "http(s)://host/anything": a host without slashes or white space, then a path on one line. Written out by
// hand because std::regex recurses once per character on ".*" and a long address from the cloud overflowed
// the stack.
bool isDownloadUrl(std::string_view url)
{
    for (std::string_view scheme : {"https://", "http://"}) {
        if (url.substr(0, scheme.size()) != scheme)
            continue;
        auto rest = url.substr(scheme.size());
        auto slash = rest.find('/');
        if (slash == 0 || slash == std::string_view::npos)
            return false;
        // The cast matters because std::isspace is undefined for negative values, which a plain
        // char may hold for bytes above 127.
        for (char c : rest.substr(0, slash))
            if (std::isspace(static_cast<unsigned char>(c)))
                return false;
        // Only line breaks are refused after the host; a space in the path is let through.
        return rest.find_first_of("\r\n") == std::string_view::npos;
    }
    return false;
}

const std::regex& digestPattern()
{
    static const std::regex re(R"(^[a-fA-F0-9]{64}$)");
    return re;
}

// regex_search accepts a match anywhere in the text, so a pattern passed here must bring its own ^
// and $.
bool matches(const std::regex& re, std::string_view text)
{
    return std::regex_search(text.begin(), text.end(), re);
}

// Decimal 64-bit integer with an optional sign and nothing else.
std::optional<std::int64_t> parseInt64(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // std::from_chars takes a minus sign but no plus, so a leading plus is removed by hand: "+45"
    // is parsed as "45".
    bool plus = text.front() == '+';
    auto digits = plus ? text.substr(1) : text;
    if (digits.empty() || (!plus && digits.front() == '-' && digits.size() == 1))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Stopping before the end means trailing characters, as in "45a"; overflow is reported through
    // ec. Both give nothing rather than a partial number.
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // Without this "+-5" would pass as -5, since from_chars accepts the minus left behind the
    // plus.
    if (plus && digits.front() == '-')
        return std::nullopt;
    return value;
}

// Reads the digits at the front and ignores what follows; text without any gives 0. isNewerMtk
// calls it only on parts that have matched mtkPattern.
std::int64_t parseLeadingInt(std::string_view text)
{
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::optional<std::int64_t> wholeInt64(const nlohmann::json& v)
{
    // Has to come before the is_number_integer test, which is also true for unsigned values;
    // reading a value above the signed maximum as signed would change it.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        return std::nullopt;
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Accepts a float only when it is a whole number in range, so 1024.0 gives 1024 and 1024.5
        // gives nothing. The upper bound is exclusive because 2^63 does not fit in int64, while
        // the lower bound, -2^63, does.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// The pointer leads into the JSON object itself, so it is valid only while that object lives and
// is not changed. A missing key and a value of another type both give null.
const std::string* stringMember(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    return it->get_ptr<const std::string*>();
}

} // namespace

std::string OtaManifestChecker::mtkDowngradeRecordBaseUrl()
{
    return CloudSettings::current().mtkDowngradeRecordBaseUrl;
}

std::string OtaManifestChecker::normalizeHttpUrl(std::string_view address)
{
    auto trimmed = trimmedWhitespace(address);
    if (trimmed.empty())
        throw BluetoothSdkError("invalid_ota_url", "OTA version URL must be a non-empty http(s) URL.", std::nullopt);
    auto url = HttpUrl::parse(trimmed);
    // Lowercasing lets "HTTPS" through. The scheme stays empty when parsing failed, and the test
    // below checks url before it touches the host.
    auto scheme = url ? unicode::lowercased(url->scheme) : std::string();
    if (!url || (scheme != "http" && scheme != "https") || !url->host || url->host->empty())
        throw BluetoothSdkError("invalid_ota_url", "OTA version URL must be a valid http(s) URL.", std::nullopt);
    if (trimmed.size() > maxHttpUrlLength)
        throw BluetoothSdkError("invalid_ota_url",
                                "OTA version URL must be at most " + std::to_string(maxHttpUrlLength) + " bytes long.",
                                std::nullopt);
    // The caller gets its own text back without the outer white space, not an address rebuilt from
    // the parsed parts.
    return trimmed;
}

// The order decides which errors surface: an unreadable build number throws before any firmware is
// looked at, while a BES entry without a version throws only when neither the app nor the MTK
// firmware has an update.
bool OtaManifestChecker::hasUpdate(std::string_view currentBuildNumber, std::string_view currentMtkVersion,
                                   std::string_view currentBesVersion, const OtaManifest& manifest)
{
    if (hasApkUpdate(currentBuildNumber, manifest))
        return true;
    if (hasMtkUpdate(manifest.mtkPatches, manifest.mtkFullOta, currentMtkVersion))
        return true;
    return hasBesUpdate(manifest.besFirmware, currentBesVersion);
}

// The package's own entry wins over the manifest's top-level versionCode, and an entry without a
// versionCode falls through to it. The returned versionCode is always set; hasApkUpdate
// dereferences it unchecked.
OtaManifestApp OtaManifestChecker::latestAppInfo(const OtaManifest& manifest)
{
    if (manifest.apps) {
        auto it = manifest.apps->find(std::string(asgClientPackage));
        if (it != manifest.apps->end() && it->second.versionCode)
            return it->second;
    }
    if (manifest.versionCode)
        return OtaManifestApp{manifest.versionCode};
    throw BluetoothSdkError("invalid_ota_manifest", "OTA manifest is missing ASG app versionCode.", std::nullopt);
}

bool OtaManifestChecker::hasApkUpdate(std::string_view currentBuildNumber, const OtaManifest& manifest)
{
    auto build = parseInt64(currentBuildNumber);
    if (!build)
        throw BluetoothSdkError("invalid_glasses_version",
                                "Cannot check OTA update because glasses build number is invalid.", std::nullopt);
    auto latest = *latestAppInfo(manifest).versionCode;
    // Looked up again because latestAppInfo does not tell which source its number came from, and
    // the two are compared differently: a pin by equality, the top-level number by order.
    std::optional<std::int64_t> pin;
    if (manifest.apps) {
        auto it = manifest.apps->find(std::string(asgClientPackage));
        if (it != manifest.apps->end())
            pin = it->second.versionCode;
    }
    // With only a top-level versionCode of 40, build 39 has an update and build 41 has none. With
    // a pin of 40, both have one.
    if (!pin)
        return *build < latest;
    if (*pin > 0)
        return *build != *pin; // the pin is an exact target, older or newer
    // A pin of zero or less names no target. Builds below firstNonLegacyBuild are told there is no
    // update, so 38 gives false and 39 reaches the throw.
    if (*build < firstNonLegacyBuild)
        return false;
    throw BluetoothSdkError("invalid_ota_manifest",
                            "OTA manifest ASG pin is missing or zero; cannot verify update state.", std::nullopt);
}

// Keeps what follows the last underscore, so "A_B_20240115.2" becomes "20240115.2". Text without
// an underscore is only trimmed, and text that ends in one becomes empty.
std::string OtaManifestChecker::normalizeMtk(std::string_view version)
{
    auto trimmed = trimmedWhitespace(version);
    auto underscore = trimmed.rfind('_');
    if (underscore == std::string::npos)
        return trimmed;
    return trimmed.substr(underscore + 1);
}

// False also when either version does not match the pattern, so a false answer does not prove that
// the candidate is older or equal.
bool OtaManifestChecker::isNewerMtk(std::string_view candidate, std::string_view reference)
{
    auto a = normalizeMtk(candidate);
    auto b = normalizeMtk(reference);
    if (!matches(mtkPattern(), a) || !matches(mtkPattern(), b))
        return false;
    // The parts are compared as numbers, with a missing second part as 0: "20240115.10" is newer
    // than "20240115.9", and "20240115" equals "20240115.0".
    auto split = [](const std::string& v) {
        auto dot = v.find('.');
        std::int64_t main = parseLeadingInt(std::string_view(v).substr(0, dot));
        std::int64_t sub = dot == std::string::npos ? 0 : parseLeadingInt(std::string_view(v).substr(dot + 1));
        return std::pair{main, sub};
    };
    auto [aMain, aSub] = split(a);
    auto [bMain, bSub] = split(b);
    return aMain > bMain || (aMain == bMain && aSub > bSub);
}

bool OtaManifestChecker::hasMtkUpdate(const std::optional<std::vector<MtkPatch>>& patches,
                                      const std::optional<MtkFullOta>& full, std::string_view currentVersion)
{
    auto current = normalizeMtk(currentVersion);
    if (current.empty())
        return false;
    if (patches) {
        for (const auto& patch : *patches) {
            // A patch applies only to the exact version it starts from, compared as text after
            // normalising. A missing end version becomes empty text, which isNewerMtk never calls
            // newer.
            if (normalizeMtk(patch.startFirmware) == current && isNewerMtk(patch.endFirmware.value_or(""), current))
                return true;
        }
    }
    if (full) {
        // A full image counts only when every field needed to download and verify it is present
        // and well formed, and only when the manifest gave it no start version. An incomplete one
        // is passed over without an error.
        bool usable = full->endFirmware && !full->hasStartFirmware && full->url && isDownloadUrl(*full->url) &&
                      full->sha256 && matches(digestPattern(), *full->sha256) && full->size && *full->size >= 1 &&
                      *full->size <= maxFullImageSize;
        if (usable && isNewerMtk(*full->endFirmware, current))
            return true;
    }
    return false;
}

// BES versions have no order here: any difference from the manifest is an update, even towards an
// older version. An unknown current version counts as an update too, but an entry without a
// version throws first.
bool OtaManifestChecker::hasBesUpdate(const std::optional<BesFirmware>& besFirmware, std::string_view currentVersion)
{
    if (!besFirmware)
        return false;
    if (!besFirmware->version || besFirmware->version->empty())
        throw BluetoothSdkError("invalid_ota_manifest", "OTA manifest bes_firmware.version is missing.", std::nullopt);
    if (currentVersion.empty())
        return true;
    return *besFirmware->version != currentVersion;
}

// Tells whether the manifest carries MTK firmware at all, not whether it suits the glasses. An
// empty patch list does not count, but a full image does even if hasMtkUpdate would pass over it.
bool OtaManifestChecker::hasMtkPatches(const OtaManifest& manifest)
{
    if (manifest.mtkPatches && !manifest.mtkPatches->empty())
        return true;
    return manifest.mtkFullOta.has_value();
}

bool OtaManifestChecker::hasBesFirmware(const OtaManifest& manifest)
{
    return manifest.besFirmware.has_value();
}

// Gives a target only when the current version is newer than it: with 20240301 on the glasses and
// a full image ending at 20240115, the result is "20240115".
std::optional<std::string> OtaManifestChecker::mtkDowngradeTarget(const OtaManifest& manifest,
                                                                  std::string_view currentVersion)
{
    std::optional<std::string> candidate;
    // A full image hides the patches altogether; if it lacks an end version there is no target,
    // even when the patches name one.
    if (manifest.mtkFullOta) {
        if (manifest.mtkFullOta->endFirmware)
            candidate = normalizeMtk(*manifest.mtkFullOta->endFirmware);
    } else if (manifest.mtkPatches) {
        for (const auto& patch : *manifest.mtkPatches) {
            auto end = normalizeMtk(patch.endFirmware.value_or(""));
            // The patches must agree on one end version, otherwise the target would be ambiguous.
            // A patch without an end yields empty text, which also disagrees with a real version.
            if (candidate && *candidate != end)
                return std::nullopt;
            candidate = end;
        }
    }
    if (candidate && isNewerMtk(currentVersion, *candidate))
        return candidate;
    return std::nullopt;
}

std::string OtaManifestChecker::downgradeRecordUrl(std::string_view current, std::string_view target)
{
    return mtkDowngradeRecordBaseUrl() + "mtk_ota_downgrade_" + std::string(current) + "_" + std::string(target) +
           ".json";
}

// The target must already be normalised, as mtkDowngradeTarget returns it; the current version and
// the record's own versions are normalised here. Checking both ends keeps a record for another
// pair from being accepted.
bool OtaManifestChecker::isValidDowngradeRecord(const nlohmann::json& record, std::string_view currentVersion,
                                                std::string_view target)
{
    if (!record.is_object())
        return false;
    const auto* start = stringMember(record, "start_firmware");
    if (!start || normalizeMtk(*start) != normalizeMtk(currentVersion))
        return false;
    const auto* end = stringMember(record, "end_firmware");
    if (!end || normalizeMtk(*end) != target)
        return false;
    const auto* url = stringMember(record, "url");
    if (!url || !isDownloadUrl(*url))
        return false;
    const auto* sha = stringMember(record, "sha256");
    if (!sha || !matches(digestPattern(), *sha))
        return false;
    auto it = record.find("size");
    if (it == record.end() || it->is_boolean())
        return false;
    auto size = wholeInt64(*it);
    return size && *size >= 1 && *size <= maxFullImageSize;
}

// The arguments are taken by value because the coroutine uses them after it has been suspended,
// when a view of the caller's data could dangle. Without a target it returns before any record is
// requested.
awaitable<bool> OtaManifestChecker::hasMtkDowngrade(OtaManifest manifest, std::string currentVersion,
                                                    RecordFetcher fetchRecord)
{
    auto target = mtkDowngradeTarget(manifest, currentVersion);
    if (!target)
        co_return false;
    auto address = downgradeRecordUrl(normalizeMtk(currentVersion), *target);
    std::optional<nlohmann::json> record;
    try {
        // Plain statements around co_await: GCC 12 miscompiles it inside a conditional expression.
        if (fetchRecord) {
            auto fetched = co_await fetchRecord(address);
            record = std::move(fetched);
        } else {
            auto fetched = co_await fetchDowngradeRecord(address);
            record = std::move(fetched);
        }
    } catch (const std::exception&) {
        co_return false; // the downgrade path never fails
    }
    co_return record&& isValidDowngradeRecord(*record, currentVersion, *target);
}

namespace {

// A manifest or a downgrade record is a few kilobytes; a server that sends more, or never stops, is cut off.
constexpr std::size_t maxDocumentBytes = 1024 * 1024;
constexpr auto documentTotalTimeout = std::chrono::seconds(60);

// Gives fetch and fetchDowngradeRecord the same size and time limits; a request built elsewhere
// would not carry them.
http::Request boundedGet(std::string address)
{
    http::Request request;
    request.url = std::move(address);
    request.maxBodyBytes = maxDocumentBytes;
    request.totalTimeout = documentTotalTimeout;
    return request;
}

} // namespace

awaitable<OtaManifest> OtaManifestChecker::fetch(std::string address)
{
    if (!HttpUrl::parse(address))
        throw BluetoothSdkError("invalid_ota_url", "OTA version URL must be a valid http(s) URL.", std::nullopt);
    // The address is copied into the request, not moved, because the error message below still
    // needs it.
    auto response = co_await http::HttpClient::shared().send(boundedGet(address));
    if (response.status < 200 || response.status > 299)
        throw BluetoothSdkError("ota_manifest_request_failed",
                                "OTA manifest request failed with HTTP " + std::to_string(response.status) + " for " +
                                    address + ".",
                                std::nullopt);
    co_return OtaManifest::decode(std::string_view(response.body));
}

// Unlike fetch, this turns a bad address, an HTTP error or an unsuccessful status into an empty
// result, since a missing record only means that no downgrade is offered.
awaitable<std::optional<nlohmann::json>> OtaManifestChecker::fetchDowngradeRecord(std::string address)
{
    if (!HttpUrl::parse(address))
        co_return std::nullopt;
    // Held in an optional so that it can be assigned inside the try block and read after it.
    std::optional<http::Response> response;
    try {
        response = co_await http::HttpClient::shared().send(boundedGet(std::move(address)));
    } catch (const http::HttpError&) {
        co_return std::nullopt;
    }
    if (response->status < 200 || response->status > 299)
        co_return std::nullopt;
    auto record = readJson(response->body, JsonReadOptions{.refuseWideIntegers = true}).value;
    // A discarded value is how nlohmann::json marks text that did not parse.
    if (record.is_discarded() || !record.is_object())
        co_return std::nullopt;
    co_return record;
}

} // namespace vorlen
