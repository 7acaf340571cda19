#include "vorlen/nimo/Nimo.hpp"

namespace vorlen::nimo {

void installDriver() {}

} // namespace vorlen::nimo
