#pragma once

namespace vorlen::g1 {

// Registers the G1 glasses with the driver factory. The library holds only the wire codecs and the transport's
// building blocks so far, so there is no driver to register yet; the facade calls this at start-up like every
// model's installer.
void installDriver();

} // namespace vorlen::g1
