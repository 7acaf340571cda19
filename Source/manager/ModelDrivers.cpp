#include "vorlen/manager/ModelDrivers.hpp"

namespace vorlen {

LivePairingHooks& LivePairingHooks::shared()
{
    static LivePairingHooks hooks;
    return hooks;
}

} // namespace vorlen
