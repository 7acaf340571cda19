/*
 * Keeps each arm's identifier and search id as two text values in a Defaults object it does not
 * own, under two keys chosen by the arm.
 */
#include "vorlen/g1/G1StoredArms.hpp"

namespace vorlen::g1 {

const char* G1StoredArms::uuidKey(Arm arm)
{
    return arm == Arm::left ? "leftGlassUUID" : "rightGlassUUID";
}

const char* G1StoredArms::searchIDKey(Arm arm)
{
    return arm == Arm::left ? "leftGlassSearchID" : "rightGlassSearchID";
}

std::optional<BleUuid> G1StoredArms::identifier(Arm arm) const
{
    const auto text = defaults_->string(uuidKey(arm));
    // Only the full 8-4-4-4-12 form names a peripheral; the short Bluetooth forms do not.
    if (!text || text->size() != 36)
        return std::nullopt;
    // A text of the right length can still fail to parse, which also gives nothing.
    return BleUuid::parse(*text);
}

std::optional<std::string> G1StoredArms::searchID(Arm arm) const
{
    return defaults_->string(searchIDKey(arm));
}

// Both values are written together, and remove drops both, so an identifier is not left beside the
// search id of another pair.
void G1StoredArms::store(Arm arm, const BleUuid& identifier, std::string_view searchID)
{
    defaults_->setString(uuidKey(arm), identifier.canonical());
    defaults_->setString(searchIDKey(arm), searchID);
}

void G1StoredArms::remove(Arm arm)
{
    defaults_->remove(uuidKey(arm));
    defaults_->remove(searchIDKey(arm));
}

} // namespace vorlen::g1
