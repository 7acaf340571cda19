#pragma once

// The checks and dictionary forms of the native-notification values live beside the values, below the drivers.
#include "vorlen/manager/seam/NativeNotification.hpp"
