#include "vorlen/r1/R1Driver.hpp"

namespace vorlen::r1 {

void installDriver() {}

} // namespace vorlen::r1
