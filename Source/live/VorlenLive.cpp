#include "vorlen/live/VorlenLive.hpp"

namespace vorlen::live {

void installDriver() {}

} // namespace vorlen::live
