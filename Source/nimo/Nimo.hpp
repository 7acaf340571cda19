#pragma once

namespace vorlen::nimo {

// Registers the NIMO glasses with the driver factory. The library holds only the wire codecs so far, so there is
// no driver to register yet; the facade calls this at start-up like every model's installer.
void installDriver();

} // namespace vorlen::nimo
