#pragma once

namespace vorlen::live {

// Registers the camera glasses with the driver factory. The library holds only the wire codecs and the pairing
// model so far, so there is no driver to register yet; the facade calls this at start-up like every model's
// installer.
void installDriver();

} // namespace vorlen::live
