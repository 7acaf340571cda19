#pragma once

namespace vorlen::g1 {

// Registers the G1 glasses with the driver factory; may run any number of times. The facade calls it at start-up
// like every model's installer.
void installDriver();

} // namespace vorlen::g1
