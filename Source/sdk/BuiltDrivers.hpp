#pragma once

namespace vorlen {

// Runs installDriver() of every glasses model this build contains, the simulated glasses first. The build
// generates its body from the model libraries it builds; calling it again changes nothing.
void installBuiltDrivers();

} // namespace vorlen
