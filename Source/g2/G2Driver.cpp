#include "vorlen/g2/G2Driver.hpp"

namespace vorlen::g2 {

void installDriver() {}

} // namespace vorlen::g2
