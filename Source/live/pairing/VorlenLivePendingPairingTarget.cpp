/*
 * Compares a connected peripheral with the pending one, by identifier when a pending one is given
 * and otherwise by exact name; shouldRecover adds that the link must be up.
 */
#include "vorlen/live/pairing/VorlenLivePendingPairingTarget.hpp"

#include <algorithm>
#include <cctype>

namespace vorlen::live::VorlenLivePendingPairingTarget {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    // The size check has to come first, because std::equal reads b for as many characters as a
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for a negative char, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

bool matches(std::string_view connectedName, std::string_view connectedIdentifier, std::string_view pendingName,
             std::string_view pendingIdentifier)
{
    if (!pendingIdentifier.empty())
        return equalIgnoringCase(connectedIdentifier, pendingIdentifier);
    // Without this, two empty names would compare equal.
    if (pendingName.empty())
        return false;
    return connectedName == pendingName;
}

bool shouldRecover(bool isConnected, std::string_view connectedName, std::string_view connectedIdentifier,
                   std::string_view pendingName, std::string_view pendingIdentifier)
{
    return isConnected && matches(connectedName, connectedIdentifier, pendingName, pendingIdentifier);
}

} // namespace vorlen::live::VorlenLivePendingPairingTarget
