/*
 * Supplies the UUIDs of the AR99 services and characteristics. Each is parsed on the first call
 * and kept in a function-local static, so later calls return the same object and initialisation
 * order elsewhere does not matter.
 */
#include "vorlen/ar99/Ar99Protocol.hpp"

#include <string_view>

namespace vorlen::ar99::Ar99BLE {
namespace {

BleUuid uuid(std::string_view text)
{
    // The result is dereferenced unchecked, so the text has to be a well-formed UUID literal.
    return *BleUuid::parse(text);
}

} // namespace

const BleUuid& ctrlService()
{
    static const BleUuid value = uuid("A72EC9A8-CF72-8544-AD96-D1481A02CE98");
    return value;
}

// The three control UUIDs differ only in the eighth digit: 8, 9 and A.
const BleUuid& ctrlHostToSlave()
{
    static const BleUuid value = uuid("A72EC9A9-CF72-8544-AD96-D1481A02CE98");
    return value;
}

const BleUuid& ctrlSlaveToHost()
{
    static const BleUuid value = uuid("A72EC9AA-CF72-8544-AD96-D1481A02CE98");
    return value;
}

const BleUuid& opusService()
{
    static const BleUuid value = uuid("F6B26AAD-41A5-93F5-F640-AC3BA3C73597");
    return value;
}

const BleUuid& opusSlaveToHost()
{
    static const BleUuid value = uuid("F6B26AAF-41A5-93F5-F640-AC3BA3C73597");
    return value;
}

const BleUuid& otaService()
{
    static const BleUuid value = uuid("E49A25F8-F69A-11E8-8EB2-F2801F1B9FD1");
    return value;
}

const BleUuid& otaWrite()
{
    static const BleUuid value = uuid("E49A25E0-F69A-11E8-8EB2-F2801F1B9FD1");
    return value;
}

const BleUuid& otaNotify()
{
    static const BleUuid value = uuid("E49A28E1-F69A-11E8-8EB2-F2801F1B9FD1");
    return value;
}

} // namespace vorlen::ar99::Ar99BLE
