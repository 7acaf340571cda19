#include "vorlen/g1/G1Driver.hpp"

namespace vorlen::g1 {

// Nothing to register until the driver class exists.
void installDriver() {}

} // namespace vorlen::g1
