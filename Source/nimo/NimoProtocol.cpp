/*
 * Each accessor parses its UUID text on the first call, keeps the result in a function-local
 * static and returns a reference to it, so no value depends on the initialisation order of other
 * translation units.
 */
#include "vorlen/nimo/NimoProtocol.hpp"

namespace vorlen::nimo::NimoBLE {

namespace {

// Only called with the constant texts below, which always parse.
BleUuid uuid(const char* text)
{
    // The parse result is dereferenced unchecked, so a new text here must be one that parse
    // accepts.
    return *BleUuid::parse(text);
}

} // namespace

const BleUuid& SERVICE_UUID()
{
    static const BleUuid value = uuid("00007033-0000-1000-8000-00805F9B34FB");
    return value;
}
const BleUuid& CHAR_TX()
{
    static const BleUuid value = uuid("00002021-0000-1000-8000-00805F9B34FB");
    return value;
}
const BleUuid& CHAR_RX()
{
    static const BleUuid value = uuid("00002022-0000-1000-8000-00805F9B34FB");
    return value;
}
const BleUuid& CHAR_MIC()
{
    static const BleUuid value = uuid("00002025-0000-1000-8000-00805F9B34FB");
    return value;
}
const BleUuid& CHAR_OTA_TX()
{
    static const BleUuid value = uuid("00002001-0000-1000-8000-00805F9B34FB");
    return value;
}
const BleUuid& CHAR_OTA_RX()
{
    static const BleUuid value = uuid("00002002-0000-1000-8000-00805F9B34FB");
    return value;
}

} // namespace vorlen::nimo::NimoBLE
