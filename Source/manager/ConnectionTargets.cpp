/*
 * Decides whether a found device is the one to connect to, using nothing but the arguments: one
 * check compares bracketed identifiers, the other ranks an explicit target above a saved name and
 * an id.
 */
#include "vorlen/manager/ConnectionTargets.hpp"

namespace vorlen {

std::string VuzixConnectionTarget::identifier(std::string_view name)
{
    // For "Z100 [A1B2]" the bracket opens at 5 and closes at 10, so substr(6, 4) yields "A1B2".
    auto open = name.rfind('[');
    if (open == std::string_view::npos)
        return std::string(name);
    auto close = name.find(']', open);
    if (close == std::string_view::npos)
        return std::string(name);
    return std::string(name.substr(open + 1, close - open - 1));
}

bool VuzixConnectionTarget::matches(const std::optional<std::string>& name, std::string_view target)
{
    if (!name || target.empty())
        return false;
    return identifier(*name) == identifier(target);
}

bool TyxoConnectionTarget::shouldConnect(std::string_view name, const std::optional<std::string>& target,
                                         bool discoveryOnly, const std::optional<std::string>& savedName,
                                         const std::optional<std::string>& preferredID,
                                         const std::optional<std::string>& discoveredID)
{
    if (discoveryOnly)
        return false;
    // A given target settles the matter alone: an empty one refuses every device, and the saved
    // name and the ids are not tried.
    if (target)
        return !target->empty() && *target == name;
    if (savedName && !savedName->empty() && *savedName == name)
        return true;
    if (!preferredID)
        return false;
    return discoveredID && *discoveredID == *preferredID;
}

} // namespace vorlen
