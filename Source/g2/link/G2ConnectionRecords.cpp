/*
 * Tracks which arm is missing while the other is up, and loads and saves the peripheral
 * identifiers remembered per serial. The two queries on a partial connection only read what
 * update() last recorded, so it has to run whenever an arm's state changes. The identifier
 * functions keep no copy of their own: each call goes to the defaults, and the left and right arms
 * live under separate keys.
 */
#include "vorlen/g2/link/G2ConnectionRecords.hpp"

#include "vorlen/platform/Defaults.hpp"

namespace vorlen::g2 {

using Side = G2ConnectionSession::Side;

void G2PartialConnection::update(bool leftConnected, bool rightConnected, double now)
{
    std::optional<Side> candidate;
    // With both arms connected, or neither, no single arm is missing and the candidate stays
    // empty.
    if (leftConnected != rightConnected)
        candidate = leftConnected ? Side::right : Side::left;
    // The time restarts only when the candidate changes, so repeated calls do not postpone the
    // notice. Right missing from 10 s and reported again at 12 s is visible at 13 s; if left
    // becomes the missing one at 14 s, its notice waits until 17 s.
    if (candidate != missingSide) {
        missingSide = candidate;
        partialSince = now;
    }
}

std::optional<Side> G2PartialConnection::visibleMissingSide(double now) const
{
    if (now - partialSince >= toSeconds(noticeDelay))
        return missingSide;
    return std::nullopt;
}

std::string G2PartialConnection::timeoutError() const
{
    // The notice delay plays no part here: an arm missing for one second is already named in the
    // error.
    if (!missingSide)
        return "errors:g2ConnectionTimedOut";
    return *missingSide == Side::right ? "errors:g2RightArmUnavailable" : "errors:g2LeftArmUnavailable";
}

namespace G2GlassUUIDs {

namespace {

std::map<std::string, std::string> read(const Defaults& defaults, std::string_view key)
{
    return defaults.stringMap(std::string(key)).value_or(std::map<std::string, std::string>{});
}

std::optional<BleUuid> lookUp(const Defaults& defaults, std::string_view key, const std::string& serial)
{
    const auto map = read(defaults, key);
    const auto it = map.find(serial);
    // Only the full hyphenated form is an identifier; the short forms the parser also takes are not.
    if (it == map.end() || it->second.size() != 36)
        return std::nullopt;
    return BleUuid::parse(it->second);
}

void store(Defaults& defaults, std::string_view key, const BleUuid& identifier, const std::string& serial)
{
    // The whole map is read, changed and written back, so entries of other serials survive and an
    // earlier identifier of this serial is replaced.
    auto map = read(defaults, key);
    map[serial] = identifier.canonical();
    defaults.setStringMap(std::string(key), map);
}

} // namespace

std::map<std::string, std::string> leftGlassUUIDMap(const Defaults& defaults)
{
    return read(defaults, leftKey);
}

std::map<std::string, std::string> rightGlassUUIDMap(const Defaults& defaults)
{
    return read(defaults, rightKey);
}

void setRightGlassUUIDMap(Defaults& defaults, const std::map<std::string, std::string>& map)
{
    // This replaces the whole map; entries absent from the given one are gone.
    defaults.setStringMap(std::string(rightKey), map);
}

std::optional<BleUuid> leftGlassUUID(const Defaults& defaults, const std::string& serial)
{
    return lookUp(defaults, leftKey, serial);
}

std::optional<BleUuid> rightGlassUUID(const Defaults& defaults, const std::string& serial)
{
    return lookUp(defaults, rightKey, serial);
}

void setLeftGlassUUID(Defaults& defaults, const BleUuid& identifier, const std::string& serial)
{
    store(defaults, leftKey, identifier, serial);
}

void setRightGlassUUID(Defaults& defaults, const BleUuid& identifier, const std::string& serial)
{
    store(defaults, rightKey, identifier, serial);
}

} // namespace G2GlassUUIDs

} // namespace vorlen::g2
