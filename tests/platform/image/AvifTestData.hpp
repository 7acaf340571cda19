#pragma once

#include "vorlen/sim/peers/TestPicture.hpp"

namespace vorlen::image::test {

using peers::AvifSpec;
using peers::writeAvif;

} // namespace vorlen::image::test
