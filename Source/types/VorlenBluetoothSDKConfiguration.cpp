#include "vorlen/types/VorlenBluetoothSDKConfiguration.hpp"

namespace vorlen {

const VorlenBluetoothSDKConfiguration& VorlenBluetoothSDKConfiguration::defaultConfiguration()
{
    static const VorlenBluetoothSDKConfiguration value;
    return value;
}

} // namespace vorlen
