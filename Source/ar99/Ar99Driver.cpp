/*
 * Defines installDriver with an empty body, so calling it does nothing.
 */
#include "vorlen/ar99/Ar99Driver.hpp"

namespace vorlen::ar99 {

void installDriver() {}

} // namespace vorlen::ar99
