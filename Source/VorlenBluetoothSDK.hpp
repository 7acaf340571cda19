#pragma once

// Umbrella header of the kit: a host includes this one file.

#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/Runtime.hpp"
