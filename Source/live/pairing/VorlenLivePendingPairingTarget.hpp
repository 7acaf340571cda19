#pragma once

#include <string_view>

namespace vorlen::live {

// Whether a connected peripheral is the glasses a pairing or a connect is looking for.
namespace VorlenLivePendingPairingTarget {

// With a pending identifier only the identifiers count (letter case ignored); otherwise the names must be equal,
// and an empty pending name matches nothing.
bool matches(std::string_view connectedName, std::string_view connectedIdentifier, std::string_view pendingName,
             std::string_view pendingIdentifier);
bool shouldRecover(bool isConnected, std::string_view connectedName, std::string_view connectedIdentifier,
                   std::string_view pendingName, std::string_view pendingIdentifier);

} // namespace VorlenLivePendingPairingTarget

} // namespace vorlen::live
