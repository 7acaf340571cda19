/*
 * Holds the rules for relaying incident logs: how files are named, who owns a relay name, which
 * answers are final and where an artifact is sent. The functions keep no state of their own;
 * reservations live in the table the caller passes in. reserveIncidentRelays() puts entries there
 * under their file base, and releaseIncidentRelay() takes out an entry that is still the holder.
 */
#include "vorlen/live/media/BleIncidentLogRelay.hpp"

#include "vorlen/audio/PcmStreamPlayer.hpp"
#include "vorlen/internal/TextRules.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/UnicodeText.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vorlen::live {

std::string_view toString(BleIncidentLogRelayKind kind)
{
    return kind == BleIncidentLogRelayKind::firmware ? "firmware" : "logcat";
}

std::string incidentBleFileBase(std::string_view incidentId, std::string_view prefix)
{
    // With a one-character prefix the result has 16 characters: "0a1B-22" becomes "0a1b22", nine
    // zeros fill it up to 15, and the prefix goes in front.
    std::string id;
    for (const char c : incidentId)
        if (c != '-')
            id.push_back(c);
    id = unicode::lowercased(id);
    while (unicode::graphemeCount(id) < 15)
        id.push_back('0');
    return std::string(prefix) + prefixGraphemes(id, 15);
}

std::optional<std::string> coreTokenOwner(std::string_view token)
{
    // Empty pieces are dropped, so "a..b" gives two pieces, with "b" as the payload. The signature
    // is not checked here, so the result names an owner without proving one.
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : token) {
        if (c == '.') {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    if (pieces.size() < 2)
        return std::nullopt;
    // The payload is base64url without padding; the decoder gets the standard alphabet and a
    // length that is a multiple of four, so 10 characters gain two "=".
    auto payload = pieces[1];
    for (auto& c : payload) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (payload.size() % 4 != 0)
        payload.push_back('=');
    const auto bytes = PcmStreamPlayer::decodeBase64(payload);
    if (!bytes)
        return std::nullopt;
    // The last argument turns exceptions off: bad JSON comes back as a discarded value.
    const auto claims = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (claims.is_discarded() || !claims.is_object())
        return std::nullopt;
    // A missing or non-text claim counts as empty, so a readable payload without both still yields
    // "|".
    const auto text = [&](const char* key) {
        const auto it = claims.find(key);
        return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return text("iss") + "|" + text("sub");
}

bool isIncidentRelayFileName(std::string_view name)
{
    if (name.size() != 16 || (name[0] != 'B' && name[0] != 'L'))
        return false;
    for (const char c : name.substr(1))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

void reserveIncidentRelays(BleIncidentLogRelayTable& table,
                           const std::vector<std::shared_ptr<BleIncidentLogRelayEntry>>& entries, double now)
{
    // Every key is checked before the table changes, so a throw leaves all earlier reservations as
    // they were.
    for (const auto& entry : entries) {
        const auto it = table.find(entry->fileBaseKey);
        if (it == table.end())
            continue;
        const auto& holder = *it->second;
        // The same incident may reserve its key again at once; another one gets it when 600 s have
        // passed, so 599 s still throws and 600 s does not.
        if (holder.incidentId != entry->incidentId &&
            now - holder.reservedAt < toSeconds(incidentRelayOwnershipSeconds))
            throw BluetoothSdkError("incident_relay_busy",
                                    "BLE relay " + entry->fileBaseKey + " is still owned by report " +
                                        holder.incidentId + ".",
                                    std::nullopt);
    }
    for (const auto& entry : entries)
        table[entry->fileBaseKey] = entry;
}

void releaseIncidentRelay(BleIncidentLogRelayTable& table, const std::shared_ptr<BleIncidentLogRelayEntry>& entry)
{
    const auto it = table.find(entry->fileBaseKey);
    // Compares the entry itself, not its key: after a newer reservation replaced this one, a late
    // release must leave the newer one in place.
    if (it != table.end() && it->second == entry)
        table.erase(it);
}

bool isPermanentIncidentRejection(std::optional<int> status)
{
    // Without a status there was no verdict on the artifact, so the rejection is not final.
    if (!status)
        return false;
    switch (*status) {
    case 400:
    case 404:
    case 409:
    case 410:
    case 413:
    case 422:
        return true;
    default:
        return false;
    }
}

std::string heldBesFileName(std::string_view incidentId)
{
    std::string out;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(incidentId.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(incidentId.data());
    while (i < length) {
        const auto start = i;
        UChar32 c = 0;
        // Moves i past one whole character and makes c negative for malformed bytes; those fail
        // the test below and become "_". So "a/b" gives "a_b.json", while letters beyond ASCII
        // stay.
        U8_NEXT(s, i, length, c);
        const bool keep = c >= 0 && (u_isalpha(c) ||
                                     (u_charType(c) == U_DECIMAL_DIGIT_NUMBER || u_charType(c) == U_LETTER_NUMBER ||
                                      u_charType(c) == U_OTHER_NUMBER) ||
                                     c == '.' || c == '-' || c == '_');
        if (keep)
            out.append(incidentId.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else
            out.push_back('_');
    }
    return out + ".json";
}

std::optional<std::string> incidentArtifactUrl(std::string_view base, std::string_view incidentId)
{
    const auto schemeEnd = base.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    // Lower-cased for the comparison only; the result keeps the scheme as the base wrote it.
    const auto scheme = unicode::lowercased(base.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    const auto authorityStart = schemeEnd + 3;
    const auto pathStart = base.find_first_of("/?#", authorityStart);
    const auto authority = base.substr(
        authorityStart, pathStart == std::string_view::npos ? std::string_view::npos : pathStart - authorityStart);
    if (authority.empty())
        return std::nullopt;
    std::string_view path;
    std::string_view tail; // "?query" (a fragment is not sent)
    if (pathStart != std::string_view::npos) {
        auto rest = base.substr(pathStart);
        // The fragment goes first, so a "?" behind "#" is not taken for a query.
        rest = rest.substr(0, rest.find('#'));
        const auto queryStart = rest.find('?');
        path = rest.substr(0, queryStart);
        if (queryStart != std::string_view::npos)
            tail = rest.substr(queryStart);
    }
    // Keeps the join from doubling the slash: "/v/" and "/v" lead to the same endpoint.
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    std::string segment;
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : incidentId) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '~' || c == '.') {
            segment.push_back(ch);
        } else {
            // Escapes byte by byte: "/" becomes "%2F", and a two-byte UTF-8 character becomes two
            // escapes.
            segment += {'%', hex[c >> 4], hex[c & 0xF]};
        }
    }
    // A segment of only dots would name the parent path.
    if (segment == "." || segment == "..")
        segment = segment == "." ? "%2E" : "%2E%2E";
    return std::string(base.substr(0, authorityStart)) + std::string(authority) + std::string(path) +
           "/api/client/reports/" + segment + "/artifacts" + std::string(tail);
}

} // namespace vorlen::live
