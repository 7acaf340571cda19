#pragma once

namespace vorlen::example {

// Call before the Qt application exists. Where no session bus is given (DBUS_SESSION_BUS_ADDRESS unset: a headless
// machine, a virtual display, a plain ssh login), Qt's accessibility bridge would have libdbus start a bus of its
// own: it forks this threaded process and execs dbus-launch in the child. A child forked while another thread holds
// an allocator's lock never reaches the exec, and the window's first layout then waits on it forever; a bus it does
// start outlives the app. Nothing of the app needs a session bus (the Bluetooth backend uses the system bus), so
// without one given it uses none. A given address is left as it is.
void useNoSessionBusUnlessGiven();

} // namespace vorlen::example
