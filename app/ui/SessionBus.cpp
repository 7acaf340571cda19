#include "ui/SessionBus.hpp"

#include <QByteArray>
#include <QtGlobal>

namespace vorlen::example {

void useNoSessionBusUnlessGiven()
{
    // "disabled:" names no transport libdbus knows, so a connection attempt fails at once instead of launching one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("disabled:"));
}

} // namespace vorlen::example
