#pragma once

namespace vorlen::r1 {

// Registers the R1 ring with the driver factory. The library holds only the ring's codecs and stores so far, so
// there is no controller to register yet; the facade calls this at start-up like every model's installer.
void installDriver();

} // namespace vorlen::r1
